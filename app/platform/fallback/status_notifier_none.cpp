#include "status_notifier.h"

namespace {

// No StatusNotifierItem tray here: Qt's tray icon is the only one.
class NoStatusNotifier final : public StatusNotifier
{
public:
    bool hasWatcher() const override { return false; }
    void setMenu(const QList<TrayMenuItem> &) override {}
};

} // namespace

std::unique_ptr<StatusNotifier> createStatusNotifier(const QString &)
{
    return std::make_unique<NoStatusNotifier>();
}
