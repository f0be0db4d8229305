#include "meter_accessible.h"

#include "atspi_guard.h"
#include "vantrel_widget.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QGuiApplication>

namespace {

class MeterAccessible final : public QAccessibleWidget
{
public:
    // A status bar: a readout of how things stand that changes by itself. Readers know the role;
    // Qt gives AT-SPI no role for an indicator.
    explicit MeterAccessible(VantrelWidget *meter)
        : QAccessibleWidget(meter, QAccessible::StatusBar)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value || t == QAccessible::Description)
            return static_cast<const VantrelWidget *>(widget())->accessibleValue();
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
    if (auto *meter = qobject_cast<VantrelWidget *>(object))
        return new MeterAccessible(meter);
    if (object && object == QCoreApplication::instance())
        return new ApplicationAccessible;
    return nullptr;
}

} // namespace

void installMeterAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        installAtSpiGuard();
        return true;
    }();
    Q_UNUSED(installed)
}
