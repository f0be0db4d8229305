#pragma once

#include <QLoggingCategory>

// Why the tray, the theme or the window fell back to something else. Quiet unless turned on:
// QT_LOGGING_RULES="net-vantrel.shell.debug=true"
Q_DECLARE_LOGGING_CATEGORY(lcShell)
