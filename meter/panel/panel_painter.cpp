#include "panel_painter.h"

#include "brand_colours.h"
#include "brand_fill_mark.h"
#include "device_pixels.h"
#include "glow.h"
#include "pixel_blend.h"
#include "span_bands.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

PanelPainter::PanelPainter(PanelFonts fonts)
    : m_fonts(std::move(fonts))
{}

namespace {

using DevicePixels::scaleToDevice;

QColor accentOf(bool download)
{
    return QColor::fromRgba(download ? BrandColours::DownloadAccent : BrandColours::UploadAccent);
}

} // namespace

void PanelPainter::paint(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                         const QRectF &dirty) const
{
    painter.save();
    scaleToDevice(painter);
    paintParts(painter, frame, layout, dirty);
    painter.restore();
}

void PanelPainter::repaint(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                           const QRect &dirty) const
{
    // Every way repaintScaled paints keeps the painter's state as it found it: only a scale to
    // the device needs undoing.
    const qreal dpr = painter.device()->devicePixelRatioF();
    if (dpr >= 1.0) {
        repaintScaled(painter, frame, layout, dirty, dpr);
        return;
    }
    painter.save();
    scaleToDevice(painter);
    repaintScaled(painter, frame, layout, dirty, dpr);
    painter.restore();
}

