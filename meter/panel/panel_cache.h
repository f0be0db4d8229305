#pragma once

#include "panel_layout.h"
#include "panel_palette.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRawFont>
#include <QRectF>
#include <QTransform>

#include <array>

class QStaticText;

// What PanelPainter draws once and then copies, each kept for one look and size: the glows,
// the rounded box's pieces, the brand labels' glyphs, and the panel's pixels around each thing
// that moves, from which a frame that changes only that thing is repainted.
class PanelCache
{
public:
    enum Side { Download, Upload, Sides };

    // The box's two ends hold its rounded corners; between them one column repeats, of which
    // this many device pixels are drawn.
    static constexpr int BoxTile = 128;
    // The device pixels of each end.
    static int boxEnd(qreal devicePixelRatio);
    // The box's left end, a piece of its middle and its right end, of the panel's height.
    const QImage &boxPieces(const PanelPalette &palette, qreal height, qreal devicePixelRatio);

    const QImage &glow(QColor accent, qreal devicePixelRatio);

    // One brand label, its glyphs in one colour.
    struct LabelImage
    {
        QRgb colour = 0;
        qreal devicePixelRatio = 0.0;
        QRectF box;
        QImage image;
        QPoint origin; // the image's top-left corner, in device pixels
    };
    enum LabelSlot { DownloadFilled, DownloadUnfilled, UploadFilled, UploadUnfilled, LabelSlots };
    const LabelImage &labelImage(LabelSlot slot, const QRectF &box, const QStaticText &text,
                                 const QFont &font, QColor colour, qreal devicePixelRatio);

    // A readout's number and unit in their colours as glyphs drawn once each: a new value is a
    // few copies of them, not glyphs blended afresh. Each copy is the glyph as the painter draws
    // it at the same place, so the text looks as drawn straight.
    struct TextGlyphs
    {
        QString number;
        QString unit;
        QRgb numberColour = 0;
        QRgb unitColour = 0;
        qreal devicePixelRatio = 0.0;
        QTransform toDevice; // the painter's, from logical to device pixels
        QPointF numberBaseline;
        QPointF unitBaseline;
        struct Glyph
        {
            QImage image;
            QPoint at; // its top-left corner from the number's baseline's device pixel
        };
        QList<Glyph> glyphs;
    };
    // The glyphs as a painter with the transform toDevice places them: where its raster engine
    // blends a glyph its font engine drew for that place within a device pixel.
    const TextGlyphs &textGlyphs(const PanelLayout::Readout &readout, QColor numberColour,
                                 QColor unitColour, qreal devicePixelRatio,
                                 const QTransform &toDevice);
    // As textGlyphs, but only the glyphs that may reach into the device columns from to to,
    // counted from the baseline's device pixel; their outlines from the fonts' tables tell which
    // without looking the glyph up. Made afresh each time, kept until the next call.
    const TextGlyphs &textGlyphsIn(const PanelLayout::Readout &readout, const PanelFonts &fonts,
                                   QColor numberColour, QColor unitColour, qreal devicePixelRatio,
                                   const QTransform &toDevice, int from, int to);

    // How a font's glyphs land on device pixels as the painter draws them, told by drawing one.
    enum class GlyphPlaces {
        Unknown,
        // Drawn at one of four places a quarter pixel apart or the next pixel, the fraction floored
        // after a 64th more; at whole pixels down. Qt's FreeType engine where hinting allows.
        Quarters,
        // One drawing for any place: at whole pixels across and down.
        WholePixels,
        // Every 64th of a pixel a drawing of its own.
        Sixtyfourths,
    };
    GlyphPlaces glyphPlaces(int font) const { return m_places[font & 1]; }

