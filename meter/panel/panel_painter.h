#pragma once

#include "panel_layout.h"
#include "panel_palette.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QRegion>

#include <array>

class QPainter;

// Everything one paint of the panel shows besides its texts, which the layout holds.
struct PanelFrame
{
    double downloadDot = 0.0; // dot strength, 0..1
    double uploadDot = 0.0;
    double downloadFill = 0.0; // brand label fill, 0..1
    double uploadFill = 0.0;
    PanelPalette palette = PanelPalette::forBrightness(Brightness::Light);
};

// Draws the meter panel into any QPainter, so a QImage can check every pixel. The shapes that
// cost most (the rounded box, the brand labels, the glows) are drawn once per look and size and
// then copied.
class PanelPainter
{
public:
    explicit PanelPainter(PanelFonts fonts = {});

    const PanelFonts &fonts() const { return m_fonts; }

    // Draws what intersects dirty (everything when it is empty); the caller has cleared it.
    void paint(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
               const QRectF &dirty = QRectF()) const;
    // Paints the logical rect dirty afresh, as a widget's paint does: what was there is
    // replaced, and nothing outside it changes but with the pixels a full paint gives. A dot's
    // frame is a copy of what lies around the dot, drawn once, and the dot over it.
    void repaint(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                 const QRect &dirty) const;

    // The device pixels the panel's rounded box covers more than half, from its top-left corner:
    // where nothing blends its edges with what lies beneath, the most of its shape that shows.
    static QRegion boxShape(const PanelLayout &layout, qreal devicePixelRatio);
    // The device pixels of the whole box, its corners included.
    static QRect boxRect(const PanelLayout &layout, qreal devicePixelRatio);

private:
    enum Side { Download, Upload, Sides };

    // repaint, on a painter that draws logical pixels at the device's ratio.
    void repaintScaled(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                       const QRect &dirty) const;

    // The panel's pixels in an area where one thing moves, as a full paint gives them with
    // that thing in one state. A frame that changes only that thing copies them.
    struct Still
    {
        // What they are drawn for: the look and the layout.
        struct Key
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
            friend bool operator==(const Key &, const Key &) = default;
        };
        QRect area; // device pixels
        QImage image;
    };
    static Still::Key stillKey(const PanelFrame &frame, const PanelLayout &layout,
                               qreal devicePixelRatio);
    // Where a dot's frames are copies: the dot's area, none where something else moving
    // reaches into it.
    static QRect dotArea(Side side, const PanelLayout &layout, qreal dpr);
    // Where a fill edge's frames are copies: the label's columns, none where a readout reaches.
    static QRect labelArea(Side side, const PanelLayout &layout, qreal dpr);
    // Where new digits are drawn over a copy: a readout's text, none where something else
    // moving or another text reaches into it.
    static QRect textArea(Side side, const PanelLayout &layout, qreal dpr);
    // Forgets the stills a new look or layout changes.
    void updateStills(const Still::Key &key, const PanelLayout &layout) const;
    // The dot's area without the dot, with its glow or without: the box, the glow, the digits.
    const Still &dotStill(Side side, bool glow, const PanelLayout &layout) const;
    // The label's area with the label filled or empty.
    const Still &labelStill(Side side, bool filled, const PanelLayout &layout) const;
    // The text's area without the texts and the dot, with the glow or without.
    const Still &textStill(Side side, bool glow, const PanelLayout &layout) const;
    void makeStill(Still &still, const QRect &area, const PanelFrame &shown,
                   const PanelLayout &layout, int discLeftOut, bool texts = true) const;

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

    void paintBox(QPainter &painter, const PanelPalette &palette, const PanelLayout &layout,
                  const QRectF &dirty) const;
    void paintParts(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                    const QRectF &dirty, int discLeftOut, bool texts = true) const;
    void paintReadout(QPainter &painter, const PanelLayout::Readout &readout, QColor accent,
                      double dot, bool disc, bool texts, const PanelPalette &palette,
                      const QRectF &dirty) const;
    static void paintTexts(QPainter &painter, const PanelLayout::Readout &readout,
                           const PanelPalette &palette);
    static void paintDisc(QPainter &painter, const PanelLayout::Readout &readout, QColor accent,
                          double dot);
    void paintLabel(QPainter &painter, const QRectF &box, const QStaticText &text,
                    LabelSlot filledSlot, QColor fill, QColor unfilled, double fraction,
                    const QRectF &dirty) const;
    const LabelImage &labelImage(LabelSlot slot, const QRectF &box, const QStaticText &text,
                                 QColor colour, qreal devicePixelRatio) const;
    const QImage &glow(QColor accent, qreal devicePixelRatio) const;

    PanelFonts m_fonts;
    mutable QHash<QPair<QRgb, qreal>, QImage> m_glows;
    mutable QImage m_boxPieces; // the left end, a piece of the middle, the right end
    mutable QRgb m_boxPanel = 0;
    mutable QRgb m_boxBorder = 0;
    mutable LabelImage m_labels[LabelSlots];
    mutable Still::Key m_stillKey;
    mutable std::array<QRect, Sides> m_dotAreas;
    mutable std::array<QRect, Sides> m_labelAreas;
    mutable std::array<QRect, Sides> m_textAreas;
    mutable Still m_dotStills[Sides][2];   // without the glow, with it
    mutable Still m_labelStills[Sides][2]; // empty, filled
    mutable Still m_textStills[Sides][2];  // without the glow, with it
};
