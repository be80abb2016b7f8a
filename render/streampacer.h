#pragma once

#include <gst/gst.h>

#include <condition_variable>
#include <mutex>

// Keeps the streams a decoding pipeline drops (the picture when only the
// sound is wanted, the sound when only the picture is) from running ahead
// of the one read. decodebin's queue between them and the demuxer raises a
// full queue's limit while another one is empty, so a dropped stream that
// flows freely makes it take in the read stream's whole rest, and memory
// grows with the film's length. The dropped streams wait while the reader
// is busy, not while it waits for data: a gap in the read stream, or one
// that starts late, lets them flow until it moves again.
class StreamPacer
{
public:
    StreamPacer() = default;
    StreamPacer(const StreamPacer &) = delete;
    StreamPacer &operator=(const StreamPacer &) = delete;

    // Streaming thread: a dropped stream's pad waits while its buffers are
    // ahead of the read stream by more than the lead.
    void hold(GstPad *pad);
    // Reading thread: the read stream's running time reached so far.
    void reached(GstClockTime running);
    // Reading thread: it waited for the read stream and got nothing.
    void starved();
    // No more waiting: the read stream ended, or the pipeline stops.
    void end();

private:
    static GstPadProbeReturn onBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer data);

    std::mutex m_mutex;
    std::condition_variable m_moved;
    GstClockTime m_reached = 0;
    GstClockTime m_starvedAt = GST_CLOCK_TIME_NONE; // where the reader got nothing
    bool m_ended = false;
};
