#pragma once

#include "meter_animation.h"
#include "panel_layout.h"

#include <QRect>
#include <QVarLengthArray>

// Which parts of the panel a change repaints, in logical pixels: a dot with its glow, a
// readout's text, the device-pixel columns a fill edge crossed, or all of it for a new look.
namespace PanelDamage {

QRect dot(const PanelLayout::Readout &readout);
// The rows any digits' glyphs reach and a little past the unit: glyphs may reach beyond their
// box.
QRect text(const PanelLayout &layout, const PanelLayout::Readout &readout);
// What new digits in the same places change of a readout's text: the columns any glyph may reach
// that is not the same glyph at the same place before and after, within text(). Empty when every
// glyph stayed; all of text() when the texts moved.
QRect textChange(const PanelLayout &layout, const PanelLayout::Readout &before,
                 const PanelLayout::Readout &after, const PanelFonts &fonts,
                 qreal devicePixelRatio);
// What a brand label's fill edge moving from one device-pixel column to another changes, over
// the rows the labels' glyphs reach: glyphs may reach beyond the label's box. The whole label when
// the first column is unknown (-1).
QRect fillEdge(const PanelLayout &layout, const QRectF &label, int fromEdge, int toEdge,
               qreal devicePixelRatio);

// What changes from one painted summary to the next: a rect or two each frame, none on the heap.
using Rects = QVarLengthArray<QRect, 4>;
Rects between(const PanelLayout &layout, const MeterAnimation::Visible &painted,
              const MeterAnimation::Visible &next, qreal devicePixelRatio);

} // namespace PanelDamage
