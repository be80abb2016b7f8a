#pragma once

#include <QLoggingCategory>

// The pause finder's decoding: GStreamer's element and debug text, and how
// long each analysis took. Silent unless QT_LOGGING_RULES="cuevox.pauses=true".
Q_DECLARE_LOGGING_CATEGORY(lcPauses)
