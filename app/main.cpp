#include "atspi_guard.h"
#include "desktop_probe.h"
#include "display_keeper.h"
#include "heap_sharing.h"
#include "host_color_scheme.h"
#include "instance_places.h"
#include "platform_choice.h"
#include "session_bus.h"
#include "single_instance.h"
#include "source_factory.h"
#include "startup.h"
#include "termination_requests.h"
#include "vantrel_app.h"
#include "vantrel_tray.h"
#include "vantrel_widget.h"
#include "window_control.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <memory>

namespace {

// Long enough for a desktop's portal, short enough not to hold up a start where there is none.
constexpr int HostAnswerWaitMs = 250;

} // namespace

int main(int argc, char *argv[])
{
    Q_UNUSED(argc)
    // Before any thread allocates.
    shareOneHeap();
    // On Wayland the strip could not stay on top or out of the taskbar: XWayland where there is
    // one.
    applyPlatformChoice();
    // Without a desktop Qt would end the process with a hint to reinstall: say what is missing.
    const QString noDesktop =
        missingDesktop(QProcessEnvironment::systemEnvironment(), *createDesktopProbe());
    if (!noDesktop.isEmpty()) {
        std::fprintf(stderr, "net-vantrel: %s\n", qPrintable(noDesktop));
        return 1;
    }
    dropUnusableScaleFactor();
    // A session bus that takes connections and answers nothing must not keep the window away.
    checkSessionBus();

    // The gauge takes no arguments: not even Qt's own options change what it does.
    int qtArgc = 1;
    auto runtimeFolder = std::make_unique<RuntimeFolderForQt>();
    QApplication application(qtArgc, argv);
    runtimeFolder.reset();
    QApplication::setApplicationName(QStringLiteral("net-vantrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Net Vantrel"));
    QApplication::setDesktopFileName(QStringLiteral("com.kivozant.netvantrel"));
    // Closing the main window is the one way out; a hidden window keeps the gauge in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // Asked to end by the system, the gauge ends as "Exit Application" ends it.
    const TerminationRequests endWhenAsked;
    // Two gauges never stack on one screen: a second start brings the first one back.
    SingleInstance instance;
    if (!instance.claim())
        return 0;

    installAtSpiGuard();
    const bool isDesktop = true;
    std::unique_ptr<HostColorScheme> hostScheme = createHostColorScheme();
    HostColorScheme &scheme = *hostScheme;
    VantrelApp window(isDesktop, createCounterSource(isDesktop), std::move(hostScheme),
                      SteadyClock::instance());
    configureMainWindow(window);
    // A display that goes away does not take the gauge with it.
    DisplayKeeper keeper(window, SteadyClock::instance());
    WidgetWindowControl control(window);
    VantrelTray tray(control, [&window](ThemeMode mode) { window.setThemeMode(mode); });
    // The host's answer has been on its way since the scheme was made; the window comes up in
    // its colours unless it is slow.
    waitForHostAnswer(scheme, SteadyClock::instance(), HostAnswerWaitMs);
    showActivated(window);
    window.start();
    if (window.isDesktop()) {
        tray.attach();
        // The same menu on the panel, for desktops without a tray.
        QObject::connect(window.meter(), &VantrelWidget::contextMenuRequested, &tray,
                         [&tray, &window](const QPoint &globalPos) {
                             tray.popUpMenu(globalPos, window.windowHandle());
                         });
    }

    QObject::connect(&instance, &SingleInstance::showRequested, &window,
                     [&window] { bringBack(window); });
    return QApplication::exec();
}
