#include "startup.h"

#include "clock.h"
#include "host_color_scheme.h"
#include "shell_log.h"
#include "vantrel_app.h"
#include "window_frame.h"
#include "window_hints.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

QPoint centredPosition(const QList<DisplayArea> &displays, QPoint cursor, QSize windowSize)
{
    if (displays.isEmpty())
        return {};
    const DisplayArea *chosen = nullptr;
    for (const DisplayArea &d : displays) {
        // Hit-test the display at its own position (the visible area's where reported) with its
        // full size.
        const QPoint origin = d.visible ? d.visible->topLeft() : d.geometry.topLeft();
        if (QRect(origin, d.geometry.size()).contains(cursor)) {
            chosen = &d;
            break;
        }
    }
    if (!chosen)
        chosen = &displays.constFirst();
    const QRect area = chosen->visible.value_or(chosen->geometry);
    return {area.x() + (area.width() - windowSize.width()) / 2,
            area.y() + (area.height() - windowSize.height()) / 2};
}

bool isLost(const QList<DisplayArea> &displays, QRect shown)
{
    if (displays.isEmpty())
        return false;
    const QPoint middle = shown.center();
    return std::none_of(displays.cbegin(), displays.cend(),
                        [middle](const DisplayArea &d) { return d.geometry.contains(middle); });
}

QList<DisplayArea> currentDisplays()
{
    // A monitor can be listed beyond what the screen shows (a screen made smaller than its
    // monitors): only the part the screen shows counts, and a monitor wholly past it not at all.
    const std::optional<QRect> extent = screenExtent();
    const auto shown = [&extent](const QRect &r) { return extent ? r & *extent : r; };
    QList<DisplayArea> displays;
    const QScreen *primary = QGuiApplication::primaryScreen();
    const auto add = [&](const QScreen *screen) {
        const QRect geometry = shown(screen->geometry());
        if (!geometry.isEmpty())
            displays.append({geometry, shown(screen->availableGeometry())});
    };
    if (primary)
        add(primary);
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            add(screen);
    }
    return displays;
}

bool isUsableScaleFactor(const QByteArray &value)
{
    if (value.trimmed().isEmpty())
        return true;
    // Read as Qt reads it.
    bool ok = false;
    const double factor = value.toDouble(&ok);
    return ok && std::isfinite(factor) && factor > 0.0;
}

void dropUnusableScaleFactor()
{
    const QByteArray value = qgetenv("QT_SCALE_FACTOR");
    if (isUsableScaleFactor(value))
        return;
    qunsetenv("QT_SCALE_FACTOR");
    qCWarning(lcShell).noquote() << QStringLiteral(
                                        "QT_SCALE_FACTOR=%1 is no scale to draw at: ignored, "
                                        "the gauge runs at its natural scale")
                                        .arg(QString::fromLocal8Bit(value));
}

void configureMainWindow(QWidget &window)
{
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                          Qt::NoDropShadowWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    // Whatever state the window was left in, it becomes the strip before it is first shown.
    window.setWindowState(Qt::WindowNoState);
    window.setFixedSize(VantrelApp::WindowSize);
    window.move(centredPosition(currentDisplays(), QCursor::pos(), window.size()));
    // Always on top is the window manager's to keep; where none runs, the gauge keeps itself.
    keepAboveWithoutWindowManager(window);
}

void showActivated(QWidget &window)
{
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.winId(); // the native window must exist, unmapped, for the hints below
    keepOutOfTaskbar(window.windowHandle());
    window.show();
    window.raise();
    window.activateWindow();
}

void bringBack(QWidget &window)
{
    // A minimised window is still visible to Qt, but nowhere to be seen.
    if (!window.isVisible() || window.isMinimized()) {
        showActivated(window);
        return;
    }
    window.raise();
    window.activateWindow();
}

void waitForHostAnswer(HostColorScheme &scheme, Clock &clock, int timeoutMs)
{
    if (scheme.hasAnswered())
        return;
    QEventLoop loop;
    QObject::connect(&scheme, &HostColorScheme::answered, &loop, &QEventLoop::quit);
    const std::unique_ptr<OneShotTimer> deadline = clock.createOneShot([&loop] { loop.quit(); });
    deadline->start(timeoutMs);
    // Nothing is on screen yet: only the answer and the deadline are waited for.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
