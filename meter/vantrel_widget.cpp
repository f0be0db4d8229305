#include "vantrel_widget.h"

#include "brand_fill_mark.h"
#include "meter_accessible.h"
#include "rate_readout.h"
#include "vantrel_widget_state.h"
#include "window_drag.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// About one frame of a 60 Hz display: the shortest time between two frames.
constexpr qint64 FrameIntervalMs = 16;

int alphaStep(double value)
{
    return int(std::lround(value * 255.0));
}

} // namespace

VantrelWidget::VantrelWidget(bool isDesktop, std::unique_ptr<CounterSource> source, Clock &clock,
                             QWidget *parent)
    : QWidget(parent)
    , m_isDesktop(isDesktop)
    , m_clock(clock)
    , m_state(std::make_unique<VantrelWidgetState>(std::move(source), clock))
    , m_downloadDot(RateReadout::DotAnimationMs)
    , m_uploadDot(RateReadout::DotAnimationMs)
    , m_downloadFill(BrandFillMark::FillAnimationMs)
    , m_uploadFill(BrandFillMark::FillAnimationMs)
    , m_paletteFrom(PanelPalette::forBrightness(Brightness::Light))
    , m_paletteTo(m_paletteFrom)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_frameTimer = m_clock.createOneShot([this] { onFrame(); });
    connect(m_state.get(), &VantrelWidgetState::ratesChanged, this, &VantrelWidget::showRates);

    m_layout = m_painter.layout(0.0, 0.0);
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
    showRates(m_downloadRate, m_uploadRate);
}

void VantrelWidget::detach()
{
    m_state->detach();
    m_frameTimer->stop();
}

