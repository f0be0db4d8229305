#include "panel_cache.h"

#include "device_pixels.h"
#include "glow.h"
#include "panel_damage.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <algorithm>
#include <cmath>

using DevicePixels::scaleToDevice;

namespace {

// Glyphs kept at most: a theme's fade draws its texts in new colours every frame.
constexpr qsizetype MaxGlyphs = 512;

// The smallest rect holding every pixel of image that is not transparent.
QRect inkOf(const QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    const uchar *const bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(bits + y * stride);
        for (int x = 0; x < width; ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A device position as its pixel and the place within it, in 64ths, rounded as Qt rounds a
// glyph's position.
std::pair<int, int> pixelAndPhase(qreal at)
{
    int pixel = int(std::floor(at));
    int phase = qRound((at - pixel) * 64);
    if (phase == 64) {
        ++pixel;
        phase = 0;
    }
    return {pixel, phase};
}

// A margin round a glyph's outline, in device pixels, for its antialiased edge and its hinting.
int glyphMargin(qreal dpr)
{
    return 2 + int(std::ceil(dpr));
}

} // namespace

int PanelCache::boxEnd(qreal devicePixelRatio)
{
    return int(std::ceil((PanelLayout::Radius + PanelLayout::BorderWidth) * devicePixelRatio));
}

const QImage &PanelCache::boxPieces(const PanelPalette &palette, qreal height, qreal dpr)
{
    // The ends and a piece of the middle are drawn once per look and height, whatever the
    // width: it changes with the digits, and a whole rounded box is costly to draw.
    const QSize imageSize(2 * boxEnd(dpr) + BoxTile, qRound(height * dpr));
    if (m_boxPieces.size() == imageSize && m_boxPieces.devicePixelRatio() == dpr &&
        m_boxPanel == palette.panel.rgba() && m_boxBorder == palette.border.rgba())
        return m_boxPieces;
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
    return m_boxPieces;
}

const QImage &PanelCache::glow(QColor accent, qreal devicePixelRatio)
{
    const QPair<QRgb, qreal> key(accent.rgba(), devicePixelRatio);
    auto it = m_glows.find(key);
    if (it == m_glows.end())
        it = m_glows.insert(key, Glow::image(accent, PanelLayout::DotSize, devicePixelRatio));
    return *it;
}

const PanelCache::LabelImage &PanelCache::labelImage(LabelSlot slot, const QRectF &box,
                                                     const QStaticText &text, const QFont &font,
                                                     QColor colour, qreal devicePixelRatio)
{
    LabelImage &label = m_labels[slot];
    if (label.colour == colour.rgba() && label.devicePixelRatio == devicePixelRatio &&
        label.box == box && !label.image.isNull())
        return label;
    // The glyphs may reach above and below the box; whole device pixels keep them where they
    // would be drawn straight onto the panel.
    const QRectF area = box.adjusted(0, -box.height(), 0, box.height());
    const QRect device = DevicePixels::of(area, devicePixelRatio);
    label.image = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
    label.image.setDevicePixelRatio(devicePixelRatio);
    label.image.fill(Qt::transparent);
    label.origin = device.topLeft();
    QPainter p(&label.image);
    scaleToDevice(p);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(colour);
    p.drawStaticText(box.topLeft() - QPointF(label.origin) / devicePixelRatio, text);
    p.end();
    label.colour = colour.rgba();
    label.devicePixelRatio = devicePixelRatio;
    label.box = box;
    return label;
}

const PanelCache::GlyphImage &PanelCache::glyphImage(const GlyphKey &key, const QRawFont &font,
                                                     qreal dpr)
{
    if (m_glyphsRatio != dpr || m_glyphs.size() >= MaxGlyphs) {
        m_glyphs.clear();
        m_glyphsRatio = dpr;
    }
    const quint64 packed = key.packed();
    const auto found = m_glyphs.constFind(packed);
    if (found != m_glyphs.constEnd())
        return *found;
    const int margin = glyphMargin(dpr);
    const QRect device = DevicePixels::of(font.boundingRect(key.glyph), dpr)
                             .adjusted(-margin, -margin, margin, margin);
    GlyphImage glyph;
    glyph.pen = -device.topLeft();
    glyph.image = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
    glyph.image.setDevicePixelRatio(dpr);
    glyph.image.fill(Qt::transparent);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({key.glyph});
    run.setPositions({QPointF()});
    QPainter p(&glyph.image);
    scaleToDevice(p);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor::fromRgba(key.colour));
    p.drawGlyphRun(
        QPointF(glyph.pen.x() + key.phase.x() / 64.0, glyph.pen.y() + key.phase.y() / 64.0) / dpr,
        run);
    p.end();
    // Only its ink is copied: the margin's pixels would cost as much as the glyph's.
    const QRect ink = inkOf(glyph.image);
    glyph.image = ink.isEmpty() ? QImage() : glyph.image.copy(ink);
    glyph.pen -= ink.topLeft();
    return *m_glyphs.insert(packed, glyph);
}

const PanelCache::TextGlyphs &PanelCache::textGlyphs(const PanelLayout::Readout &readout,
                                                     QColor numberColour, QColor unitColour,
                                                     qreal dpr, QPointF within)
{
    const QPointF unitOffset = readout.unitBaseline - readout.numberBaseline;
    for (const TextGlyphs &text : m_texts) {
        if (text.devicePixelRatio == dpr && text.number == readout.number &&
            text.unit == readout.unit && text.numberColour == numberColour.rgba() &&
            text.unitColour == unitColour.rgba() && text.within == within &&
            text.unitOffset == unitOffset)
            return text;
    }
    TextGlyphs &text = m_texts[m_nextText];
    m_nextText = (m_nextText + 1) % TextSlots;
    text.glyphs.clear();
    text.devicePixelRatio = dpr;
    text.within = within;
    placeGlyphs(text, 0, readout.numberRun, readout.number, nullptr, QPointF(), numberColour.rgba(),
                0, 0);
    placeGlyphs(text, 1, readout.unitRun, readout.unit, nullptr, unitOffset, unitColour.rgba(), 0,
                0);
    text.number = readout.number;
    text.unit = readout.unit;
    text.numberColour = numberColour.rgba();
    text.unitColour = unitColour.rgba();
    text.unitOffset = unitOffset;
    return text;
}

const PanelCache::TextGlyphs &PanelCache::textGlyphsIn(const PanelLayout::Readout &readout,
                                                       const PanelFonts &fonts, QColor numberColour,
                                                       QColor unitColour, qreal dpr, QPointF within,
                                                       int from, int to)
{
    TextGlyphs &text = m_partText;
    text.glyphs.clear();
    text.devicePixelRatio = dpr;
    text.within = within;
    text.unitOffset = readout.unitBaseline - readout.numberBaseline;
    placeGlyphs(text, 0, readout.numberRun, readout.number, &fonts.numberTable, QPointF(),
                numberColour.rgba(), from, to);
    placeGlyphs(text, 1, readout.unitRun, readout.unit, &fonts.unitTable, text.unitOffset,
                unitColour.rgba(), from, to);
    return text;
}

void PanelCache::placeGlyphs(TextGlyphs &text, int font, const QGlyphRun &run,
                             const QString &characters, const PanelFonts::GlyphTable *table,
                             QPointF offset, QRgb colour, int from, int to)
{
    // Every glyph's device pixel from the baseline's, and its place within it.
    const qreal dpr = text.devicePixelRatio;
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const QRawFont rawFont = run.rawFont();
    // A run laid out from the table has a glyph for each character.
    const bool byCharacter = table && characters.size() == glyphs.size();
    const int margin = glyphMargin(dpr) + 1;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QPointF at = text.within + (offset + positions.at(i)) * dpr;
        const auto [x, phaseX] = pixelAndPhase(at.x());
        if (byCharacter) {
            // The glyph's copy covers no more than its outline's device pixels and the margin.
            const ushort code = characters.at(i).unicode();
            const PanelFonts::Glyph *known =
                code < table->size() && (*table)[code].known && (*table)[code].index == glyphs.at(i)
                    ? &(*table)[code]
                    : nullptr;
            if (known && (x + int(std::ceil(known->outline.right() * dpr)) + margin < from ||
                          x + int(std::floor(known->outline.left() * dpr)) - margin > to))
                continue;
        }
        const auto [y, phaseY] = pixelAndPhase(at.y());
        const GlyphImage &glyph =
            glyphImage({font, glyphs.at(i), colour, QPoint(phaseX, phaseY)}, rawFont, dpr);
        if (!glyph.image.isNull())
            text.glyphs.append({glyph.image, QPoint(x, y) - glyph.pen});
    }
}

