/*
 * Gives Qt's windows their Wayland roles through the compositor's layer shell. The integration
 * binds the two globals it needs, then makes a popup for a window with a transient parent and a
 * layer surface for one without. Both start unexposed: the first configure event is acknowledged,
 * applied at once and followed by an expose, while later ones go through
 * applyConfigureWhenPossible, which may hold applyConfigure back. Surfaces are made through those
 * globals, so initialize must have succeeded first.
 */
#include "layer_shell.h"

#include <QtWaylandClient/private/qwaylanddisplay_p.h>
#include <QtWaylandClient/private/qwaylandinputdevice_p.h>
#include <QtWaylandClient/private/qwaylandscreen_p.h>
#include <QtWaylandClient/private/qwaylandwindow_p.h>

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

using QtWaylandClient::QWaylandWindow;

namespace {

constexpr int LayerShellVersion = 3; // get_popup, and changes of layer after creation
constexpr int WmBaseVersion = 2;

class WmBase final : public QtWayland::xdg_wm_base
{
public:
    WmBase(::wl_registry *registry, uint32_t id, int version)
        : QtWayland::xdg_wm_base(registry, id, version)
    {}
    ~WmBase() override { destroy(); }

protected:
    void xdg_wm_base_ping(uint32_t serial) override { pong(serial); }
};

class LayerShell final : public QtWayland::zwlr_layer_shell_v1
{
public:
    LayerShell(::wl_registry *registry, uint32_t id, int version)
        : QtWayland::zwlr_layer_shell_v1(registry, id, version)
    {}
    ~LayerShell() override
    {
        // The destroy request came with version 3; an older object can only be freed on the
        // client's side.
        if (version() >= 3)
            destroy();
        else
            zwlr_layer_shell_v1_destroy(object());
    }
};

} // namespace

// --- the strip -------------------------------------------------------------------------------

LayerSurface::LayerSurface(LayerShellIntegration &shell, QWaylandWindow *window)
    : QtWaylandClient::QWaylandShellSurface(window)
{
    // No output named: the compositor puts a new surface where the user is.
    init(shell.layerShell().get_layer_surface(window->wlSurface(), nullptr,
                                              QtWayland::zwlr_layer_shell_v1::layer_top,
                                              QStringLiteral("net-vantrel")));
    set_keyboard_interactivity(0);
    // Neither pushed aside by panels nor pushing anything aside.
    set_exclusive_zone(-1);
    set_anchor(0);
    m_requestedSize = window->surfaceSize();
    // An axis not anchored at both ends may not have size zero, so the window needs a real size by
    // now.
    set_size(uint32_t(m_requestedSize.width()), uint32_t(m_requestedSize.height()));
    // While a button is held on it, sway reports the pointer from where the surface was at the
    // press; KWin, from where it is now, as Qt takes it.
    window->window()->setProperty("_vantrel_pointer_from_press", shell.pointerFromPress());
    connect(window->window(), &QWindow::screenChanged, this, &LayerSurface::followOutput);
}

LayerSurface::~LayerSurface()
{
    destroy();
}

void LayerSurface::zwlr_layer_surface_v1_configure(uint32_t serial, uint32_t width, uint32_t height)
{
    ack_configure(serial);
    m_pendingSize = QSize(int(width), int(height));
    // Zero leaves the size to the client. One zero is enough to fall back on the whole requested
    // size: after a request for 300 by 40, both 0 by 0 and 500 by 0 give 300 by 40.
    if (m_pendingSize.isEmpty())
        m_pendingSize = m_requestedSize;
    if (!m_configured) {
        // Set before the expose, since isExposed answers from it.
        m_configured = true;
        resizeFromApplyConfigure(m_pendingSize);
        followOutput();
        window()->handleExpose(QRect(QPoint(), m_pendingSize));
    } else {
        applyConfigureWhenPossible();
    }
}

void LayerSurface::applyConfigure()
{
    resizeFromApplyConfigure(m_pendingSize);
}

void LayerSurface::zwlr_layer_surface_v1_closed()
{
    // Its output went away: shown again, the window gets a new surface on one that is left.
    QPointer<QWindow> window = this->window()->window();
    // Queued because hiding the window takes down this surface while its handler is still running;
    // the window may be gone by then, hence the QPointer.
    QMetaObject::invokeMethod(
        qApp,
        [window] {
            if (window && window->isVisible()) {
                window->hide();
                window->show();
            }
        },
        Qt::QueuedConnection);
}

void LayerSurface::setWindowGeometry(const QRect &rect)
{
    // Only the size is used here; the position comes through setWindowPosition.
    if (rect.size() == m_requestedSize || rect.isEmpty())
        return;
    m_requestedSize = rect.size();
    set_size(uint32_t(rect.width()), uint32_t(rect.height()));
}

void LayerSurface::setWindowPosition(const QPoint &position)
{
    QtWaylandClient::QWaylandScreen *screen = window()->waylandScreen();
    if (!screen)
        return;
    // Margins count from the output's corner, Qt's positions from the desktop's: on an output at
    // (1920, 0), position (2000, 30) gives left 80 and top 30.
    const QPoint margin = position - screen->geometry().topLeft();
    m_placed = true;
    set_anchor(anchor_top | anchor_left);
    set_margin(margin.y(), 0, 0, margin.x());
    // Anchor and margin take effect only with a commit, and a move alone need not draw a frame
    // that brings one.
    window()->commit();
}

