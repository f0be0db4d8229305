#include "vantrel_app.h"

#include "counter_source.h"
#include "host_color_scheme.h"
#include "vantrel_widget.h"
#include "window_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QShowEvent>
#include <QWindow>

VantrelApp::VantrelApp(bool isDesktop, std::unique_ptr<CounterSource> source,
                       std::unique_ptr<HostColorScheme> hostScheme, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_isDesktop(isDesktop)
    , m_hostScheme(std::move(hostScheme))
    , m_meter(new VantrelWidget(isDesktop, std::move(source), clock, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("Net Vantrel"));
    resize(WindowSize);
    m_meter->move(0, 0);

    connect(m_hostScheme.get(), &HostColorScheme::brightnessChanged, this, [this] {
        if (m_themeMode == ThemeMode::System)
            applyTheme();
    });
    connect(m_meter, &VantrelWidget::panelResized, this, &VantrelApp::updateInputRegion);
    applyTheme();
    updateInputRegion();
    followCompositing(this, [this](bool composited) {
        m_composited = composited;
        updateShape();
    });
}

VantrelApp::~VantrelApp() = default;

void VantrelApp::start()
{
    m_meter->attach();
}

void VantrelApp::setThemeMode(ThemeMode mode)
{
    m_themeMode = mode;
    applyTheme();
}

Brightness VantrelApp::effectiveBrightness() const
{
    switch (m_themeMode) {
    case ThemeMode::Light:
        return Brightness::Light;
    case ThemeMode::Dark:
        return Brightness::Dark;
    case ThemeMode::System:
        break;
    }
    return m_hostScheme->brightness();
}

QPalette VantrelApp::themePalette(Brightness brightness)
{
    // Accent and highlight from the brand's download cyan: a deep teal that reads on light
    // surfaces, a bright cyan on dark ones. The page itself stays transparent.
    QPalette palette = brightness == Brightness::Dark ? QPalette(QColor(0x1B, 0x1F, 0x2B))
                                                      : QPalette(QColor(0xF4, 0xF7, 0xFA));
    const QColor accent =
        brightness == Brightness::Dark ? QColor(0x4F, 0xD8, 0xEB) : QColor(0x00, 0x68, 0x79);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText,
                     brightness == Brightness::Dark ? QColor(0x00, 0x36, 0x3F) : Qt::white);
    palette.setColor(QPalette::Link, accent);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    palette.setColor(QPalette::Accent, accent);
#endif
    palette.setColor(QPalette::Window, Qt::transparent);
    return palette;
}

void VantrelApp::applyTheme()
{
    const Brightness brightness = effectiveBrightness();
    setPalette(themePalette(brightness));
    m_meter->setBrightness(brightness);
}

void VantrelApp::updateInputRegion()
{
    // Only the panel takes the pointer; clicks on the rest of the window reach what is beneath.
    setMask(QRegion(m_meter->geometry()));
    updateShape();
}

void VantrelApp::updateShape()
{
    // Qt's mask is in logical pixels. Where translucency is blended, the window is the panel's
    // box in whole device pixels; where it is not, the transparent pixels would show black, so
    // it is cut to the rounded box, at the device's ratio.
    const qreal dpr = devicePixelRatioF();
    const PanelLayout &layout = m_meter->panelLayout();
    QRegion shape = m_composited ? QRegion(PanelPainter::boxRect(layout, dpr))
                                 : PanelPainter::boxShape(layout, dpr);
    shape.translate((QPointF(m_meter->pos()) * dpr).toPoint());
    setWindowShape(*this, shape);
}

void VantrelApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The native window is there now, shaped by Qt to its mask when it was made; a screen of
    // another ratio needs another shape.
    connect(windowHandle(), &QWindow::screenChanged, this, &VantrelApp::updateShape,
            Qt::UniqueConnection);
    updateShape();
}

void VantrelApp::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Closing the main window ends the application, tool window or not.
    QCoreApplication::quit();
}
