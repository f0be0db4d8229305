/*
 * Presents a VantrelWidget to screen readers as an indicator whose value and description are both
 * the text the widget itself supplies.
 */
#include "meter_accessible.h"

#include "vantrel_widget.h"

#include <QAccessibleWidget>

namespace {

class MeterAccessible final : public QAccessibleWidget
{
public:
    explicit MeterAccessible(VantrelWidget *meter)
        : QAccessibleWidget(meter, QAccessible::Indicator)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value || t == QAccessible::Description)
            return static_cast<const VantrelWidget *>(widget())->accessibleValue();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *meterFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("VantrelWidget") && object && object->isWidgetType())
        return new MeterAccessible(static_cast<VantrelWidget *>(object));
    // Null tells Qt that this factory has no interface for the object.
    return nullptr;
}

} // namespace

void installMeterAccessibility()
{
    // A function-local static is initialised once per process, so later calls don't register the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(meterFactory);
        return true;
    }();
    Q_UNUSED(installed)
}
