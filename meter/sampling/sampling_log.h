#pragma once

#include <QLoggingCategory>

// Why a reading was dropped. Quiet unless turned on:
// QT_LOGGING_RULES="net-vantrel.sampling.debug=true"
Q_DECLARE_LOGGING_CATEGORY(lcSampling)
