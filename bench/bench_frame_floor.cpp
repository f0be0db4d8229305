// What one animation frame costs at the least on this desktop, whatever it draws: a translucent
// 440 x 100 tool window redraws a 7 px dot at a new opacity every 16 ms, 1500 times, and prints
// the process's CPU time per frame for each way of getting the pixels to the screen:
//   timer    the wake-up alone, nothing drawn
//   update   QWidget::update(), painted and flushed by Qt's repaint manager, as the gauge does
//   repaint  QWidget::repaint(), the same painted at once
//   direct   the dot drawn into a small image and put into the window with one X request
//   window   a QWindow with a QBackingStore of its own, painted and flushed at once
// and, to set beside them, what the meter itself costs per frame it paints (CPU over paints, its
// once-a-second samples included) under bench/gauge_vs_conky.sh's bursts, on the real clock:
//   meter    the meter for FRAMES / 10 seconds (at least 20), the first 10 out of the count
// Needs an X display (with a compositor, as bench/gauge_vs_conky.sh sets up). Run by hand:
// DISPLAY=:N build/bench/bench_frame_floor [FRAMES [MODE]]
#include "brand_colours.h"
#include "clock.h"
#include "counter_source.h"
#include "paint_counter.h"
#include "platform_choice.h"
#include "vantrel_widget.h"

#include <QApplication>
#include <QBackingStore>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/resource.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The process's CPU time so far, in user space and in the kernel.
struct Cpu
{
    double user = 0;
    double system = 0;

    static Cpu now()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return {usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec,
                usage.ru_stime.tv_sec * 1e6 + usage.ru_stime.tv_usec};
    }
    // The CPU time since start per frame: the total, then user and kernel.
    static void print(const char *mode, const Cpu &start, int frames, int paints)
    {
        const Cpu end = now();
        const double user = (end.user - start.user) / std::max(frames, 1);
        const double system = (end.system - start.system) / std::max(frames, 1);
        std::printf("%-8s %8.1f us/frame (%5.1f user + %5.1f kernel) %6d paints\n", mode,
                    user + system, user, system, paints);
    }
};

const QRect DotArea(16, 36, 15, 15);

void drawDot(QPainter &painter, QPointF topLeft, int alpha)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor dot = QColor::fromRgb(BrandColours::DownloadAccent);
    dot.setAlpha(alpha);
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(topLeft, QSizeF(7, 7)));
}

class DotWindow : public QWidget
{
public:
    int alpha = 0;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter painter(this);
        drawDot(painter, DotArea.topLeft() + QPointF(4, 4), alpha);
    }
};

// Puts the dot straight into the window, past Qt's backing store.
class DirectPut
{
public:
    explicit DirectPut(QWidget &window)
        : m_image(DotArea.size(), QImage::Format_ARGB32_Premultiplied)
        , m_window(xcb_window_t(window.winId()))
    {
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11 ? x11->connection() : nullptr;
        if (m_connection) {
            m_gc = xcb_generate_id(m_connection);
            xcb_create_gc(m_connection, m_gc, m_window, 0, nullptr);
        }
    }
    bool ready() const { return m_connection != nullptr; }
    void put(int alpha)
    {
        m_image.fill(Qt::transparent);
        QPainter painter(&m_image);
        drawDot(painter, QPointF(4, 4), alpha);
        painter.end();
        xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc,
                      uint16_t(m_image.width()), uint16_t(m_image.height()), int16_t(DotArea.x()),
                      int16_t(DotArea.y()), 0, 32, uint32_t(m_image.sizeInBytes()),
                      m_image.constBits());
        xcb_flush(m_connection);
    }

private:
    QImage m_image;
    xcb_window_t m_window;
    xcb_connection_t *m_connection = nullptr;
    xcb_gcontext_t m_gc = 0;
};

