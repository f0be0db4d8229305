#include "host_color_scheme.h"
#include "startup.h"
#include "tray_menu.h"
#include "vantrel_app.h"
#include "vantrel_widget.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char *argv[])
{
    // The gauge takes no arguments: not even Qt's own options change what it does.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    Q_UNUSED(argc)
    QApplication::setApplicationName(QStringLiteral("net-vantrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Net Vantrel"));
    // Closing the main window is the one way out; a hidden window keeps the gauge in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    const bool isDesktop = true;
    VantrelApp window(isDesktop, VantrelWidget::createSource(isDesktop), createHostColorScheme(),
                      SteadyClock::instance());
    configureMainWindow(window);
    VantrelTray tray(window);
    showActivated(window);
    window.start();
    if (window.isDesktop())
        tray.attach();
    return QApplication::exec();
}
