/*
 * Defines the category with warnings as its threshold, so debug messages need enabling.
 */
#include "shell_log.h"

Q_LOGGING_CATEGORY(lcShell, "net-vantrel.shell", QtWarningMsg)
