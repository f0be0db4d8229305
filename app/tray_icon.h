#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QMenu;

// The tray icon of the platform's own kind, for where no StatusNotifierItem host shows ours: an
// icon in Windows' notification area, or in an XEmbed tray on X11. Hidden until shown; a right
// click on it opens its menu, a left click does nothing.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setMenu(QMenu *menu) = 0;
};

// The platform's icon, showing the icon file at iconPath; none where the platform has no such
// tray (a Wayland session without X11).
std::unique_ptr<TrayIcon> createTrayIcon(const QString &iconPath, const QString &toolTip);
