/*
 * Checks the two-label mark at three levels: the arithmetic that turns a rate into a fill
 * fraction, the pixels painted for given fractions, and the fractions a widget's animation reaches
 * from byte counters. The pixel tests share one path: renderMark() paints a panel off screen and
 * returns it with its layout, and solidGlyphPixels() sorts a label's solid pixels by colour and
 * side of an edge. The widget test paints nothing; it drives a fake clock and a fake source and
 * asks the animation for its frames.
 */
#include "brand_fill_mark.h"
#include "fake_clock.h"
#include "fake_source.h"
#include "panel_painter.h"
#include "pixels.h"
#include "vantrel_widget.h"

#include <QPainter>
#include <QTest>

namespace {

constexpr double MiB = 1048576.0;

// The image travels with the layout it was painted with, so a test finds the label boxes without
// measuring text again.
struct MarkRender
{
    QImage image;
    PanelLayout layout;
};

// The same painter supplies the fonts for the layout and does the painting, so the boxes fit the
// glyphs drawn. The layout is made for rates of 0, as only the labels are looked at.
MarkRender renderMark(Brightness brightness, double downloadFill, double uploadFill)
{
    PanelPainter painter;
    PanelFrame frame;
    frame.palette = PanelPalette::forBrightness(brightness);
    frame.downloadFill = downloadFill;
    frame.uploadFill = uploadFill;
    MarkRender r{QImage(440, 100, QImage::Format_ARGB32_Premultiplied),
                 PanelLayout::forRates(painter.fonts(), 0, 0)};
    // A new QImage holds uninitialised memory, which would show through wherever the panel is not
    // painted opaquely.
    r.image.fill(Qt::transparent);
    QPainter p(&r.image);
    painter.paint(p, frame, r.layout);
    return r;
}

// Glyph pixels of a label that are fully covered, split at x: the colours found left and right.
// A fully covered pixel is one whose colour is as far from the panel as any in the label. One
// that the split halves is left of it: the fill edge takes the nearest column, rounding up.
struct Split
{
    QList<QColor> left;
    QList<QColor> right;
};

// Appends the matching candidate rather than the colour read, so callers can compare with exact
// equality although the match itself is approximate. Pixels near no candidate, such as blended
// glyph edges, are left out.
Split solidGlyphPixels(const QImage &image, const QRectF &box, qreal splitX, const QColor &panel,
                       const QList<QColor> &candidates)
{
    Split split;
    const QRect r = box.toAlignedRect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // QRect::right() is the last column inside the rectangle, so this loop leaves that column
        // out, while the row loop includes the bottom row. The labels touch, so a box ending at
        // 20.5 shares column 20 with its neighbour.
        for (int x = r.left(); x < r.right(); ++x) {
            const QColor c = Pixels::at(image, x, y);
            for (const QColor &candidate : candidates) {
                // The unfilled colour is translucent, so it can only be recognised as it looks on
                // the panel. The first candidate that matches wins, and a pixel is counted once.
                if (Pixels::near(c, Pixels::over(candidate, panel))) {
                    (x + 0.5 <= splitX ? split.left : split.right).append(candidate);
                    break;
                }
            }
        }
    }
    return split;
}

} // namespace

class BrandMarkTest : public QObject
{
    Q_OBJECT

private slots:
    // Set before each test function, because QTest drops the pattern when a test function ends.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void ladder_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("fraction");