void PanelPainter::repaintScaled(QPainter &painter, const PanelFrame &frame,
                                 const PanelLayout &layout, const QRect &dirty, qreal dpr) const
{
    if (const std::optional<DevicePixels::Raster> raster = DevicePixels::rasterOf(painter, dpr);
        raster && repaintStraight(*raster, frame, layout, dirty, dpr))
        return;
    const QRect device = DevicePixels::of(dirty, dpr);
    m_cache.updateCopies(frame.palette, layout, dpr);
    for (const Side side : {PanelCache::Download, PanelCache::Upload}) {
        const bool download = side == PanelCache::Download;
        if (m_cache.copyArea(Copy::AroundDot, side).contains(device)) {
            const double dot = download ? frame.downloadDot : frame.uploadDot;
            const AreaCopy &around = areaCopy(Copy::AroundDot, side, dot > Glow::Threshold, layout);
            // The whole copy, then the dot: every pixel of it is what a full paint gives now.
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPointF(around.area.topLeft()) / dpr, around.image);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            paintDisc(painter, download ? layout.download : layout.upload, accentOf(download), dot);
            painter.restore();
            return;
        }
        const QRect &area = m_cache.copyArea(Copy::Label, side);
        if (area.contains(device)) {
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            copyLabel(painter, frame, layout, side, device);
            painter.restore();
            return;
        }
    }
    // Both fill edges moved: Qt joins the two labels' rects into one, still all from copies.
    const QRect &downloadLabel = m_cache.copyArea(Copy::Label, PanelCache::Download);
    const QRect &uploadLabel = m_cache.copyArea(Copy::Label, PanelCache::Upload);
    if (!downloadLabel.isEmpty() && !uploadLabel.isEmpty() &&
        downloadLabel.united(uploadLabel).contains(device) &&
        (QRegion(device) - downloadLabel - uploadLabel).isEmpty()) {
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        copyLabel(painter, frame, layout, PanelCache::Download, device);
        copyLabel(painter, frame, layout, PanelCache::Upload, device);
        painter.restore();
        return;
    }
    for (const Side side : {PanelCache::Download, PanelCache::Upload}) {
        if (!m_cache.copyArea(Copy::BehindText, side).contains(device))
            continue;
        // New digits: what lies behind them is a copy, drawn once per look and layout, then
        // the dot and the texts over it, in the order a full paint draws them.
        const bool download = side == PanelCache::Download;
        const PanelLayout::Readout &readout = download ? layout.download : layout.upload;
        const double dot = download ? frame.downloadDot : frame.uploadDot;
        const AreaCopy &behind = areaCopy(Copy::BehindText, side, dot > Glow::Threshold, layout);
        painter.save();
        painter.setClipRect(dirty, Qt::IntersectClip);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(behind.area.topLeft()) / dpr, behind.image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // In device pixels: at a fractional ratio the column the dirty rect starts in may hold
        // the dot's antialiased edge, though the logical rects only touch.
        if (DevicePixels::of(readout.dot, dpr).intersects(device))
            paintDisc(painter, readout, accentOf(download), dot);
        paintTexts(painter, readout, frame.palette, dirty);
        painter.restore();
        return;
    }
    painter.save();
    painter.setClipRect(dirty, Qt::IntersectClip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(dirty, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Every part that draws into the dirty rect's device pixels, whole: at a fractional ratio a
    // pixel the clip keeps may straddle the rect's edge and hold the edge of a part outside it,
    // a glyph's antialiased edge say.
    paintParts(painter, frame, layout,
               QRectF(QPointF(device.topLeft()) / dpr, QSizeF(device.size()) / dpr));
    painter.restore();
}

bool PanelPainter::repaintStraight(const DevicePixels::Raster &raster, const PanelFrame &frame,
                                   const PanelLayout &layout, const QRect &dirty, qreal dpr) const
{
    // The cases of repaintScaled that are copies and glyphs only, in the order it tries them.
    const QRect device = DevicePixels::of(dirty, dpr);
    m_cache.updateCopies(frame.palette, layout, dpr);
    for (const Side side : {PanelCache::Download, PanelCache::Upload}) {
        if (m_cache.copyArea(Copy::AroundDot, side).contains(device))
            return false;
        if (m_cache.copyArea(Copy::Label, side).contains(device)) {
            copyLabel(raster, frame, layout, side, device, dpr);
            return true;
        }
    }
    const QRect &downloadLabel = m_cache.copyArea(Copy::Label, PanelCache::Download);
    const QRect &uploadLabel = m_cache.copyArea(Copy::Label, PanelCache::Upload);
    if (!downloadLabel.isEmpty() && !uploadLabel.isEmpty() &&
        downloadLabel.united(uploadLabel).contains(device) &&
        (QRegion(device) - downloadLabel - uploadLabel).isEmpty()) {
        copyLabel(raster, frame, layout, PanelCache::Download, device, dpr);
        copyLabel(raster, frame, layout, PanelCache::Upload, device, dpr);
        return true;
    }
    for (const Side side : {PanelCache::Download, PanelCache::Upload}) {
        if (!m_cache.copyArea(Copy::BehindText, side).contains(device))
            continue;
        const bool download = side == PanelCache::Download;
        const PanelLayout::Readout &readout = download ? layout.download : layout.upload;
        if (DevicePixels::of(readout.dot, dpr).intersects(device))
            return false;
        const double dot = download ? frame.downloadDot : frame.uploadDot;
        const AreaCopy &behind = areaCopy(Copy::BehindText, side, dot > Glow::Threshold, layout);
        return composeTexts(raster, behind, readout, frame.palette, device, dpr);
    }
    return false;
}

bool PanelPainter::fromCopies(const PanelFrame &frame, const PanelLayout &layout,
                              const QRect &dirty, qreal dpr) const
{
    const QRect device = DevicePixels::of(dirty, dpr);
    m_cache.updateCopies(frame.palette, layout, dpr);
    for (const Copy kind : {Copy::AroundDot, Copy::Label, Copy::BehindText}) {
        for (const Side side : {PanelCache::Download, PanelCache::Upload}) {
            if (m_cache.copyArea(kind, side).contains(device))
                return true;
        }
    }
    return false;
}

bool PanelPainter::composeTexts(const DevicePixels::Raster &raster, const AreaCopy &behind,
                                const PanelLayout::Readout &readout, const PanelPalette &palette,
                                const QRect &device, qreal dpr) const
{
    // A pixel more all round, within the copy: Qt rounds a widget's dirty rect to device pixels
    // its own way and clears what it rounds to. Where that reaches the dot, the painter draws it.
    const QRect area = device.adjusted(-1, -1, 1, 1) & behind.area;
    if (DevicePixels::of(readout.dot, dpr).intersects(area))
        return false;
    const QRect pixels = area.translated(raster.origin) & raster.rect;
    if (pixels.isEmpty())
        return true;

    // What lies behind the texts, as the copy holds it.
    const QPoint behindAt = behind.area.topLeft() + raster.origin;
    const DevicePixels::Lines from(behind.image);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        std::copy_n(from.line(y - behindAt.y()) + (pixels.left() - behindAt.x()), pixels.width(),
                    raster.line(y) + pixels.left());

    // The glyphs over it, blended as a raster painter blends an image over another.
    // Placed as a painter scaled to the device and moved to the raster's origin would place them.
    const QTransform toDevice =
        QTransform::fromTranslate(raster.origin.x(), raster.origin.y()).scale(dpr, dpr);
    const QPointF baseline = toDevice.map(readout.numberBaseline);
    const QPoint pixel(int(std::floor(baseline.x())), int(std::floor(baseline.y())));
    const PanelCache::TextGlyphs &text =
        m_cache.textGlyphsIn(readout, m_fonts, palette.number, palette.unit, dpr, toDevice,
                             pixels.left() - pixel.x(), pixels.right() - pixel.x());
    for (const PanelCache::TextGlyphs::Glyph &glyph : text.glyphs) {
        const QPoint at = pixel + glyph.at;
        const QRect glyphArea = QRect(at, glyph.image.size()) & pixels;
        if (glyphArea.isEmpty())
            continue;
        const DevicePixels::Lines source(glyph.image);
        PixelBlend::sourceOver(
            reinterpret_cast<uchar *>(raster.line(glyphArea.top()) + glyphArea.left()),
            raster.stride,
            reinterpret_cast<const uchar *>(source.line(glyphArea.top() - at.y()) +
                                            (glyphArea.left() - at.x())),
            source.stride, glyphArea.width(), glyphArea.height());
    }
    return true;
}

PanelPainter::LabelParts PanelPainter::labelParts(const PanelFrame &frame,
                                                  const PanelLayout &layout, Side side,
                                                  const QRect &device, qreal dpr) const
{
    // Left of the edge the columns filled, right of it empty; a pixel more all round, as the
    // dirty rect's device pixels may round outward. Only its rows: the copy holds the rows of
    // the texts and dots beside the label too.
    const bool download = side == PanelCache::Download;
    const QRect columns = device.adjusted(-1, -1, 1, 1) & m_cache.copyArea(Copy::Label, side);
    if (columns.isEmpty())
        return {};
    const int edge =
        BrandFillMark::edgeColumn(download ? layout.downloadLabel : layout.uploadLabel,
                                  download ? frame.downloadFill : frame.uploadFill, dpr);
    const auto part = [&](int from, int to) {
        return to > from ? QRect(from, columns.top(), to - from, columns.height()) : QRect();
    };
    return {part(columns.left(), std::min(edge, columns.right() + 1)),
            part(std::max(edge, columns.left()), columns.right() + 1)};
}

void PanelPainter::copyLabel(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                             Side side, const QRect &device) const
{
    const qreal dpr = painter.device()->devicePixelRatioF();
    const LabelParts parts = labelParts(frame, layout, side, device, dpr);
    for (const bool filled : {true, false}) {
        const QRect &part = filled ? parts.filled : parts.empty;
        if (part.isEmpty())
            continue;
        const AreaCopy &label = areaCopy(Copy::Label, side, filled, layout);
        painter.drawImage(QRectF(QPointF(part.topLeft()) / dpr, QSizeF(part.size()) / dpr),
                          label.image, part.translated(-label.area.topLeft()));
    }
}

void PanelPainter::copyLabel(const DevicePixels::Raster &raster, const PanelFrame &frame,
                             const PanelLayout &layout, Side side, const QRect &device,
                             qreal dpr) const
{
    // As the painter copies them, written straight: the same columns and rows.
    const LabelParts parts = labelParts(frame, layout, side, device, dpr);
    for (const bool filled : {true, false}) {
        const QRect &part = filled ? parts.filled : parts.empty;
        if (part.isEmpty())
            continue;
        const AreaCopy &label = areaCopy(Copy::Label, side, filled, layout);
        const QRect pixels = part.translated(raster.origin) & raster.rect;
        const QPoint at = label.area.topLeft() + raster.origin;
        const DevicePixels::Lines source(label.image);
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            std::copy_n(source.line(y - at.y()) + (pixels.left() - at.x()), pixels.width(),
                        raster.line(y) + pixels.left());
    }
}

QRect PanelPainter::boxRect(const PanelLayout &layout, qreal devicePixelRatio)
{
    // As the box's pieces are copied: whole device pixels from the panel's corner.
    return {0, 0, qRound(layout.panel.width() * devicePixelRatio),
            qRound(layout.panel.height() * devicePixelRatio)};
}

QRegion PanelPainter::boxShape(const PanelLayout &layout, qreal devicePixelRatio)
{
    const QRect device = boxRect(layout, devicePixelRatio);
    QImage coverage(device.size(), QImage::Format_Alpha8);
    coverage.setDevicePixelRatio(devicePixelRatio);
    coverage.fill(0);
    QPainter p(&coverage);
    scaleToDevice(p);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // As paintBox draws it: its ends meet whole device pixels, its top and bottom need not.
    box.addRoundedRect(QRectF(0, 0, device.width() / devicePixelRatio, layout.panel.height()),
                       PanelLayout::Radius, PanelLayout::Radius);
    SpanBands::draw(
        p, 0, device.width(), 0, device.height(),
        [&](int from, int to) {
            return SpanBands::inBox(device.height(), PanelCache::boxEnd(devicePixelRatio), from,
                                    to);
        },
        [&] { p.fillPath(box, Qt::black); });
    p.end();
    constexpr uchar Half = 128;
    QRegion shape;
    for (int y = 0; y < coverage.height(); ++y) {
        const uchar *line = coverage.constScanLine(y);
        int x = 0;
        while (x < coverage.width()) {
            while (x < coverage.width() && line[x] <= Half)
                ++x;
            const int from = x;
            while (x < coverage.width() && line[x] > Half)
                ++x;
            if (x > from)
                shape += QRect(from, y, x - from, 1);
        }
    }
    return shape;
}

const PanelCache::AreaCopy &PanelPainter::areaCopy(Copy kind, Side side, bool state,
                                                   const PanelLayout &layout) const
{
    AreaCopy &copy = m_cache.copy(kind, side, state);
    if (!copy.image.isNull())
        return copy;
    // Drawn as a full paint draws the area, with only the copy's own thing in its state: the
    // dot's glow (the dot itself left out), or both labels filled or empty.
    const PanelCache::CopyKey &key = m_cache.copyKey();
    PanelFrame shown{0.0, 0.0, 0.0, 0.0, key.palette};
    std::optional<Side> discLeftOut;
    if (kind == Copy::Label) {
        shown.downloadFill = shown.uploadFill = state ? 1.0 : 0.0;
    } else {
        (side == PanelCache::Download ? shown.downloadDot : shown.uploadDot) = state ? 1.0 : 0.0;
        discLeftOut = side;
    }
    const qreal dpr = key.devicePixelRatio;
    const QRect &area = m_cache.copyArea(kind, side);
    copy.area = area;
    copy.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    copy.image.setDevicePixelRatio(dpr);
    copy.image.fill(Qt::transparent);
    QPainter p(&copy.image);
    scaleToDevice(p);
    const QPointF origin = QPointF(area.topLeft()) / dpr;
    p.translate(-origin);
    paintParts(p, shown, layout, QRectF(origin, QSizeF(area.size()) / dpr), discLeftOut,
               kind != Copy::BehindText);
    return copy;
}

void PanelPainter::paintParts(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                              const QRectF &dirty, std::optional<Side> discLeftOut,
                              bool texts) const
{
    const auto needed = [&dirty](const QRectF &r) {
        return dirty.isEmpty() || dirty.intersects(r);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    paintBox(painter, frame.palette, layout, dirty);
    const qreal reach = Glow::reach();
    const auto readoutArea = [reach](const PanelLayout::Readout &r) {
        return r.bounds.adjusted(-reach, -reach, reach, reach);
    };
    if (needed(readoutArea(layout.download)))
        paintReadout(painter, layout.download, accentOf(true), frame.downloadDot,
                     discLeftOut != PanelCache::Download, texts, frame.palette, dirty);
    if (needed(layout.divider))
        painter.fillRect(layout.divider, frame.palette.divider);
    if (needed(readoutArea(layout.upload)))
        paintReadout(painter, layout.upload, accentOf(false), frame.uploadDot,
                     discLeftOut != PanelCache::Upload, texts, frame.palette, dirty);

    if (needed(layout.downloadLabel))
        paintLabel(painter, layout.downloadLabel, layout.downloadLabelText,
                   PanelCache::DownloadFilled, QColor::fromRgba(BrandColours::DownloadFill),
                   frame.palette.unfilled, frame.downloadFill, dirty);
    if (needed(layout.uploadLabel))
        paintLabel(painter, layout.uploadLabel, layout.uploadLabelText, PanelCache::UploadFilled,
                   QColor::fromRgba(BrandColours::UploadFill), frame.palette.unfilled,
                   frame.uploadFill, dirty);
    painter.restore();
}

void PanelPainter::paintBox(QPainter &painter, const PanelPalette &palette,
                            const PanelLayout &layout, const QRectF &dirty) const
{
    // The box's ends and a piece of its middle, drawn once per look and height, are copied
    // over the width, which costs what the copied pixels cost.
    const qreal dpr = painter.device()->devicePixelRatioF();
    const qreal height = layout.panel.height();
    const QImage &pieces = m_cache.boxPieces(palette, height, dpr);
    const int end = PanelCache::boxEnd(dpr);
    constexpr int Tile = PanelCache::BoxTile;

    // Copies the image's device columns from..from+count to the box's column at.
    const auto copy = [&](int at, int from, int count) {
        const QRectF target(at / dpr, 0, count / dpr, height);
        if (count > 0 && (dirty.isEmpty() || dirty.intersects(target)))
            painter.drawImage(target, pieces, QRectF(from, 0, count, pieces.height()));
    };
    const int width = qRound(layout.panel.width() * dpr);
    copy(0, 0, end);
    for (int at = end; at < width - end; at += Tile)
        copy(at, end, std::min(Tile, width - end - at));
    copy(width - end, end + Tile, end);
}

void PanelPainter::paintReadout(QPainter &painter, const PanelLayout::Readout &readout,
                                QColor accent, double dot, bool disc, bool texts,
                                const PanelPalette &palette, const QRectF &dirty) const
{
    const qreal reach = Glow::reach();
    const bool all = dirty.isEmpty();
    if (dot > Glow::Threshold &&
        (all || dirty.intersects(readout.dot.adjusted(-reach, -reach, reach, reach)))) {
        painter.drawImage(
            DevicePixels::onDevicePixel(painter, readout.dot.topLeft() - QPointF(reach, reach)),
            m_cache.glow(accent, painter.device()->devicePixelRatioF()));
    }
    // The glow reaches under the text, the dot itself does not: new digits leave it alone.
    if (disc && (all || dirty.intersects(readout.dot)))
        paintDisc(painter, readout, accent, dot);

    const QRectF text(readout.dot.right(), readout.bounds.top(),
                      readout.bounds.right() - readout.dot.right(), readout.bounds.height());
    if (!texts || (!dirty.isEmpty() && !dirty.intersects(text)))
        return;
    paintTexts(painter, readout, palette);
}

void PanelPainter::paintTexts(QPainter &painter, const PanelLayout::Readout &readout,
                              const PanelPalette &palette, const QRectF &dirty) const
{
    // Each glyph drawn once in its colour and then copied: a glyph drawn afresh in a translucent
    // colour is blended pixel by pixel through Qt's slow path, a copied one through its fast
    // image blend. Only a painter that moves and scales keeps the copies one to one.
    const QTransform &toDevice = painter.deviceTransform();
    const qreal dpr = painter.device()->devicePixelRatioF();
    if (toDevice.type() <= QTransform::TxScale && qFuzzyCompare(toDevice.m11(), dpr) &&
        qFuzzyCompare(toDevice.m22(), dpr)) {
        // The baseline's device pixel and its place within it.
        const QPointF baseline = toDevice.map(readout.numberBaseline);
        const QPoint pixel(int(std::floor(baseline.x())), int(std::floor(baseline.y())));
        // Only the glyphs that reach into dirty: a pixel more either way, as the painter may
        // round a copy's place to the next device pixel.
        const QRect wanted = dirty.isEmpty()
                                 ? QRect()
                                 : toDevice.mapRect(dirty).toAlignedRect().adjusted(-1, -1, 1, 1);
        const PanelCache::TextGlyphs &text =
            wanted.isNull()
                ? m_cache.textGlyphs(readout, palette.number, palette.unit, dpr, toDevice)
                : m_cache.textGlyphsIn(readout, m_fonts, palette.number, palette.unit, dpr,
                                       toDevice, wanted.left() - pixel.x(),
                                       wanted.right() - pixel.x());
        const QTransform toLogical = toDevice.inverted();
        for (const PanelCache::TextGlyphs::Glyph &glyph : text.glyphs) {
            const QPoint at = pixel + glyph.at;
            if (!wanted.isNull() && !wanted.intersects(QRect(at, glyph.image.size())))
                continue;
            painter.drawImage(toLogical.map(QPointF(at)), glyph.image);
        }
        return;
    }
    // Drawn straight, as a full paint draws them; the callers restore the painter's hints.
    constexpr QPainter::RenderHints hints = QPainter::Antialiasing | QPainter::TextAntialiasing;
    if ((painter.renderHints() & hints) != hints)
        painter.setRenderHints(hints);
    painter.setPen(palette.number);
    painter.drawGlyphRun(readout.numberBaseline, readout.numberRun);
    painter.setPen(palette.unit);
    painter.drawGlyphRun(readout.unitBaseline, readout.unitRun);
}

void PanelPainter::paintDisc(QPainter &painter, const PanelLayout::Readout &readout, QColor accent,
                             double dot)
{
    accent.setAlpha(alphaFor(dot));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    // A pixel more all round for the antialiased edge.
    const QRect device =
        DevicePixels::of(readout.dot, painter.device()->devicePixelRatioF()).adjusted(-1, -1, 1, 1);
    const auto spansIn = [&device](int from, int to) {
        return SpanBands::inDisc(device, from, to);
    };
    SpanBands::draw(painter, device.left(), device.right() + 1, device.top(), device.bottom() + 1,
                    spansIn, [&] { painter.drawEllipse(readout.dot); });
    painter.restore();
}

void PanelPainter::paintLabel(QPainter &painter, const QRectF &box, const QStaticText &text,
                              LabelSlot filledSlot, QColor fill, QColor unfilled, double fraction,
                              const QRectF &dirty) const
{
    // A hard edge at the fill fraction, on a whole device pixel so it stays sharp: left of it
    // the glyphs in the fill colour, right of it in the unfilled one. Everything here is in
    // device pixels, so the copies are one to one.
    const qreal dpr = painter.device()->devicePixelRatioF();
    const int edge = BrandFillMark::edgeColumn(box, fraction, dpr);
    const int left = int(std::floor(box.left() * dpr));
    const int right = int(std::ceil(box.right() * dpr));
    QRect wanted(left, 0, right - left, 0);
    if (!dirty.isEmpty()) {
        const int dirtyLeft = std::max(left, int(std::floor(dirty.left() * dpr)));
        const int dirtyRight = std::min(right, int(std::ceil(dirty.right() * dpr)));
        wanted = QRect(dirtyLeft, 0, dirtyRight - dirtyLeft, 0);
    }
    const auto copy = [&](const PanelCache::LabelImage &label, int from, int to) {
        from = std::max(from, wanted.left());
        to = std::min(to, wanted.left() + wanted.width());
        if (to <= from)
            return;
        const QRect source(from - label.origin.x(), 0, to - from, label.image.height());
        const QRectF target(QPointF(from, label.origin.y()) / dpr, QSizeF(source.size()) / dpr);
        painter.drawImage(target, label.image, source);
    };
    if (edge > left)
        copy(m_cache.labelImage(filledSlot, box, text, m_fonts.mark, fill, dpr), left, edge);
    if (edge < right)
        copy(m_cache.labelImage(LabelSlot(filledSlot + 1), box, text, m_fonts.mark, unfilled, dpr),
             edge, right);
}
