#pragma once

#include "cue/timedcue.h"
#include "media/gsthandles.h"

#include <atomic>
#include <memory>
#include <vector>

// Lowers the video's sound under the voice and brings it back, smoothly: a
// volume element of its own in the pipeline's sound path, after the player's
// volume, so the slider sets the level and ducking lowers it from there. The
// gain moves along a straight ramp, sample by sample, so there is no click.
class Ducker
{
public:
    Ducker();
    ~Ducker();
    Ducker(const Ducker &) = delete;
    Ducker &operator=(const Ducker &) = delete;

    // The sound output with the ducking in front of it: as close to the
    // speakers as it can be, so a ramp is heard as soon as it is laid, not
    // after the buffers queued on the way. Takes the output in.
    GstPtr<GstElement> wrapSink(GstPtr<GstElement> sink);
    // GUI thread. Ramps to the gain (1.0: the sound as it is) over the time.
    void rampTo(double gain, GstClockTime duration);
    // GUI thread, after a seek or a new start: no ramp in flight, the gain
    // as it should be from now on.
    void reset();
    // GUI thread: this gain from now on, without a ramp.
    void jumpTo(double gain)
    {
        m_target = gain;
        reset();
    }
    double target() const { return m_target; }
    // GUI thread. The programme's level as the script writes it, laid on the
    // programme's own times (a second volume element after the ducking): it
    // is heard at those moments whatever the speech does, and holds through
    // seeks. Empty: full level.
    void setWrittenGain(const std::vector<GainPoint> &timeline);

private:
    static GstPadProbeReturn onBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer self);

    GstPtr<GstElement> m_volume;
    GstPtr<GstControlSource> m_ramp;
    GstPtr<GstElement> m_written;
    GstPtr<GstControlSource> m_writtenPoints;
    double m_target = 1.0;
    // The stream time of the last buffer through, from the streaming thread:
    // a ramp starts after what has already been processed. Shared with the
    // probe, as a pipeline left to stop on its own may outlive this.
    std::shared_ptr<std::atomic<gint64>> m_processed = std::make_shared<std::atomic<gint64>>(-1);
};
