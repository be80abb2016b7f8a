#pragma once

#include "cue/timedcue.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// A cue's text as spoken: tags dropped, character references decoded,
// blanks at both ends trimmed. Also for the text tracks of a video, whose
// cues carry the same markup (WebVTT's, or Pango's from Matroska's text).
QString SpokenWebVttText(QStringView text);

// True for the first line of a WebVTT file: "WEBVTT", alone or followed by a
// space or tab and a title.
bool HasWebVttSignature(QByteArrayView firstLine);

// Reads a WebVTT file as the standard's parser does: UTF-8 (invalid bytes and
// NULs become U+FFFD), the cues whose timing fails are reported and left out,
// every other cue is kept, one ending before it starts too. A file without
// the signature is reported at line 1 and holds no cue.
TimedScript ReadWebVtt(QByteArrayView utf8);
