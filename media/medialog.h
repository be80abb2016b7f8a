#pragma once

#include <QLoggingCategory>

// Media diagnostics: GStreamer's element and debug text for each error.
// Silent unless QT_LOGGING_RULES="cuevox.media=true".
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
