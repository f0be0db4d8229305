/*
 * Answers two independent questions: where a layer-shell plugin built for the running Qt lies, and
 * whether the Wayland compositor advertises the protocol. The first compares version strings and
 * looks for a file; the second opens a connection of its own and closes it before returning.
 * Failure reads as an empty string or as false.
 */
#include "layer_shell_probe.h"

#include <QDir>
#include <QFileInfo>

#include <wayland-client.h>

#include <cstdio>
#include <cstring>

QString layerShellPluginFolder()
{
    const QString version = QStringLiteral(VANTREL_LAYER_SHELL_QT_VERSION);
    if (version.isEmpty())
        return {};
    // Beside the executable in the build, under lib/net-vantrel installed.
    const QDir executable = QFileInfo(QStringLiteral("/proc/self/exe"))
                                .canonicalFilePath()
                                .section(QLatin1Char('/'), 0, -2);
    // For an executable /opt/a/bin/x this tries /opt/a/bin/plugins, then
    // /opt/a/lib/net-vantrel/plugins. The first folder holding the library decides, even if its
    // version is then refused.
    for (const QString &folder :
         {executable.filePath(QStringLiteral("plugins")),
          executable.filePath(QStringLiteral("../lib/net-vantrel/plugins"))}) {
        if (!QFileInfo::exists(
                folder + QStringLiteral("/wayland-shell-integration/libvantrel_layer_shell.so")))
            continue;
        // Built against another Qt's private classes it would break this one.
        if (version != QLatin1String(qVersion())) {
            std::fprintf(stderr,
                         "net-vantrel: the layer-shell plugin was built for Qt %s, not %s: "
                         "not used\n",
                         VANTREL_LAYER_SHELL_QT_VERSION, qVersion());
            return {};
        }
        return QDir::cleanPath(folder);
    }
    return {};
}

bool compositorOffersLayerShell()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    // Globals arrive as events: without this blocking round trip the listener would not have run
    // yet, and offered would still be false.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered && offered;
}