        // Without a positive rate the scale is 0.1 MiB, not the smallest step of 0.05 MiB that a
        // rate of 1 gets.
        QTest::addRow("zero") << 0.0 << 104857.6 << 0.0;
        QTest::addRow("negative") << -5.0 << 104857.6 << 0.0;
        QTest::addRow("tiny") << 1.0 << 52428.8 << 1.0 / 52428.8;
        QTest::addRow("0.05 MiB fills") << 52428.8 << 52428.8 << 1.0;
        QTest::addRow("just above 0.05 MiB") << 52429.0 << 104857.6 << 52429.0 / 104857.6;
        QTest::addRow("0.1 MiB") << 104857.6 << 104857.6 << 1.0;
        QTest::addRow("just above 0.1 MiB") << 104858.0 << 262144.0 << 104858.0 / 262144.0;
        // A step's highest rate need not equal its scale: rates up to 0.2 MiB are measured against
        // 0.25 MiB, so 0.2 / 0.25 = 0.8 is the fullest this step gets.
        QTest::addRow("0.2 MiB only fills 0.8") << 209715.2 << 262144.0 << 0.8;
        QTest::addRow("just above 0.2 MiB") << 209716.0 << 346030.08 << 209716.0 / 346030.08;
        QTest::addRow("0.3 MiB only fills 10/11") << 314572.8 << 346030.08 << 10.0 / 11.0;
        QTest::addRow("just above 0.3 MiB") << 314573.0 << 419430.4 << 314573.0 / 419430.4;
        QTest::addRow("0.4 MiB") << 419430.4 << 419430.4 << 1.0;
        QTest::addRow("0.5 MiB") << 524288.0 << 524288.0 << 1.0;
        QTest::addRow("just above 0.5 MiB") << 524289.0 << MiB << 524289.0 / MiB;
        QTest::addRow("1 MiB") << MiB << MiB << 1.0;
        QTest::addRow("1.5 MiB") << 1.5 * MiB << 2 * MiB << 0.75;
        QTest::addRow("3 MiB") << 3 * MiB << 3 * MiB << 1.0;
        QTest::addRow("just above 9 MiB") << 9 * MiB + 1 << 10 * MiB << (9 * MiB + 1) / (10 * MiB);
        QTest::addRow("12 MiB") << 12 * MiB << 15 * MiB << 0.8;
        QTest::addRow("just above 15 MiB")
            << 15 * MiB + 1 << 20 * MiB << (15 * MiB + 1) / (20 * MiB);
        QTest::addRow("21 MiB") << 21 * MiB << 25 * MiB << 0.84;
        QTest::addRow("27 MiB") << 27 * MiB << 30 * MiB << 0.9;
        QTest::addRow("35 MiB") << 35 * MiB << 40 * MiB << 0.875;
        QTest::addRow("45 MiB") << 45 * MiB << 50 * MiB << 0.9;
        QTest::addRow("60 MiB") << 60 * MiB << 75 * MiB << 0.8;
        QTest::addRow("100 MiB") << 100 * MiB << 100 * MiB << 1.0;
        QTest::addRow("150 MiB fills 0.75") << 150 * MiB << 200 * MiB << 0.75;
        QTest::addRow("200 MiB fills") << 200 * MiB << 200 * MiB << 1.0;
        // 5 GiB is 25.6 times the last scale; the fraction is held at 1.
        QTest::addRow("beyond 200 MiB stays full") << 5368709120.0 << 200 * MiB << 1.0;
    }

    void ladder()
    {
        QFETCH(double, rate);
        QFETCH(double, scale);
        QFETCH(double, fraction);
        QCOMPARE(BrandFillMark::scaleFor(rate), scale);
        QCOMPARE(BrandFillMark::fillFraction(rate), fraction);
    }

    void fillColours_data()
    {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<QColor>("unfilled");
        QTest::addColumn<double>("fill");
        // Unfilled glyphs are white at 38/255, about 15%, on the dark panel and black at 51/255,
        // 20%, on the light one.
        QTest::addRow("dark, half") << int(Brightness::Dark) << QColor(255, 255, 255, 38) << 0.5;
        QTest::addRow("light, half") << int(Brightness::Light) << QColor(0, 0, 0, 51) << 0.5;
        QTest::addRow("dark, empty") << int(Brightness::Dark) << QColor(255, 255, 255, 38) << 0.0;
        QTest::addRow("light, empty") << int(Brightness::Light) << QColor(0, 0, 0, 51) << 0.0;
        QTest::addRow("dark, full") << int(Brightness::Dark) << QColor(255, 255, 255, 38) << 1.0;
        QTest::addRow("light, full") << int(Brightness::Light) << QColor(0, 0, 0, 51) << 1.0;
    }

    // Each label's glyphs take the fill colour left of the fill edge and the unfilled colour
    // right of it; "KIVO" fills cyan with the download rate, "ZANT" orange with the upload rate.
    void fillColours()
    {
        QFETCH(int, brightness);
        QFETCH(QColor, unfilled);
        QFETCH(double, fill);

        const auto b = Brightness(brightness);
        const MarkRender r = renderMark(b, fill, fill);
        const QColor panel = PanelPalette::forBrightness(b).panel;
        const struct
        {
            QRectF box;
            QColor fillColour;
        } labels[] = {{r.layout.downloadLabel, QColor(0x00, 0xFF, 0xFF)},
                      {r.layout.uploadLabel, QColor(0xFF, 0x66, 0x00)}};
        for (const auto &label : labels) {
            // For example, a box 40 wide starting at 100 has its edge at 120 when half full:
            // column 119 counts as left, column 120 as right.
            const qreal edge = label.box.left() + label.box.width() * fill;
            const Split split =
                solidGlyphPixels(r.image, label.box, edge, panel, {label.fillColour, unfilled});
            // True for an empty list too, hence the checks on size before it is used.
            const auto all = [](const QList<QColor> &list, const QColor &c) {
                return std::all_of(list.begin(), list.end(),
                                   [&](const QColor &x) { return x == c; });
            };
            if (fill == 0.0) {
                QVERIFY(split.left.isEmpty());
                QVERIFY(split.right.size() > 20);
                QVERIFY(all(split.right, unfilled));
            } else if (fill == 1.0) {
                QVERIFY(split.right.isEmpty());
                QVERIFY(split.left.size() > 20);
                QVERIFY(all(split.left, label.fillColour));
            } else {
                QVERIFY(split.left.size() > 10);
                QVERIFY(split.right.size() > 10);
                QVERIFY(all(split.left, label.fillColour));
                QVERIFY(all(split.right, unfilled));
            }
        }
    }

    // The two labels fill independently.
    void labelsFillIndependently()
    {
        const MarkRender r = renderMark(Brightness::Dark, 1.0, 0.0);
        const QColor panel = PanelPalette::forBrightness(Brightness::Dark).panel;
        const QColor unfilled(255, 255, 255, 38);
        // An edge at 1e9 lies beyond every column, so all the label's solid pixels land in left.
        const Split kivo = solidGlyphPixels(r.image, r.layout.downloadLabel, 1e9, panel,
                                            {QColor(0x00, 0xFF, 0xFF), unfilled});
        const Split zant = solidGlyphPixels(r.image, r.layout.uploadLabel, 1e9, panel,
                                            {QColor(0xFF, 0x66, 0x00), unfilled});
        // Without pixels the two checks below would pass having seen nothing.
        QVERIFY(!kivo.left.isEmpty() && !zant.left.isEmpty());
        QVERIFY(!kivo.left.contains(unfilled));
        QVERIFY(!zant.left.contains(QColor(0xFF, 0x66, 0x00)));
        QCOMPARE(r.layout.downloadLabel.right(), r.layout.uploadLabel.left()); // no gap
    }

    // The widget moves each label's edge with its own rate, from empty at the first render.
    void widgetFillsWithTheRates()
    {
        FakeClock clock;
        auto source = std::make_unique<FakeSource>();
        // The widget takes over the source; this pointer stays usable only while the widget lives.
        FakeSource *fake = source.get();
        VantrelWidget widget(true, std::move(source), clock);
        widget.attach();
        QCOMPARE(widget.animation().frameAt(clock.nowMs()).downloadFill, 0.0);

        // The first reading is only a baseline. The second comes 1000 ms later, so the difference
        // in bytes is also the rate per second.
        clock.advance(1000);
        fake->complete({1000, 1000});
        clock.advance(1000);
        fake->complete({1000 + 26214, 1000 + 157286}); // 0.5 of 0.05 MiB; 0.6 of 0.25 MiB
        const qint64 t0 = clock.nowMs();
        // frameAt() takes the time as an argument, so later frames are read without moving the
        // clock. The download target is about 0.5: 600 ms in, the fill must be past half of that,
        // and by 1200 ms it must have arrived.
        QVERIFY(widget.animation().frameAt(t0 + 600).downloadFill > 0.25);
        QCOMPARE(widget.animation().frameAt(t0 + 1200).downloadFill, 26214.0 / 52428.8);
        QCOMPARE(widget.animation().frameAt(t0 + 1200).uploadFill, 157286.0 / 262144.0);
    }
};

QTEST_MAIN(BrandMarkTest)
#include "test_brand_mark.moc"
