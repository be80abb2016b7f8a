#pragma once

#include "cue/timedcue.h"

#include <QByteArrayView>

// True when these two lines open an SRT file: a cue number, then a timing.
bool IsSrtOpening(QByteArrayView numberLine, QByteArrayView timingLine);

// Reads an SRT file. Its bytes are UTF-8 when they start with a byte order
// mark or are valid UTF-8, else Windows-1252. Blocks that cannot be read are
// reported and left out.
TimedScript ReadSrt(QByteArrayView bytes);
