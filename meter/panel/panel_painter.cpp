#include "panel_painter.h"

#include "brand_fill_mark.h"
#include "rate_readout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

QColor withAlpha(QRgb rgb, int alpha)
{
    QColor c = QColor::fromRgb(rgb);
    c.setAlpha(alpha);
    return c;
}

// Alpha of a colour at opacity o: round(o * 255), halves away from zero.
int alphaFor(double opacity)
{
    return int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0));
}

int mixChannel(int from, int to, double t)
{
    return int(std::lround(from + (to - from) * t));
}

QColor mixColor(const QColor &from, const QColor &to, double t)
{
    return QColor(mixChannel(from.red(), to.red(), t), mixChannel(from.green(), to.green(), t),
                  mixChannel(from.blue(), to.blue(), t), mixChannel(from.alpha(), to.alpha(), t));
}

QFont fontOf(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(int(pixelSize));
    font.setWeight(weight);
    return font;
}

// Blur sigma of a shadow with the given blur radius, as desktop toolkits convert it.
constexpr qreal GlowBlurRadius = 4.0;
constexpr qreal GlowSigma = GlowBlurRadius * 0.57735 + 0.5;

QStaticText staticText(const QString &text, const QFont &font)
{
    QStaticText t(text);
    t.setTextFormat(Qt::PlainText);
    t.setPerformanceHint(QStaticText::AggressiveCaching);
    t.prepare(QTransform(), font);
    return t;
}

} // namespace

PanelPalette PanelPalette::forBrightness(Brightness brightness)
{
    if (brightness == Brightness::Dark) {
        return {withAlpha(0x0A0E1A, alphaFor(0.9)), withAlpha(0x1E2538, alphaFor(0.5)),
                withAlpha(0xFFFFFF, alphaFor(0.1)), withAlpha(0xFFFFFF, 255),
                withAlpha(0xFFFFFF, alphaFor(0.4)), withAlpha(0xFFFFFF, alphaFor(0.15))};
    }
    return {withAlpha(0xFFFFFF, alphaFor(0.8)), withAlpha(0x000000, alphaFor(0.1)),
            withAlpha(0x000000, alphaFor(0.1)), withAlpha(0x000000, alphaFor(0.87)),
            withAlpha(0x000000, alphaFor(0.5)), withAlpha(0x000000, alphaFor(0.2))};
}

PanelPalette PanelPalette::mix(const PanelPalette &from, const PanelPalette &to, double t)
{
    if (t <= 0.0)
        return from;
    if (t >= 1.0)
        return to;
    return {mixColor(from.panel, to.panel, t),     mixColor(from.border, to.border, t),
            mixColor(from.divider, to.divider, t), mixColor(from.number, to.number, t),
            mixColor(from.unit, to.unit, t),       mixColor(from.unfilled, to.unfilled, t)};
}

PanelPainter::PanelPainter()
    : m_numberFont(fontOf(16, QFont::ExtraBold))
    , m_unitFont(fontOf(10, QFont::DemiBold))
    , m_markFont(fontOf(10, QFont::Black))
{
    m_markFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);

    // The number's line is exactly its font size high; ascent and descent share it in the
    // font's own proportion.
    const QFontMetricsF number(m_numberFont);
    const qreal lineHeight = 16.0;
    m_numberAscent = lineHeight * number.ascent() / (number.ascent() + number.descent());
    m_numberDescent = lineHeight - m_numberAscent;

    // QStaticText draws from the top of the line; the layout speaks in baselines.
    m_numberFontAscent = number.ascent();
    const QFontMetricsF unit(m_unitFont);
    m_unitFontAscent = unit.ascent();
    m_unitAscent = unit.ascent();
    m_unitDescent = unit.descent();

    const QFontMetricsF mark(m_markFont);
    m_markAscent = mark.ascent();
    m_markHeight = mark.ascent() + mark.descent();

    m_downloadLabel = staticText(BrandFillMark::downloadLabel(), m_markFont);
    m_uploadLabel = staticText(BrandFillMark::uploadLabel(), m_markFont);
}

