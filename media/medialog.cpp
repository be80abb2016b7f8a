/*
 * Keeps info and warning messages quiet by default with a critical threshold.
 */
#include "media/medialog.h"

Q_LOGGING_CATEGORY(lcMedia, "cuevox.media", QtCriticalMsg)
