#pragma once

#include "panel_layout.h"
#include "panel_palette.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRectF>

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

private:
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
    void paintReadout(QPainter &painter, const PanelLayout::Readout &readout, QColor accent,
                      double dot, const PanelPalette &palette, const QRectF &dirty) const;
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
};
