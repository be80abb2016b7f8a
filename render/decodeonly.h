#pragma once

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

// decodebin's "autoplug-continue" answer for a decoder of one kind of stream:
// the picture (with still images) or the sound. Files are always taken apart
// ("video/quicktime" is a container, not a picture); every other stream stays
// encoded, to be dropped without costing decoding time.
inline gboolean KeepDecoding(GstCaps *caps, bool picture)
{
    if (gst_pb_utils_get_caps_description_flags(caps) & GST_PBUTILS_CAPS_DESCRIPTION_FLAG_CONTAINER)
        return TRUE;
    const GstStructure *structure = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const char *name = structure ? gst_structure_get_name(structure) : "";
    if (g_str_has_prefix(name, "text/") || g_str_has_prefix(name, "subpicture/")
        || g_str_has_prefix(name, "application/"))
        return FALSE;
    const bool isPicture = g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/");
    return picture ? !g_str_has_prefix(name, "audio/") : !isPicture;
}

// A stream that is not wanted, dropped as it comes: unlinked it would stop
// the demuxer. Its fakesink neither waits for the clock nor for preroll.
inline void LinkToFakesink(GstElement *pipeline, GstPad *pad)
{
    GstElement *fake = gst_element_factory_make("fakesink", nullptr);
    g_object_set(fake, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), fake);
    gst_element_sync_state_with_parent(fake);
    GstPad *input = gst_element_get_static_pad(fake, "sink");
    gst_pad_link(pad, input);
    gst_object_unref(input);
}
