#pragma once

#include <QLoggingCategory>

// Render diagnostics: GStreamer's element and debug text for each error.
// Silent unless QT_LOGGING_RULES="cuevox.render=true".
Q_DECLARE_LOGGING_CATEGORY(lcRender)
