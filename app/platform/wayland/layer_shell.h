#pragma once

#include <QtWaylandClient/private/qwaylandshellintegration_p.h>
#include <QtWaylandClient/private/qwaylandshellsurface_p.h>

#include "qwayland-wlr-layer-shell-unstable-v1.h"
#include "qwayland-xdg-shell.h"

#include <QRect>
#include <QSize>

#include <memory>

namespace QtWaylandClient {
class QWaylandInputDevice;
}

class LayerShellIntegration;

// The gauge's strip as a surface in the compositor's top layer: above ordinary windows, out of
// the taskbar, placed by margins from the output's top-left corner. Until the user moves it, it
// has no anchors, so the compositor centres it on the output it gives it.
class LayerSurface final : public QtWaylandClient::QWaylandShellSurface,
                           public QtWayland::zwlr_layer_surface_v1
{
    Q_OBJECT
public:
    LayerSurface(LayerShellIntegration &shell, QtWaylandClient::QWaylandWindow *window);
    ~LayerSurface() override;

    bool isExposed() const override { return m_configured; }
    void applyConfigure() override;
    void setWindowGeometry(const QRect &rect) override;
    void setWindowPosition(const QPoint &position) override;
    bool requestActivate() override { return false; }

    // Gives popup its role through this surface.
    void attachPopup(::xdg_popup *popup) { get_popup(popup); }

protected:
    void zwlr_layer_surface_v1_configure(uint32_t serial, uint32_t width, uint32_t height) override;
    void zwlr_layer_surface_v1_closed() override;

private:
    void followOutput();

    QSize m_pendingSize;
    QSize m_requestedSize;
    bool m_configured = false;
    bool m_placed = false; // moved by the user: anchored to the top-left corner
};

// A popup (the panel's menu) of a window with a layer surface: an xdg_popup made through it.
class LayerPopup final : public QtWaylandClient::QWaylandShellSurface,
                         public QtWayland::xdg_surface,
                         public QtWayland::xdg_popup
{
    Q_OBJECT
public:
    LayerPopup(LayerShellIntegration &shell, QtWaylandClient::QWaylandWindow *window,
               QtWaylandClient::QWaylandWindow *parent);
    ~LayerPopup() override;

    bool isExposed() const override { return m_configured; }
    void applyConfigure() override;

protected:
    void xdg_surface_configure(uint32_t serial) override;
    void xdg_popup_configure(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void xdg_popup_popup_done() override;

private:
    QtWaylandClient::QWaylandWindow *m_parent;
    QRect m_pending;
    bool m_configured = false;
};

class LayerShellIntegration final : public QtWaylandClient::QWaylandShellIntegration
{
public:
    bool initialize(QtWaylandClient::QWaylandDisplay *display) override;
    QtWaylandClient::QWaylandShellSurface *
    createShellSurface(QtWaylandClient::QWaylandWindow *window) override;

    QtWayland::zwlr_layer_shell_v1 &layerShell() { return *m_layerShell; }
    QtWayland::xdg_wm_base &wmBase() { return *m_wmBase; }
    // Whether the compositor reports the pointer, while a button is held, from where the surface
    // was at the press (sway and the other wlroots compositors), not from where it is (KWin).
    bool pointerFromPress() const { return m_pointerFromPress; }

private:
    std::unique_ptr<QtWayland::zwlr_layer_shell_v1> m_layerShell;
    std::unique_ptr<QtWayland::xdg_wm_base> m_wmBase;
    bool m_pointerFromPress = true;
};
