#include "vantrel_widget.h"

#include "meter_accessible.h"
#include "panel_damage.h"
#include "rate_readout.h"
#include "vantrel_widget_state.h"
#include "window_drag.h"

#include <QAccessible>
#include <QBackingStore>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

// About one frame of a 60 Hz display: the shortest time between two frames.
constexpr qint64 FrameIntervalMs = 16;

bool showsRate(const PanelLayout::Readout &readout, double rate)
{
    return readout.number == RateReadout::formatValue(rate) &&
           readout.unit == RateReadout::unitFor(rate);
}

} // namespace

VantrelWidget::VantrelWidget(bool isDesktop, std::unique_ptr<CounterSource> source, Clock &clock,
                             QWidget *parent)
    : QWidget(parent)
    , m_isDesktop(isDesktop)
    , m_clock(clock)
    , m_state(std::make_unique<VantrelWidgetState>(std::move(source), clock))
    , m_layout(PanelLayout::forRates(m_painter.fonts(), 0.0, 0.0))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_frameTimer = m_clock.createOneShot([this] { onFrame(); });
    connect(m_state.get(), &VantrelWidgetState::ratesChanged, this, &VantrelWidget::showRates);
    resize(panelRect().size());

    // Only the desktop has a window of its own to move.
    if (m_isDesktop)
        new WindowDrag(this);

    installMeterAccessibility();
    setAccessibleName(QStringLiteral("Net Vantrel network throughput"));
}

VantrelWidget::~VantrelWidget()
{
    detach();
}

void VantrelWidget::attach()
{
    if (m_state->isAttached())
        return;
    m_state->attach();
    // First render: the dots fade in from nothing, the labels start empty.
    showRates(m_state->downloadRate(), m_state->uploadRate());
}

void VantrelWidget::detach()
{
    m_state->detach();
    m_frameTimer->stop();
}

