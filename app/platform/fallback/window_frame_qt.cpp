/*
 * Takes the frame from Qt; no screen extent is reported or followed.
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
