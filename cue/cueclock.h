#pragma once

#include "cue/cuespeaker.h"

#include <QString>
#include <chrono>
#include <optional>

class CueList;

// What one tick of the cue clock did.
struct CueTick
{
    // A cue was handed to the voice and left the list.
    bool handedOver = false;
    // The head is not due yet and falls due this much later.
    std::optional<std::chrono::milliseconds> untilDue;
    // The last comparison, for the window's two hidden labels ("1.5" is
    // 1 min 5 s): the position and the head's time. Empty when nothing was
    // compared.
    QString currentText;
    QString cueText;
    // What was handed over, and when it ends (timed scripts only, and only
    // where the end is not before the start).
    QString spokenText;
    std::optional<std::chrono::milliseconds> spokenEnd;
    // The cue handed over sets the programme's level itself (DAPT's
    // tta:gain), in place of the program's own ducking.
    bool writtenGain = false;
    // A bad head, or the voice's failure, to be reported once.
    std::optional<QString> failure;
};

// One tick of the cue clock: compares the playback position with the head cue
// of the list and, when it is due, speaks its text and removes it. A head whose
// time cannot be read is removed and its error returned, so it is reported
// once; a failure the voice throws is returned too.
CueTick TickCueClock(CueList &cues, std::chrono::milliseconds position, CueSpeaker &voice);
