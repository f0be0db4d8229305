#include "status_notifier.h"

namespace {

// No StatusNotifierItem tray here: the platform's own icon is the only one.
class NoStatusNotifier final : public StatusNotifier
{
public:
    Visibility visibility() const override { return Visibility::Hidden; }
    void setMenu(const QList<TrayMenuItem> &) override {}
};

} // namespace

std::unique_ptr<StatusNotifier> createStatusNotifier(const QString &)
{
    return std::make_unique<NoStatusNotifier>();
}
