#pragma once

// Owning wrappers for the GStreamer and GLib handles the media device uses,
// and the one place where GStreamer time meets the program's time.

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <memory>

struct GstObjectUnref { void operator()(gpointer object) const { gst_object_unref(object); } };
struct GstMessageUnref { void operator()(GstMessage *message) const { gst_message_unref(message); } };
struct GstSampleUnref { void operator()(GstSample *sample) const { gst_sample_unref(sample); } };
struct GstCapsUnref { void operator()(GstCaps *caps) const { gst_caps_unref(caps); } };
struct GErrorFree { void operator()(GError *error) const { g_error_free(error); } };
struct GCharFree { void operator()(gchar *text) const { g_free(text); } };

template <typename T>
using GstPtr = std::unique_ptr<T, GstObjectUnref>;
using GstMessagePtr = std::unique_ptr<GstMessage, GstMessageUnref>;
using GstSamplePtr = std::unique_ptr<GstSample, GstSampleUnref>;
using GstCapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GCharFree>;

// Owns a newly made element, whose reference may be floating.
template <typename T>
GstPtr<T> TakeGst(T *object)
{
    return GstPtr<T>(object ? static_cast<T *>(gst_object_ref_sink(object)) : nullptr);
}

inline std::chrono::milliseconds GstToMilliseconds(gint64 nanoseconds)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(std::max<gint64>(nanoseconds, 0)));
}

inline gint64 GstFromMilliseconds(std::chrono::milliseconds time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
}
