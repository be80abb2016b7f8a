#pragma once

#include "cue/timedcue.h"

#include <QByteArrayView>

// True for the first line of a WebVTT file: "WEBVTT", alone or followed by a
// space or tab and a title.
bool HasWebVttSignature(QByteArrayView firstLine);

// Reads a WebVTT file as UTF-8 (invalid bytes become U+FFFD). Cues that cannot
// be read are reported and left out; a file without the signature is
// reported at line 1 and its cues are read all the same.
TimedScript ReadWebVtt(QByteArrayView utf8);
