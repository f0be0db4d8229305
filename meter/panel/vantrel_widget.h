#pragma once

#include "brightness.h"
#include "clock.h"
#include "counter_source.h"
#include "meter_accessible.h"
#include "meter_animation.h"
#include "panel_layout.h"
#include "panel_painter.h"

#include <QList>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class VantrelWidgetState;

// The meter: the sampler's rates drawn as the panel with its two readouts and the brand mark.
// The movement is the animation's, the drawing the painter's; this view asks for the frames
// that change a pixel, and only for what they change. It puts them into its window's backing
// store itself, past Qt's repaint, where that is all Qt would do: in a window of its own, or
// alone in a see-through one that draws nothing itself.
class VantrelWidget : public QWidget, public AccessibleReadout
{
    Q_OBJECT
public:
    static constexpr int ThemeAnimationMs = MeterAnimation::ThemeFadeMs;

    VantrelWidget(bool isDesktop, std::unique_ptr<CounterSource> source, Clock &clock,
                  QWidget *parent = nullptr);
    ~VantrelWidget() override;

    void attach();
    void detach();

    VantrelWidgetState &state() const { return *m_state; }
    bool isDesktop() const { return m_isDesktop; }

    // The active theme's brightness; a change fades the colours over ThemeAnimationMs.
    void setBrightness(Brightness brightness);
    Brightness brightness() const { return m_brightness; }

    const MeterAnimation &animation() const { return m_animation; }
    const PanelLayout &panelLayout() const { return m_layout; }
    QRect panelRect() const { return m_layout.panel.toAlignedRect(); }
    // When the next frame is due on the clock; -1 while nothing moves.
    qint64 nextFrameDueMs() const { return m_frameTimer->isActive() ? m_nextFrameMs : -1; }

    // How many frames went straight into the window's backing store, past Qt's repaint.
    int framesPut() const { return m_framesPut; }

    // The rates as the panel shows them, for screen readers.
    QString accessibleValue() const override;

signals:
    void panelResized(const QRect &panelRect);
    void contextMenuRequested(const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void showRates(double downloadRate, double uploadRate);
    void onFrame();
    // The damage, the rects being repainted, painted into the window's backing store and
    // flushed as Qt's repaint would, without its bookkeeping; false, having done nothing, where
    // it would not be the same. A window holding the meter must draw nothing itself beneath it.
    bool putFrame(const QRegion &damage);
    // Rects widened to the rows of the others where their copies reach as far.
    void widenToBand(QList<QRect> &rects) const;
    // A painter on the store's device set up as Qt sets one up for the meter's paint.
    static void beginPutPainter(QPainter &painter, const QRegion &damage, const QPoint &offset);
    bool isSeeThroughBeneath(const QWidget *top) const;
    void addDamage(const QRect &rect);
    MeterAnimation::MarkGeometry markGeometry() const;

    bool m_isDesktop;
    Clock &m_clock;
    std::unique_ptr<VantrelWidgetState> m_state;
    PanelPainter m_painter;
    PanelLayout m_layout;
    MeterAnimation m_animation;
    Brightness m_brightness = Brightness::Light;

    // Single shot, set for the next frame that changes a pixel: no ticks while nothing moves.
    std::unique_ptr<OneShotTimer> m_frameTimer;
    // What the last frame painted, summarised, and what the next one must paint besides.
    MeterAnimation::Visible m_painted;
    // As rects, not a region: a region splits rects of different heights into bands, and each
    // band would be a repaint of its own.
    QList<QRect> m_damageRects;
    QList<QRect> m_repainting; // while repaint runs
    qint64 m_lastChangeMs = 0;
    qint64 m_nextFrameMs = -1;
    bool m_hasPainted = false;
    int m_framesPut = 0;
    bool m_resized = false;
    // The rates last shown; none before the first render.
    std::optional<std::pair<double, double>> m_shownRates;
};
