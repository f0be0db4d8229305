// What one animation frame costs at the least on this desktop, whatever it draws: a translucent
// 440 x 100 tool window redraws a 7 px dot at a new opacity every 16 ms, 1500 times, and prints
// the process's CPU time per frame for each way of getting the pixels to the screen:
//   xlib     the floor itself, no toolkit at all: a bare Xlib client on a 60 Hz timer puts a
//            changed 48 x 30 region into its translucent window with XPutImage (no shared
//            memory); run alone when named, before anything of Qt exists
//   timer    the wake-up alone, nothing drawn
//   update   QWidget::update(), painted and flushed by Qt's repaint manager, as the gauge does
//   repaint  QWidget::repaint(), the same painted at once
//   direct   the dot drawn into a small image and put into the window with one X request
//   window   a QWindow with a QBackingStore of its own, painted and flushed at once
// and, to set beside them, what the meter itself costs in the gauge's root window per frame it
// paints (CPU over paints, its once-a-second samples included) and per second under
// bench/gauge_vs_conky.sh's traffic, on the real clock, for FRAMES / 10 seconds (at least 20)
// after 10 s out of the count:
//   meter    under bursts
//   steady   under steady traffic
// Under valgrind --tool=callgrind the meter's counts cover only the measured seconds.
// Needs an X display (with a compositor, as bench/gauge_vs_conky.sh sets up, which runs the xlib
// mode beside each of its phases). Run by hand:
// DISPLAY=:N build/bench/bench_frame_floor [FRAMES [MODE]]
// Under callgrind the xlib mode's counts cover only its measured frames too (dumped as "xlib").
#include "brand_colours.h"
#include "clock.h"
#include "counter_source.h"
#include "host_color_scheme.h"
#include "paint_counter.h"
#include "platform_choice.h"
#include "startup.h"
#include "vantrel_app.h"
#include "vantrel_widget.h"

#include <QApplication>
#include <QBackingStore>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

// Counters that grow as under the whole-gauge benchmark's traffic: 3.5 MiB/s down and half of it
// up, for 2 s of every 5 (bursts) or all the time (steady). Answers at once, as the kernel's
// counters do.
class TrafficSource final : public CounterSource
{
public:
    TrafficSource(Clock &clock, bool steady)
        : m_clock(clock)
        , m_onMs(steady ? 5000 : 2000)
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
    qint64 sendingMsUntil(qint64 t) const
    {
        return t / 5000 * m_onMs + std::min<qint64>(t % 5000, m_onMs);
    }

    Clock &m_clock;
    qint64 m_onMs;
    qint64 m_lastMs = 0;
    CounterPair m_counters{1000, 1000};
};

// The host's scheme as the benchmark's desktop has it: light, and never changing.
class LightScheme final : public HostColorScheme
{
public:
    Brightness brightness() const override { return Brightness::Light; }
};

// The meter in the gauge's own root window, under traffic on the real clock: CPU per paint and
// per second. Under callgrind the counts cover only the measured seconds (dumped as "meter").
void measureMeter(const char *mode, int seconds, bool steady)
{
    const int warmUpS = 10;
    Clock &clock = SteadyClock::instance();
    VantrelApp window(true, std::make_unique<TrafficSource>(clock, steady),
                      std::make_unique<LightScheme>(), clock);
    configureMainWindow(window);
    window.move(0, 320);
    PaintCounter counter;
    window.meter()->installEventFilter(&counter);
    showActivated(window);
    window.start();

    QEventLoop loop;
    Cpu start;
    int paintsBefore = 0;
    QTimer::singleShot(warmUpS * 1000, [&] {
        start = Cpu::now();
        paintsBefore = counter.paints;
        CALLGRIND_ZERO_STATS;
    });
    QTimer::singleShot((warmUpS + seconds) * 1000, [&] {
        CALLGRIND_DUMP_STATS_AT("meter");
        const int paints = counter.paints - paintsBefore;
        Cpu::print(mode, start, paints, paints);
        const Cpu end = Cpu::now();
        std::printf("%-8s %8.1f us/second over %d s\n", mode,
                    (end.user + end.system - start.user - start.system) / seconds, seconds);
        loop.quit();
    });
    loop.exec();
}

// The least any client pays for a frame: woken by a 60 Hz timer, it changes a 48 x 30 region of
// pixels and puts it into a translucent window, then reads what the server sent.
int measureBareXlib(int frames, int warmUp)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("%-8s  no X display\n", "xlib");
        return 1;
    }
    const int screen = DefaultScreen(display);
    XVisualInfo visual{};
    if (!XMatchVisualInfo(display, screen, 32, TrueColor, &visual)) {
        std::printf("%-8s  no 32-bit visual\n", "xlib");
        XCloseDisplay(display);
        return 1;
    }
    const Window root = RootWindow(display, screen);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, root, visual.visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    const Window window =
        XCreateWindow(display, root, 0, 440, 440, 100, 0, 32, InputOutput, visual.visual,
                      CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, window, "frame-floor");
    XMapWindow(display, window);
    for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) {
    }
    const GC gc = XCreateGC(display, window, 0, nullptr);

    constexpr int Width = 48;
    constexpr int Height = 30;
    std::vector<quint32> pixels(Width * Height);
    XImage *image = XCreateImage(display, visual.visual, 32, ZPixmap, 0,
                                 reinterpret_cast<char *>(pixels.data()), Width, Height, 32, 0);

    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    constexpr long PeriodNs = 1000000000L / 60;
    const itimerspec period{{0, PeriodNs}, {0, PeriodNs}};
    timerfd_settime(timer, 0, &period, nullptr);
    pollfd fds[2] = {{timer, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};

    Cpu start;
    for (int frame = 0; frame < warmUp + frames;) {
        poll(fds, 2, -1);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        quint64 expirations = 0;
        if (read(timer, &expirations, sizeof expirations) != sizeof expirations)
            continue;
        if (frame == warmUp) {
            start = Cpu::now();
            CALLGRIND_ZERO_STATS;
        }
        // The brand's cyan at a new opacity, premultiplied as the window's pixels are.
        const quint32 alpha = quint32(frame * 7) % 256;
        const QRgb cyan = BrandColours::DownloadAccent;
        const quint32 pixel = alpha << 24 | (qRed(cyan) * alpha / 255) << 16 |
                              (qGreen(cyan) * alpha / 255) << 8 | qBlue(cyan) * alpha / 255;
        std::fill(pixels.begin(), pixels.end(), pixel);
        XPutImage(display, window, gc, image, 0, 0, 16, 36, Width, Height);
        XFlush(display);
        ++frame;
    }
    CALLGRIND_DUMP_STATS_AT("xlib");
    Cpu::print("xlib", start, frames, frames);

    image->data = nullptr; // the pixels are the vector's
    XDestroyImage(image);
    close(timer);
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1500;
    const int warmUp = 50;
    const char *only = argc > 2 ? argv[2] : nullptr;
    // The bare client alone: no toolkit in the process, only the first mode when none is named.
    if (!only || std::strcmp(only, "xlib") == 0) {
        const int status = measureBareXlib(frames, warmUp);
        if (only)
            return status;
    }

    applyPlatformChoice(); // the gauge's own event loop
    QApplication app(argc, argv);
    const char *modes[] = {"timer", "update", "repaint", "direct", "window"};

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
    const int meterS = std::max(frames / 10, 20);
    if (!only || std::strcmp(only, "meter") == 0)
        measureMeter("meter", meterS, false);
    if (!only || std::strcmp(only, "steady") == 0)
        measureMeter("steady", meterS, true);
    return 0;
}
