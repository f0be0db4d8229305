#include "panel_layout.h"

#include "brand_fill_mark.h"
#include "rate_readout.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

QFont fontOf(int pixelSize, QFont::Weight weight)
{
    // Family and other traits follow the application's font; only size and weight are replaced.
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QStaticText staticText(const QString &text, const QFont &font)
{
    QStaticText t(text);
    t.setTextFormat(Qt::PlainText);
    t.setPerformanceHint(QStaticText::AggressiveCaching);
    // Lays the text out now, for this font, rather than at the first paint.
    t.prepare(QTransform(), font);
    return t;
}

// Whole pixels keep the divider and dots on the pixel grid.
qreal widthOf(const QString &text, const QFont &font)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

// The glyphs at their places as a run; width is the run's advance, in whole pixels.
QGlyphRun runOf(const QRawFont &font, const QList<quint32> &glyphs, const QList<QPointF> &positions,
                QPointF end, qreal &width)
{
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    width = std::ceil(end.x());
    return run;
}

// A text as glyphs side by side from the baseline's start, as the font maps and advances them;
// width is their advance, in whole pixels.
QGlyphRun glyphRunOfFont(const QRawFont &font, const QString &text, qreal &width)
{
    const QList<quint32> glyphs = font.glyphIndexesForString(text);
    const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    QPointF at;
    for (const QPointF &advance : advances) {
        positions.append(at);
        at += advance;
    }
    return runOf(font, glyphs, positions, at, width);
}

// A text as glyphs side by side from the baseline's start; width is their advance, in whole
// pixels. The readouts' texts are digits, a point and units, which no font shapes or kerns: each
// character is its glyph from the table, its advance the glyph's own, as QRawFont gives them.
QGlyphRun glyphRun(const QRawFont &font, const PanelFonts::GlyphTable &table, const QString &text,
                   qreal &width)
{
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(text.size());
    positions.reserve(text.size());
    QPointF at;
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (code >= table.size() || !table[code].known)
            return glyphRunOfFont(font, text, width);
        const PanelFonts::Glyph &glyph = table[code];
        glyphs.append(glyph.index);
        positions.append(at);
        at += QPointF(glyph.advance, 0.0);
    }
    return runOf(font, glyphs, positions, at, width);
}

void layoutReadout(const PanelFonts &fonts, PanelLayout::Readout &readout, double rate, qreal x,
                   const PanelLayout::Readout *previous)
{
    readout.number = RateReadout::formatValue(rate);
    readout.unit = RateReadout::unitFor(rate);
    // A text the previous layout already made is taken over as it is.
    if (previous && previous->number == readout.number) {
        readout.numberRun = previous->numberRun;
        readout.numberWidth = previous->numberWidth;
    } else {
        readout.numberRun =
            glyphRun(fonts.numberGlyphs, fonts.numberTable, readout.number, readout.numberWidth);
    }
    if (previous && previous->unit == readout.unit) {
        readout.unitRun = previous->unitRun;
        readout.unitWidth = previous->unitWidth;
    } else {
        readout.unitRun =
            glyphRun(fonts.unitGlyphs, fonts.unitTable, readout.unit, readout.unitWidth);
    }
    const qreal numberWidth = readout.numberWidth;
    const qreal unitWidth = readout.unitWidth;
    const qreal ascent = std::max(fonts.numberLineAscent, fonts.unitAscent);
    const qreal textHeight = ascent + std::max(fonts.numberLineDescent, fonts.unitDescent);
    const qreal height = std::max(PanelLayout::DotSize, textHeight);
    const qreal width =
        PanelLayout::DotSize + PanelLayout::DotGap + numberWidth + PanelLayout::UnitGap + unitWidth;
    // Centred on y = 0 for now.
    readout.bounds = QRectF(x, -height / 2, width, height);
    readout.dot = QRectF(x, -PanelLayout::DotSize / 2, PanelLayout::DotSize, PanelLayout::DotSize);
    const qreal textTop = -textHeight / 2;
    const qreal textX = x + PanelLayout::DotSize + PanelLayout::DotGap;
    readout.numberBaseline = QPointF(textX, textTop + ascent);
    readout.unitBaseline = QPointF(textX + numberWidth + PanelLayout::UnitGap, textTop + ascent);
}

} // namespace

