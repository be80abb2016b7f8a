#pragma once

#include <QLoggingCategory>

// Silent unless QT_LOGGING_RULES="cuevox.speech=true".
Q_DECLARE_LOGGING_CATEGORY(lcSpeech)