void VantrelWidget::showRates(double downloadRate, double uploadRate)
{
    // The same rates on a still panel, as every second on an idle host: nothing to do.
    const std::pair<double, double> rates(downloadRate, uploadRate);
    if (m_shownRates == rates && !m_frameTimer->isActive() && m_damageRects.isEmpty())
        return;
    m_shownRates = rates;

    // A fill that turns back may do so between a frame and its paint, leaving the screen
    // behind the painted summary: its next frame redraws the whole label, not only the columns
    // its edge crossed.
    const MeterAnimation::Turns turns =
        m_animation.setRates(downloadRate, uploadRate, m_clock.nowMs());
    if (turns.download)
        m_painted.downloadEdge = -1;
    if (turns.upload)
        m_painted.uploadEdge = -1;

    // Laying out shapes text: done only when a readout's text changes, a few times a minute.
    const bool downloadSame = showsRate(m_layout.download, downloadRate);
    const bool uploadSame = showsRate(m_layout.upload, uploadRate);
    if (!downloadSame || !uploadSame) {
        PanelLayout layout =
            PanelLayout::forRates(m_painter.fonts(), downloadRate, uploadRate, &m_layout);
        const bool resized = layout.panel != m_layout.panel;
        const bool moved = resized || layout.download.bounds != m_layout.download.bounds ||
                           layout.upload.bounds != m_layout.upload.bounds ||
                           layout.markRect() != m_layout.markRect();
        const PanelLayout previous = std::exchange(m_layout, std::move(layout));
        if (resized) {
            resize(panelRect().size());
            emit panelResized(panelRect());
            m_resized = true;
        }
        if (moved) {
            m_damageRects = {rect()};
        } else {
            // Same places, new digits: only the glyphs that changed.
            const qreal dpr = devicePixelRatioF();
            const PanelFonts &fonts = m_painter.fonts();
            if (!downloadSame)
                addDamage(PanelDamage::textChange(m_layout, previous.download, m_layout.download,
                                                  fonts, dpr));
            if (!uploadSame)
                addDamage(PanelDamage::textChange(m_layout, previous.upload, m_layout.upload, fonts,
                                                  dpr));
        }
        if (QAccessible::isActive()) {
            // The rates are the meter's description; readers drop what they cached of it.
            QAccessibleEvent event(this, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    onFrame();
}

QString VantrelWidget::accessibleValue() const
{
    return QStringLiteral("Download %1 %2, upload %3 %4")
        .arg(m_layout.download.number, m_layout.download.unit, m_layout.upload.number,
             m_layout.upload.unit);
}

void VantrelWidget::setBrightness(Brightness brightness)
{
    if (brightness == m_brightness)
        return;
    m_brightness = brightness;
    // A change fades; the colours the panel starts with are no change, so the first frame the
    // user sees is already in them.
    m_animation.setPalette(PanelPalette::forBrightness(brightness), m_clock.nowMs(), m_hasPainted);
    onFrame();
}

MeterAnimation::MarkGeometry VantrelWidget::markGeometry() const
{
    return {m_layout.downloadLabel, m_layout.uploadLabel, devicePixelRatioF()};
}

void VantrelWidget::onFrame()
{
    const qint64 now = m_clock.nowMs();
    const MeterAnimation::MarkGeometry mark = markGeometry();
    const MeterAnimation::Visible visible = m_animation.visibleAt(now, mark);
    if (visible != m_painted) {
        for (const QRect &rect :
             PanelDamage::between(m_layout, m_painted, visible, mark.devicePixelRatio))
            addDamage(rect);
        m_painted = visible;
        m_lastChangeMs = now;
    }
    // Painted and flushed here, in this wake-up: asking Qt for an update instead would post an
    // event and wake the loop again for it.
    if (!m_damageRects.isEmpty()) {
        // Swapped, not moved: both lists keep their room, no allocation per frame.
        m_repainting.swap(m_damageRects);
        widenToBand(m_repainting);
        QRegion damage;
        for (const QRect &rect : std::as_const(m_repainting))
            damage += rect;
        // Qt repaints a resized widget whole on its own: asked now, it paints the panel once
        // with what it had marked, where a put as well would paint and send it twice.
        if (std::exchange(m_resized, false) || !putFrame(damage))
            repaint(damage);
        m_repainting.clear();
    }

    const qint64 change = m_animation.nextChange(now, mark);
    if (change < 0) {
        m_frameTimer->stop();
        return;
    }
    // Never faster than a 60 Hz display shows frames, and whatever else changes within a frame
    // of the first change shares its frame: fewer wake-ups under bursts of traffic, each change
    // at most a frame late.
    m_nextFrameMs = std::max(change + FrameIntervalMs - 1, m_lastChangeMs + FrameIntervalMs);
    m_frameTimer->start(int(m_nextFrameMs - now));
}

void VantrelWidget::widenToBand(QList<QRect> &rects) const
{
    // Qt keeps a region as bands of rows, splitting a rect wherever another's rows begin or end,
    // and clears and puts it rect by rect: a rect widened to the rows of those beside it, where a
    // copy holds them, keeps the band whole, fewer rects for some more pixels.
    if (rects.size() < 2)
        return;
    int top = rects.front().top();
    int bottom = rects.front().bottom();
    for (const QRect &rect : std::as_const(rects)) {
        top = std::min(top, rect.top());
        bottom = std::max(bottom, rect.bottom());
    }
    std::optional<PanelFrame> frame;
    const qreal dpr = devicePixelRatioF();
    for (QRect &rect : rects) {
        if (rect.top() == top && rect.bottom() == bottom)
            continue;
        const QRect widened(QPoint(rect.left(), top), QPoint(rect.right(), bottom));
        if (!frame)
            frame = m_animation.frameAt(m_clock.nowMs());
        if (m_painter.fromCopies(*frame, m_layout, widened, dpr))
            rect = widened;
    }
}

bool VantrelWidget::putFrame(const QRegion &asked)
{
    // Only into a window whose backing store Qt would paint and flush the same way now: shown
    // and exposed, raster, its store at its size (a resize repaints it all), no painter on it.
    QWidget *top = window();
    QBackingStore *store = top->backingStore();
    QWindow *handle = top->windowHandle();
    if (!store || !handle || !handle->isExposed() || !isVisible() || !updatesEnabled() ||
        handle->surfaceType() != QSurface::RasterSurface || store->size() != top->size() ||
        testAttribute(Qt::WA_PaintOnScreen) || graphicsEffect())
        return false;
    if (const QPaintDevice *device = store->paintDevice(); !device || device->paintingActive())
        return false;
    QPoint offset;
    if (top != this) {
        if (!isSeeThroughBeneath(top))
            return false;
        offset = pos();
    }
    // Clipped as Qt clips a widget's paint: to the widget, and to the window's mask.
    // Each region Qt builds and frees costs more than the rects it holds: none where they change
    // nothing.
    QRegion damage = asked;
    if (!rect().contains(asked.boundingRect()))
        damage &= rect();
    if (const QRegion mask = top->mask(); !mask.isEmpty())
        damage &= mask.translated(-offset);
    if (damage.isEmpty())
        return true;
    const QRegion region = offset.isNull() ? damage : damage.translated(offset);

    ++m_framesPut;
    m_hasPainted = true;
    store->beginPaint(region);
    {
        QPaintDevice *device = store->paintDevice();
        // Rects of copies and glyphs only are written straight into the store's image; a
        // painter, which costs more than such a rect, is begun for the first rect needing one.
        const std::optional<DevicePixels::Raster> raster = DevicePixels::rasterOf(device, offset);
        const qreal dpr = device->devicePixelRatioF();
        std::optional<QPainter> painter;
        // The damage is these rects, each repainted as it was asked for.
        const PanelFrame frame = m_animation.frameAt(m_clock.nowMs());
        for (const QRect &rect : std::as_const(m_repainting)) {
            if (raster && m_painter.repaintStraight(*raster, frame, m_layout, rect, dpr))
                continue;
            if (!painter)
                beginPutPainter(painter.emplace(device), damage, offset);
            m_painter.repaint(*painter, frame, m_layout, rect);
        }
    }
    store->endPaint();
    store->flush(region, handle);
    return true;
}

void VantrelWidget::beginPutPainter(QPainter &painter, const QRegion &damage, const QPoint &offset)
{
    // Below a ratio of one the painter draws unscaled, the panel's painter scaling itself: the
    // clip set at the ratio, as Qt sets a widget's, and the offset in device pixels.
    const qreal below = std::min(painter.device()->devicePixelRatioF(), qreal(1.0));
    if (below < 1.0)
        painter.scale(below, below);
    if (!offset.isNull())
        painter.translate(offset);
    // Nothing outside the damage changes, as under the clip Qt gives a widget's paint.
    if (damage.rectCount() == 1)
        painter.setClipRect(damage.boundingRect());
    else
        painter.setClipRegion(damage);
    if (below < 1.0)
        painter.setWorldTransform(
            QTransform::fromTranslate(offset.x() * below, offset.y() * below));
}

bool VantrelWidget::isSeeThroughBeneath(const QWidget *top) const
{
    // A window that draws nothing itself, the meter its only widget within it: all Qt's repaint
    // would put beneath the meter is the transparency the backing store is cleared to.
    if (parentWidget() != top || !top->testAttribute(Qt::WA_TranslucentBackground) ||
        top->autoFillBackground() || !top->rect().contains(geometry()))
        return false;
    for (const QObject *child : top->children()) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        if (widget && widget != this && !widget->isWindow() && widget->isVisible())
            return false;
    }
    return true;
}

void VantrelWidget::paintEvent(QPaintEvent *event)
{
    m_hasPainted = true;
    QPainter painter(this);
    const PanelFrame frame = m_animation.frameAt(m_clock.nowMs());
    // Rect by rect, as the changes were asked for: two dots far apart are two small repaints,
    // not one across the panel. What else Qt asks for, an expose say, rect by rect of its region.
    QRegion rest = event->region();
    for (const QRect &rect : std::as_const(m_repainting)) {
        if (!rest.intersects(rect))
            continue;
        m_painter.repaint(painter, frame, m_layout, rect);
        rest -= rect;
    }
    for (const QRect &rect : rest)
        m_painter.repaint(painter, frame, m_layout, rect);
}

void VantrelWidget::addDamage(const QRect &rect)
{
    if (rect.isEmpty())
        return;
    for (const QRect &asked : std::as_const(m_damageRects)) {
        if (asked.contains(rect))
            return;
    }
    m_damageRects.append(rect);
}

void VantrelWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton && m_isDesktop)
        emit contextMenuRequested(event->globalPosition().toPoint());
}
