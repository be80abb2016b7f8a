#pragma once

#include <QLoggingCategory>

// Silent unless QT_LOGGING_RULES="cuevox.cue=true".
Q_DECLARE_LOGGING_CATEGORY(lcCue)
