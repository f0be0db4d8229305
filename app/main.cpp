#include "counter_sources.h"
#include "display_keeper.h"
#include "host_color_scheme.h"
#include "platform_choice.h"
#include "single_instance.h"
#include "startup.h"
#include "termination_requests.h"
#include "tray_menu.h"
#include "vantrel_app.h"
#include "vantrel_widget.h"

#include <QApplication>
#include <QLocale>

namespace {

// Long enough for a desktop's portal, short enough not to hold up a start where there is none.
constexpr int HostAnswerWaitMs = 250;

} // namespace

int main(int argc, char *argv[])
{
    Q_UNUSED(argc)
    // On Wayland the strip could not stay on top or out of the taskbar: XWayland where there is
    // one.
    applyPlatformChoice();

    // The gauge takes no arguments: not even Qt's own options change what it does.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("net-vantrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Net Vantrel"));
    QApplication::setDesktopFileName(QStringLiteral("net-vantrel"));
    // Closing the main window is the one way out; a hidden window keeps the gauge in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // Two gauges never stack on one screen: a second start brings the first one back.
    const TerminationRequests endWhenAsked;
    SingleInstance instance;
    if (!instance.claim())
        return 0;

    const bool isDesktop = true;
    std::unique_ptr<HostColorScheme> hostScheme = createHostColorScheme();
    HostColorScheme &scheme = *hostScheme;
    VantrelApp window(isDesktop, createCounterSource(isDesktop), std::move(hostScheme),
                      SteadyClock::instance());
    configureMainWindow(window);
    // A display that goes away does not take the gauge with it.
    DisplayKeeper keeper(window, SteadyClock::instance());
    VantrelTray tray(window);
    // The host's answer has been on its way since the scheme was made; the window comes up in
    // its colours unless it is slow.
    waitForHostAnswer(scheme, SteadyClock::instance(), HostAnswerWaitMs);
    showActivated(window);
    window.start();
    if (window.isDesktop())
        tray.attach();

    QObject::connect(&instance, &SingleInstance::showRequested, &window, [&window] {
        if (window.isVisible())
            window.raise();
        else
            showActivated(window);
    });
    return QApplication::exec();
}
