/*
 * Puts an interface between the tray's commands and the main window, so that they need no widget
 * type; the QWidget-backed implementation passes each call on to the window it was given.
 */
#pragma once

class QWidget;

// What the tray's commands do to the main window.
class WindowControl
{
public:
    virtual ~WindowControl() = default;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual void showActivated() = 0;
    virtual void hide() = 0;
    virtual void close() = 0;
};

// The real main window.
class WidgetWindowControl final : public WindowControl
{
public:
    explicit WidgetWindowControl(QWidget &window)
        : m_window(window)
    {}
    bool isVisible() const override;
    bool isMinimized() const override;
    void restore() override;
    void showActivated() override;
    void hide() override;
    void close() override;

private:
    // Held by reference and not owned, so the window must outlive this object.
    QWidget &m_window;
};
