/*
 * Defines the shared logging category, whose default threshold starts at warnings.
 */
#include "sampling_log.h"

Q_LOGGING_CATEGORY(lcSampling, "net-vantrel.sampling", QtWarningMsg)
