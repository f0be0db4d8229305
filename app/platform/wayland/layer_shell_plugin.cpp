#include "layer_shell.h"

#include <QtWaylandClient/private/qwaylandshellintegrationplugin_p.h>

#include <cstdio>
#include <cstring>

// Qt's Wayland client library carries no symbol versions: built against one Qt's private
// classes, this plugin would load into any other and break it. It acts only in the Qt it was
// built for; elsewhere Qt goes on to the next shell it was given.
class LayerShellPlugin final : public QtWaylandClient::QWaylandShellIntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QWaylandShellIntegrationFactoryInterface_iid FILE
                      "vantrel-layer-shell.json")
public:
    QtWaylandClient::QWaylandShellIntegration *create(const QString &key,
                                                      const QStringList &arguments) override
    {
        Q_UNUSED(key)
        Q_UNUSED(arguments)
        if (std::strcmp(qVersion(), VANTREL_LAYER_SHELL_QT_VERSION) != 0) {
            std::fprintf(stderr,
                         "net-vantrel: the layer-shell plugin was built for Qt %s, not %s: "
                         "not used\n",
                         VANTREL_LAYER_SHELL_QT_VERSION, qVersion());
            return nullptr;
        }
        return new LayerShellIntegration;
    }
};

#include "layer_shell_plugin.moc"
