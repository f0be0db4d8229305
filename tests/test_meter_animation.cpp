#include "brand_fill_mark.h"
#include "meter_animation.h"
#include "panel_damage.h"
#include "panel_painter.h"
#include "rate_readout.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Something that happens to the meter at a time: new rates, or a theme to fade to.
struct Event
{
    Event() = default;
    Event(qint64 time, double download = 0.0, double upload = 0.0,
          std::optional<Brightness> fadeTo = std::nullopt)
        : at(time)
        , downloadRate(download)
        , uploadRate(upload)
        , theme(fadeTo)
    {}

    qint64 at = 0;
    double downloadRate = 0.0;
    double uploadRate = 0.0;
    std::optional<Brightness> theme;
};

constexpr double MiB = 1048576.0;

// The meter in a test: its animation, with the events applied as the widget applies them.
struct Run
{
    MeterAnimation animation;
    QList<Event> events;
    qsizetype applied = 0;

    explicit Run(QList<Event> script)
        : events(std::move(script))
    {}
    // Applies the events due by t; which fills turned back.
    MeterAnimation::Turns advanceTo(qint64 t)
    {
        MeterAnimation::Turns turns;
        for (; applied < events.size() && events[applied].at <= t; ++applied) {
            const Event &e = events[applied];
            if (e.theme) {
                animation.setPalette(PanelPalette::forBrightness(*e.theme), e.at, true);
            } else {
                const MeterAnimation::Turns now =
                    animation.setRates(e.downloadRate, e.uploadRate, e.at);
                turns.download = turns.download || now.download;
                turns.upload = turns.upload || now.upload;
            }
        }
        return turns;
    }
    qint64 end() const { return std::max(animation.settledMs(), events.constLast().at) + 1; }
};

QImage paintedAt(const PanelPainter &painter, const PanelLayout &layout, const PanelFrame &frame,
                 qreal dpr)
{
    QImage image((layout.panel.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, frame, layout);
    return image;
}

// Where a picture first differs from a full paint, as "device pixel X,Y"; empty where it does not.
QString firstDifference(const QImage &screen, const QImage &full)
{
    if (screen == full)
        return {};
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x)
            if (screen.pixel(x, y) != full.pixel(x, y))
                return QStringLiteral("device pixel %1,%2").arg(x).arg(y);
    return {};
}

} // namespace

Q_DECLARE_METATYPE(QList<Event>)
Q_DECLARE_METATYPE(Brightness)

