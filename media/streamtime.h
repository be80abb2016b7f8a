#pragma once

// Decoded sound laid on the programme's own time line, its stream time, which
// playback's position and a script's times count in; not counted from its
// first sample. An MPEG-TS recording's sound starts about a second in, and a
// damaged file's sound has gaps and overlaps.

#include <gst/gst.h>

#include <QtGlobal>
#include <optional>

// Where the sample's first frame falls on the time line, in frames at
// `rate`; nothing when it carries no time.
std::optional<qint64> StreamFrame(GstSample *sample, int rate);

// How a sample starting at frame `at` joins the `position` frames laid so
// far: a gap of more than a frame is silence, an overlap is dropped.
struct Placement
{
    qint64 silence = 0; // frames of silence before it
    qint64 skip = 0;    // its first frames, already covered
};
Placement PlaceAt(qint64 at, qint64 position);
