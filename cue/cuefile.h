#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <limits>
#include <vector>

// Where one line lies inside the text of a cue file. 32-bit fields keep a
// million short lines smaller than their text; the price is a 4 GiB limit.
struct CueSpan
{
    quint32 begin = 0;
    quint32 length = 0;
};

// The longest text whose lines CueSpan can hold.
constexpr qsizetype CueTextLimit = qsizetype(std::numeric_limits<quint32>::max());

// How long reading a cue file may take. A file on a network share whose
// server has gone waits in read() for ever; one that answers is read in far
// less.
constexpr std::chrono::milliseconds CueReadWait{10000};

// The whole cue file as raw bytes, NULs included (the line format's list
// stops at the first, WebVTT reads past them). Only a regular file is read.
// Throws Error("Cannot open file \"<path>\". <reason>"), with "Not a regular
// file" for a pipe, device or socket; Error("Unable to insert a line") for a
// file longer than CueTextLimit, before reading it; and Error("Cannot read
// file \"<path>\". The file did not finish reading within <wait> seconds")
// when it takes longer than `wait`, which is then given up (a read that never
// ends is left behind on a thread of its own).
QByteArray ReadCueFile(const QString &path, std::chrono::milliseconds wait = CueReadWait);
// Its first `bytes` bytes (fewer in a shorter file), read as above.
QByteArray ReadCueFileHead(const QString &path, qsizetype bytes, std::chrono::milliseconds wait = CueReadWait);

// Splits text into lines: CR LF, a lone LF and a lone CR each end one line; a
// last line without an end still counts; a line end at the very end adds no
// empty line. Lines are not trimmed; blank lines are kept. A text longer than
// CueTextLimit throws std::bad_alloc, as running out of memory would.
std::vector<CueSpan> SplitCueLines(QByteArrayView text);
