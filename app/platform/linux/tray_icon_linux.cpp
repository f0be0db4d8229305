#include "xembed_tray_icon.h"

#include <QGuiApplication>

namespace {

// A Wayland session without X11 has no tray of the icon's own kind.
class NoTrayIcon final : public TrayIcon
{
public:
    void setVisible(bool visible) override { m_visible = visible; }
    bool isVisible() const override { return m_visible; }
    void setMenu(QMenu *) override {}

private:
    bool m_visible = false;
};

} // namespace

std::unique_ptr<TrayIcon> createTrayIcon(const QString &iconPath, const QString &toolTip)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<XEmbedTrayIcon>(iconPath, toolTip);
    return std::make_unique<NoTrayIcon>();
}
