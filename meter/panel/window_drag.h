#pragma once

#include <QObject>
#include <QPoint>

class QMouseEvent;
class QWidget;

// Moves a frameless top-level window when the user drags one of its widgets: a left press and
// a move past the drag distance, so a click without travel stays a click. Any other press and
// the release of any button end a drag in progress, so a drag whose release went elsewhere
// (to the window manager during a system move) never comes back with its old offset.
// A window whose platform reports the pointer, while a button is held, from where the window
// was at the press (a layer surface on sway: its QWindow has the property
// "_vantrel_pointer_from_press") moves by the pointer's travel since the press, itself.
class WindowDrag final : public QObject
{
    Q_OBJECT
public:
    // Watches handle's mouse events without taking them from it; lives as long as handle.
    explicit WindowDrag(QWidget *handle);

    bool isDragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void press(const QMouseEvent &event);
    void move(const QMouseEvent &event);
    void end();

    QWidget *m_handle;
    QPoint m_pressPos;
    QPoint m_offset; // from the window's position to the pointer, while following it
    QPoint m_pressLocal;
    QPoint m_pressWindowPos;
    bool m_fromPress = false;
    bool m_pressed = false;
    bool m_dragging = false;
};