void VantrelWidget::showRates(double downloadRate, double uploadRate)
{
    m_downloadRate = downloadRate;
    m_uploadRate = uploadRate;
    const qint64 now = m_clock.nowMs();
    m_downloadDot.setTarget(RateReadout::dotTarget(downloadRate), now);
    m_uploadDot.setTarget(RateReadout::dotTarget(uploadRate), now);
    // A fill that turns around may do so between a frame and its paint, leaving the screen
    // behind the painted summary: its next frame redraws the whole mark, not only the columns
    // its edge crossed.
    const auto retarget = [now](EaseAnimation &fill, double target, int &paintedEdge) {
        const double value = fill.value(now);
        if ((target - value) * (fill.target() - value) < 0)
            paintedEdge = -1;
        fill.setTarget(target, now);
    };
    retarget(m_downloadFill, BrandFillMark::fillFraction(downloadRate), m_painted.downloadEdge);
    retarget(m_uploadFill, BrandFillMark::fillFraction(uploadRate), m_painted.uploadEdge);

    // Laying out shapes text: done only when a readout's text changes, a few times a minute.
    const auto sameText = [](const PanelLayout::Readout &shown, double rate) {
        return shown.number == RateReadout::formatValue(rate) &&
               shown.unit == RateReadout::unitFor(rate);
    };
    const bool downloadSame = sameText(m_layout.download, downloadRate);
    const bool uploadSame = sameText(m_layout.upload, uploadRate);
    if (!downloadSame || !uploadSame) {
        const PanelLayout layout = m_painter.layout(downloadRate, uploadRate, &m_layout);
        const bool resized = layout.panel != m_layout.panel;
        const bool moved = resized || layout.download.bounds != m_layout.download.bounds ||
                           layout.upload.bounds != m_layout.upload.bounds ||
                           layout.markRect() != m_layout.markRect();
        const QRect downloadText = textArea(m_layout.download);
        const QRect uploadText = textArea(m_layout.upload);
        m_layout = layout;
        if (resized) {
            resize(panelRect().size());
            emit panelResized(panelRect());
        }
        if (moved) {
            update();
        } else {
            // Same places, new digits: only the text that changed.
            if (!downloadSame)
                update(downloadText);
            if (!uploadSame)
                update(uploadText);
        }
        // The rates are the meter's description: readers that keep it drop it on this.
        if (QAccessible::isActive()) {
            QAccessibleEvent event(this, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    startAnimating();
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
    const qint64 now = m_clock.nowMs();
    const PanelPalette to = PanelPalette::forBrightness(brightness);
    // A change fades; the colours the panel starts with are no change, so the first frame the
    // user sees is already in them.
    m_paletteFrom = m_hasPainted ? paletteAt(now) : to;
    m_paletteTo = to;
    m_brightness = brightness;
    m_themeStartMs = now;
    startAnimating();
}

PanelFrame VantrelWidget::frameAt(qint64 nowMs) const
{
    PanelFrame frame;
    frame.downloadRate = m_downloadRate;
    frame.uploadRate = m_uploadRate;
    frame.downloadDot = m_downloadDot.value(nowMs);
    frame.uploadDot = m_uploadDot.value(nowMs);
    frame.downloadFill = m_downloadFill.value(nowMs);
    frame.uploadFill = m_uploadFill.value(nowMs);
    frame.palette = paletteAt(nowMs);
    return frame;
}

VantrelWidget::Visible VantrelWidget::visibleAt(qint64 nowMs, qreal dpr) const
{
    // Evaluated a dozen times per frame to find the next one: only what the summary needs.
    const auto edge = [dpr](const QRectF &box, double fill) {
        return int(std::lround((box.left() + box.width() * fill) * dpr));
    };
    // The glow switches at half strength; fold it into the alpha so a switch counts.
    const auto dotKey = [](double v) {
        return alphaStep(v) + (v > PanelPainter::GlowThreshold ? 1000 : 0);
    };
    return {dotKey(m_downloadDot.value(nowMs)), dotKey(m_uploadDot.value(nowMs)),
            edge(m_layout.downloadLabel, m_downloadFill.value(nowMs)),
            edge(m_layout.uploadLabel, m_uploadFill.value(nowMs)), paletteAt(nowMs)};
}

PanelPalette VantrelWidget::paletteAt(qint64 nowMs) const
{
    const double t = double(nowMs - m_themeStartMs) / ThemeAnimationMs;
    return PanelPalette::mix(m_paletteFrom, m_paletteTo, t);
}

qint64 VantrelWidget::nextVisibleChange(qint64 nowMs, const Visible &visible) const
{
    const qint64 settled =
        std::max({m_downloadDot.endMs(), m_uploadDot.endMs(), m_downloadFill.endMs(),
                  m_uploadFill.endMs(), m_themeStartMs + ThemeAnimationMs});
    // Every part of the summary moves one way only between now and the end of its animation,
    // so once it differs from now it stays different: the first such millisecond is found by
    // bisection, and none exists when the settled frame still matches.
    const qreal dpr = devicePixelRatioF();
    if (settled <= nowMs || visibleAt(settled, dpr) == visible)
        return -1;
    qint64 same = nowMs;
    qint64 changed = settled;
    while (changed - same > 1) {
        const qint64 middle = same + (changed - same) / 2;
        if (visibleAt(middle, dpr) == visible)
            same = middle;
        else
            changed = middle;
    }
    return changed;
}

void VantrelWidget::startAnimating()
{
    onFrame();
}

QRect VantrelWidget::dotArea(const PanelLayout::Readout &readout) const
{
    const qreal reach = PanelPainter::glowReach();
    return readout.dot.adjusted(-reach, -reach, reach, reach).toAlignedRect();
}

QRect VantrelWidget::textArea(const PanelLayout::Readout &readout) const
{
    // The panel's whole height and a little past the unit: glyphs may reach beyond their box.
    const qreal left = readout.dot.right();
    const qreal right = readout.bounds.right() + PanelPainter::UnitGap;
    return QRectF(left, 0, right - left, m_layout.panel.height()).toAlignedRect();
}

void VantrelWidget::updateMark(int paintedEdge, int edge)
{
    if (edge == paintedEdge)
        return;
    if (paintedEdge < 0) {
        update(m_layout.markRect().toAlignedRect());
        return;
    }
    // Only the device pixel columns the edge crossed change colour, over the glyphs' height.
    const qreal dpr = devicePixelRatioF();
    const qreal left = std::min(paintedEdge, edge) / dpr;
    const qreal right = std::max(paintedEdge, edge) / dpr;
    update(QRectF(left, 0, right - left, m_layout.panel.height()).toAlignedRect());
}

void VantrelWidget::onFrame()
{
    const qint64 now = m_clock.nowMs();
    const Visible visible = visibleAt(now, devicePixelRatioF());
    if (!(visible == m_painted)) {
        if (!(visible.palette == m_painted.palette)) {
            update();
        } else {
            if (visible.downloadDotAlpha != m_painted.downloadDotAlpha)
                update(dotArea(m_layout.download));
            if (visible.uploadDotAlpha != m_painted.uploadDotAlpha)
                update(dotArea(m_layout.upload));
            updateMark(m_painted.downloadEdge, visible.downloadEdge);
            updateMark(m_painted.uploadEdge, visible.uploadEdge);
        }
        m_painted = visible;
        m_lastFrameMs = now;
    }
    const qint64 change = nextVisibleChange(now, visible);
    if (change < 0) {
        m_frameTimer->stop();
        return;
    }
    // Never faster than a 60 Hz display shows frames.
    const qint64 due = std::max(change, m_lastFrameMs + FrameIntervalMs);
    m_nextFrameMs = due;
    m_frameTimer->start(int(due - now));
}

void VantrelWidget::paintEvent(QPaintEvent *event)
{
    m_hasPainted = true;
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(dirty, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Only what the dirty rectangle touches is drawn; Qt clips to it anyway.
    m_painter.paint(painter, frameAt(m_clock.nowMs()), m_layout,
                    dirty.contains(rect()) ? QRectF() : QRectF(dirty));
}

void VantrelWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton && m_isDesktop)
        emit contextMenuRequested(event->globalPosition().toPoint());
}
