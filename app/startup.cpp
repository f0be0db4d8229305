#include "startup.h"

#include "clock.h"
#include "host_color_scheme.h"
#include "placement.h"
#include "shell_log.h"
#include "vantrel_app.h"
#include "window_hints.h"

#include <QCursor>
#include <QEventLoop>
#include <QWidget>

#include <cmath>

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
