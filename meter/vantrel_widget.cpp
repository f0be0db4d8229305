#include "vantrel_widget.h"

#include "brand_fill_mark.h"
#include "channel_source.h"
#include "desktop_source.h"
#include "meter_accessible.h"
#include "rate_readout.h"
#include "vantrel_widget_state.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <cmath>

namespace {

// About one frame of a 60 Hz display; frames that would change no pixel are skipped anyway.
constexpr int FrameIntervalMs = 16;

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
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_frameTimer.setInterval(FrameIntervalMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &VantrelWidget::onFrame);
    connect(m_state.get(), &VantrelWidgetState::ratesChanged, this, &VantrelWidget::showRates);

    m_layout = m_painter.layout(0.0, 0.0);
    resize(panelRect().size());

    installMeterAccessibility();
    setAccessibleName(QStringLiteral("Net Vantrel network throughput"));
}

VantrelWidget::~VantrelWidget()
{
    detach();
}

std::unique_ptr<CounterSource> VantrelWidget::createSource(bool isDesktop)
{
    if (isDesktop)
        return createDesktopSource();
    // No native side is linked into desktop builds: the channel answers nothing.
    return std::make_unique<ChannelSource>(std::make_unique<NullStatsChannel>());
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
    m_frameTimer.stop();
}

void VantrelWidget::showRates(double downloadRate, double uploadRate)
{
    m_downloadRate = downloadRate;
    m_uploadRate = uploadRate;
    const qint64 now = m_clock.nowMs();
    m_downloadDot.setTarget(RateReadout::dotTarget(downloadRate), now);
    m_uploadDot.setTarget(RateReadout::dotTarget(uploadRate), now);
    m_downloadFill.setTarget(BrandFillMark::fillFraction(downloadRate), now);
    m_uploadFill.setTarget(BrandFillMark::fillFraction(uploadRate), now);

    const PanelLayout layout = m_painter.layout(downloadRate, uploadRate);
    const bool resized = layout.panel != m_layout.panel;
    const bool textChanged = layout.download.number != m_layout.download.number ||
                             layout.download.unit != m_layout.download.unit ||
                             layout.upload.number != m_layout.upload.number ||
                             layout.upload.unit != m_layout.upload.unit;
    m_layout = layout;
    if (resized) {
        resize(panelRect().size());
        emit panelResized(panelRect());
    }
    if (resized || textChanged)
        update();
    if (textChanged && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, accessibleValue());
        QAccessible::updateAccessibility(&event);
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
    if (brightness == m_brightness && m_themeStarted)
        return;
    const qint64 now = m_clock.nowMs();
    m_paletteFrom = frameAt(now).palette;
    m_paletteTo = PanelPalette::forBrightness(brightness);
    m_brightness = brightness;
    m_themeStartMs = now;
    m_themeStarted = true;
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
    const double t = double(nowMs - m_themeStartMs) / ThemeAnimationMs;
    frame.palette = PanelPalette::mix(m_paletteFrom, m_paletteTo, t);
    return frame;
}

VantrelWidget::Visible VantrelWidget::visibleAt(qint64 nowMs) const
{
    const PanelFrame frame = frameAt(nowMs);
    const qreal dpr = devicePixelRatioF();
    const auto edge = [dpr](const QRectF &box, double fill) {
        return int(std::lround((box.left() + box.width() * fill) * dpr));
    };
    // The glow switches at half strength; fold it into the alpha so a switch counts.
    const auto dotKey = [](double v) {
        return alphaStep(v) + (v > PanelPainter::GlowThreshold ? 1000 : 0);
    };
    return {dotKey(frame.downloadDot), dotKey(frame.uploadDot),
            edge(m_layout.downloadLabel, frame.downloadFill),
            edge(m_layout.uploadLabel, frame.uploadFill), frame.palette};
}

bool VantrelWidget::anyMoving(qint64 nowMs) const
{
    return m_downloadDot.isMoving(nowMs) || m_uploadDot.isMoving(nowMs) ||
           m_downloadFill.isMoving(nowMs) || m_uploadFill.isMoving(nowMs) ||
           nowMs < m_themeStartMs + ThemeAnimationMs;
}

void VantrelWidget::startAnimating()
{
    if (!m_frameTimer.isActive())
        m_frameTimer.start();
    onFrame();
}

QRect VantrelWidget::dotArea(const PanelLayout::Readout &readout) const
{
    const qreal reach = PanelPainter::glowReach();
    return readout.dot.adjusted(-reach, -reach, reach, reach).toAlignedRect();
}

void VantrelWidget::onFrame()
{
    const qint64 now = m_clock.nowMs();
    const Visible visible = visibleAt(now);
    if (!(visible.palette == m_painted.palette)) {
        update();
    } else {
        if (visible.downloadDotAlpha != m_painted.downloadDotAlpha)
            update(dotArea(m_layout.download));
        if (visible.uploadDotAlpha != m_painted.uploadDotAlpha)
            update(dotArea(m_layout.upload));
        if (visible.downloadEdge != m_painted.downloadEdge ||
            visible.uploadEdge != m_painted.uploadEdge)
            update(m_layout.markRect().toAlignedRect());
    }
    m_painted = visible;
    if (!anyMoving(now))
        m_frameTimer.stop();
}

void VantrelWidget::paintEvent(QPaintEvent *event)
{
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
    if (event->button() == Qt::RightButton && m_isDesktop) {
        emit contextMenuRequested(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || !m_isDesktop)
        return;
    m_pressed = true;
    m_dragging = false;
    m_manualDrag = false;
    m_pressPos = event->globalPosition().toPoint();
}

void VantrelWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPoint pos = event->globalPosition().toPoint();
    if (m_manualDrag) {
        window()->move(pos - m_manualDragOffset);
        return;
    }
    if (m_dragging || (pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // One system move per press; the window manager moves the window from where the pointer is
    // when it takes over. Until then (and for good where it cannot) the window follows the
    // pointer here, so no travel is lost, the first drag distance included.
    m_dragging = true;
    m_manualDrag = true;
    m_manualDragOffset = m_pressPos - window()->pos();
    window()->move(pos - m_manualDragOffset);
    if (QWindow *handle = window()->windowHandle())
        handle->startSystemMove();
}

void VantrelWidget::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = false;
    m_dragging = false;
    m_manualDrag = false;
}
