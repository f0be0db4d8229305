#pragma once

#include "brightness.h"
#include "clock.h"
#include "counter_source.h"
#include "ease_animation.h"
#include "panel_painter.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class VantrelWidgetState;

// The meter: samples the counters and draws the panel with its two readouts and the brand
// mark, animating the dots, the fill and theme changes.
class VantrelWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ThemeAnimationMs = 200;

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

    // What a paint at nowMs shows, and where.
    PanelFrame frameAt(qint64 nowMs) const;
    const PanelLayout &panelLayout() const { return m_layout; }
    QRect panelRect() const { return m_layout.panel.toAlignedRect(); }
    bool isAnimating() const { return m_frameTimer->isActive(); }
    // When the next frame is due on the clock; -1 while nothing moves.
    qint64 nextFrameDueMs() const { return isAnimating() ? m_nextFrameMs : -1; }

    // The rates as the panel shows them, for screen readers.
    QString accessibleValue() const;

signals:
    void panelResized(const QRect &panelRect);
    void contextMenuRequested(const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The pixels-level summary of a frame: equal summaries paint equal pixels.
    struct Visible
    {
        int downloadDotAlpha = -1;
        int uploadDotAlpha = -1;
        int downloadEdge = -1;
        int uploadEdge = -1;
        PanelPalette palette;
        friend bool operator==(const Visible &, const Visible &) = default;
    };

    void showRates(double downloadRate, double uploadRate);
    void startAnimating();
    void onFrame();
    Visible visibleAt(qint64 nowMs, qreal dpr) const;
    PanelPalette paletteAt(qint64 nowMs) const;
    // The first time after nowMs at which the summary differs from visible (the one at nowMs);
    // -1 when it never will without a new target.
    qint64 nextVisibleChange(qint64 nowMs, const Visible &visible) const;
    QRect dotArea(const PanelLayout::Readout &readout) const;
    QRect textArea(const PanelLayout::Readout &readout) const;
    // Asks for the part of the brand mark that an edge moving from paintedEdge to edge changes;
    // all of it when paintedEdge is unknown (-1).
    void updateMark(int paintedEdge, int edge);

    bool m_isDesktop;
    Clock &m_clock;
    std::unique_ptr<VantrelWidgetState> m_state;
    PanelPainter m_painter;
    PanelLayout m_layout;

    double m_downloadRate = 0.0;
    double m_uploadRate = 0.0;
    EaseAnimation m_downloadDot;
    EaseAnimation m_uploadDot;
    EaseAnimation m_downloadFill;
    EaseAnimation m_uploadFill;

    Brightness m_brightness = Brightness::Light;
    PanelPalette m_paletteFrom;
    PanelPalette m_paletteTo;
    qint64 m_themeStartMs = 0;
    bool m_hasPainted = false;

    // Single shot, set for the next frame that changes a pixel: no ticks while nothing moves.
    std::unique_ptr<OneShotTimer> m_frameTimer;
    Visible m_painted;
    qint64 m_lastFrameMs = 0;
    qint64 m_nextFrameMs = -1;
};
