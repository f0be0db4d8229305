#include "placement.h"

#include "window_frame.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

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