    // The panel's pixels in one area, as a full paint gives them with the thing that moves
    // there in one state.
    struct AreaCopy
    {
        QRect area; // device pixels
        QImage image;
    };
    enum class Copy {
        AroundDot,  // the dot's area without the dot, with its glow or without
        Label,      // the label's columns, the label filled or empty
        BehindText, // a readout's text without the texts and the dot, with the glow or without
    };
    // What the copies are drawn for: the look and the layout.
    struct CopyKey
    {
        PanelPalette palette;
        qreal devicePixelRatio = 0.0;
        QRectF panel;
        QRectF divider;
        QRectF downloadLabel;
        QRectF uploadLabel;
        // Both readouts': the texts of one may reach the other's dot.
        std::array<QRectF, Sides> dot;
        std::array<QRectF, Sides> bounds;
        std::array<QString, Sides> number;
        std::array<QString, Sides> unit;
        friend bool operator==(const CopyKey &, const CopyKey &) = default;
    };
    static CopyKey copyKey(const PanelPalette &palette, const PanelLayout &layout,
                           qreal devicePixelRatio);
    // Forgets the copies a new look or layout changes.
    void updateCopies(const PanelPalette &palette, const PanelLayout &layout,
                      qreal devicePixelRatio);
    const CopyKey &copyKey() const { return m_copyKey; }
    // Where the copies of a kind are made: none where something else that moves reaches.
    const QRect &copyArea(Copy kind, Side side) const;
    // A copy in one state (glow, filled); its image is null until drawn.
    AreaCopy &copy(Copy kind, Side side, bool state);

private:
    // The dot's area, none where something else moving reaches into it.
    static QRect dotArea(Side side, const PanelLayout &layout, qreal dpr);
    // The label's columns, none where a readout reaches.
    static QRect labelArea(Side side, const PanelLayout &layout, qreal dpr);
    // A readout's text, none where something else moving or another text reaches into it.
    static QRect textArea(Side side, const PanelLayout &layout, qreal dpr);

    static constexpr int Kinds = 3;

    // One glyph in one colour, at one place within a device pixel.
    struct GlyphImage
    {
        QImage image;
        QPoint pen; // the pen's device pixel in the image
    };
    struct GlyphKey
    {
        int font; // 0 the number's, 1 the unit's
        quint32 glyph;
        QRgb colour;
        QPoint phase; // the place drawn at within its device pixel, in 64ths as Qt places glyphs
        // All of it in one number, cheap to hash and compare: a font's glyphs number at most
        // 65535, the phases run from 0 to 63.
        quint64 packed() const
        {
            return quint64(colour) << 32 | quint64(glyph & 0x3ffff) << 13 |
                   quint64(font & 1) << 12 | quint64(phase.x() & 63) << 6 | quint64(phase.y() & 63);
        }
    };
    const GlyphImage &glyphImage(const GlyphKey &key, const QRawFont &font, qreal dpr);
    // The glyph as the painter draws it with its pen at phase, in 64ths of a device pixel from
    // the image's pen pixel; the image uncropped, margin device pixels round the outline.
    static GlyphImage drawnAt(quint32 glyph, const QRawFont &font, QRgb colour, qreal dpr,
                              QPoint phase, int margin);
    static GlyphPlaces placesOf(quint32 glyph, const QRawFont &font, qreal dpr);
    // Forgets the glyphs drawn for another ratio.
    void glyphsFor(qreal dpr);
    // Appends the glyphs of run that may reach into the columns from..to (all without a table).
    void placeGlyphs(TextGlyphs &text, int font, const QGlyphRun &run, const QString &characters,
                     const PanelFonts::GlyphTable *table, QPointF baseline, QRgb colour, int from,
                     int to);
    // Both readouts and the copies drawn for them, current and previous values.
    static constexpr int TextSlots = 4;

    QHash<QPair<QRgb, qreal>, QImage> m_glows;
    QImage m_boxPieces;
    QRgb m_boxPanel = 0;
    QRgb m_boxBorder = 0;
    LabelImage m_labels[LabelSlots];
    QHash<quint64, GlyphImage> m_glyphs; // by GlyphKey::packed
    qreal m_glyphsRatio = 0.0;
    GlyphPlaces m_places[2] = {GlyphPlaces::Unknown, GlyphPlaces::Unknown}; // by font
    TextGlyphs m_texts[TextSlots];
    TextGlyphs m_partText;
    int m_nextText = 0;
    CopyKey m_copyKey;
    quint64 m_copyLayout = 0; // the id of the layout the copies are for
    quint64 m_copyPlaces = 0; // and the id of its places
    QRect m_copyAreas[Kinds][Sides];
    AreaCopy m_copies[Kinds][Sides][2]; // indexed by kind, side, state
};
