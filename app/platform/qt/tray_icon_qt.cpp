#include "tray_icon.h"

#include <QIcon>
#include <QSystemTrayIcon>

namespace {

// Qt's own icon: the notification area on Windows. The menu opens through Qt, positioned and
// dismissed the way the system expects.
class QtTrayIcon final : public TrayIcon
{
public:
    QtTrayIcon(const QString &iconPath, const QString &toolTip)
    {
        m_icon.setIcon(QIcon(iconPath));
        m_icon.setToolTip(toolTip);
    }
    ~QtTrayIcon() override
    {
        // Out of the tray before the menu it points at goes.
        m_icon.hide();
        m_icon.setContextMenu(nullptr);
    }

    void setVisible(bool visible) override { m_icon.setVisible(visible); }
    bool isVisible() const override { return m_icon.isVisible(); }
    void setMenu(QMenu *menu) override { m_icon.setContextMenu(menu); }

private:
    QSystemTrayIcon m_icon;
};

} // namespace

std::unique_ptr<TrayIcon> createTrayIcon(const QString &iconPath, const QString &toolTip)
{
    return std::make_unique<QtTrayIcon>(iconPath, toolTip);
}
