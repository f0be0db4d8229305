#include "panel_painter.h"

#include "brand_colours.h"
#include "glow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

PanelPainter::PanelPainter(PanelFonts fonts)
    : m_fonts(std::move(fonts))
{}

void PanelPainter::paint(QPainter &painter, const PanelFrame &frame, const PanelLayout &layout,
                         const QRectF &dirty) const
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
        paintReadout(painter, layout.download, QColor::fromRgba(BrandColours::DownloadAccent),
                     frame.downloadDot, frame.palette, dirty);
    if (needed(layout.divider))
        painter.fillRect(layout.divider, frame.palette.divider);
    if (needed(readoutArea(layout.upload)))
        paintReadout(painter, layout.upload, QColor::fromRgba(BrandColours::UploadAccent),
                     frame.uploadDot, frame.palette, dirty);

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
                                QColor accent, double dot, const PanelPalette &palette,
                                const QRectF &dirty) const
{
    const qreal reach = Glow::reach();
    const bool all = dirty.isEmpty();
    if (dot > Glow::Threshold &&
        (all || dirty.intersects(readout.dot.adjusted(-reach, -reach, reach, reach)))) {
        painter.drawImage(readout.dot.topLeft() - QPointF(reach, reach),
                          glow(accent, painter.device()->devicePixelRatioF()));
    }
    // The glow reaches under the text, the dot itself does not: new digits leave it alone.
    if (all || dirty.intersects(readout.dot)) {
        QColor dotColor = accent;
        dotColor.setAlpha(alphaFor(dot));
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotColor);
        painter.drawEllipse(readout.dot);
    }

    const QRectF text(readout.dot.right(), readout.bounds.top(),
                      readout.bounds.right() - readout.dot.right(), readout.bounds.height());
    if (!dirty.isEmpty() && !dirty.intersects(text))
        return;
    painter.setPen(palette.number);
    painter.drawGlyphRun(readout.numberBaseline, readout.numberRun);
    painter.setPen(palette.unit);
    painter.drawGlyphRun(readout.unitBaseline, readout.unitRun);
}

void PanelPainter::paintLabel(QPainter &painter, const QRectF &box, const QStaticText &text,
                              LabelSlot filledSlot, QColor fill, QColor unfilled, double fraction,
                              const QRectF &dirty) const
{
    // A hard edge at the fill fraction, on a whole device pixel so it stays sharp: left of it
    // the glyphs in the fill colour, right of it in the unfilled one. Everything here is in
    // device pixels, so the copies are one to one.
    const qreal dpr = painter.device()->devicePixelRatioF();
    const int edge = int(std::round((box.left() + box.width() * fraction) * dpr));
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
