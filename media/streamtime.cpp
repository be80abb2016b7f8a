/*
 * Turns a sample's timestamp into a frame number by way of its segment, and works out the padding
 * or cut that joins it to the sound before.
 */
#include "media/streamtime.h"

std::optional<qint64> StreamFrame(GstSample *sample, int rate)
{
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    const GstSegment *segment = gst_sample_get_segment(sample);
    if (!buffer || !segment || segment->format != GST_FORMAT_TIME || !GST_BUFFER_PTS_IS_VALID(buffer))
        return std::nullopt;
    const guint64 time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (time == GST_CLOCK_TIME_NONE)
        return std::nullopt;
    return qint64(gst_util_uint64_scale_round(time, guint64(rate), GST_SECOND));
}

Placement PlaceAt(qint64 at, qint64 position)
{
    Placement placement;
    // With position 1000, at 1005 gives silence 5, 990 gives skip 10, and 999 to 1001 give
    // neither.
    if (at > position + 1)
        placement.silence = at - position;
    else if (at < position - 1)
        placement.skip = position - at;
    return placement;
}