void PanelPainter::layoutReadout(PanelLayout::Readout &readout, double rate, qreal x,
                                 const PanelLayout::Readout *previous) const
{
    readout.number = RateReadout::formatValue(rate);
    readout.unit = RateReadout::unitFor(rate);
    // Whole pixels keep the divider and dots on the pixel grid.
    if (previous && previous->number == readout.number) {
        readout.numberText = previous->numberText;
        readout.numberWidth = previous->numberWidth;
    } else {
        readout.numberText = staticText(readout.number, m_numberFont);
        readout.numberWidth =
            std::ceil(QFontMetricsF(m_numberFont).horizontalAdvance(readout.number));
    }
    if (previous && previous->unit == readout.unit) {
        readout.unitText = previous->unitText;
        readout.unitWidth = previous->unitWidth;
    } else {
        readout.unitText = staticText(readout.unit, m_unitFont);
        readout.unitWidth = std::ceil(QFontMetricsF(m_unitFont).horizontalAdvance(readout.unit));
    }
    const qreal numberWidth = readout.numberWidth;
    const qreal unitWidth = readout.unitWidth;
    const qreal ascent = std::max(m_numberAscent, m_unitAscent);
    const qreal textHeight = ascent + std::max(m_numberDescent, m_unitDescent);
    const qreal height = std::max(DotSize, textHeight);
    const qreal width = DotSize + DotGap + numberWidth + UnitGap + unitWidth;
    readout.bounds = QRectF(x, -height / 2, width, height); // centred on y = 0 for now
    readout.dot = QRectF(x, -DotSize / 2, DotSize, DotSize);
    const qreal textTop = -textHeight / 2;
    const qreal textX = x + DotSize + DotGap;
    readout.numberBaseline = QPointF(textX, textTop + ascent);
    readout.unitBaseline = QPointF(textX + numberWidth + UnitGap, textTop + ascent);
}

PanelLayout PanelPainter::layout(double downloadRate, double uploadRate,
                                 const PanelLayout *previous) const
{
    PanelLayout l;
    const qreal left = BorderWidth + PaddingX;
    qreal x = left;

    layoutReadout(l.download, downloadRate, x, previous ? &previous->download : nullptr);
    x = l.download.bounds.right() + DividerMargin;
    l.divider = QRectF(x, -DividerHeight / 2, 1.0, DividerHeight);
    x = l.divider.right() + DividerMargin;
    layoutReadout(l.upload, uploadRate, x, previous ? &previous->upload : nullptr);
    x = l.upload.bounds.right() + MarkGap;

    const QFontMetricsF mark(m_markFont);
    const qreal kivoWidth = std::ceil(mark.horizontalAdvance(BrandFillMark::downloadLabel()));
    const qreal zantWidth = std::ceil(mark.horizontalAdvance(BrandFillMark::uploadLabel()));
    l.downloadLabel = QRectF(x, -m_markHeight / 2, kivoWidth, m_markHeight);
    l.uploadLabel = QRectF(l.downloadLabel.right(), -m_markHeight / 2, zantWidth, m_markHeight);
    l.markBaseline = -m_markHeight / 2 + m_markAscent;
    const qreal right = l.uploadLabel.right();

    const qreal rowHeight = std::max(
        {l.download.bounds.height(), l.upload.bounds.height(), DividerHeight, m_markHeight});
    // Everything was laid out around y = 0; move the row's centre line into the panel.
    const qreal centre = BorderWidth + PaddingY + rowHeight / 2;
    for (auto *r : {&l.download, &l.upload}) {
        r->bounds.translate(0, centre);
        r->dot.translate(0, centre);
        r->numberBaseline.ry() += centre;
        r->unitBaseline.ry() += centre;
    }
    l.divider.translate(0, centre);
    l.downloadLabel.translate(0, centre);
    l.uploadLabel.translate(0, centre);
    l.markBaseline += centre;

    // Whole logical pixels keep the panel's edges crisp at any scale.
    l.panel = QRectF(0, 0, std::ceil(right + PaddingX + BorderWidth),
                     std::ceil(rowHeight + 2 * (PaddingY + BorderWidth)));
    return l;
}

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
    const qreal reach = glowReach();
    const auto readoutArea = [reach](const PanelLayout::Readout &r) {
        return r.bounds.adjusted(-reach, -reach, reach, reach);
    };
    if (needed(readoutArea(layout.download)))
        paintReadout(painter, layout.download, QColor::fromRgba(DownloadAccent), frame.downloadDot,
                     frame.palette, dirty);
    if (needed(layout.divider))
        painter.fillRect(layout.divider, frame.palette.divider);
    if (needed(readoutArea(layout.upload)))
        paintReadout(painter, layout.upload, QColor::fromRgba(UploadAccent), frame.uploadDot,
                     frame.palette, dirty);

    if (needed(layout.downloadLabel))
        paintLabel(painter, layout.downloadLabel, m_downloadLabel, DownloadFilled,
                   QColor::fromRgba(BrandFillMark::DownloadFill), frame.palette.unfilled,
                   frame.downloadFill, dirty);
    if (needed(layout.uploadLabel))
        paintLabel(painter, layout.uploadLabel, m_uploadLabel, UploadFilled,
                   QColor::fromRgba(BrandFillMark::UploadFill), frame.palette.unfilled,
                   frame.uploadFill, dirty);
    painter.restore();
}