PanelCache::CopyKey PanelCache::copyKey(const PanelPalette &palette, const PanelLayout &layout,
                                        qreal devicePixelRatio)
{
    return {palette,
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

void PanelCache::updateCopies(const PanelPalette &palette, const PanelLayout &layout,
                              qreal devicePixelRatio)
{
    // Every frame asks; the layout's id answers without comparing the layout field by field.
    if (layout.id != 0 && layout.id == m_copyLayout &&
        devicePixelRatio == m_copyKey.devicePixelRatio && palette == m_copyKey.palette)
        return;
    const bool samePlaces = layout.placesId != 0 && layout.placesId == m_copyPlaces &&
                            devicePixelRatio == m_copyKey.devicePixelRatio &&
                            palette == m_copyKey.palette;
    m_copyLayout = layout.id;
    m_copyPlaces = layout.placesId;
    if (samePlaces) {
        // New digits in the same places, as on every tick of traffic: only what lies around the
        // dots holds texts.
        m_copyKey.number = {layout.download.number, layout.upload.number};
        m_copyKey.unit = {layout.download.unit, layout.upload.unit};
        for (const Side side : {Download, Upload}) {
            for (AreaCopy &copy : m_copies[int(Copy::AroundDot)][side])
                copy = {};
        }
        return;
    }
    const CopyKey key = copyKey(palette, layout, devicePixelRatio);
    if (key == m_copyKey)
        return;
    // New digits change what lies around the dots; the rest only when something moved.
    const auto withoutTexts = [](CopyKey k) {
        k.number = {};
        k.unit = {};
        return k;
    };
    const bool moved = !(withoutTexts(key) == withoutTexts(m_copyKey));
    m_copyKey = key;
    const qreal dpr = key.devicePixelRatio;
    for (const Side side : {Download, Upload}) {
        // The areas follow the places, not the digits.
        if (moved) {
            m_copyAreas[int(Copy::AroundDot)][side] = dotArea(side, layout, dpr);
            m_copyAreas[int(Copy::Label)][side] = labelArea(side, layout, dpr);
            m_copyAreas[int(Copy::BehindText)][side] = textArea(side, layout, dpr);
        }
        for (const Copy kind : {Copy::AroundDot, Copy::Label, Copy::BehindText}) {
            if (kind != Copy::AroundDot && !moved)
                continue;
            for (AreaCopy &copy : m_copies[int(kind)][side])
                copy = {};
        }
    }
}

const QRect &PanelCache::copyArea(Copy kind, Side side) const
{
    return m_copyAreas[int(kind)][side];
}

PanelCache::AreaCopy &PanelCache::copy(Copy kind, Side side, bool state)
{
    return m_copies[int(kind)][side][state ? 1 : 0];
}

QRect PanelCache::dotArea(Side side, const PanelLayout &layout, qreal dpr)
{
    const PanelLayout::Readout &readout = side == Download ? layout.download : layout.upload;
    const PanelLayout::Readout &other = side == Download ? layout.upload : layout.download;
    // A pixel more all round: a logical rect's device pixels may round outward by one.
    const QRect area = DevicePixels::of(PanelDamage::dot(readout), dpr).adjusted(-1, -1, 1, 1) &
                       DevicePixels::of(layout.panel, dpr);
    // Only where nothing else moves: the other dot and its glow, the labels' columns.
    const auto sharesColumns = [&](const QRectF &label) {
        const QRect columns = DevicePixels::of(label, dpr);
        return columns.left() <= area.right() && area.left() <= columns.right();
    };
    if (DevicePixels::of(PanelDamage::dot(other), dpr).intersects(area) ||
        sharesColumns(layout.downloadLabel) || sharesColumns(layout.uploadLabel))
        return {};
    return area;
}

QRect PanelCache::labelArea(Side side, const PanelLayout &layout, qreal dpr)
{
    const QRectF &label = side == Download ? layout.downloadLabel : layout.uploadLabel;
    const QRectF &other = side == Download ? layout.uploadLabel : layout.downloadLabel;
    // The label's columns over the rows the labels' glyphs reach and a pixel more either side,
    // short of any column the other label draws in too.
    const QRect columns = DevicePixels::of(label, dpr);
    const QRect others = DevicePixels::of(other, dpr);
    int left = columns.left() - 1;
    int right = columns.right() + 1;
    if (others.left() > columns.left())
        right = std::min(right, others.left() - 1);
    else
        left = std::max(left, others.right() + 1);
    const QRect panel = DevicePixels::of(layout.panel, dpr);
    QRect rows =
        DevicePixels::of(QRectF(0, layout.markTop, 1, layout.markBottom - layout.markTop), dpr);
    // And the rows of the texts and the dots where they overlap the labels': a label's columns
    // repainted with new digits or a dot's frame are widened to their rows, so that Qt keeps
    // them in one band of rows, which it clears and puts rect by rect.
    for (const QRect &other : {DevicePixels::of(PanelDamage::text(layout, layout.download), dpr),
                               DevicePixels::of(PanelDamage::dot(layout.download), dpr),
                               DevicePixels::of(PanelDamage::dot(layout.upload), dpr)}) {
        if (!other.isEmpty() && other.top() <= rows.bottom() && rows.top() <= other.bottom())
            rows = QRect(0, std::min(rows.top(), other.top()), 1,
                         std::max(rows.bottom(), other.bottom()) -
                             std::min(rows.top(), other.top()) + 1);
    }
    const QRect area = QRect(left, rows.top(), right - left + 1, rows.height()) & panel;
    // Only where no readout reaches: its texts would have to be kept with the copy.
    for (const PanelLayout::Readout *readout : {&layout.download, &layout.upload}) {
        if (DevicePixels::of(PanelDamage::dot(*readout), dpr).intersects(area) ||
            DevicePixels::of(PanelDamage::text(layout, *readout), dpr).intersects(area))
            return {};
    }
    return area;
}

QRect PanelCache::textArea(Side side, const PanelLayout &layout, qreal dpr)
{
    const PanelLayout::Readout &readout = side == Download ? layout.download : layout.upload;
    const PanelLayout::Readout &other = side == Download ? layout.upload : layout.download;
    const QRect area = DevicePixels::of(PanelDamage::text(layout, readout), dpr) &
                       DevicePixels::of(layout.panel, dpr);
    // The copy holds no texts and no moving thing but this readout's glow.
    const auto sharesColumns = [&](const QRectF &label) {
        const QRect columns = DevicePixels::of(label, dpr);
        return columns.left() <= area.right() && area.left() <= columns.right();
    };
    if (DevicePixels::of(PanelDamage::dot(other), dpr).intersects(area) ||
        DevicePixels::of(PanelDamage::text(layout, other), dpr).intersects(area) ||
        sharesColumns(layout.downloadLabel) || sharesColumns(layout.uploadLabel))
        return {};
    return area;
}
