/*
 * Defines the log category, which passes only critical messages by default.
 */
#include "cue/cuelog.h"

Q_LOGGING_CATEGORY(lcCue, "cuevox.cue", QtCriticalMsg)
