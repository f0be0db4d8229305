#pragma once

#include "device_pixels.h"
#include "panel_cache.h"
#include "panel_layout.h"
#include "panel_palette.h"

#include <QRectF>
#include <QRegion>

#include <optional>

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
// cost most (the rounded box, the brand labels, the glows) are drawn once per look and size into
// a PanelCache and then copied.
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

    // repaint written straight into raster's pixels at the ratio dpr, where every pixel of
    // dirty is copies and glyphs: true where it did, false where it needs a painter, and nothing
    // drawn.
    bool repaintStraight(const DevicePixels::Raster &raster, const PanelFrame &frame,
                         const PanelLayout &layout, const QRect &dirty, qreal dpr) const;

    // Whether dirty's device pixels are all within one of the copies repaint draws from, at the
    // ratio dpr.
    bool fromCopies(const PanelFrame &frame, const PanelLayout &layout, const QRect &dirty,
                    qreal dpr) const;

    // The device pixels the panel's rounded box covers more than half, from its top-left corner:
    // where nothing blends its edges with what lies beneath, the most of its shape that shows.
    static QRegion boxShape(const PanelLayout &layout, qreal devicePixelRatio);
    // The device pixels of the whole box, its corners included.
    static QRect boxRect(const PanelLayout &layout, qreal devicePixelRatio);

private:
    using Side = PanelCache::Side;
    using Copy = PanelCache::Copy;
    using AreaCopy = PanelCache::AreaCopy;
    using LabelSlot = PanelCache::LabelSlot;

    // repaint, on a painter that draws logical pixels at the device's ratio.
    void repaintScaled(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                       const QRect &dirty, qreal devicePixelRatio) const;
    // A copy of the panel's pixels in one state, drawn when the cache has none.
    const AreaCopy &areaCopy(Copy kind, Side side, bool state, const PanelLayout &layout) const;

    // New digits over what lies behind them, written into the pixels of device straight; false
    // where the dot reaches them, and nothing drawn.
    bool composeTexts(const DevicePixels::Raster &raster, const AreaCopy &behind,
                      const PanelLayout::Readout &readout, const PanelPalette &palette,
                      const QRect &device, qreal devicePixelRatio) const;
    // The device pixels of device a label's filled and empty copies give.
    struct LabelParts
    {
        QRect filled;
        QRect empty;
    };
    LabelParts labelParts(const PanelFrame &frame, const PanelLayout &layout, Side side,
                          const QRect &device, qreal dpr) const;
    // A label's columns of device from its copies, in the composition the painter has.
    void copyLabel(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout, Side side,
                   const QRect &device) const;
    // The same, written straight into a raster painter's image.
    void copyLabel(const DevicePixels::Raster &raster, const PanelFrame &frame,
                   const PanelLayout &layout, Side side, const QRect &device, qreal dpr) const;

    void paintBox(QPainter &painter, const PanelPalette &palette, const PanelLayout &layout,
                  const QRectF &dirty) const;
    // Every part but the dot of discLeftOut, and the readouts' texts only when texts is set.
    void paintParts(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                    const QRectF &dirty, std::optional<Side> discLeftOut = {},
                    bool texts = true) const;
    void paintReadout(QPainter &painter, const PanelLayout::Readout &readout, QColor accent,
                      double dot, bool disc, bool texts, const PanelPalette &palette,
                      const QRectF &dirty) const;
    // The texts' glyphs that reach into dirty (all of them when it is empty).
    void paintTexts(QPainter &painter, const PanelLayout::Readout &readout,
                    const PanelPalette &palette, const QRectF &dirty = QRectF()) const;
    static void paintDisc(QPainter &painter, const PanelLayout::Readout &readout, QColor accent,
                          double dot);
    void paintLabel(QPainter &painter, const QRectF &box, const QStaticText &text,
                    LabelSlot filledSlot, QColor fill, QColor unfilled, double fraction,
                    const QRectF &dirty) const;

    PanelFonts m_fonts;
    // What a paint draws once and copies; painting changes nothing else.
    mutable PanelCache m_cache;
};
