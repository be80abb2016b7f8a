#pragma once

#include "cue/timedcue.h"

#include <vector>

// A description's recorded narration as playback and the render both play
// it: decoded at 48 kHz, from clipBegin to clipEnd, the two channels made
// one, at the clip's gain, as floats (a gain above 1 is not cut off here).
// Embedded bytes are decoded from a temporary file. Blocks while decoding:
// never on the GUI thread. Throws Error naming the cue's line and the file.
std::vector<float> DecodeRecording(const TimedCue &cue);
