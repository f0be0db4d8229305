#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include <array>

// The panel's three text styles, in the application's default family, and their measures.
struct PanelFonts
{
    PanelFonts();

    QFont number; // 16 px, extra bold
    QFont unit;   // 10 px, semibold
    QFont mark;   // 10 px, black, letters 1 px apart
    // The readouts' fonts as their glyphs: a number or a unit becomes glyphs by a table look-up,
    // with no shaping, and draws with no font to set up.
    QRawFont numberGlyphs;
    QRawFont unitGlyphs;

    // One character of a readout as its glyph, looked up once: the glyph, how far it moves the
    // pen, its outline from the pen.
    struct Glyph
    {
        quint32 index = 0;
        qreal advance = 0.0;
        QRectF outline;
        bool known = false;
    };
    // By character code, for the characters the readouts show: digits and the point in the
    // number's font, the units' letters in the unit's.
    using GlyphTable = std::array<Glyph, 128>;
    GlyphTable numberTable;
    GlyphTable unitTable;

    // The number's line is exactly its font size high; ascent and descent share it in the font's
    // own proportion.
    qreal numberLineAscent = 0.0;
    qreal numberLineDescent = 0.0;
    qreal unitAscent = 0.0;
    qreal unitDescent = 0.0;
    // How far above and below their baseline the readouts' glyphs may reach, any digit or unit.
    qreal textInkAbove = 0.0;
    qreal textInkBelow = 0.0;
    qreal markAscent = 0.0;
    // How far above and below their baseline the brand labels' glyphs reach.
    qreal markInkAbove = 0.0;
    qreal markInkBelow = 0.0;
    qreal markHeight = 0.0;

    // The brand's labels never change: laid out and measured once.
    QStaticText downloadLabel;
    QStaticText uploadLabel;
    qreal downloadLabelWidth = 0.0;
    qreal uploadLabelWidth = 0.0;
};

// Where everything sits, in logical pixels from the panel's top-left corner.
struct PanelLayout
{
    static constexpr qreal BorderWidth = 1.0;
    static constexpr qreal Radius = 12.0;
    static constexpr qreal PaddingX = 16.0;
    static constexpr qreal PaddingY = 8.0;
    static constexpr qreal DotSize = 7.0;
    static constexpr qreal DotGap = 6.0;
    static constexpr qreal UnitGap = 3.0;
    static constexpr qreal DividerHeight = 14.0;
    static constexpr qreal DividerMargin = 8.0;
    static constexpr qreal MarkGap = 8.0;

    struct Readout
    {
        QString number;
        QString unit;
        QGlyphRun numberRun; // made once per value, drawn every frame
        QGlyphRun unitRun;
        qreal numberWidth = 0.0;
        qreal unitWidth = 0.0;
        QRectF dot;
        QPointF numberBaseline;
        QPointF unitBaseline;
        QRectF bounds;
    };

    // One per layout forRates makes, kept by its copies: the same id, the same layout. None (0)
    // for a layout made otherwise.
    quint64 id = 0;
    // The id of the first of the layouts before it with everything in the same places, its texts
    // apart: new digits in the same places keep it. None (0) for a layout made otherwise.
    quint64 placesId = 0;
    QRectF panel;
    // The rows the readouts' glyphs may reach, whatever their digits: new digits change no other.
    qreal textTop = 0.0;
    qreal textBottom = 0.0;
    // The rows the brand labels' glyphs reach: a fill edge changes no other.
    qreal markTop = 0.0;
    qreal markBottom = 0.0;
    Readout download;
    Readout upload;
    QRectF divider;
    QRectF downloadLabel; // "KIVO"
    QRectF uploadLabel;   // "ZANT"
    QStaticText downloadLabelText;
    QStaticText uploadLabelText;

    QRectF markRect() const { return downloadLabel.united(uploadLabel); }

    // The panel for two rates. Texts equal to those of previous are not shaped again.
    static PanelLayout forRates(const PanelFonts &fonts, double downloadRate, double uploadRate,
                                const PanelLayout *previous = nullptr);
};
