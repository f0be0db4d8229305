#include "panel_painter.h"

#include "brand_colours.h"
#include "brand_fill_mark.h"
#include "glow.h"
#include "panel_damage.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

PanelPainter::PanelPainter(PanelFonts fonts)
    : m_fonts(std::move(fonts))
{}

namespace {

QColor accentOf(bool download)
{
    return QColor::fromRgba(download ? BrandColours::DownloadAccent : BrandColours::UploadAccent);
}

// Qt's painters draw a logical pixel as one device pixel or more: below a ratio of one they
// leave the drawing unscaled, as large as at one. The rest of the scale, so that every ratio
// draws the same panel.
void scaleToDevice(QPainter &painter)
{
    const qreal dpr = painter.device()->devicePixelRatioF();
    if (dpr < 1.0)
        painter.scale(dpr, dpr);
}

QRect devicePixels(const QRectF &logical, qreal devicePixelRatio)
{
    return QRectF(logical.topLeft() * devicePixelRatio, logical.size() * devicePixelRatio)
        .toAlignedRect();
}

} // namespace

void PanelPainter::paint(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                         const QRectF &dirty) const
{
    painter.save();
    scaleToDevice(painter);
    paintParts(painter, frame, layout, dirty, -1);
    painter.restore();
}

void PanelPainter::repaint(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                           const QRect &dirty) const
{
    painter.save();
    scaleToDevice(painter);
    repaintScaled(painter, frame, layout, dirty);
    painter.restore();
}

void PanelPainter::repaintScaled(QPainter &painter, const PanelFrame &frame,
                                 const PanelLayout &layout, const QRect &dirty) const
{
    const qreal dpr = painter.device()->devicePixelRatioF();
    const QRect device = devicePixels(dirty, dpr);
    updateStills(stillKey(frame, layout, dpr), layout);
    for (const Side side : {Download, Upload}) {
        const bool download = side == Download;
        if (m_dotAreas[side].contains(device)) {
            const double dot = download ? frame.downloadDot : frame.uploadDot;
            const Still &around = dotStill(side, dot > Glow::Threshold, layout);
            // The whole still, then the dot: every pixel of it is what a full paint gives now.
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPointF(around.area.topLeft()) / dpr, around.image);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            paintDisc(painter, download ? layout.download : layout.upload, accentOf(download), dot);
            painter.restore();
            return;
        }
        const QRect &area = m_labelAreas[side];
        if (area.contains(device)) {
            // Left of the edge the columns filled, right of it empty; a pixel more either way,
            // as the dirty rect's device pixels may round outward.
            const QRect columns = device.adjusted(-1, 0, 1, 0) & area;
            const int edge =
                BrandFillMark::edgeColumn(download ? layout.downloadLabel : layout.uploadLabel,
                                          download ? frame.downloadFill : frame.uploadFill, dpr);
            const auto copy = [&](bool filled, int from, int to) {
                if (to <= from)
                    return;
                const Still &still = labelStill(side, filled, layout);
                const QRect source(from - still.area.left(), 0, to - from, still.area.height());
                painter.drawImage(
                    QRectF(QPointF(from, still.area.top()) / dpr, QSizeF(source.size()) / dpr),
                    still.image, source);
            };
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            copy(true, columns.left(), std::min(edge, columns.right() + 1));
            copy(false, std::max(edge, columns.left()), columns.right() + 1);
            painter.restore();
            return;
        }
    }
    for (const Side side : {Download, Upload}) {
        if (!m_textAreas[side].contains(device))
            continue;
        // New digits: what lies behind them is a copy, drawn once per look and layout, then
        // the dot and the texts over it, in the order a full paint draws them.
        const bool download = side == Download;
        const PanelLayout::Readout &readout = download ? layout.download : layout.upload;
        const double dot = download ? frame.downloadDot : frame.uploadDot;
        const Still &behind = textStill(side, dot > Glow::Threshold, layout);
        painter.save();
        painter.setClipRect(dirty, Qt::IntersectClip);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(behind.area.topLeft()) / dpr, behind.image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (QRectF(dirty).intersects(readout.dot))
            paintDisc(painter, readout, accentOf(download), dot);
        paintTexts(painter, readout, frame.palette);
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
               QRectF(QPointF(device.topLeft()) / dpr, QSizeF(device.size()) / dpr), -1);
    painter.restore();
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
    p.fillPath(box, Qt::black);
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