// A translucent window without widgets: the changed part is painted into its backing store and
// flushed in the same wake-up.
class StoreWindow : public QWindow
{
public:
    StoreWindow()
        : m_store(this)
    {
        setFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
        QSurfaceFormat format;
        format.setAlphaBufferSize(8);
        setFormat(format);
        resize(440, 100);
        setPosition(0, 200);
        m_store.resize(size());
    }
    void paintDot(int alpha)
    {
        const QRegion region(DotArea);
        m_store.beginPaint(region);
        QPainter painter(m_store.paintDevice());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(DotArea, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawDot(painter, DotArea.topLeft() + QPointF(4, 4), alpha);
        painter.end();
        m_store.endPaint();
        m_store.flush(region);
    }

private:
    QBackingStore m_store;
};

// Counters that grow by the whole-gauge benchmark's bursts: 3.5 MiB/s down and half of it up
// for 2 s of every 5. Answers at once, as the kernel's counters do.
class BurstSource final : public CounterSource
{
public:
    explicit BurstSource(Clock &clock)
        : m_clock(clock)
    {}
    void startRead() override
    {
        const qint64 now = m_clock.nowMs();
        const qint64 sentMs = sendingMsUntil(now) - sendingMsUntil(m_lastMs);
        m_lastMs = now;
        m_counters.received += 3670016 * sentMs / 1000;
        m_counters.sent += 1835008 * sentMs / 1000;
        emit readingReady(m_counters);
    }

private:
    // Milliseconds spent sending from the start until t.
    static qint64 sendingMsUntil(qint64 t)
    {
        return t / 5000 * 2000 + std::min<qint64>(t % 5000, 2000);
    }

    Clock &m_clock;
    qint64 m_lastMs = 0;
    CounterPair m_counters{1000, 1000};
};

void measureMeter(int seconds)
{
    const int warmUpS = 10;
    Clock &clock = SteadyClock::instance();
    QWidget window; // the shell's translucent, frameless root
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setAttribute(Qt::WA_NoSystemBackground);
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    window.resize(440, 100);
    window.move(0, 320);
    auto *meter = new VantrelWidget(true, std::make_unique<BurstSource>(clock), clock, &window);
    PaintCounter counter;
    meter->installEventFilter(&counter);
    window.show();
    meter->attach();

    QEventLoop loop;
    Cpu start;
    int paintsBefore = 0;
    QTimer::singleShot(warmUpS * 1000, [&] {
        start = Cpu::now();
        paintsBefore = counter.paints;
    });
    QTimer::singleShot(seconds * 1000, [&] {
        const int paints = counter.paints - paintsBefore;
        Cpu::print("meter", start, paints, paints);
        loop.quit();
    });
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    applyPlatformChoice(); // the gauge's own event loop
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1500;
    const int warmUp = 50;
    const char *modes[] = {"timer", "update", "repaint", "direct", "window"};
    const char *only = argc > 2 ? argv[2] : nullptr;

    DotWindow window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    window.resize(440, 100);
    window.show();
    DirectPut direct(window);
    StoreWindow storeWindow;
    storeWindow.show();

    for (int mode = 0; mode < 5; ++mode) {
        if (only && std::strcmp(only, modes[mode]) != 0)
            continue;
        if (mode == 3 && !direct.ready()) {
            std::printf("%-8s  not an X display\n", modes[mode]);
            continue;
        }
        QEventLoop loop; // not the application's: quitting that would close the window
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        int frame = 0;
        Cpu start;
        const int paintsBefore = window.paints;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (frame == warmUp)
                start = Cpu::now();
            window.alpha = (window.alpha + 7) % 256;
            if (mode == 1)
                window.update(DotArea);
            else if (mode == 2)
                window.repaint(DotArea);
            else if (mode == 3)
                direct.put(window.alpha);
            else if (mode == 4)
                storeWindow.paintDot(window.alpha);
            if (++frame == warmUp + frames) {
                // Paints show that the widget's ways did draw each frame.
                Cpu::print(modes[mode], start, frames, window.paints - paintsBefore);
                timer.stop();
                loop.quit();
            }
        });
        timer.start(16);
        loop.exec();
    }
    if (!only || std::strcmp(only, "meter") == 0)
        measureMeter(std::max(frames / 10, 20));
    return 0;
}
