/*
 * Defines the log category with info messages off by default.
 */
#include "pauses/pauseslog.h"

Q_LOGGING_CATEGORY(lcPauses, "cuevox.pauses", QtCriticalMsg)
