#pragma once

#include <QString>

// What the gauge needs to be a layer-shell surface on Wayland, asked before the application
// object exists.

// The plugin folder holding the gauge's layer-shell plugin, where one is installed for the Qt
// running now (it acts in no other); else empty.
QString layerShellPluginFolder();

// Whether the compositor at the session's Wayland display offers a layer shell
// (zwlr_layer_shell_v1), asked over a connection of its own.
bool compositorOffersLayerShell();
