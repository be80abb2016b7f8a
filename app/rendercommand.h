#pragma once

#include "render/renderjob.h"

#include <QString>

struct TCommandLine;
struct TViewSettings;

// What a render of the video and script with the listener's choices asks for.
RenderRequest RenderRequestFor(const QString &output, const QString &video, const QString &script,
                               const TViewSettings &settings);

// "Wrote OUTPUT: 0:12 long, 3 description(s) placed, …": the end of a render.
QString RenderSummaryText(const QString &output, const RenderSummary &summary);

// cuevox --render OUTPUT VIDEO [SCRIPT]: writes the described version with
// the saved voice and describing choices, overridden by the command line's.
// Progress and the summary go to standard error. Returns the exit status:
// 0 written, 1 the render failed or was interrupted, 2 a usage error.
int RunRenderCommand(const TCommandLine &command);
