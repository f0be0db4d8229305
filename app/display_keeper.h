#pragma once

#include <QObject>

#include <memory>

class Clock;
class OneShotTimer;
class QScreen;
class QWidget;

// Brings the window back when the display it was on goes away or shrinks from under it: once
// the displays have stopped changing, a window whose shown part (its mask, else all of it) is
// lost (isLost) is centred again by the start-up rule. Compositors of Wayland sessions move an
// XWayland window off a vanished output themselves, and then it is not lost; X11 window managers
// at most keep a strip of it in sight. Qt's signals do not say which window went where, and on
// X11 they come in either order, so only the window's place as the window system has it counts.
class DisplayKeeper : public QObject
{
    Q_OBJECT
public:
    // Long enough for Qt's list of screens and the window manager's own moves to settle.
    static constexpr int SettleMs = 300;

    DisplayKeeper(QWidget &window, Clock &clock, QObject *parent = nullptr);
    ~DisplayKeeper() override;

    // A display came, went or changed, or the window was shown again: the check runs SettleMs
    // after the last such change.
    void displaysChanged();
    // Puts the window back on a display if it is lost; true if it moved.
    bool bringBackIfLost();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QScreen *screen);

    QWidget &m_window;
    std::unique_ptr<OneShotTimer> m_settle;
};
