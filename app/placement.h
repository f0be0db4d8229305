#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// A display as the window placement sees it.
struct DisplayArea
{
    QRect geometry;               // the display's full rectangle
    std::optional<QRect> visible; // the part not taken by panels and docks, where reported
};

// Where a window of the given size goes: centred in the visible area of the first display whose
// rectangle holds the cursor, or of the primary display, the first, when none does.
QPoint centredPosition(const QList<DisplayArea> &displays, QPoint cursor, QSize windowSize);

// Whether a window has been lost with a display that went away (or shrank): true when the
// middle of its shown part (the panel, in screen coordinates) lies on no display, so neither it
// nor enough of it to grab may be in sight. With no display at all nothing counts as lost, as
// there is nowhere to bring it back to.
bool isLost(const QList<DisplayArea> &displays, QRect shown);

// The displays Qt knows of, primary first.
QList<DisplayArea> currentDisplays();
