#include "device_pixels.h"
#include "fake_clock.h"
#include "fake_source.h"
#include "glow.h"
#include "panel_cache.h"
#include "panel_damage.h"
#include "panel_painter.h"
#include "pixel_blend.h"
#include "pixels.h"
#include "span_bands.h"
#include "vantrel_widget.h"
#include "vantrel_widget_state.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScreen>
#include <QTest>

#include <optional>

using Pixels::over;

namespace {

const QColor DownloadAccent(0x00, 0xD9, 0xFF);
const QColor UploadAccent(0xFF, 0x6B, 0x35);

QImage renderPanel(const PanelFrame &frame, PanelLayout *layoutOut = nullptr, qreal dpr = 1.0)
{
    PanelPainter painter;
    const PanelLayout layout = PanelLayout::forRates(painter.fonts(), 0.0, 0.0);
    QImage image(QSize(440, 100) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, frame, layout);
    p.end();
    if (layoutOut)
        *layoutOut = layout;
    return image;
}

// How many pixels inside rect have exactly (within tolerance) the given colour.
int countNear(const QImage &image, const QRect &rect, const QColor &colour)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += Pixels::near(Pixels::at(image, x, y), colour) ? 1 : 0;
    return n;
}

QRect textBox(const QPointF &baseline, qreal width, qreal ascent)
{
    return QRectF(baseline.x(), baseline.y() - ascent, width, ascent).toAlignedRect();
}

// The threads the process runs now, where the system lists them.
std::optional<qsizetype> threadCount()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    if (!tasks.exists())
        return std::nullopt;
    return tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(int *paints)
        : m_paints(paints)
    {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++*m_paints;
        return QObject::eventFilter(watched, event);
    }

private:
    int *m_paints;
};

class PanelRenderTest : public QObject
{
    Q_OBJECT

    enum Window { OwnWindow, SeeThrough, WithAnother };

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void colours_data()
    {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("divider");
        QTest::addColumn<QColor>("number");
        QTest::addColumn<QColor>("unit");

        QTest::addRow("light") << int(Brightness::Light) << QColor(255, 255, 255, 204)
                               << QColor(0, 0, 0, 26) << QColor(0, 0, 0, 26) << QColor(0, 0, 0, 221)
                               << QColor(0, 0, 0, 128);
        QTest::addRow("dark") << int(Brightness::Dark) << QColor(0x0A, 0x0E, 0x1A, 230)
                              << QColor(0x1E, 0x25, 0x38, 128) << QColor(255, 255, 255, 26)
                              << QColor(255, 255, 255, 255) << QColor(255, 255, 255, 102);
    }

    void colours()
    {
        QFETCH(int, brightness);
        QFETCH(QColor, panel);
        QFETCH(QColor, border);
        QFETCH(QColor, divider);
        QFETCH(QColor, number);
        QFETCH(QColor, unit);

        PanelFrame frame;
        frame.palette = PanelPalette::forBrightness(Brightness(brightness));
        frame.downloadDot = frame.uploadDot = 0.2;
        PanelLayout layout;
        const QImage image = renderPanel(frame, &layout);
        const QRect box = layout.panel.toAlignedRect();
        const int midX = box.center().x();

        // Body just inside the top border, then the 1-pixel border on all four sides.
        QCOMPARE_COLOR(Pixels::at(image, midX, 3), panel);
        QCOMPARE_COLOR(Pixels::at(image, midX, 0), over(border, panel));
        QCOMPARE_COLOR(Pixels::at(image, midX, box.bottom()), over(border, panel));
        QCOMPARE_COLOR(Pixels::at(image, 0, box.center().y()), over(border, panel));
        QCOMPARE_COLOR(Pixels::at(image, box.right(), box.center().y()), over(border, panel));
        QCOMPARE_COLOR(Pixels::at(image, midX, 1), panel);

        // The divider is one crisp pixel wide, 14 high, centred on the row.
        const QRect bar = layout.divider.toAlignedRect();
        QCOMPARE(bar.width(), 1);
        QCOMPARE(bar.height(), 14);
        QCOMPARE_COLOR(Pixels::at(image, bar.x(), bar.center().y()), over(divider, panel));
        QCOMPARE_COLOR(Pixels::at(image, bar.x() - 1, bar.center().y()), panel);
        QCOMPARE_COLOR(Pixels::at(image, bar.x() + 1, bar.center().y()), panel);

        // Fully covered glyph pixels of the number "0.0" and the unit "B/s".
        const QRect numberBox =
            textBox(layout.download.numberBaseline,
                    layout.download.unitBaseline.x() - layout.download.numberBaseline.x(), 12);
        QVERIFY2(countNear(image, numberBox, over(number, panel)) >= 10, "no solid number pixels");
        const QRect unitBox = textBox(layout.download.unitBaseline, 16, 8);
        QVERIFY2(countNear(image, unitBox, over(unit, panel)) >= 4, "no solid unit pixels");

        // Nothing outside the panel: the window stays see-through there.
        QCOMPARE(qAlpha(image.pixel(box.right() + 3, 5)), 0);
        QCOMPARE(qAlpha(image.pixel(5, box.bottom() + 3)), 0);
        QCOMPARE(qAlpha(image.pixel(439, 99)), 0);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // the rounded corner
    }