class MeterAnimationTest : public QObject
{
    Q_OBJECT

private:
    static void scripts()
    {
        QTest::addColumn<QList<Event>>("events");
        QTest::addColumn<qreal>("dpr");
        const QList<Event> fadeIn{{0}};
        const QList<Event> traffic{{0}, {1000, 3 * MiB, 0.3 * MiB}, {2000, 3.2 * MiB, 0.29 * MiB}};
        const QList<Event> turning{{0}, {100, 3 * MiB, 0.2 * MiB}, {600, 0.4 * MiB, 0.24 * MiB}};
        const QList<Event> theme{{0}, {900, 0, 0, Brightness::Dark}, {1000, 2000, 0}};
        for (qreal dpr : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0}) {
            QTest::addRow("dots fade in, dpr %g", dpr) << fadeIn << dpr;
            QTest::addRow("traffic lights the dots and fills, dpr %g", dpr) << traffic << dpr;
            QTest::addRow("a fill turns back mid-way, dpr %g", dpr) << turning << dpr;
            QTest::addRow("a theme fade under way, dpr %g", dpr) << theme << dpr;
        }
    }

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // The next change is the first millisecond whose summary differs, found without stepping
    // through every millisecond; nothing is due once the animation has settled.
    // The dots' and the labels' easing: from where the value is, fast at first and slowly at the
    // end, there on time, and a new target mid-way continues from where it is.
    void easing_data()
    {
        QTest::addColumn<int>("duration");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("next");

        QTest::addRow("a dot lighting up") << RateReadout::DotAnimationMs << 0.0 << 1.0 << 0.2;
        QTest::addRow("a dot dimming") << RateReadout::DotAnimationMs << 1.0 << 0.2 << 1.0;
        QTest::addRow("a label filling") << BrandFillMark::FillAnimationMs << 0.2 << 0.9 << 0.4;
        QTest::addRow("a label emptying") << BrandFillMark::FillAnimationMs << 0.9 << 0.0 << 0.5;
    }

    void easing()
    {
        QFETCH(int, duration);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, next);

        EaseAnimation ease(duration);
        ease.setTarget(from, 0);
        const qint64 start = duration;
        QCOMPARE(ease.value(start), from);
        ease.setTarget(to, start);
        QCOMPARE(ease.value(start), from); // no jump
        // Ease-out: ahead of the straight line at every point, the first tenth covering more
        // than ten times the last one.
        for (int t = duration / 8; t < duration; t += duration / 8) {
            const double straight = from + (to - from) * t / duration;
            QVERIFY2((ease.value(start + t) - straight) * (to - from) > 0,
                     qPrintable(QString::number(t)));
        }
        const double first = ease.value(start + duration / 10) - from;
        const double last = to - ease.value(start + duration - duration / 10);
        QVERIFY(std::abs(first) > 10 * std::abs(last));
        QVERIFY(ease.isMoving(start + duration - 1));
        QCOMPARE(ease.value(start + duration), to);
        QVERIFY(!ease.isMoving(start + duration));

        // A new target half-way continues from where the value is, and moves towards it.
        ease.setTarget(from, 3 * start);
        const qint64 midway = 3 * start + duration / 2;
        const double at = ease.value(midway);
        ease.setTarget(next, midway);
        QCOMPARE(ease.value(midway), at);
        QVERIFY((ease.value(midway + 1) - at) * (next - at) > 0);
        QCOMPARE(ease.value(midway + duration), next);
        // The same target again changes nothing, not even the timing.
        ease.setTarget(next, midway + duration / 2);
        QCOMPARE(ease.value(midway + duration), next);
    }

    void nextChangeIsTheFirstDifferentMillisecond_data() { scripts(); }
    void nextChangeIsTheFirstDifferentMillisecond()
    {
        QFETCH(QList<Event>, events);
        QFETCH(qreal, dpr);
        Run run(events);
        const PanelLayout layout = PanelLayout::forRates(PanelFonts(), 0.0, 0.0);
        const MeterAnimation::MarkGeometry mark{layout.downloadLabel, layout.uploadLabel, dpr};

        for (qint64 t = 0; t < run.end(); ++t) {
            run.advanceTo(t);
            const MeterAnimation::Visible now = run.animation.visibleAt(t, mark);
            // The first different millisecond before the next event, by looking at each one.
            const qint64 horizon =
                run.applied < run.events.size() ? run.events[run.applied].at : run.end() + 1;
            qint64 expected = -1;
            for (qint64 u = t + 1; u < horizon; ++u) {
                if (!(run.animation.visibleAt(u, mark) == now)) {
                    expected = u;
                    break;
                }
            }
            const qint64 next = run.animation.nextChange(t, mark);
            if (expected >= 0 || next < horizon)
                QCOMPARE(next, expected);
            t = expected >= 0 ? expected - 1 : horizon - 1; // on to the next change or event
        }
        QCOMPARE(run.animation.nextChange(run.end(), mark), qint64(-1));
    }

    // Asked at any time, not only at the changes, and at times earlier than asked before (a
    // frame late, a time taken before another was asked for), the answer is the same: what the
    // animation found for one question must not leak into the next.
    void nextChangeAskedAtAnyTime_data() { scripts(); }
    void nextChangeAskedAtAnyTime()
    {
        QFETCH(QList<Event>, events);
        QFETCH(qreal, dpr);
        Run run(events);
        const PanelLayout layout = PanelLayout::forRates(PanelFonts(), 0.0, 0.0);
        const MeterAnimation::MarkGeometry mark{layout.downloadLabel, layout.uploadLabel, dpr};
        // Narrower labels: other columns, crossed at other times.
        const auto narrower = [](const QRectF &label) {
            return QRectF(label.topLeft(), QSizeF(label.width() * 0.9, label.height()));
        };
        const MeterAnimation::MarkGeometry moved{narrower(layout.downloadLabel),
                                                 narrower(layout.uploadLabel), dpr};
        // Under the targets set so far, by looking at each millisecond until all has settled.
        const auto check = [&](qint64 t, const MeterAnimation::MarkGeometry &geometry) {
            const MeterAnimation::Visible now = run.animation.visibleAt(t, geometry);
            qint64 expected = -1;
            for (qint64 u = t + 1; u <= run.animation.settledMs(); ++u) {
                if (!(run.animation.visibleAt(u, geometry) == now)) {
                    expected = u;
                    break;
                }
            }
            const qint64 next = run.animation.nextChange(t, geometry);
            QVERIFY2(
                next == expected,
                qPrintable(QStringLiteral("at %1 ms: %2, not %3").arg(t).arg(next).arg(expected)));
        };
        for (qint64 t = 0; t < run.end(); t += 7) {
            run.advanceTo(t);
            check(t, mark);
            const qint64 since = run.events[run.applied - 1].at;
            if (t - 5 >= since)
                check(t - 5, mark); // back in time
            if (t % 5 == 0)
                check(t, moved);
            check(t + 1, mark);
        }
    }

    // Repainting only what the summaries say changed keeps the picture exactly the one a full
    // paint gives, frame after frame.
    void damageKeepsThePictureWhole_data() { scripts(); }
    void damageKeepsThePictureWhole()
    {
        QFETCH(QList<Event>, events);
        QFETCH(qreal, dpr);
        Run run(events);
        const PanelPainter painter;
        const PanelLayout layout = PanelLayout::forRates(painter.fonts(), 0.0, 0.0);
        const MeterAnimation::MarkGeometry mark{layout.downloadLabel, layout.uploadLabel, dpr};

        run.advanceTo(0);
        QImage screen = paintedAt(painter, layout, run.animation.frameAt(0), dpr);
        MeterAnimation::Visible painted = run.animation.visibleAt(0, mark);
        int frames = 0;
        for (qint64 t = 1; t < run.end(); t += 16) {
            const MeterAnimation::Turns turns = run.advanceTo(t);
            if (turns.download)
                painted.downloadEdge = -1;
            if (turns.upload)
                painted.uploadEdge = -1;
            const MeterAnimation::Visible visible = run.animation.visibleAt(t, mark);
            const PanelDamage::Rects damage = PanelDamage::between(layout, painted, visible, dpr);
            const PanelFrame frame = run.animation.frameAt(t);
            QPainter p(&screen);
            // As the widget's paint: rect by rect, what Qt repaints clipping each. Qt clips a
            // widget's paint in device pixels, at its ratio; its painter scales to the device
            // only at ratios of one and more.
            QRegion region;
            for (const QRect &rect : damage)
                region += rect;
            const qreal unscaled = dpr / std::max(dpr, 1.0);
            p.setWorldTransform(QTransform::fromScale(unscaled, unscaled));
            p.setClipRegion(region);
            p.resetTransform();
            for (const QRect &rect : region)
                painter.repaint(p, frame, layout, rect);
            p.end();
            painted = visible;
            frames += damage.isEmpty() ? 0 : 1;
            const QImage full = paintedAt(painter, layout, frame, dpr);
            const QString differs = firstDifference(screen, full);
            QVERIFY2(differs.isEmpty(),
                     qPrintable(QStringLiteral("at %1 ms, %2").arg(t).arg(differs)));
        }
        QVERIFY(frames > 3);
    }

    // A fill edge stepping over the columns where the labels meet repaints the picture a full
    // paint gives: at a fractional ratio the labels may meet inside a device pixel, which then
    // holds the edges of both labels' glyphs, whichever label's damage reaches it.
    void fillEdgeWhereTheLabelsMeet_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QFont::HintingPreference>("hinting");
        for (qreal dpr : {1.25, 1.5, 1.75}) {
            QTest::addRow("dpr %g", dpr) << dpr << QFont::PreferDefaultHinting;
            // As Qt for Windows draws with FreeType: whole-pixel advances, glyphs from their
            // origin on.
            QTest::addRow("full hinting, dpr %g", dpr) << dpr << QFont::PreferFullHinting;
        }
    }
    void fillEdgeWhereTheLabelsMeet()
    {
        QFETCH(qreal, dpr);
        QFETCH(QFont::HintingPreference, hinting);
        const QFont applicationFont = QGuiApplication::font();
        QFont hinted = applicationFont;
        hinted.setHintingPreference(hinting);
        QGuiApplication::setFont(hinted);
        const PanelPainter painter{PanelFonts()};
        QGuiApplication::setFont(applicationFont);
        int straddled = 0;
        // Other digits put the labels elsewhere.
        const std::pair<double, double> rates[] = {
            {0.0, 0.0},         {0.0, 2.5 * 1024},      {1.5 * 1024, 9.9 * MiB},
            {0.0, 44.4 * 1024}, {5.5 * MiB, 9.9 * MiB}, {55.0 * MiB, 0.0}};
        for (const auto &[downloadRate, uploadRate] : rates) {
            const PanelLayout layout =
                PanelLayout::forRates(painter.fonts(), downloadRate, uploadRate);
            const qreal meeting = layout.uploadLabel.left() * dpr;
            straddled += meeting != std::floor(meeting) ? 1 : 0;
            const int meetingColumn = int(std::floor(meeting));
            for (const bool download : {true, false}) {
                const QRectF &label = download ? layout.downloadLabel : layout.uploadLabel;
                const int first = BrandFillMark::edgeColumn(label, 0.0, dpr);
                const int last = BrandFillMark::edgeColumn(label, 1.0, dpr);
                const auto fractionAt = [&](int edge) {
                    return std::clamp((edge / dpr - label.left()) / label.width(), 0.0, 1.0);
                };
                // Each step of the edge over a few columns either side of the meeting.
                for (int from = std::max(first, meetingColumn - 3);
                     from < std::min(last, meetingColumn + 3); ++from) {
                    const int to = from + 1;
                    PanelFrame before;
                    PanelFrame after;
                    (download ? before.downloadFill : before.uploadFill) = fractionAt(from);
                    (download ? after.downloadFill : after.uploadFill) = fractionAt(to);
                    QCOMPARE(BrandFillMark::edgeColumn(label, fractionAt(from), dpr), from);
                    QCOMPARE(BrandFillMark::edgeColumn(label, fractionAt(to), dpr), to);

                    QImage screen = paintedAt(painter, layout, before, dpr);
                    const QRect damage = PanelDamage::fillEdge(layout, label, from, to, dpr);
                    QPainter p(&screen);
                    // As Qt clips the widget's paint, in device pixels at its ratio.
                    p.setClipRect(damage);
                    painter.repaint(p, after, layout, damage);
                    p.end();
                    const QImage full = paintedAt(painter, layout, after, dpr);
                    const QString differs = firstDifference(screen, full);
                    QVERIFY2(
                        differs.isEmpty(),
                        qPrintable(QStringLiteral("%1's edge from column %2 at %3 and %4 B/s, %5")
                                       .arg(download ? "KIVO" : "ZANT")
                                       .arg(from)
                                       .arg(downloadRate)
                                       .arg(uploadRate)
                                       .arg(differs)));
                }
            }
        }
        // Some of the layouts put the meeting inside a device pixel, which is what this is about.
        QVERIFY(straddled > 0);
    }

    // A fill edge's columns widened to the rows of new digits or of a dot's frame beside them,
    // as the meter widens them to keep Qt's region one band: their copies hold those rows, and
    // the widened rect, cleared as Qt clears it and repainted, is the picture a full paint gives.
    void fillEdgesWidenedToABandKeepThePictureWhole_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<double>("dot");
        for (qreal dpr : {0.75, 1.0, 1.25, 1.5, 1.75, 2.0}) {
            QTest::addRow("dim dots, dpr %g", dpr) << dpr << 0.2;
            QTest::addRow("glowing dots, dpr %g", dpr) << dpr << 0.9;
        }
    }
    void fillEdgesWidenedToABandKeepThePictureWhole()
    {
        QFETCH(qreal, dpr);
        QFETCH(double, dot);
        const PanelPainter painter;
        const std::pair<double, double> rates[] = {
            {0.0, 0.0}, {1.5 * 1024, 2.5 * 1024}, {5.5 * MiB, 9.9 * MiB}, {55.0 * MiB, 0.0}};
        int straight = 0;
        for (const auto &[downloadRate, uploadRate] : rates) {
            const PanelLayout layout =
                PanelLayout::forRates(painter.fonts(), downloadRate, uploadRate);
            for (const bool download : {true, false}) {
                const QRectF &label = download ? layout.downloadLabel : layout.uploadLabel;
                const int first = BrandFillMark::edgeColumn(label, 0.0, dpr);
                const int last = BrandFillMark::edgeColumn(label, 1.0, dpr);
                const int from = (first + last) / 2;
                const auto fractionAt = [&](int edge) {
                    return std::clamp((edge / dpr - label.left()) / label.width(), 0.0, 1.0);
                };
                PanelFrame before{dot, dot, 0.3, 0.6,
                                  PanelPalette::forBrightness(Brightness::Dark)};
                PanelFrame after = before;
                (download ? before.downloadFill : before.uploadFill) = fractionAt(from);
                (download ? after.downloadFill : after.uploadFill) = fractionAt(from + 1);
                const QRect damage = PanelDamage::fillEdge(layout, label, from, from + 1, dpr);
                QVERIFY(!damage.isEmpty());
                for (const QRect &beside : {PanelDamage::text(layout, layout.download),
                                            PanelDamage::dot(layout.upload)}) {
                    const QRect widened(
                        QPoint(damage.left(), std::min(damage.top(), beside.top())),
                        QPoint(damage.right(), std::max(damage.bottom(), beside.bottom())));
                    QVERIFY2(painter.fromCopies(after, layout, widened, dpr),
                             qPrintable(QStringLiteral("%1 B/s, rows %2 to %3")
                                            .arg(download ? downloadRate : uploadRate)
                                            .arg(widened.top())
                                            .arg(widened.bottom())));
                    QImage screen = paintedAt(painter, layout, before, dpr);
                    // Cleared as the translucent backing store clears a put's region.
                    const QRect cleared = DevicePixels::of(widened, dpr) & screen.rect();
                    for (int y = cleared.top(); y <= cleared.bottom(); ++y)
                        std::fill_n(reinterpret_cast<QRgb *>(screen.scanLine(y)) + cleared.left(),
                                    cleared.width(), 0);
                    const std::optional<DevicePixels::Raster> raster =
                        DevicePixels::rasterOf(&screen, QPoint());
                    QVERIFY(raster);
                    if (painter.repaintStraight(*raster, after, layout, widened, dpr)) {
                        ++straight;
                    } else {
                        QPainter p(&screen);
                        const qreal unscaled = dpr / std::max(dpr, 1.0);
                        p.setWorldTransform(QTransform::fromScale(unscaled, unscaled));
                        p.setClipRect(widened);
                        p.resetTransform();
                        painter.repaint(p, after, layout, widened);
                    }
                    const QString differs =
                        firstDifference(screen, paintedAt(painter, layout, after, dpr));
                    QVERIFY2(differs.isEmpty(),
                             qPrintable(QStringLiteral("%1's edge at column %2, %3 B/s, %4")
                                            .arg(download ? "KIVO" : "ZANT")
                                            .arg(from)
                                            .arg(download ? downloadRate : uploadRate)
                                            .arg(differs)));
                }
            }
        }
        // The labels' copies are written straight, with no painter.
        QVERIFY(straight > 0);
    }

    // New digits in the same places repaint only the texts' rects, tick after tick, and leave
    // the picture the one a full paint gives: with the dots dim or glowing, in either theme.
    void newDigitsKeepThePictureWhole_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<double>("dot");
        QTest::addColumn<Brightness>("brightness");
        for (qreal dpr : {1.0, 1.25, 1.5, 2.0}) {
            QTest::addRow("dim dots, light, dpr %g", dpr) << dpr << 0.2 << Brightness::Light;
            QTest::addRow("glowing dots, light, dpr %g", dpr) << dpr << 0.9 << Brightness::Light;
            QTest::addRow("glowing dots, dark, dpr %g", dpr) << dpr << 0.7 << Brightness::Dark;
        }
    }
    void newDigitsKeepThePictureWhole()
    {
        QFETCH(qreal, dpr);
        QFETCH(double, dot);
        QFETCH(Brightness, brightness);
        const PanelPainter painter;
        const PanelFrame frame{dot, dot, 0.3, 0.6, PanelPalette::forBrightness(brightness)};
        PanelLayout layout = PanelLayout::forRates(painter.fonts(), 1.5 * 1024, 2.5 * 1024);
        QImage screen = paintedAt(painter, layout, frame, dpr);
        int ticks = 0;
        for (double tenths : {16.0, 17.0, 14.0, 19.0, 13.0}) {
            PanelLayout next = PanelLayout::forRates(painter.fonts(), tenths / 10 * 1024,
                                                     (tenths + 7) / 10 * 1024, &layout);
            if (next.download.bounds != layout.download.bounds ||
                next.upload.bounds != layout.upload.bounds)
                continue; // moved: the widget repaints it all
            layout = std::move(next);
            QRegion region;
            region += PanelDamage::text(layout, layout.download);
            region += PanelDamage::text(layout, layout.upload);
            QPainter p(&screen);
            p.setClipRegion(region);
            for (const QRect &rect : region)
                painter.repaint(p, frame, layout, rect);
            p.end();
            ++ticks;
            const QImage full = paintedAt(painter, layout, frame, dpr);
            const QString differs = firstDifference(screen, full);
            QVERIFY2(differs.isEmpty(),
                     qPrintable(QStringLiteral("%1 tenths, %2").arg(tenths).arg(differs)));
        }
        QVERIFY(ticks >= 3);
    }

    // Only the glyphs that changed are repainted when new digits keep their places, and the
    // picture stays the one a full paint gives: a trickle's last digits, the fade after traffic,
    // steady traffic, at every ratio, the dots dim or glowing, in either theme.
    void changedGlyphsKeepThePictureWhole_data()
    {
        QTest::addColumn<QList<QPointF>>("rates"); // download, upload in bytes per second
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<double>("dot");
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<bool>(
            "put"); // as a put into a backing store: no painter where none is needed
        const QList<QPointF> trickle{{151.3, 60.2}, {149.8, 61.7}, {160.2, 58.1}, {158.4, 52.0},
                                     {170.9, 52.6}, {168.0, 50.0}, {168.1, 50.0}};
        QList<QPointF> fade;
        for (double rate = 45.6 * 1024; rate > 1024; rate *= 0.88)
            fade.append({rate, rate / 3});
        const QList<QPointF> steady{{2.0 * MiB, 1.0 * MiB},
                                    {2.04 * MiB, 0.98 * MiB},
                                    {1.97 * MiB, 1.01 * MiB},
                                    {2.16 * MiB, 1.11 * MiB},
                                    {2.13 * MiB, 1.07 * MiB}};
        const struct
        {
            const char *name;
            QList<QPointF> rates;
        } runs[] = {{"trickle", trickle}, {"fade", fade}, {"steady", steady}};
        for (qreal dpr : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0}) {
            for (const auto &run : runs) {
                for (const bool put : {false, true}) {
                    const char *how = put ? ", put" : "";
                    QTest::addRow("%s, dim dots, light, dpr %g%s", run.name, dpr, how)
                        << run.rates << dpr << 0.2 << Brightness::Light << put;
                    QTest::addRow("%s, glowing dots, dark, dpr %g%s", run.name, dpr, how)
                        << run.rates << dpr << 0.8 << Brightness::Dark << put;
                }
            }
        }
    }
    void changedGlyphsKeepThePictureWhole()
    {
        QFETCH(QList<QPointF>, rates);
        QFETCH(qreal, dpr);
        QFETCH(double, dot);
        QFETCH(Brightness, brightness);
        QFETCH(bool, put);
        const PanelPainter painter;
        const PanelFrame frame{dot, dot, 0.3, 0.6, PanelPalette::forBrightness(brightness)};
        int straight = 0;
        PanelLayout layout = PanelLayout::forRates(painter.fonts(), rates[0].x(), rates[0].y());
        QImage screen = paintedAt(painter, layout, frame, dpr);
        int ticks = 0;
        int narrower = 0;
        for (qsizetype i = 1; i < rates.size(); ++i) {
            PanelLayout next =
                PanelLayout::forRates(painter.fonts(), rates[i].x(), rates[i].y(), &layout);
            if (next.panel != layout.panel || next.download.bounds != layout.download.bounds ||
                next.upload.bounds != layout.upload.bounds)
                continue; // moved: the widget repaints it all
            QList<QRect> damage;
            for (const bool download : {true, false}) {
                const PanelLayout::Readout &was = download ? layout.download : layout.upload;
                const PanelLayout::Readout &now = download ? next.download : next.upload;
                const QRect text = PanelDamage::text(next, now);
                const QRect change = PanelDamage::textChange(next, was, now, painter.fonts(), dpr);
                QVERIFY(text.contains(change) || change.isEmpty());
                if (was.number == now.number && was.unit == now.unit)
                    QVERIFY(change.isEmpty());
                else if (change.width() < text.width())
                    ++narrower;
                if (!change.isEmpty())
                    damage.append(change);
            }
            layout = std::move(next);
            // As the widget's paint: the rects it asked for, each on its own, under Qt's clip.
            QRegion region;
            for (const QRect &rect : damage)
                region += rect;
            std::optional<QPainter> p;
            const std::optional<DevicePixels::Raster> raster =
                put ? DevicePixels::rasterOf(&screen, QPoint()) : std::nullopt;
            QVERIFY(raster || !put);
            for (const QRect &rect : damage) {
                if (raster && painter.repaintStraight(*raster, frame, layout, rect, dpr)) {
                    ++straight;
                    continue;
                }
                if (!p) {
                    p.emplace(&screen);
                    const qreal unscaled = dpr / std::max(dpr, 1.0);
                    p->setWorldTransform(QTransform::fromScale(unscaled, unscaled));
                    p->setClipRegion(region);
                    p->resetTransform();
                }
                painter.repaint(*p, frame, layout, rect);
            }
            p.reset();
            ++ticks;
            const QImage full = paintedAt(painter, layout, frame, dpr);
            const QString differs = firstDifference(screen, full);
            QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("%1 and %2 B/s, %3")
                                                       .arg(rates[i].x())
                                                       .arg(rates[i].y())
                                                       .arg(differs)));
        }
        QVERIFY(ticks >= 3);
        // New digits clear of the dots want no painter.
        QVERIFY(straight > 0 || !put);
        // Digits that change at the end of a number leave the glyphs before them alone.
        QVERIFY(narrower > 0);
    }

    // The readouts' glyphs looked up by character are those the font maps their texts to, at the
    // places its own advances give, for every kind of value and unit, hinted either way.
    void readoutGlyphsAreTheFontsOwn_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QFont::HintingPreference>("hinting");
        const double rates[] = {0.0,
                                0.04,
                                7.5,
                                99.95,
                                512.3,
                                1023.96,
                                1024.0,
                                10.1 * 1024,
                                456.7 * 1024,
                                1.5 * MiB,
                                88.8 * MiB,
                                999.9 * MiB,
                                3.2 * 1073741824.0,
                                5368709120.0,
                                1e20};
        for (const QFont::HintingPreference hinting :
             {QFont::PreferDefaultHinting, QFont::PreferFullHinting, QFont::PreferNoHinting}) {
            for (const double rate : rates)
                QTest::addRow("%.2f B/s, hinting %d", rate, int(hinting)) << rate << hinting;
        }
    }
    void readoutGlyphsAreTheFontsOwn()
    {
        QFETCH(double, rate);
        QFETCH(QFont::HintingPreference, hinting);
        const QFont applicationFont = QGuiApplication::font();
        QFont hinted = applicationFont;
        hinted.setHintingPreference(hinting);
        QGuiApplication::setFont(hinted);
        const PanelFonts fonts;
        QGuiApplication::setFont(applicationFont);
        const PanelLayout layout = PanelLayout::forRates(fonts, rate, rate / 2);
        for (const PanelLayout::Readout *readout : {&layout.download, &layout.upload}) {
            for (const bool number : {true, false}) {
                const QRawFont &font = number ? fonts.numberGlyphs : fonts.unitGlyphs;
                const QString &text = number ? readout->number : readout->unit;
                const QGlyphRun &run = number ? readout->numberRun : readout->unitRun;
                const QList<quint32> glyphs = font.glyphIndexesForString(text);
                const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
                QList<QPointF> positions;
                QPointF at;
                for (const QPointF &advance : advances) {
                    positions.append(at);
                    at += advance;
                }
                QCOMPARE(run.glyphIndexes(), glyphs);
                QCOMPARE(run.positions(), positions);
                QCOMPARE(run.rawFont(), font);
                QCOMPARE(number ? readout->numberWidth : readout->unitWidth, std::ceil(at.x()));
            }
        }
    }

    void aThemeFadesOrJumps()
    {
        MeterAnimation animation;
        const PanelPalette light = PanelPalette::forBrightness(Brightness::Light);
        const PanelPalette dark = PanelPalette::forBrightness(Brightness::Dark);
        animation.setPalette(dark, 1000, false);
        QCOMPARE(animation.frameAt(1000).palette, dark);

        animation.setPalette(light, 2000, true);
        QCOMPARE(animation.frameAt(2000).palette, dark);
        const QColor midway =
            animation.frameAt(2000 + MeterAnimation::ThemeFadeMs / 2).palette.panel;
        QVERIFY(midway.red() > dark.panel.red() && midway.red() < light.panel.red());
        QCOMPARE(animation.frameAt(2000 + MeterAnimation::ThemeFadeMs).palette, light);
        QCOMPARE(animation.settledMs(), 2000 + MeterAnimation::ThemeFadeMs);
    }

    void fillsTurningBackAreReported()
    {
        MeterAnimation animation;
        QCOMPARE(animation.setRates(0.04 * MiB, 0, 0).download, false); // from empty, upwards
        const MeterAnimation::Turns back = animation.setRates(0.001 * MiB, 0, 300);
        QVERIFY(back.download);
        QVERIFY(!back.upload);
        QVERIFY(!animation.setRates(0.0005 * MiB, 0, 400).download); // further the same way
    }
};

QTEST_MAIN(MeterAnimationTest)
#include "test_meter_animation.moc"
