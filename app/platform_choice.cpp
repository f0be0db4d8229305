#include "platform_choice.h"

#include "desktop_probe.h"
#include "layer_shell_probe.h"

#include <QFile>
#include <QStringList>

#include <cstdio>

bool waylandChoiceIsOurs(const QProcessEnvironment &environment)
{
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return false; // the user's choice stands
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
           environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
}

QByteArray preferredPlatform(const QProcessEnvironment &environment, bool layerShell)
{
    if (!waylandChoiceIsOurs(environment))
        return {};
    const bool xwayland = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    // Should Qt's Wayland platform not load, XWayland where there is one.
    if (layerShell && !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return xwayland ? QByteArrayLiteral("wayland;xcb") : QByteArrayLiteral("wayland");
    return xwayland ? QByteArrayLiteral("xcb") : QByteArray();
}

void applyPlatformChoice()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString pluginFolder;
    bool layerShell = false;
    if (waylandChoiceIsOurs(environment)) {
        pluginFolder = layerShellPluginFolder();
        layerShell = !pluginFolder.isEmpty() && compositorOffersLayerShell();
    }
    const QByteArray platform = preferredPlatform(environment, layerShell);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    if (platform.startsWith("wayland")) {
        // Should the plugin not take, Qt goes on with its ordinary windows.
        if (!qEnvironmentVariableIsSet("QT_WAYLAND_SHELL_INTEGRATION"))
            qputenv("QT_WAYLAND_SHELL_INTEGRATION", "vantrel-layer-shell;xdg-shell");
        // Else Qt puts every window at the output's corner, whatever its position.
        qputenv("QT_WAYLAND_DISABLE_FIXED_POSITIONS", "1");
        const QByteArray paths = qgetenv("QT_PLUGIN_PATH");
        qputenv("QT_PLUGIN_PATH",
                QFile::encodeName(pluginFolder) + (paths.isEmpty() ? QByteArray() : ":" + paths));
    } else if (platform.isEmpty() && waylandChoiceIsOurs(environment) &&
               !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() &&
               environment.value(QStringLiteral("DISPLAY")).isEmpty()) {
        std::fprintf(stderr, "net-vantrel: this compositor does not let the gauge stay on top of "
                             "other windows: it shows as an ordinary window\n");
    }
    // The gauge uses no GLib-based library that would need GLib's main loop turning.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // A frame changes a few hundred pixels of a small window: put over the X connection they
    // cost less than the shared-memory path, whose every put waits for the server to say it is
    // done before the next.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // The gauge takes no text: an input method (Qt's compose tables, say) would only be loaded
    // and kept.
    if (!qEnvironmentVariableIsSet("QT_IM_MODULE"))
        qputenv("QT_IM_MODULE", "none");
}

QString missingDesktop(const QProcessEnvironment &environment, const DesktopProbe &probe)
{
    if (!probe.needsWindowSystem())
        return {};
    // Qt takes the first platform of the list that starts; each may carry options after a colon.
    const QString chosen = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    bool x = chosen.isEmpty();
    bool wayland = chosen.isEmpty();
    for (const QString &entry : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb"))
            x = true;
        else if (name.startsWith(QLatin1String("wayland")))
            wayland = true;
        else
            return {}; // one that needs no desktop session, or one for Qt to judge
    }

    const QString display = environment.value(QStringLiteral("DISPLAY"));
    QString waylandDisplay = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    // Asked for by name, Wayland's plugin connects to the default socket where none is named.
    if (waylandDisplay.isEmpty() && wayland && !chosen.isEmpty())
        waylandDisplay = QStringLiteral("wayland-0");

    QStringList failures;
    if (x && !display.isEmpty()) {
        if (probe.opensXDisplay(display))
            return {};
        failures << QStringLiteral("the X display \"%1\" cannot be opened").arg(display);
    }
    if (wayland && !waylandDisplay.isEmpty()) {
        const QString runtimeDir = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
        if (waylandDisplay.startsWith(QLatin1Char('/'))) {
            if (probe.reachesWaylandSocket(waylandDisplay))
                return {};
            failures << QStringLiteral("no Wayland compositor listens at %1").arg(waylandDisplay);
        } else if (runtimeDir.isEmpty()) {
            failures << QStringLiteral("the Wayland display \"%1\" is named, but XDG_RUNTIME_DIR, "
                                       "where its socket would be, is not set")
                            .arg(waylandDisplay);
        } else {
            const QString socket = runtimeDir + QLatin1Char('/') + waylandDisplay;
            if (probe.reachesWaylandSocket(socket))
                return {};
            failures << QStringLiteral("no Wayland compositor listens at %1").arg(socket);
        }
    }
    if (failures.isEmpty()) {
        if (x && wayland)
            failures << QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
        else
            failures << QStringLiteral("DISPLAY is not set"); // only xcb was asked for
    }
    return QStringLiteral("There is no desktop session to show the gauge on: %1. Start net-vantrel "
                          "from within a desktop session.")
        .arg(failures.join(QStringLiteral("; ")));
}