void PanelPainter::paintBox(QPainter &painter, const PanelPalette &palette,
                            const PanelLayout &layout, const QRectF &dirty) const
{
    const qreal dpr = painter.device()->devicePixelRatioF();
    const QSize pixels = (layout.panel.size() * dpr).toSize();
    if (m_box.size() != pixels || m_box.devicePixelRatio() != dpr ||
        m_boxPanel != palette.panel.rgba() || m_boxBorder != palette.border.rgba()) {
        // The background fills the whole rounded rectangle; the border is stroked on top of it.
        m_box = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_box.setDevicePixelRatio(dpr);
        m_box.fill(Qt::transparent);
        QPainter p(&m_box);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF rect(QPointF(0, 0), layout.panel.size());
        QPainterPath box;
        box.addRoundedRect(rect, Radius, Radius);
        p.fillPath(box, palette.panel);
        const qreal half = BorderWidth / 2;
        p.setPen(QPen(palette.border, BorderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect.adjusted(half, half, -half, -half), Radius - half, Radius - half);
        m_boxPanel = palette.panel.rgba();
        m_boxBorder = palette.border.rgba();
    }
    const QRectF part = dirty.isEmpty() ? layout.panel : dirty.intersected(layout.panel);
    if (part.isEmpty())
        return;
    const QRectF source((part.topLeft() - layout.panel.topLeft()) * dpr, part.size() * dpr);
    painter.drawImage(part, m_box, source);
}

void PanelPainter::paintReadout(QPainter &painter, const PanelLayout::Readout &readout,
                                QColor accent, double dot, const PanelPalette &palette,
                                const QRectF &dirty) const
{
    const qreal reach = glowReach();
    const bool all = dirty.isEmpty();
    if (dot > GlowThreshold &&
        (all || dirty.intersects(readout.dot.adjusted(-reach, -reach, reach, reach)))) {
        painter.drawImage(readout.dot.topLeft() - QPointF(reach, reach),
                          cachedGlow(accent, painter.device()->devicePixelRatioF()));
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
    painter.setFont(m_numberFont);
    painter.drawStaticText(readout.numberBaseline - QPointF(0, m_numberFontAscent),
                           readout.numberText);
    painter.setPen(palette.unit);
    painter.setFont(m_unitFont);
    painter.drawStaticText(readout.unitBaseline - QPointF(0, m_unitFontAscent), readout.unitText);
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
    p.setFont(m_markFont);
    p.setPen(colour);
    p.drawStaticText(box.topLeft() - QPointF(label.origin) / devicePixelRatio, text);
    p.end();
    label.colour = colour.rgba();
    label.devicePixelRatio = devicePixelRatio;
    label.box = box;
    return label;
}

const QImage &PanelPainter::cachedGlow(QColor accent, qreal devicePixelRatio) const
{
    const QPair<QRgb, qreal> key(accent.rgba(), devicePixelRatio);
    auto it = m_glows.find(key);
    if (it == m_glows.end())
        it = m_glows.insert(key, glowImage(accent, devicePixelRatio));
    return *it;
}

qreal PanelPainter::glowReach()
{
    return std::ceil(3 * GlowSigma);
}

QImage PanelPainter::glowImage(QColor accent, qreal devicePixelRatio)
{
    const qreal reach = glowReach();
    const qreal logicalSize = DotSize + 2 * reach;
    const int size = int(std::ceil(logicalSize * devicePixelRatio));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    const qreal centre = logicalSize / 2;
    const qreal radius = DotSize / 2;
    const double peak = alphaFor(0.4) / 255.0;
    for (int y = 0; y < size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const qreal dx = (x + 0.5) / devicePixelRatio - centre;
            const qreal dy = (y + 0.5) / devicePixelRatio - centre;
            const qreal distance = std::hypot(dx, dy);
            // A disc blurred by a Gaussian, seen along its radius.
            const double coverage = 0.5 * std::erfc((distance - radius) / (GlowSigma * M_SQRT2));
            const int a = int(std::lround(peak * coverage * 255.0));
            line[x] = qPremultiply(qRgba(accent.red(), accent.green(), accent.blue(), a));
        }
    }
    return image;
}