PanelFonts::PanelFonts()
    : number(fontOf(16, QFont::ExtraBold))
    , unit(fontOf(10, QFont::DemiBold))
    , mark(fontOf(10, QFont::Black))
{
    mark.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    numberGlyphs = QRawFont::fromFont(number);
    unitGlyphs = QRawFont::fromFont(unit);
    const auto fill = [](const QRawFont &font, const QString &characters, GlyphTable &table) {
        for (const QChar c : characters) {
            const QList<quint32> glyphs = font.glyphIndexesForString(QString(c));
            if (glyphs.size() != 1)
                continue;
            const QPointF advance = font.advancesForGlyphIndexes(glyphs).front();
            // A font that moves the pen up or down for a glyph is laid out by the font itself.
            if (advance.y() != 0.0)
                continue;
            Glyph &glyph = table[c.unicode()];
            glyph.index = glyphs.front();
            glyph.advance = advance.x();
            glyph.outline = font.boundingRect(glyph.index);
            glyph.known = true;
        }
    };
    fill(numberGlyphs, QStringLiteral("0123456789."), numberTable);
    fill(unitGlyphs, QStringLiteral("BKMG/s"), unitTable);

    const QFontMetricsF numberMetrics(number);
    const qreal lineHeight = number.pixelSize();
    numberLineAscent =
        lineHeight * numberMetrics.ascent() / (numberMetrics.ascent() + numberMetrics.descent());
    numberLineDescent = lineHeight - numberLineAscent;

    const QFontMetricsF unitMetrics(unit);
    unitAscent = unitMetrics.ascent();
    unitDescent = unitMetrics.descent();

    // From the glyphs' outlines: a number's line is shorter than its font's, and glyphs may
    // reach past a font's ascent and descent.
    const auto reach = [](const QRawFont &font, const QString &characters, qreal &above,
                          qreal &below) {
        for (const quint32 glyph : font.glyphIndexesForString(characters)) {
            const QRectF outline = font.boundingRect(glyph);
            above = std::max(above, -outline.top());
            below = std::max(below, outline.bottom());
        }
    };
    reach(numberGlyphs, QStringLiteral("0123456789."), textInkAbove, textInkBelow);
    reach(unitGlyphs, QStringLiteral("BKMG/s"), textInkAbove, textInkBelow);
    reach(QRawFont::fromFont(mark), BrandFillMark::downloadLabel() + BrandFillMark::uploadLabel(),
          markInkAbove, markInkBelow);

    const QFontMetricsF markMetrics(mark);
    markAscent = markMetrics.ascent();
    markHeight = markMetrics.ascent() + markMetrics.descent();
    downloadLabel = staticText(BrandFillMark::downloadLabel(), mark);
    uploadLabel = staticText(BrandFillMark::uploadLabel(), mark);
    downloadLabelWidth = widthOf(BrandFillMark::downloadLabel(), mark);
    uploadLabelWidth = widthOf(BrandFillMark::uploadLabel(), mark);
}

PanelLayout PanelLayout::forRates(const PanelFonts &fonts, double downloadRate, double uploadRate,
                                  const PanelLayout *previous)
{
    static std::atomic<quint64> layouts{0};
    // Every field is set below; starting from the previous layout shares its texts and glyph
    // runs instead of making empty ones to replace.
    PanelLayout l = previous ? *previous : PanelLayout();
    l.id = ++layouts;
    qreal x = BorderWidth + PaddingX;

    layoutReadout(fonts, l.download, downloadRate, x, previous ? &previous->download : nullptr);
    x = l.download.bounds.right() + DividerMargin;
    l.divider = QRectF(x, -DividerHeight / 2, 1.0, DividerHeight);
    x = l.divider.right() + DividerMargin;
    layoutReadout(fonts, l.upload, uploadRate, x, previous ? &previous->upload : nullptr);
    x = l.upload.bounds.right() + MarkGap;

    l.downloadLabelText = fonts.downloadLabel;
    l.uploadLabelText = fonts.uploadLabel;
    const qreal markTop = -fonts.markHeight / 2;
    l.downloadLabel = QRectF(x, markTop, fonts.downloadLabelWidth, fonts.markHeight);
    l.uploadLabel =
        QRectF(l.downloadLabel.right(), markTop, fonts.uploadLabelWidth, fonts.markHeight);
    const qreal right = l.uploadLabel.right();

    const qreal rowHeight = std::max(
        {l.download.bounds.height(), l.upload.bounds.height(), DividerHeight, fonts.markHeight});
    // Everything was laid out around y = 0; move the row's centre line into the panel.
    const qreal centre = BorderWidth + PaddingY + rowHeight / 2;
    for (Readout *r : {&l.download, &l.upload}) {
        r->bounds.translate(0, centre);
        r->dot.translate(0, centre);
        r->numberBaseline.ry() += centre;
        r->unitBaseline.ry() += centre;
    }
    // A pixel more either way for the glyphs' antialiased edges, two where hinting may move them
    // by a device pixel at ratios below one.
    constexpr qreal InkMargin = 2.0;
    l.textTop = l.download.numberBaseline.y() - fonts.textInkAbove - InkMargin;
    l.textBottom = l.download.numberBaseline.y() + fonts.textInkBelow + InkMargin;
    const qreal markBaseline = l.downloadLabel.top() + centre + fonts.markAscent;
    l.markTop = markBaseline - fonts.markInkAbove - InkMargin;
    l.markBottom = markBaseline + fonts.markInkBelow + InkMargin;
    l.divider.translate(0, centre);
    l.downloadLabel.translate(0, centre);
    l.uploadLabel.translate(0, centre);

    // Whole logical pixels keep the panel's edges crisp at any scale.
    l.panel = QRectF(0, 0, std::ceil(right + PaddingX + BorderWidth),
                     std::ceil(rowHeight + 2 * (PaddingY + BorderWidth)));
    // Exactly the same: the places come from the same arithmetic, or have moved.
    const auto same = [](const QRectF &a, const QRectF &b) {
        return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() &&
               a.height() == b.height();
    };
    const bool samePlaces =
        previous && previous->placesId != 0 && same(previous->panel, l.panel) &&
        same(previous->divider, l.divider) && same(previous->downloadLabel, l.downloadLabel) &&
        same(previous->uploadLabel, l.uploadLabel) &&
        same(previous->download.dot, l.download.dot) &&
        same(previous->download.bounds, l.download.bounds) &&
        same(previous->upload.dot, l.upload.dot) && same(previous->upload.bounds, l.upload.bounds);
    l.placesId = samePlaces ? previous->placesId : l.id;
    return l;
}
