#pragma once

struct TCommandLine;

// cuevox --render OUTPUT VIDEO [SCRIPT]: writes the described version with
// the saved voice and describing choices, overridden by the command line's.
// Progress and the summary go to standard error. Returns the exit status:
// 0 written, 1 the render failed or was interrupted, 2 a usage error.
int RunRenderCommand(const TCommandLine &command);