void LayerSurface::followOutput()
{
    // Until the user moves it the compositor centres it; Qt learns where, for the menu's place
    // and the drag's start.
    QtWaylandClient::QWaylandScreen *screen = window()->waylandScreen();
    if (m_placed || !screen)
        return;
    // A 300 by 40 strip on a 1920 by 1080 output at (1920, 0) is put at (2730, 520).
    const QRect area = screen->geometry();
    const QSize size = window()->geometry().size();
    repositionFromApplyConfigure(area.topLeft() + QPoint((area.width() - size.width()) / 2,
                                                         (area.height() - size.height()) / 2));
}

// --- its menu --------------------------------------------------------------------------------

LayerPopup::LayerPopup(LayerShellIntegration &shell, QWaylandWindow *window, QWaylandWindow *parent)
    : QtWaylandClient::QWaylandShellSurface(window)
    , QtWayland::xdg_surface(shell.wmBase().get_xdg_surface(window->wlSurface()))
    , m_parent(parent)
{
    QtWayland::xdg_positioner positioner(shell.wmBase().create_positioner());
    // The popup's top-left corner goes to this point, relative to the parent: a menu at (110, 90)
    // over a strip at (100, 50) gets (10, 40). The compositor may slide or flip it to keep it on
    // the output.
    const QPoint offset = window->geometry().topLeft() - parent->geometry().topLeft();
    const QSize size = window->windowContentGeometry().size();
    positioner.set_anchor_rect(offset.x(), offset.y(), 1, 1);
    positioner.set_anchor(QtWayland::xdg_positioner::anchor_top_left);
    positioner.set_gravity(QtWayland::xdg_positioner::gravity_bottom_right);
    positioner.set_size(size.width(), size.height());
    positioner.set_constraint_adjustment(QtWayland::xdg_positioner::constraint_adjustment_slide_x |
                                         QtWayland::xdg_positioner::constraint_adjustment_slide_y |
                                         QtWayland::xdg_positioner::constraint_adjustment_flip_x |
                                         QtWayland::xdg_positioner::constraint_adjustment_flip_y);
    // Made without a parent, which the layer surface supplies through attachPopup; that has to
    // happen before the popup's first commit.
    QtWayland::xdg_popup::init(get_popup(nullptr, positioner.object()));
    positioner.destroy();
    if (auto *layer = qobject_cast<LayerSurface *>(parent->shellSurface()))
        layer->attachPopup(QtWayland::xdg_popup::object());
    parent->addChildPopup(window);
    QtWaylandClient::QWaylandDisplay *display = window->display();
    // The grab lets the compositor dismiss the menu on a click elsewhere; it must carry the serial
    // of a user's input event.
    if (QtWaylandClient::QWaylandInputDevice *seat = display->lastInputDevice())
        grab(seat->wl_seat(), display->lastInputSerial());
}

LayerPopup::~LayerPopup()
{
    // The parent window must still exist here. The popup goes before its xdg_surface, as the
    // protocol demands of role objects.
    m_parent->removeChildPopup(window());
    QtWayland::xdg_popup::destroy();
    QtWayland::xdg_surface::destroy();
}

void LayerPopup::xdg_popup_configure(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Only stored: the xdg_surface configure that follows completes the set and applies it. The
    // position is relative to the parent.
    m_pending = QRect(m_parent->geometry().topLeft() + QPoint(x, y), QSize(width, height));
}

void LayerPopup::xdg_surface_configure(uint32_t serial)
{
    ack_configure(serial);
    if (!m_configured) {
        m_configured = true;
        applyConfigure();
        window()->handleExpose(QRect(QPoint(), window()->geometry().size()));
    } else {
        applyConfigureWhenPossible();
    }
}

void LayerPopup::applyConfigure()
{
    if (m_pending.isValid())
        setGeometryFromApplyConfigure(m_pending.topLeft(), m_pending.size());
}

void LayerPopup::xdg_popup_popup_done()
{
    // The compositor has dismissed the popup, so Qt's window is closed to match.
    window()->window()->close();
}

// --- the integration -------------------------------------------------------------------------

bool LayerShellIntegration::initialize(QtWaylandClient::QWaylandDisplay *display)
{
    for (const auto &global : display->globals()) {
        // KWin's own, which wlroots does not have (its decoration manager is KWin's too).
        if (global.interface == QLatin1String("org_kde_kwin_shadow_manager"))
            m_pointerFromPress = false;
        // Binding above the offered version is a protocol error, hence the minimum: an offer of 4
        // binds 3, an offer of 2 binds 2 and fails the check below.
        if (global.interface == QLatin1String(QtWayland::zwlr_layer_shell_v1::interface()->name))
            m_layerShell = std::make_unique<LayerShell>(
                global.registry, global.id, qMin(int(global.version), LayerShellVersion));
        else if (global.interface == QLatin1String(QtWayland::xdg_wm_base::interface()->name))
            m_wmBase = std::make_unique<WmBase>(global.registry, global.id,
                                                qMin(int(global.version), WmBaseVersion));
    }
    // A layer shell too old for popups would leave the menu without a place.
    return m_layerShell && m_wmBase && m_layerShell->version() >= LayerShellVersion;
}

QtWaylandClient::QWaylandShellSurface *
LayerShellIntegration::createShellSurface(QtWaylandClient::QWaylandWindow *window)
{
    if (QWaylandWindow *parent = window->transientParent())
        return new LayerPopup(*this, window, parent);
    return new LayerSurface(*this, window);
}
