#include "panel_cache.h"

#include "device_pixels.h"
#include "glow.h"
#include "panel_damage.h"
#include "span_bands.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <limits>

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

// A device coordinate in 64ths of a pixel, cut as Qt cuts a glyph's position to its fixed point.
int sixtyfourths(qreal device)
{
    return int(device * 64);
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
    const qreal half = PanelLayout::BorderWidth / 2;
    const auto spansIn = [&](int from, int to) {
        return SpanBands::inBox(imageSize.height(), boxEnd(dpr), from, to);
    };
    SpanBands::draw(p, 0, imageSize.width(), 0, imageSize.height(), spansIn,
                    [&] { p.fillPath(box, palette.panel); });
    p.setPen(QPen(palette.border, PanelLayout::BorderWidth));
    p.setBrush(Qt::NoBrush);
    SpanBands::draw(p, 0, imageSize.width(), 0, imageSize.height(), spansIn, [&] {
        p.drawRoundedRect(rect.adjusted(half, half, -half, -half), PanelLayout::Radius - half,
                          PanelLayout::Radius - half);
    });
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
    // Only the rows the glyphs reach are kept: the room above and below is most of the image.
    const QRect ink = inkOf(label.image);
    if (!ink.isEmpty()) {
        label.image = label.image.copy(0, ink.top(), label.image.width(), ink.height());
        label.origin.ry() += ink.top();
    }
    label.colour = colour.rgba();
    label.devicePixelRatio = devicePixelRatio;
    label.box = box;
    return label;
}

PanelCache::GlyphImage PanelCache::drawnAt(quint32 glyph, const QRawFont &font, QRgb colour,
                                           qreal dpr, QPoint phase, int margin)
{
    const QRect device =
        DevicePixels::of(font.boundingRect(glyph), dpr).adjusted(-margin, -margin, margin, margin);
    GlyphImage drawn;
    drawn.pen = -device.topLeft();
    drawn.image = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.image.setDevicePixelRatio(dpr);
    drawn.image.fill(Qt::transparent);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({glyph});
    run.setPositions({QPointF()});
    QPainter p(&drawn.image);
    scaleToDevice(p);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor::fromRgba(colour));
    // The logical place the painter maps to exactly the 64th wanted: a ratio's inverse may miss
    // it by a bit, which the cut to 64ths would turn into the 64th before.
    const QTransform &toDevice = p.deviceTransform();
    const QPoint wanted = drawn.pen * 64 + phase;
    QPointF at = toDevice.inverted().map(QPointF(wanted) / 64.0);
    for (int tries = 0; tries < 16; ++tries) {
        const QPointF mapped = toDevice.map(at);
        const QPoint got(sixtyfourths(mapped.x()), sixtyfourths(mapped.y()));
        if (got == wanted)
            break;
        const auto step = [](qreal v, int got, int wanted) {
            return got == wanted
                       ? v
                       : std::nextafter(v, got < wanted ? std::numeric_limits<qreal>::infinity()
                                                        : -std::numeric_limits<qreal>::infinity());
        };
        at = QPointF(step(at.x(), got.x(), wanted.x()), step(at.y(), got.y(), wanted.y()));
    }
    p.drawGlyphRun(at, run);
    p.end();
    return drawn;
}

PanelCache::GlyphPlaces PanelCache::placesOf(quint32 glyph, const QRawFont &font, qreal dpr)
{
    // A pixel more than a copy's margin: drawn a pixel on, the glyph stays whole.
    const int margin = glyphMargin(dpr) + 2;
    const auto at = [&](int x, int y) {
        return drawnAt(glyph, font, qRgb(0, 0, 0), dpr, QPoint(x, y), margin).image;
    };
    const QImage origin = at(0, 0);
    if (inkOf(origin).isEmpty())
        return GlyphPlaces::Unknown;
    // Down, whole pixels only, halves to the pixel below.
    if (at(0, 31) != origin || at(0, 32) != at(0, 64))
        return GlyphPlaces::Sixtyfourths;
    const QImage quarter = at(15, 0);
    if (quarter == origin) {
        for (const int x : {14, 31, 47, 63}) {
            if (at(x, 0) != origin)
                return GlyphPlaces::Sixtyfourths;
        }
        return GlyphPlaces::WholePixels;
    }
    // Across, the 64ths each quarter's drawing serves, first and last: one drawing each, and
    // each another than the one before.
    constexpr int firsts[] = {0, 15, 31, 47, 63};
    constexpr int lasts[] = {14, 30, 46, 62, 63};
    QImage previous;
    for (int i = 0; i < 5; ++i) {
        const QImage first = i == 0 ? origin : i == 1 ? quarter : at(firsts[i], 0);
        if (i > 0 && first == previous)
            return GlyphPlaces::Sixtyfourths;
        if (lasts[i] != firsts[i] && at(lasts[i], 0) != first)
            return GlyphPlaces::Sixtyfourths;
        previous = first;
    }
    return GlyphPlaces::Quarters;
}

void PanelCache::glyphsFor(qreal dpr)
{
    if (m_glyphsRatio == dpr)
        return;
    m_glyphs.clear();
    m_glyphsRatio = dpr;
    // A font engine may place glyphs otherwise at another scale: no hinting, or no cache.
    m_places[0] = m_places[1] = GlyphPlaces::Unknown;
}