PanelPainter::Still::Key PanelPainter::stillKey(const PanelFrame &frame, const PanelLayout &layout,
                                                qreal devicePixelRatio)
{
    return {frame.palette,
            devicePixelRatio,
            layout.panel,
            layout.divider,
            layout.downloadLabel,
            layout.uploadLabel,
            {layout.download.dot, layout.upload.dot},
            {layout.download.bounds, layout.upload.bounds},
            {layout.download.number, layout.upload.number},
            {layout.download.unit, layout.upload.unit}};
}

QRect PanelPainter::dotArea(Side side, const PanelLayout &layout, qreal dpr)
{
    const PanelLayout::Readout &readout = side == Download ? layout.download : layout.upload;
    const PanelLayout::Readout &other = side == Download ? layout.upload : layout.download;
    // A pixel more all round: a logical rect's device pixels may round outward by one.
    const QRect area = devicePixels(PanelDamage::dot(readout), dpr).adjusted(-1, -1, 1, 1) &
                       devicePixels(layout.panel, dpr);
    // Only where nothing else moves: the other dot and its glow, the labels' columns.
    const auto sharesColumns = [&](const QRectF &label) {
        const QRect columns = devicePixels(label, dpr);
        return columns.left() <= area.right() && area.left() <= columns.right();
    };
    if (devicePixels(PanelDamage::dot(other), dpr).intersects(area) ||
        sharesColumns(layout.downloadLabel) || sharesColumns(layout.uploadLabel))
        return {};
    return area;
}

QRect PanelPainter::labelArea(Side side, const PanelLayout &layout, qreal dpr)
{
    const QRectF &label = side == Download ? layout.downloadLabel : layout.uploadLabel;
    const QRectF &other = side == Download ? layout.uploadLabel : layout.downloadLabel;
    // The label's columns over the panel's height and a pixel more either side, short of any
    // column the other label draws in too.
    const QRect columns = devicePixels(label, dpr);
    const QRect others = devicePixels(other, dpr);
    int left = columns.left() - 1;
    int right = columns.right() + 1;
    if (others.left() > columns.left())
        right = std::min(right, others.left() - 1);
    else
        left = std::max(left, others.right() + 1);
    const QRect panel = devicePixels(layout.panel, dpr);
    const QRect area = QRect(left, panel.top(), right - left + 1, panel.height()) & panel;
    // Only where no readout reaches: its texts would have to be kept with the still.
    for (const PanelLayout::Readout *readout : {&layout.download, &layout.upload}) {
        if (devicePixels(PanelDamage::dot(*readout), dpr).intersects(area) ||
            devicePixels(PanelDamage::text(layout, *readout), dpr).intersects(area))
            return {};
    }
    return area;
}

QRect PanelPainter::textArea(Side side, const PanelLayout &layout, qreal dpr)
{
    const PanelLayout::Readout &readout = side == Download ? layout.download : layout.upload;
    const PanelLayout::Readout &other = side == Download ? layout.upload : layout.download;
    const QRect area =
        devicePixels(PanelDamage::text(layout, readout), dpr) & devicePixels(layout.panel, dpr);
    // The still holds no texts and no moving thing but this readout's glow.
    const auto sharesColumns = [&](const QRectF &label) {
        const QRect columns = devicePixels(label, dpr);
        return columns.left() <= area.right() && area.left() <= columns.right();
    };
    if (devicePixels(PanelDamage::dot(other), dpr).intersects(area) ||
        devicePixels(PanelDamage::text(layout, other), dpr).intersects(area) ||
        sharesColumns(layout.downloadLabel) || sharesColumns(layout.uploadLabel))
        return {};
    return area;
}

void PanelPainter::updateStills(const Still::Key &key, const PanelLayout &layout) const
{
    if (key == m_stillKey)
        return;
    // New digits change the dots' areas; the labels' only when something moved.
    const auto withoutTexts = [](Still::Key k) {
        k.number = {};
        k.unit = {};
        return k;
    };
    const bool moved = !(withoutTexts(key) == withoutTexts(m_stillKey));
    m_stillKey = key;
    for (const Side side : {Download, Upload}) {
        m_dotAreas[side] = dotArea(side, layout, key.devicePixelRatio);
        m_labelAreas[side] = labelArea(side, layout, key.devicePixelRatio);
        m_textAreas[side] = textArea(side, layout, key.devicePixelRatio);
        for (Still &still : m_dotStills[side])
            still = {};
        if (moved) {
            for (Still &still : m_labelStills[side])
                still = {};
            for (Still &still : m_textStills[side])
                still = {};
        }
    }
}

