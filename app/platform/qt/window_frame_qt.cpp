/*
 * Answers through Qt alone: the screen's extent stays unknown, window shapes are ignored, and
 * compositing is reported once, as on.
 */
#include "window_frame.h"

#include <QWidget>

QRect windowFrameOnScreen(const QWidget &window)
{
    return window.frameGeometry();
}

std::optional<QRect> screenExtent()
{
    return std::nullopt;
}

void followScreenExtent(QObject *, std::function<void()>) {}

void followCompositing(QObject *, std::function<void(bool composited)> changed)
{
    changed(true);
}

void setWindowShape(const QWidget &, const QRegion &) {}
