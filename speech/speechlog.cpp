/*
 * Defines the logging category shared by the speech code.
 */
#include "speech/speechlog.h"

// From QtCriticalMsg up is on by default, so qCWarning stays hidden too.
Q_LOGGING_CATEGORY(lcSpeech, "cuevox.speech", QtCriticalMsg)