const PanelPainter::Still &PanelPainter::dotStill(Side side, bool glow,
                                                  const PanelLayout &layout) const
{
    Still &still = m_dotStills[side][glow ? 1 : 0];
    if (still.image.isNull()) {
        PanelFrame shown{0.0, 0.0, 0.0, 0.0, m_stillKey.palette};
        (side == Download ? shown.downloadDot : shown.uploadDot) = glow ? 1.0 : 0.0;
        makeStill(still, m_dotAreas[side], shown, layout, side);
    }
    return still;
}

const PanelPainter::Still &PanelPainter::labelStill(Side side, bool filled,
                                                    const PanelLayout &layout) const
{
    Still &still = m_labelStills[side][filled ? 1 : 0];
    if (still.image.isNull()) {
        const double fill = filled ? 1.0 : 0.0;
        makeStill(still, m_labelAreas[side], {0.0, 0.0, fill, fill, m_stillKey.palette}, layout,
                  -1);
    }
    return still;
}

const PanelPainter::Still &PanelPainter::textStill(Side side, bool glow,
                                                   const PanelLayout &layout) const
{
    Still &still = m_textStills[side][glow ? 1 : 0];
    if (still.image.isNull()) {
        PanelFrame shown{0.0, 0.0, 0.0, 0.0, m_stillKey.palette};
        (side == Download ? shown.downloadDot : shown.uploadDot) = glow ? 1.0 : 0.0;
        makeStill(still, m_textAreas[side], shown, layout, side, false);
    }
    return still;
}

void PanelPainter::makeStill(Still &still, const QRect &area, const PanelFrame &shown,
                             const PanelLayout &layout, int discLeftOut, bool texts) const
{
    const qreal dpr = m_stillKey.devicePixelRatio;
    still.area = area;
    still.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    still.image.setDevicePixelRatio(dpr);
    still.image.fill(Qt::transparent);
    QPainter p(&still.image);
    scaleToDevice(p);
    const QPointF origin = QPointF(area.topLeft()) / dpr;
    p.translate(-origin);
    paintParts(p, shown, layout, QRectF(origin, QSizeF(area.size()) / dpr), discLeftOut, texts);
}

void PanelPainter::paintParts(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                              const QRectF &dirty, int discLeftOut, bool texts) const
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
                     discLeftOut != Download, texts, frame.palette, dirty);
    if (needed(layout.divider))
        painter.fillRect(layout.divider, frame.palette.divider);
    if (needed(readoutArea(layout.upload)))
        paintReadout(painter, layout.upload, accentOf(false), frame.uploadDot,
                     discLeftOut != Upload, texts, frame.palette, dirty);

    if (needed(layout.downloadLabel))
        paintLabel(painter, layout.downloadLabel, layout.downloadLabelText, DownloadFilled,
                   QColor::fromRgba(BrandColours::DownloadFill), frame.palette.unfilled,
                   frame.downloadFill, dirty);
    if (needed(layout.uploadLabel))
        paintLabel(painter, layout.uploadLabel, layout.uploadLabelText, UploadFilled,
                   QColor::fromRgba(BrandColours::UploadFill), frame.palette.unfilled,
                   frame.uploadFill, dirty);
    painter.restore();
}

