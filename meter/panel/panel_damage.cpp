/*
 * Works out which rectangles of the panel differ between two states, so that a repaint can be
 * limited to them. The results are in logical pixels, rounded outward to whole ones; device pixels
 * come in only through the ratio passed along. One path compares two visible animation states and
 * collects areas for the palette, dots and label fills. The other compares two laid-out readouts
 * glyph by glyph and yields one rectangle. Nothing is kept between calls, so the caller supplies
 * both the old and the new state.
 */
#include "panel_damage.h"

#include "glow.h"

#include <QGlyphRun>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <limits>

namespace PanelDamage {

// The dot's rectangle grown on each side by the glow's reach, so one area serves for a change of
// the dot or of its glow.
QRect dot(const PanelLayout::Readout &readout)
{
    const qreal reach = Glow::reach();
    return readout.dot.adjusted(-reach, -reach, reach, reach).toAlignedRect();
}

// Spans from the dot's right edge to a unit gap past the readout's bounds; the height is clamped
// to the panel because the text's top and bottom may lie outside it.
QRect text(const PanelLayout &layout, const PanelLayout::Readout &readout)
{
    const qreal left = readout.dot.right();
    const qreal right = readout.bounds.right() + PanelLayout::UnitGap;
    const qreal top = std::max(0.0, layout.textTop);
    const qreal bottom = std::min(layout.panel.height(), layout.textBottom);
    return QRectF(left, top, right - left, bottom - top).toAlignedRect();
}

// Narrows a change of text to the columns of the glyphs that differ. That needs equal baselines
// and bounds; otherwise the text areas of both readouts are united.
QRect textChange(const PanelLayout &layout, const PanelLayout::Readout &before,
                 const PanelLayout::Readout &after, const PanelFonts &fonts, qreal devicePixelRatio)
{
    const QRect whole = text(layout, after);
    if (before.numberBaseline != after.numberBaseline ||
        before.unitBaseline != after.unitBaseline || before.bounds != after.bounds)
        return whole | text(layout, before);
    // A glyph is drawn from a copy with a margin of 2 + ceil(ratio) device pixels round its
    // outline, placed on the device pixel its position falls in: a pixel more for that.
    const qreal margin = (3.0 + std::ceil(devicePixelRatio)) / devicePixelRatio;
    // The span starts inside out, so the first glyph reached sets both ends, and a span still
    // inverted at the end means no glyph differed.
    qreal left = std::numeric_limits<qreal>::max();
    qreal right = std::numeric_limits<qreal>::lowest();
    // A glyph's outline from the fonts' table where the run was laid out from it, a glyph for
    // each character, else from the font.
    const auto reach = [&](const QRawFont &font, const PanelFonts::GlyphTable &table,
                           const QString &text, qsizetype count, qsizetype i, quint32 glyph,
                           qreal x) {
        // With unequal counts a glyph can't be paired with a character, so the code is set to the
        // table's size, which fails the bound check below and leaves the outline to the font.
        const ushort code = text.size() == count ? text.at(i).unicode() : ushort(table.size());
        const QRectF outline =
            code < table.size() && table[code].known && table[code].index == glyph
                ? table[code].outline
                : font.boundingRect(glyph);
        left = std::min(left, x + outline.left() - margin);
        right = std::max(right, x + outline.right() + margin);
    };
    const auto compare = [&](const QGlyphRun &was, const QGlyphRun &now, const QString &wasText,
                             const QString &nowText, const PanelFonts::GlyphTable &table,
                             qreal baseline) {
        const QList<quint32> wasGlyphs = was.glyphIndexes();
        const QList<quint32> nowGlyphs = now.glyphIndexes();
        const QList<QPointF> wasAt = was.positions();
        const QList<QPointF> nowAt = now.positions();
        if (was.rawFont() != now.rawFont()) {
            left = whole.left();
            // Left plus width, since QRect::right() is one less than the true edge.
            right = whole.left() + whole.width();
            return;
        }
        const QRawFont font = now.rawFont();
        const qsizetype count = std::max(wasGlyphs.size(), nowGlyphs.size());
        // Runs to the longer list: going from "9" to "10", index 0 adds both the old 9 and the new
        // 1, and index 1 adds only the new 0.
        for (qsizetype i = 0; i < count; ++i) {
            const bool inWas = i < wasGlyphs.size();
            const bool inNow = i < nowGlyphs.size();
            // Exactly the same place: a glyph a little further along may fall on another device
            // pixel, or another place within one.
            if (inWas && inNow && wasGlyphs.at(i) == nowGlyphs.at(i) &&
                wasAt.at(i).x() == nowAt.at(i).x() && wasAt.at(i).y() == nowAt.at(i).y())
                continue;
            if (inWas)
                reach(font, table, wasText, wasGlyphs.size(), i, wasGlyphs.at(i),
                      baseline + wasAt.at(i).x());
            if (inNow)
                reach(font, table, nowText, nowGlyphs.size(), i, nowGlyphs.at(i),
                      baseline + nowAt.at(i).x());
        }
    };
    if (before.number != after.number)
        compare(before.numberRun, after.numberRun, before.number, after.number, fonts.numberTable,
                after.numberBaseline.x());
    if (before.unit != after.unit)
        compare(before.unitRun, after.unitRun, before.unit, after.unit, fonts.unitTable,
                after.unitBaseline.x());
    if (right < left)
        return {};
    // The margins may carry the span past the text's own area, so it is cut back to that.
    return QRectF(left, whole.top(), right - left, whole.height()).toAlignedRect() & whole;
}

// The edges are device columns, the result logical. Edges 30 and 37 at a ratio of 1.5 give 20 to
// 24.67, rounded out to columns 20 up to 25. A negative fromEdge stands for no known edge and
// takes the label's full width.
QRect fillEdge(const PanelLayout &layout, const QRectF &label, int fromEdge, int toEdge,
               qreal devicePixelRatio)
{
    if (fromEdge == toEdge)
        return {};
    qreal left = label.left();
    qreal right = label.right();
    if (fromEdge >= 0) {
        // Only the columns the edge crossed change colour.
        left = std::min(fromEdge, toEdge) / devicePixelRatio;
        right = std::max(fromEdge, toEdge) / devicePixelRatio;
    }
    const qreal top = std::max(0.0, layout.markTop);
    const qreal bottom = std::min(layout.panel.height(), layout.markBottom);
    return QRectF(left, top, right - left, bottom - top).toAlignedRect();
}

// Readout texts are not compared here; textChange covers those. The rectangles are neither merged
// nor checked for overlap.
Rects between(const PanelLayout &layout, const MeterAnimation::Visible &painted,
              const MeterAnimation::Visible &next, qreal devicePixelRatio)
{
    Rects rects;
    // A new palette recolours everything, so the whole panel is the single entry and the finer
    // checks are skipped.
    if (painted.palette != next.palette) {
        rects.append(layout.panel.toAlignedRect());
        return rects;
    }
    if (painted.downloadDotAlpha != next.downloadDotAlpha ||
        painted.downloadGlow != next.downloadGlow)
        rects.append(dot(layout.download));
    if (painted.uploadDotAlpha != next.uploadDotAlpha || painted.uploadGlow != next.uploadGlow)
        rects.append(dot(layout.upload));
    for (const QRect &edge : {fillEdge(layout, layout.downloadLabel, painted.downloadEdge,
                                       next.downloadEdge, devicePixelRatio),
                              fillEdge(layout, layout.uploadLabel, painted.uploadEdge,
                                       next.uploadEdge, devicePixelRatio)}) {
        if (!edge.isEmpty())
            rects.append(edge);
    }
    return rects;
}

} // namespace PanelDamage