    void dotAndGlow_data()
    {
        QTest::addColumn<double>("dot");
        QTest::addColumn<int>("dotAlpha");
        QTest::addColumn<bool>("glow");
        QTest::addRow("dim, idle") << 0.2 << 51 << false;
        QTest::addRow("just below half, no glow yet") << 0.5 << 128 << false;
        QTest::addRow("past half, glowing") << 0.51 << 130 << true;
        QTest::addRow("full strength") << 1.0 << 255 << true;
    }

    void dotAndGlow()
    {
        QFETCH(double, dot);
        QFETCH(int, dotAlpha);
        QFETCH(bool, glow);

        for (Brightness b : {Brightness::Light, Brightness::Dark}) {
            PanelFrame frame;
            frame.palette = PanelPalette::forBrightness(b);
            frame.downloadDot = dot;
            frame.uploadDot = dot;
            PanelLayout layout;
            const QImage image = renderPanel(frame, &layout);
            const QColor panel = frame.palette.panel;

            for (const auto &[readout, accent] : {std::pair{layout.download, DownloadAccent},
                                                  std::pair{layout.upload, UploadAccent}}) {
                const QPoint centre = readout.dot.center().toPoint();
                QColor expected = accent;
                expected.setAlpha(dotAlpha);
                const QColor centreColour = Pixels::at(image, centre.x(), centre.y() - 1);
                if (glow && dotAlpha < 255) // the glow shows through a part-transparent dot
                    QVERIFY(centreColour.alpha() > over(expected, panel).alpha());
                else
                    QCOMPARE_COLOR(centreColour, over(expected, panel));
                // Two pixels beyond the dot's edge, straight above it: glow or bare panel.
                const QColor halo = Pixels::at(image, centre.x(), int(readout.dot.top()) - 2);
                if (glow) {
                    QVERIFY2(!Pixels::near(halo, panel, 6), qPrintable(Pixels::describe(halo)));
                    // The glow is the accent at 0.4 at most, blurred.
                    QColor strongest = accent;
                    strongest.setAlpha(102);
                    const QColor max = over(strongest, panel);
                    QVERIFY(std::abs(halo.red() - panel.red()) <=
                            std::abs(max.red() - panel.red()) + 2);
                } else {
                    QCOMPARE_COLOR(halo, panel);
                }
            }
        }
    }