void PanelPainter::paintBox(QPainter &painter, const PanelPalette &palette,
                            const PanelLayout &layout, const QRectF &dirty) const
{
    // The box's two ends hold its rounded corners; between them one column repeats. The ends
    // and a piece of that middle are drawn once per look and height, whatever the width: it
    // changes with the digits, and a whole rounded box is costly to draw. All of it is then
    // copied, which costs what the copied pixels cost.
    constexpr int Tile = 128; // device pixels of the middle drawn once
    const qreal dpr = painter.device()->devicePixelRatioF();
    const qreal height = layout.panel.height();
    const int end = int(std::ceil((PanelLayout::Radius + PanelLayout::BorderWidth) * dpr));
    const QSize imageSize(2 * end + Tile, qRound(height * dpr));
    if (m_boxPieces.size() != imageSize || m_boxPieces.devicePixelRatio() != dpr ||
        m_boxPanel != palette.panel.rgba() || m_boxBorder != palette.border.rgba()) {
        // The background fills the whole rounded rectangle; the border is stroked on top of it.
        m_boxPieces = QImage(imageSize, QImage::Format_ARGB32_Premultiplied);
        m_boxPieces.setDevicePixelRatio(dpr);
        m_boxPieces.fill(Qt::transparent);
        QPainter p(&m_boxPieces);
        scaleToDevice(p);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF rect(0, 0, imageSize.width() / dpr, height);
        QPainterPath box;
        box.addRoundedRect(rect, PanelLayout::Radius, PanelLayout::Radius);
        p.fillPath(box, palette.panel);
        const qreal half = PanelLayout::BorderWidth / 2;
        p.setPen(QPen(palette.border, PanelLayout::BorderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect.adjusted(half, half, -half, -half), PanelLayout::Radius - half,
                          PanelLayout::Radius - half);
        m_boxPanel = palette.panel.rgba();
        m_boxBorder = palette.border.rgba();
    }

    // Copies the image's device columns from..from+count to the box's column at.
    const auto copy = [&](int at, int from, int count) {
        const QRectF target(at / dpr, 0, count / dpr, height);
        if (count > 0 && (dirty.isEmpty() || dirty.intersects(target)))
            painter.drawImage(target, m_boxPieces, QRectF(from, 0, count, imageSize.height()));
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
        painter.drawImage(readout.dot.topLeft() - QPointF(reach, reach),
                          glow(accent, painter.device()->devicePixelRatioF()));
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
                              const PanelPalette &palette)
{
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
    painter.drawEllipse(readout.dot);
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
    const auto copy = [&](const LabelImage &label, int from, int to) {
        from = std::max(from, wanted.left());
        to = std::min(to, wanted.left() + wanted.width());
        if (to <= from)
            return;
        const QRect source(from - label.origin.x(), 0, to - from, label.image.height());
        const QRectF target(QPointF(from, label.origin.y()) / dpr, QSizeF(source.size()) / dpr);
        painter.drawImage(target, label.image, source);
    };
    if (edge > left)
        copy(labelImage(filledSlot, box, text, fill, dpr), left, edge);
    if (edge < right)
        copy(labelImage(LabelSlot(filledSlot + 1), box, text, unfilled, dpr), edge, right);
}

const PanelPainter::LabelImage &PanelPainter::labelImage(LabelSlot slot, const QRectF &box,
                                                         const QStaticText &text, QColor colour,
                                                         qreal devicePixelRatio) const
{
    LabelImage &label = m_labels[slot];
    if (label.colour == colour.rgba() && label.devicePixelRatio == devicePixelRatio &&
        label.box == box && !label.image.isNull())
        return label;
    // The glyphs may reach above and below the box; whole device pixels keep them where they
    // would be drawn straight onto the panel.
    const QRectF area = box.adjusted(0, -box.height(), 0, box.height());
    const QRect device =
        QRectF(area.topLeft() * devicePixelRatio, area.size() * devicePixelRatio).toAlignedRect();
    label.image = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
    label.image.setDevicePixelRatio(devicePixelRatio);
    label.image.fill(Qt::transparent);
    label.origin = device.topLeft();
    QPainter p(&label.image);
    scaleToDevice(p);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_fonts.mark);
    p.setPen(colour);
    p.drawStaticText(box.topLeft() - QPointF(label.origin) / devicePixelRatio, text);
    p.end();
    label.colour = colour.rgba();
    label.devicePixelRatio = devicePixelRatio;
    label.box = box;
    return label;
}

const QImage &PanelPainter::glow(QColor accent, qreal devicePixelRatio) const
{
    const QPair<QRgb, qreal> key(accent.rgba(), devicePixelRatio);
    auto it = m_glows.find(key);
    if (it == m_glows.end())
        it = m_glows.insert(key, Glow::image(accent, PanelLayout::DotSize, devicePixelRatio));
    return *it;
}
