#pragma once

#include <QList>
#include <QString>

// One entry of the tray menu. Every entry, separators too, has an identifier unique in the
// process; clicks are reported by identifier.
struct TrayMenuItem
{
    enum class Kind { Normal, Separator };
    int id = 0;
    QString key; // empty for separators
    Kind kind = Kind::Normal;
    QString label;
    bool enabled = true;
};

// The seven entries, in order, with fresh identifiers.
QList<TrayMenuItem> buildTrayMenu();
