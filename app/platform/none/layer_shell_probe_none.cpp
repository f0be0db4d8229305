#include "layer_shell_probe.h"

QString layerShellPluginFolder()
{
    return {};
}

bool compositorOffersLayerShell()
{
    return false;
}
