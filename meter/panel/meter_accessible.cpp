#include "meter_accessible.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QWidget>

namespace {

class MeterAccessible final : public QAccessibleWidget
{
public:
    // A status bar: a readout of how things stand that changes by itself. Readers know the role;
    // Qt gives AT-SPI no role for an indicator.
    explicit MeterAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StatusBar)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value || t == QAccessible::Description) {
            if (const auto *readout = dynamic_cast<const AccessibleReadout *>(widget()))
                return readout->accessibleValue();
        }
        return QAccessibleWidget::text(t);
    }
};

// The application as readers list it: by its display name. The short name stays the window
// class the desktop knows it by.
class ApplicationAccessible final : public QAccessibleApplication
{
public:
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QGuiApplication::applicationDisplayName();
        return QAccessibleApplication::text(t);
    }
};

QAccessibleInterface *accessibleFactory(const QString &, QObject *object)
{
    if (auto *widget = qobject_cast<QWidget *>(object)) {
        if (dynamic_cast<const AccessibleReadout *>(widget))
            return new MeterAccessible(widget);
    }
    if (object && object == QCoreApplication::instance())
        return new ApplicationAccessible;
    return nullptr;
}

} // namespace

void installMeterAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed)
}
