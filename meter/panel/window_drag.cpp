#include "window_drag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

WindowDrag::WindowDrag(QWidget *handle)
    : QObject(handle)
    , m_handle(handle)
{
    handle->installEventFilter(this);
}

bool WindowDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_handle)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        press(*static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseMove:
        move(*static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::Hide:
        end();
        break;
    default:
        break;
    }
    // The widget still sees every event: a right press there opens its menu.
    return false;
}

void WindowDrag::press(const QMouseEvent &event)
{
    end();
    if (event.button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_pressPos = event.globalPosition().toPoint();
    m_pressLocal = event.position().toPoint();
    m_pressWindowPos = m_handle->window()->pos();
    const QWindow *handle = m_handle->window()->windowHandle();
    m_fromPress = handle && handle->property("_vantrel_pointer_from_press").toBool();
}

void WindowDrag::move(const QMouseEvent &event)
{
    if (!m_pressed)
        return;
    // The release went somewhere else: whatever moves now is no drag of ours.
    if (!(event.buttons() & Qt::LeftButton)) {
        end();
        return;
    }
    QWidget *window = m_handle->window();
    if (m_fromPress) {
        // The pointer's travel since the press, whatever the window did meanwhile.
        const QPoint travel = event.position().toPoint() - m_pressLocal;
        if (!m_dragging && travel.manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragging = true;
        window->move(m_pressWindowPos + travel);
        return;
    }
    const QPoint pos = event.globalPosition().toPoint();
    if (m_dragging) {
        window->move(pos - m_offset);
        return;
    }
    if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // One system move per press; the window manager moves the window from where the pointer is
    // when it takes over. Until then (and for good where it cannot) the window follows the
    // pointer here, so no travel is lost, the first drag distance included.
    m_dragging = true;
    m_offset = m_pressPos - window->pos();
    window->move(pos - m_offset);
    if (QWindow *handle = window->windowHandle())
        handle->startSystemMove();
}

void WindowDrag::end()
{
    m_pressed = false;
    m_dragging = false;
}