    // The panel's copies are drawn by painters moved by whole device pixels, up and left of the
    // panel's corner too: every part lands on the same pixels there as in a full paint, glows
    // and glyphs at half-pixel places included.
    void aPaintMovedByWholePixelsIsTheSamePicture_data()
    {
        QTest::addColumn<qreal>("dpr");
        for (qreal dpr : {1.0, 1.25, 1.5, 2.0})
            QTest::addRow("dpr %g", dpr) << dpr;
    }
    void aPaintMovedByWholePixelsIsTheSamePicture()
    {
        QFETCH(qreal, dpr);
        const PanelPainter painter;
        const PanelLayout layout = PanelLayout::forRates(painter.fonts(), 1.5 * 1024, 2.5 * 1024);
        const PanelFrame frame{0.9, 0.7, 0.3, 0.6, PanelPalette::forBrightness(Brightness::Dark)};
        const QSize size = (layout.panel.size() * dpr).toSize();
        const auto paintedFrom = [&](QPoint corner) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            QPainter p(&image);
            // As the copies move their painters: in logical pixels, whole device pixels apart.
            p.translate(-QPointF(corner) / dpr);
            painter.paint(p, frame, layout);
            return image;
        };
        // The readouts with their glows, which reach up and left of a copy's corner the most.
        const qreal reach = Glow::reach();
        const QRect readouts =
            QRectF(layout.download.bounds.united(layout.upload.bounds).topLeft() * dpr,
                   layout.download.bounds.united(layout.upload.bounds).bottomRight() * dpr)
                .adjusted(-reach * dpr, -reach * dpr, reach * dpr, reach * dpr)
                .toAlignedRect() &
            QRect(QPoint(), size);
        const QImage full = paintedFrom({});
        for (const QPoint corner : {QPoint(0, 11), QPoint(13, 0), QPoint(7, 9)}) {
            const QImage moved = paintedFrom(corner);
            const QRect compared = readouts & QRect(corner, size);
            for (int y = compared.top() - corner.y(); y <= compared.bottom() - corner.y(); ++y) {
                for (int x = compared.left() - corner.x(); x <= compared.right() - corner.x();
                     ++x) {
                    QVERIFY2(moved.pixel(x, y) == full.pixel(x + corner.x(), y + corner.y()),
                             qPrintable(QStringLiteral("moved by %1,%2: device pixel %3,%4")
                                            .arg(corner.x())
                                            .arg(corner.y())
                                            .arg(x + corner.x())
                                            .arg(y + corner.y())));
                }
            }
        }
    }

    // The widget drives the dot's animation from its clock: starting at nothing, it fades in
    // to the dim level, then to full strength once traffic is real.
    void dotAnimatesWithTheClock()
    {
        FakeClock clock;
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        VantrelWidget widget(true, std::move(source), clock);
        widget.attach();

        const auto dotAlphaAt = [&](qint64 at) {
            clock.advance(at - clock.nowMs());
            QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            widget.render(&image, {}, {}, QWidget::RenderFlags());
            const QPoint c = widget.panelLayout().download.dot.center().toPoint();
            return Pixels::at(image, c.x(), c.y() - 1);
        };
        const QColor panel = PanelPalette::forBrightness(Brightness::Light).panel;
        QCOMPARE_COLOR(dotAlphaAt(0), panel); // first render starts from nothing
        QColor dim = DownloadAccent;
        dim.setAlpha(51);
        QCOMPARE_COLOR(dotAlphaAt(800), over(dim, panel));

        fake->complete({1000, 1000});
        clock.advance(1000);
        fake->complete({1000 + 4096, 1000});
        QCOMPARE(widget.state().downloadRate(), 4096.0);
        const qint64 start = clock.nowMs();
        const QColor early = dotAlphaAt(start + 100);
        QVERIFY(early.alpha() > over(dim, panel).alpha());
        QCOMPARE_COLOR(dotAlphaAt(start + 800), DownloadAccent);
    }

    // Frames are asked for only while something visible moves, never closer than a 60 Hz frame,
    // and not at all once everything has settled.
    void framesOnlyWhileSomethingMoves()
    {
        FakeClock clock;
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        VantrelWidget widget(true, std::move(source), clock);
        widget.attach(); // the dots start fading in
        const qint64 first = widget.nextFrameDueMs();
        QVERIFY2(first >= 16 && first < 800, qPrintable(QString::number(first)));

        // Idle readings long after the fade: nothing moves, no frame is due.
        clock.advance(2000);
        fake->complete({1000, 1000});
        clock.advance(1000);
        fake->complete({1000, 1000});
        QCOMPARE(widget.nextFrameDueMs(), qint64(-1));

        // Traffic: the dot and the label start moving again, from now on.
        const qint64 now = clock.nowMs();
        clock.advance(1000);
        fake->complete({1000 + 40000, 1000});
        const qint64 due = widget.nextFrameDueMs();
        QVERIFY2(due > now + 1000 && due <= now + 1000 + 1200, qPrintable(QString::number(due)));

        // The frames come on the clock, at least a 60 Hz frame apart, no change waiting more
        // than a frame for its own, and end with the motion.
        const PanelLayout &layout = widget.panelLayout();
        const MeterAnimation::MarkGeometry mark{layout.downloadLabel, layout.uploadLabel,
                                                widget.devicePixelRatioF()};
        int frames = 0;
        for (qint64 last = clock.nowMs(), next; (next = widget.nextFrameDueMs()) >= 0;) {
            QVERIFY2(next >= last + 16,
                     qPrintable(QStringLiteral("%1 after %2").arg(next).arg(last)));
            const qint64 firstChange = widget.animation().nextChange(clock.nowMs(), mark);
            QVERIFY2(
                firstChange >= 0 && next - firstChange < 16,
                qPrintable(QStringLiteral("%1 for a change at %2").arg(next).arg(firstChange)));
            clock.advance(next - clock.nowMs());
            last = next;
            QVERIFY(++frames < 200);
        }
        QVERIFY2(frames > 5, qPrintable(QString::number(frames)));
        QVERIFY(clock.nowMs() <= now + 1000 + 1200); // the fill's animation, the longest
    }

    // On the window, tick after tick of new digits and the frames between them, the panel is
    // what a full paint gives: the widget repaints only what changed, each change on its own.
    // Its frames go straight into the window's backing store where Qt's repaint would paint
    // nothing but the meter, as in the meter's own window or a see-through one holding it alone,
    // and through Qt's repaint where it would paint more. The offscreen platform hands the
    // window back over black.
    void theWindowStaysAFullPaintAsItRepaints_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("put");
        QTest::newRow("the meter's own window") << int(OwnWindow) << true;
        QTest::newRow("a see-through window, the meter moved, masked") << int(SeeThrough) << true;
        QTest::newRow("a window with another widget") << int(WithAnother) << false;
    }

    void theWindowStaysAFullPaintAsItRepaints()
    {
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QSKIP("reads the window back from Qt's offscreen platform (QT_QPA_PLATFORM=offscreen)");
        QFETCH(int, window);
        QFETCH(bool, put);
        FakeClock clock;
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        std::unique_ptr<QWidget> top;
        VantrelWidget *widget = nullptr;
        // Whole device pixels at every ratio tested, so the panel is the same picture there.
        const QPoint offset = window == OwnWindow ? QPoint() : QPoint(4, 8);
        if (window == OwnWindow) {
            auto meter = std::make_unique<VantrelWidget>(true, std::move(source), clock);
            widget = meter.get();
            top = std::move(meter);
        } else {
            top = std::make_unique<QWidget>();
            top->setAttribute(Qt::WA_TranslucentBackground);
            widget = new VantrelWidget(true, std::move(source), clock, top.get());
            widget->move(offset);
            top->resize(widget->size() + QSize(40, 24));
            if (window == SeeThrough) {
                // Qt keeps the mask for its painting, which is what it is here for.
                if (QGuiApplication::platformName() == QLatin1String("offscreen"))
                    QTest::ignoreMessage(QtWarningMsg,
                                         "This plugin does not support setting window masks");
                top->setMask(QRegion(QRect(offset, top->size())));
            } else
                (new QWidget(top.get()))->setGeometry(0, 0, 2, 2);
        }
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        widget->attach();
        CounterPair counters{1000, 1000};
        fake->complete(counters);
        int ticks = 0;
        // Rates whose digits change but not their widths, a trickle and a burst.
        for (const qint64 bytes : {1600, 1700, 1400, 1900, 1300, 5500, 5200, 0, 0}) {
            const PanelLayout before = widget->panelLayout();
            for (int ms = 0; ms < 1000; ms += 8)
                clock.advance(8);
            counters.received += bytes;
            counters.sent += bytes / 2;
            fake->complete(counters);
            for (int ms = 0; ms < 300; ms += 8) // frames into the fills' and dots' motion
                clock.advance(8);
            if (widget->panelLayout().panel != before.panel)
                continue; // resized: the whole window is painted anew
            ++ticks;
            const QImage shown = widget->screen()
                                     ->grabWindow(top->winId())
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const qreal dpr = shown.devicePixelRatio();
            QImage full(shown.size(), QImage::Format_ARGB32_Premultiplied);
            full.setDevicePixelRatio(dpr);
            full.fill(Qt::transparent);
            QPainter p(&full);
            // The painter scales to the device only at ratios of one and more, the panel's
            // painter below them.
            p.translate(QPointF(offset) * std::min(dpr, qreal(1.0)));
            p.setClipRect(widget->rect());
            PanelPainter().paint(p, widget->animation().frameAt(clock.nowMs()),
                                 widget->panelLayout());
            p.end();
            // Colour channels only: premultiplied, they are the panel over black.
            const auto colour = [](QRgb pixel) { return pixel & 0x00ffffff; };
            // The meter's pixels: the offscreen platform leaves the rest of a window Qt paints
            // nothing into as it found it.
            const QRect meter =
                QRectF(QPointF(offset) * dpr, QSizeF(widget->size()) * dpr).toAlignedRect() &
                full.rect();
            for (int y = meter.top(); y <= meter.bottom(); ++y)
                for (int x = meter.left(); x <= meter.right(); ++x)
                    QVERIFY2(
                        colour(shown.pixel(x, y)) == colour(full.pixel(x, y)),
                        qPrintable(
                            QStringLiteral("%1 B/s: device pixel %2,%3").arg(bytes).arg(x).arg(y)));
        }
        QVERIFY(ticks > 4);
        if (put)
            QVERIFY2(widget->framesPut() > ticks, qPrintable(QString::number(widget->framesPut())));
        else
            QCOMPARE(widget->framesPut(), 0);
    }

    // A tick that widens the panel paints it once: Qt repaints a resized widget whole, so a put
    // of its own as well would draw and send the whole panel twice.
    void aResizedPanelIsPaintedOnce()
    {
        FakeClock clock;
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        QWidget top;
        top.setAttribute(Qt::WA_TranslucentBackground);
        auto *widget = new VantrelWidget(true, std::move(source), clock, &top);
        top.resize(440, 100);
        int paints = 0;
        PaintCounter counter(&paints);
        widget->installEventFilter(&counter);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        widget->attach();
        CounterPair counters{1000, 1000};
        fake->complete(counters);
        int resizes = 0;
        // Readouts of other widths: a few bytes, then megabytes, a second each.
        for (const qint64 bytes : {10, 20000000, 10, 30000000, 10}) {
            for (int ms = 0; ms < 3000; ms += 8) // every frame of the last change
                clock.advance(8);
            QCoreApplication::processEvents();
            const int width = widget->width();
            const int before = paints + widget->framesPut();
            counters.received += bytes;
            counters.sent += bytes;
            fake->complete(counters);
            QCoreApplication::processEvents();
            if (widget->width() == width)
                continue;
            ++resizes;
            QCOMPARE(paints + widget->framesPut() - before, 1);
        }
        QVERIFY(resizes > 0);
    }

    // What is drawn in bands of rows is what one whole draw gives, at every ratio; the bands are
    // more than one where a whole draw would go past the spans the painter blends on its own.
    void bandsDrawTheWholeDraw_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QString>("shape");
        for (const qreal dpr : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0})
            for (const char *shape : {"box filled", "box stroked", "box coverage", "disc"})
                QTest::addRow("%s at %g", shape, dpr) << dpr << QString::fromLatin1(shape);
    }
    void bandsDrawTheWholeDraw()
    {
        QFETCH(qreal, dpr);
        QFETCH(QString, shape);
        const PanelLayout layout = PanelLayout::forRates(PanelFonts(), 12345.0, 678.0);
        const QRect box = PanelPainter::boxRect(layout, dpr);
        const bool disc = shape == QLatin1String("disc");
        const QImage::Format format = shape == QLatin1String("box coverage")
                                          ? QImage::Format_Alpha8
                                          : QImage::Format_ARGB32_Premultiplied;
        const auto draw = [&](bool banded, int *bands) {
            QImage image(box.size(), format);
            image.setDevicePixelRatio(dpr);
            image.fill(0);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            // Translucent, so a pixel drawn twice would show.
            p.setPen(shape == QLatin1String("box stroked") ? QPen(QColor(200, 80, 40, 170), 1.0)
                                                           : QPen(Qt::NoPen));
            p.setBrush(shape == QLatin1String("box stroked") ? QBrush() : QColor(30, 60, 90, 150));
            const QRectF logical(0, 0, box.width() / dpr, layout.panel.height());
            QPainterPath path;
            if (disc)
                path.addEllipse(layout.download.dot);
            else
                path.addRoundedRect(logical.adjusted(0.5, 0.5, -0.5, -0.5),
                                    PanelLayout::Radius - 0.5, PanelLayout::Radius - 0.5);
            const QRect rows =
                disc ? DevicePixels::of(layout.download.dot, dpr).adjusted(-1, -1, 1, 1)
                     : QRect(QPoint(), box.size());
            const auto spansIn = [&](int from, int to) {
                return disc ? SpanBands::inDisc(rows, from, to)
                            : SpanBands::inBox(box.height(), PanelCache::boxEnd(dpr), from, to);
            };
            const auto whole = [&] {
                ++*bands;
                p.drawPath(path);
            };
            if (banded)
                SpanBands::draw(p, rows.left(), rows.right() + 1, rows.top(), rows.bottom() + 1,
                                spansIn, whole);
            else
                whole();
            p.end();
            return image;
        };
        int wholeDraws = 0;
        int bands = 0;
        const QImage whole = draw(false, &wholeDraws);
        const QImage banded = draw(true, &bands);
        QCOMPARE(banded, whole);
        // The disc and the box at three times fill far past what one call may blend.
        if (dpr >= 3.0)
            QVERIFY2(bands > 1, qPrintable(QString::number(bands)));
    }

    // Qt's raster painter hands a fill of many spans to its global thread pool, whose threads
    // stay resident: the panel's drawing, its frames and its shape start none at any ratio.
    void noPoolThreadStarts_data()
    {
        QTest::addColumn<qreal>("dpr");
        for (const qreal dpr : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0})
            QTest::addRow("at %g", dpr) << dpr;
    }
    void noPoolThreadStarts()
    {
        QFETCH(qreal, dpr);
        const std::optional<qsizetype> before = threadCount();
        if (!before)
            QSKIP("counts the process's threads in /proc/self/task, which only Linux has");
        PanelPainter painter;
        const PanelLayout layout = PanelLayout::forRates(painter.fonts(), 2.0e6, 3.0e5);
        QImage image(PanelPainter::boxRect(layout, dpr).size(),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        PanelFrame frame;
        frame.palette = PanelPalette::forBrightness(Brightness::Dark);
        painter.paint(p, frame, layout);
        // A dot's frames as the widget puts them, over the copy around it, on and off.
        const QRect aroundDot = PanelDamage::dot(layout.download);
        for (const double dot : {0.2, 0.6, 1.0, 0.7, 0.3, 0.0}) {
            frame.downloadDot = frame.uploadDot = dot;
            painter.repaint(p, frame, layout, aroundDot);
        }
        // Another look: the box is drawn anew.
        frame.palette = PanelPalette::forBrightness(Brightness::Light);
        painter.paint(p, frame, layout);
        p.end();
        QVERIFY(!PanelPainter::boxShape(layout, dpr).isEmpty());
        QCOMPARE(threadCount(), before);
    }

    // A label's image holds what the label drawn with room above and below gives, each pixel in
    // its place, and no more rows than its glyphs reach.
    void labelImageIsTheLabelDrawnWithRoom_data()
    {
        QTest::addColumn<qreal>("dpr");
        for (const qreal dpr : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0})
            QTest::addRow("at %g", dpr) << dpr;
    }
    void labelImageIsTheLabelDrawnWithRoom()
    {
        QFETCH(qreal, dpr);
        const PanelFonts fonts;
        const PanelLayout layout = PanelLayout::forRates(fonts, 0.0, 0.0);
        const QColor colour(0x00, 0xD9, 0xFF, 200);
        PanelCache cache;
        for (const bool download : {true, false}) {
            const QRectF &box = download ? layout.downloadLabel : layout.uploadLabel;
            const QStaticText &text = download ? layout.downloadLabelText : layout.uploadLabelText;
            const PanelCache::LabelImage &label =
                cache.labelImage(download ? PanelCache::DownloadFilled : PanelCache::UploadFilled,
                                 box, text, fonts.mark, colour, dpr);
            // The box's height again above and below it, from a whole device pixel.
            const QRect room =
                DevicePixels::of(box.adjusted(0, -box.height(), 0, box.height()), dpr);
            QImage withRoom(room.size(), QImage::Format_ARGB32_Premultiplied);
            withRoom.setDevicePixelRatio(dpr);
            withRoom.fill(Qt::transparent);
            QPainter p(&withRoom);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setFont(fonts.mark);
            p.setPen(colour);
            p.drawStaticText(box.topLeft() - QPointF(room.topLeft()) / dpr, text);
            p.end();
            const QRect image(label.origin, label.image.size());
            int inkRows = 0;
            for (int y = 0; y < withRoom.height(); ++y) {
                bool ink = false;
                for (int x = 0; x < withRoom.width(); ++x) {
                    const QPoint at(x, y);
                    const QPoint device = room.topLeft() + at;
                    const QRgb copied =
                        image.contains(device) ? label.image.pixel(device - label.origin) : 0;
                    QVERIFY2(copied == withRoom.pixel(at),
                             qPrintable(QStringLiteral("device pixel %1,%2: %3, drawn with room %4")
                                            .arg(device.x())
                                            .arg(device.y())
                                            .arg(copied, 8, 16)
                                            .arg(withRoom.pixel(at), 8, 16)));
                    ink = ink || qAlpha(withRoom.pixel(at)) != 0;
                }
                inkRows += ink ? 1 : 0;
            }
            QVERIFY(inkRows > 0);
            QCOMPARE(label.image.height(), inkRows);
        }
    }

    // Pixels blended straight into an image are what a raster painter's image draw gives, to the
    // bit: opaque, clear and every partial alpha, over opaque, clear and partial pixels, in runs
    // of every length up to a few of the blend's groups of four.
    void blendIsThePaintersOwn_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<quint32>("seed");
        for (const int width : {1, 3, 4, 5, 8, 11, 64})
            for (const quint32 seed : {1u, 2u, 3u})
                QTest::addRow("%d pixels, seed %u", width, seed) << width << seed;
    }
    void blendIsThePaintersOwn()
    {
        QFETCH(int, width);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        // A premultiplied pixel, a fair share of them fully opaque or fully clear.
        const auto pixel = [&random] {
            const quint32 kind = random.bounded(4u);
            const int alpha = kind == 0 ? 0 : kind == 1 ? 255 : int(random.bounded(256u));
            return qPremultiply(qRgba(int(random.bounded(256u)), int(random.bounded(256u)),
                                      int(random.bounded(256u)), alpha));
        };
        constexpr int Rows = 16;
        QImage source(width, Rows, QImage::Format_ARGB32_Premultiplied);
        QImage below(width, Rows, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < Rows; ++y) {
            for (int x = 0; x < width; ++x) {
                source.setPixel(x, y, pixel());
                below.setPixel(x, y, pixel());
            }
        }
        QImage painted = below;
        QPainter p(&painted);
        p.drawImage(0, 0, source);
        p.end();
        // Line by line, and all the rows at once.
        QImage blended = below;
        for (int y = 0; y < Rows; ++y)
            PixelBlend::sourceOver(reinterpret_cast<QRgb *>(blended.scanLine(y)),
                                   reinterpret_cast<const QRgb *>(source.constScanLine(y)), width);
        QImage rows = below;
        PixelBlend::sourceOver(rows.bits(), rows.bytesPerLine(), source.constBits(),
                               source.bytesPerLine(), width, Rows);
        QCOMPARE(rows, blended);
        for (int y = 0; y < Rows; ++y)
            for (int x = 0; x < width; ++x)
                QVERIFY2(blended.pixel(x, y) == painted.pixel(x, y),
                         qPrintable(QStringLiteral("%1 over %2 at %3,%4: %5, the painter %6")
                                        .arg(source.pixel(x, y), 8, 16)
                                        .arg(below.pixel(x, y), 8, 16)
                                        .arg(x)
                                        .arg(y)
                                        .arg(blended.pixel(x, y), 8, 16)
                                        .arg(painted.pixel(x, y), 8, 16)));
    }

    // A readout glyph's copy, where the cache puts it, is the glyph the painter draws at the
    // same place, to the bit: at places across every edge between the font engine's drawings
    // of a glyph within a pixel and down through the half pixel, at every ratio, in both
    // themes' colours, every digit and unit letter of both readout fonts.
    void glyphCopiesAreThePaintersGlyphs_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<int>("brightness");
        for (const qreal dpr : {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0}) {
            QTest::addRow("dpr %g, light", dpr) << dpr << int(Brightness::Light);
            QTest::addRow("dpr %g, dark", dpr) << dpr << int(Brightness::Dark);
        }
    }
    void glyphCopiesAreThePaintersGlyphs()
    {
        QFETCH(qreal, dpr);
        QFETCH(int, brightness);
        const PanelPalette palette = PanelPalette::forBrightness(Brightness(brightness));
        const PanelFonts fonts;
        PanelCache cache;
        const auto canvas = [dpr] {
            QImage image((QSizeF(64, 48) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            return image;
        };
        const auto painterOn = [](QImage &image, QPainter &p, QColor colour) {
            p.begin(&image);
            DevicePixels::scaleToDevice(p);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            p.setPen(colour);
        };
        const qreal left = std::floor(20 * dpr);
        const qreal top = std::floor(24 * dpr);
        // Device places: 64ths across, each side of every quarter's edge, and down.
        QList<QPointF> places;
        for (const int y : {0, 31, 32, 33})
            for (const int x : {0, 1, 7, 14, 15, 16, 30, 31, 32, 46, 47, 48, 62, 63})
                places.append(QPointF(left + x / 64.0, top + y / 64.0));
        // And some no 64th at all.
        for (int i = 0; i < 8; ++i)
            places.append(QPointF(left + i * 0.137, top + i * 0.093));
        struct Font
        {
            const QRawFont &glyphs;
            const PanelFonts::GlyphTable &table;
            QString characters;
            QColor colour;
        };
        const Font readoutFonts[] = {
            {fonts.numberGlyphs, fonts.numberTable, QStringLiteral("0123456789."), palette.number},
            {fonts.unitGlyphs, fonts.unitTable, QStringLiteral("BKMG/s"), palette.unit}};
        for (int font = 0; font < 2; ++font) {
            const Font &f = readoutFonts[font];
            qreal advance = 0.0; // each glyph where it is in a run of them all
            for (const QChar c : f.characters) {
                const PanelFonts::Glyph &glyph = f.table[c.unicode()];
                QVERIFY2(glyph.known, qPrintable(QString(c)));
                QGlyphRun run;
                run.setRawFont(f.glyphs);
                run.setGlyphIndexes({glyph.index});
                run.setPositions({QPointF(advance, 0)});
                advance += glyph.advance;
                for (const QPointF &place : places) {
                    // The baseline whose glyph the painter maps to the place, near enough: the
                    // painter's own sums tell where it lands.
                    const QPointF baseline = place / dpr - run.positions().front();
                    QImage straight = canvas();
                    QPainter p;
                    painterOn(straight, p, f.colour);
                    p.drawGlyphRun(baseline, run);
                    p.end();

                    PanelLayout::Readout readout;
                    readout.numberBaseline = baseline;
                    readout.unitBaseline = baseline;
                    (font == 0 ? readout.number : readout.unit) = c;
                    (font == 0 ? readout.numberRun : readout.unitRun) = run;
                    QImage copied = canvas();
                    painterOn(copied, p, f.colour);
                    const QTransform toDevice = p.deviceTransform();
                    p.end();
                    const PanelCache::TextGlyphs &text =
                        cache.textGlyphs(readout, palette.number, palette.unit, dpr, toDevice);
                    const QPointF origin = toDevice.map(baseline);
                    const QPoint pixel(int(std::floor(origin.x())), int(std::floor(origin.y())));
                    for (const PanelCache::TextGlyphs::Glyph &copy : text.glyphs) {
                        const QPoint at = pixel + copy.at;
                        const QRect area = QRect(at, copy.image.size()) & copied.rect();
                        QCOMPARE(area.size(), copy.image.size());
                        PixelBlend::sourceOver(
                            copied.bits() + area.top() * copied.bytesPerLine() + area.left() * 4,
                            copied.bytesPerLine(), copy.image.constBits(),
                            copy.image.bytesPerLine(), area.width(), area.height());
                    }
                    if (copied == straight)
                        continue;
                    for (int y = 0; y < straight.height(); ++y) {
                        for (int x = 0; x < straight.width(); ++x) {
                            if (straight.pixel(x, y) == copied.pixel(x, y))
                                continue;
                            const QPointF device = toDevice.map(baseline + run.positions().front());
                            QFAIL(qPrintable(
                                QStringLiteral("'%1' at device %2,%3: pixel %4,%5 %6, the "
                                               "painter's %7")
                                    .arg(c)
                                    .arg(device.x(), 0, 'g', 17)
                                    .arg(device.y(), 0, 'g', 17)
                                    .arg(x)
                                    .arg(y)
                                    .arg(copied.pixel(x, y), 8, 16)
                                    .arg(straight.pixel(x, y), 8, 16)));
                        }
                    }
                }
            }
            if (dpr == 1.0 && brightness == int(Brightness::Dark))
                qInfo("font %d drawn %s", font,
                      cache.glyphPlaces(font) == PanelCache::GlyphPlaces::Quarters ? "in quarters"
                      : cache.glyphPlaces(font) == PanelCache::GlyphPlaces::WholePixels
                          ? "at whole pixels"
                          : "at every 64th");
        }
    }

    // At a device pixel ratio of 2 the border is two device pixels, drawn at that resolution.
    void hiDpiBorderIsTwoDevicePixels()
    {
        PanelFrame frame;
        frame.palette = PanelPalette::forBrightness(Brightness::Dark);
        PanelLayout layout;
        const QImage image = renderPanel(frame, &layout, 2.0);
        const int midX = int(layout.panel.center().x() * 2);
        const QColor edge = over(frame.palette.border, frame.palette.panel);
        QCOMPARE_COLOR(Pixels::at(image, midX, 0), edge);
        QCOMPARE_COLOR(Pixels::at(image, midX, 1), edge);
        QCOMPARE_COLOR(Pixels::at(image, midX, 2), frame.palette.panel);
    }
};

QTEST_MAIN(PanelRenderTest)
#include "test_panel_render.moc"