const PanelCache::GlyphImage &PanelCache::glyphImage(const GlyphKey &key, const QRawFont &font,
                                                     qreal dpr)
{
    if (m_glyphs.size() >= MaxGlyphs)
        m_glyphs.clear();
    const quint64 packed = key.packed();
    const auto found = m_glyphs.constFind(packed);
    if (found != m_glyphs.constEnd())
        return *found;
    GlyphImage glyph = drawnAt(key.glyph, font, key.colour, dpr, key.phase, glyphMargin(dpr));
    // Only its ink is copied: the margin's pixels would cost as much as the glyph's.
    const QRect ink = inkOf(glyph.image);
    glyph.image = ink.isEmpty() ? QImage() : glyph.image.copy(ink);
    glyph.pen -= ink.topLeft();
    return *m_glyphs.insert(packed, glyph);
}

const PanelCache::TextGlyphs &PanelCache::textGlyphs(const PanelLayout::Readout &readout,
                                                     QColor numberColour, QColor unitColour,
                                                     qreal dpr, const QTransform &toDevice)
{
    for (const TextGlyphs &text : m_texts) {
        if (text.devicePixelRatio == dpr && text.number == readout.number &&
            text.unit == readout.unit && text.numberColour == numberColour.rgba() &&
            text.unitColour == unitColour.rgba() && text.toDevice == toDevice &&
            text.numberBaseline == readout.numberBaseline &&
            text.unitBaseline == readout.unitBaseline)
            return text;
    }
    glyphsFor(dpr);
    TextGlyphs &text = m_texts[m_nextText];
    m_nextText = (m_nextText + 1) % TextSlots;
    text.glyphs.clear();
    text.devicePixelRatio = dpr;
    text.toDevice = toDevice;
    text.numberBaseline = readout.numberBaseline;
    text.unitBaseline = readout.unitBaseline;
    placeGlyphs(text, 0, readout.numberRun, readout.number, nullptr, readout.numberBaseline,
                numberColour.rgba(), 0, 0);
    placeGlyphs(text, 1, readout.unitRun, readout.unit, nullptr, readout.unitBaseline,
                unitColour.rgba(), 0, 0);
    text.number = readout.number;
    text.unit = readout.unit;
    text.numberColour = numberColour.rgba();
    text.unitColour = unitColour.rgba();
    return text;
}

const PanelCache::TextGlyphs &PanelCache::textGlyphsIn(const PanelLayout::Readout &readout,
                                                       const PanelFonts &fonts, QColor numberColour,
                                                       QColor unitColour, qreal dpr,
                                                       const QTransform &toDevice, int from, int to)
{
    glyphsFor(dpr);
    TextGlyphs &text = m_partText;
    text.glyphs.clear();
    text.devicePixelRatio = dpr;
    text.toDevice = toDevice;
    text.numberBaseline = readout.numberBaseline;
    text.unitBaseline = readout.unitBaseline;
    placeGlyphs(text, 0, readout.numberRun, readout.number, &fonts.numberTable,
                readout.numberBaseline, numberColour.rgba(), from, to);
    placeGlyphs(text, 1, readout.unitRun, readout.unit, &fonts.unitTable, readout.unitBaseline,
                unitColour.rgba(), from, to);
    return text;
}

void PanelCache::placeGlyphs(TextGlyphs &text, int font, const QGlyphRun &run,
                             const QString &characters, const PanelFonts::GlyphTable *table,
                             QPointF baseline, QRgb colour, int from, int to)
{
    const qreal dpr = text.devicePixelRatio;
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const QRawFont rawFont = run.rawFont();
    // Every glyph's place from the number's baseline's device pixel.
    const QPointF origin = text.toDevice.map(text.numberBaseline);
    const QPoint pixel(int(std::floor(origin.x())), int(std::floor(origin.y())));
    // A run laid out from the table has a glyph for each character.
    const bool byCharacter = table && characters.size() == glyphs.size();
    const int margin = glyphMargin(dpr) + 1;
    GlyphPlaces &places = m_places[font & 1];
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        // As the painter maps a glyph's position and cuts it to its fixed point.
        const QPointF device = text.toDevice.map(baseline + positions.at(i));
        const int fixedX = sixtyfourths(device.x());
        const int x = (fixedX >> 6) - pixel.x();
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
        if (places == GlyphPlaces::Unknown)
            places = placesOf(glyphs.at(i), rawFont, dpr);
        const int fixedY = sixtyfourths(device.y());
        // Where the font engine's drawing for this place goes, and the place it is drawn at.
        QPoint at(fixedX >> 6, fixedY >> 6);
        QPoint phase(fixedX & 63, fixedY & 63);
        if (places == GlyphPlaces::Quarters || places == GlyphPlaces::WholePixels) {
            // Whole pixels down, halves to the pixel below.
            at.ry() = (fixedY + 32) >> 6;
            phase.ry() = 0;
            // Each quarter's drawing from the first 64th it serves: 0, 15, 31, 47, 63.
            const int quarter = (phase.x() + 1) / 16;
            phase.rx() = places == GlyphPlaces::WholePixels ? 0
                         : quarter == 0                     ? 0
                                                            : quarter * 16 - 1;
        }
        const GlyphImage &glyph = glyphImage({font, glyphs.at(i), colour, phase}, rawFont, dpr);
        if (!glyph.image.isNull())
            text.glyphs.append({glyph.image, at - pixel - glyph.pen});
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
