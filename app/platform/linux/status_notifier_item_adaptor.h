/*
 * Presents a tray item on D-Bus as org.kde.StatusNotifierItem, as an adaptor attached to the
 * QObject that stands for it on the bus. Hosts read the properties through the getters, several of
 * which return constants. The icon images and context menu requests go through to the
 * DBusStatusNotifier given at construction; the other slots accept a host's call and do nothing.
 */
#pragma once

#include "status_notifier_types.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>

class DBusStatusNotifier;

// org.kde.StatusNotifierItem, as hosts read it.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ emptyString)
    Q_PROPERTY(QString IconName READ emptyString)
    Q_PROPERTY(QList<SniImage> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyString)
    Q_PROPERTY(QList<SniImage> OverlayIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionIconName READ emptyString)
    Q_PROPERTY(QList<SniImage> AttentionIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionMovieName READ emptyString)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    StatusNotifierItemAdaptor(QObject *object, DBusStatusNotifier &item);

    QString category() const;
    QString id() const;
    QString title() const;
    QString status() const;
    int windowId() const { return 0; }
    QString emptyString() const { return {}; }
    QList<SniImage> iconPixmap() const;
    // Serves the overlay and attention pixmaps: an empty list still has the array type a host
    // expects, so the property can be read like IconPixmap.
    QList<SniImage> noImages() const { return {}; }
    SniToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const;

public slots:
    void ContextMenu(int x, int y);
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void Scroll(int delta, const QString &orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    // Held by reference and not owned, so the notifier has to outlive each call that a host can
    // still make here.
    DBusStatusNotifier &m_item;
};
