#include "display_keeper.h"

#include "clock.h"
#include "placement.h"
#include "shell_log.h"
#include "window_frame.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

DisplayKeeper::DisplayKeeper(QWidget &window, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_settle(clock.createOneShot([this] { bringBackIfLost(); }))
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        follow(screen);
        displaysChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &DisplayKeeper::displaysChanged);
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        follow(screen);
    // A screen resized under monitors that stay as they were changes none of Qt's displays.
    followScreenExtent(this, [this] { displaysChanged(); });
    // A window hidden while its display went comes back where it was, which the window manager
    // may only half keep in sight.
    m_window.installEventFilter(this);
}

bool DisplayKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window && event->type() == QEvent::Show)
        displaysChanged();
    return false;
}

DisplayKeeper::~DisplayKeeper() = default;

void DisplayKeeper::follow(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &DisplayKeeper::displaysChanged);
}

void DisplayKeeper::displaysChanged()
{
    m_settle->start(SettleMs);
}

bool DisplayKeeper::bringBackIfLost()
{
    const QRect frame = windowFrameOnScreen(m_window);
    const QRect local =
        m_window.mask().isEmpty() ? m_window.rect() : m_window.mask().boundingRect();
    const QList<DisplayArea> displays = currentDisplays();
    if (!isLost(displays, local.translated(frame.topLeft())))
        return false;
    const QPoint to = centredPosition(displays, QCursor::pos(), m_window.size());
    qCDebug(lcShell) << "the window at" << frame << "is on no display: back to" << to;
    m_window.move(to);
    return true;
}
