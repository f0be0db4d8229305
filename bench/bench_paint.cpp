// The cost of drawing the panel: one full paint, and one animation frame of the brand mark or of a
// dot alone, through the widget's own paint path. Run by hand: build/bench/bench_paint
#include "counter_source.h"
#include "fake_clock.h"
#include "panel_damage.h"
#include "vantrel_widget.h"
#include "vantrel_widget_state.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

class ScriptedSource final : public CounterSource
{
public:
    void startRead() override { emit readingReady(next); }
    CounterPair next;
};

// A meter showing traffic, its dots lit and both labels part filled.
struct Scene
{
    FakeClock clock;
    ScriptedSource *source = nullptr;
    std::unique_ptr<VantrelWidget> widget;
    QImage image;

    explicit Scene(qreal dpr)
    {
        auto owned = std::make_unique<ScriptedSource>();
        source = owned.get();
        widget = std::make_unique<VantrelWidget>(true, std::move(owned), clock);
        widget->setBrightness(Brightness::Dark);
        widget->attach();
        source->next = {1000, 1000};
        clock.advance(1000);
        source->next = {1000 + 1572864, 1000 + 314572};
        clock.advance(1000);
        image = QImage(QSize(440, 100) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
    }

    void render(const QRegion &region)
    {
        image.fill(Qt::transparent);
        widget->render(&image, {}, region, QWidget::RenderFlags());
    }
};

void BM_FullPaint(benchmark::State &state)
{
    Scene scene(state.range(0));
    scene.clock.advance(300); // animations under way
    const QRegion all(scene.widget->rect());
    for (auto _ : state)
        scene.render(all);
}
BENCHMARK(BM_FullPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_MarkFrame(benchmark::State &state)
{
    Scene scene(state.range(0));
    const QRegion mark(scene.widget->panelLayout().markRect().toAlignedRect());
    for (auto _ : state) {
        scene.clock.advance(1); // a new fill position each frame
        scene.render(mark);
    }
}
BENCHMARK(BM_MarkFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A burst's commonest frame: a dot at a new strength, its glow reaching under the digits.
void BM_DotFrame(benchmark::State &state)
{
    Scene scene(state.range(0));
    const QRegion dot(PanelDamage::dot(scene.widget->panelLayout().download));
    for (auto _ : state) {
        scene.clock.advance(1);
        scene.render(dot);
    }
}
BENCHMARK(BM_DotFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
