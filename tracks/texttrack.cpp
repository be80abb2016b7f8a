/*
 * Reads one text track by running the file through a GStreamer pipeline of source, demuxer and
 * sinks, with no decoder. The calling thread starts the pipeline and waits on its bus, while
 * streaming threads choose the pad, turn its buffers into cues and count the bytes read, all
 * through one shared Collected. The handlers are connected before playing starts, and the pipeline
 * is stopped before the cues are taken out and sorted by start.
 */
#include "tracks/texttrack.h"

#include "base/error.h"
#include "cue/scripttext.h"
#include "cue/webvtt.h"
#include "media/gsthandles.h"

#include <QFile>
#include <QFileInfo>
#include <gst/app/gstappsink.h>

#include <memory>
#include <mutex>

using std::chrono::milliseconds;

namespace {

// What the streaming threads hand over to the reading thread.
struct Collected
{
    std::mutex mutex;
    // Set before the pipeline starts and not changed afterwards, so OnPadAdded compares against it
    // without the lock.
    QString wantedPad;
    bool found = false;
    // Pango markup (Matroska's plain text) and WebVTT carry tags and
    // character references; MP4's timed text is plain.
    bool markup = true;
    // qtdemux hands WebVTT in MP4 on as cue blocks, each with its timing line.
    bool cueBlocks = false;
    std::vector<TimedCue> cues;
    // Outside the mutex: CountBytes adds to it on a streaming thread while the waiting loop reads
    // it.
    std::atomic<quint64> bytesRead{0};
};

milliseconds ToMilliseconds(GstClockTime time)
{
    // The cast drops the fraction: 1,999,999 ns becomes 1 ms.
    return std::chrono::duration_cast<milliseconds>(std::chrono::nanoseconds(time));
}

// Runs on a streaming thread for each sample of the wanted track. A buffer that gives no cue still
// returns GST_FLOW_OK, since an error here would end the whole read.
GstFlowReturn OnSample(GstAppSink *sink, gpointer data)
{
    auto *collected = static_cast<Collected *>(data);
    const GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    GstBuffer *buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_FLOW_OK;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_FLOW_OK;
    // The size is passed because the mapped bytes need not end in a null. The string is a copy, so
    // the buffer can be unmapped at once.
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    const std::lock_guard<std::mutex> lock(collected->mutex);
    // "00:00:02.000 --> 00:00:04.000\nA <i>red</i> door\n\n": the buffer's
    // own times stand for the timing line.
    if (collected->cueBlocks) {
        // In the example above the arrow is at 13 and the line break at 29, so the text starts at
        // 30. Without an arrow the block is kept whole; with an arrow but no line after it,
        // nothing is left and the cue is dropped below.
        const qsizetype timing = text.indexOf(QStringLiteral("-->"));
        const qsizetype lineEnd = timing >= 0 ? text.indexOf(u'\n', timing) : -1;
        text = timing < 0 ? text : lineEnd < 0 ? QString() : text.mid(lineEnd + 1);
    }
    // The pair goes first, so that a Windows line break becomes one space and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    const milliseconds start = ToMilliseconds(GST_BUFFER_PTS(buffer));
    // Without a duration the cue ends where it starts.
    const milliseconds end = GST_BUFFER_DURATION_IS_VALID(buffer)
        ? start + ToMilliseconds(GST_BUFFER_DURATION(buffer))
        : start;
    // Numbers count the kept cues from 1 in order of arrival; an empty sample uses none up.
    TimedCue cue(start, end, collected->markup ? SpokenWebVttText(text) : text.trimmed(),
                 int(collected->cues.size()) + 1);
    // MP4's timed text marks the gaps between cues with empty samples.
    if (!cue.text.isEmpty())
        collected->cues.push_back(std::move(cue));
    return GST_FLOW_OK;
}

// Returns null when the element cannot be made. The bin owns the sink, so callers must not unref
// the pointer.
GstElement *MakeSink(GstElement *pipeline, const char *factory)
{
    GstElement *sink = gst_element_factory_make(factory, nullptr);
    if (!sink)
        return nullptr;
    // Without sync, buffers pass as fast as they are read and not at their clock times. Without
    // async, a sink whose track has no data yet does not hold up the pipeline's state change.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    // The pipeline is already starting when pads appear; a sink added now would otherwise stay in
    // its null state and take no data.
    gst_element_sync_state_with_parent(sink);
    return sink;
}

void LinkTo(GstPad *pad, GstElement *sink)
{
    if (!sink)
        return;
    GstPad *sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// Every stream of the demuxer runs into a sink, so that it can end; the one
// wanted into an appsink that takes its cues, the others are dropped.
void OnPadAdded(GstElement *demuxer, GstPad *pad, gpointer data)
{
    auto *collected = static_cast<Collected *>(data);
    // This takes a reference, which both ways out of the function give back.
    GstElement *pipeline = GST_ELEMENT(gst_element_get_parent(demuxer));
    gchar *name = gst_pad_get_name(pad);
    const bool wanted = QLatin1String(name) == collected->wantedPad;
    g_free(name);
    if (!wanted) {
        LinkTo(pad, MakeSink(pipeline, "fakesink"));
        gst_object_unref(pipeline);
        return;
    }
    // Raw text whose format is "utf8" is plain; another format, such as "pango-markup", is read as
    // markup. If the pad has no caps yet, the defaults in Collected stand.
    if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
        const GstStructure *structure = gst_caps_get_structure(caps, 0);
        const gchar *format = gst_structure_get_string(structure, "format");
        const std::lock_guard<std::mutex> lock(collected->mutex);
        collected->markup = !(gst_structure_has_name(structure, "text/x-raw") && format
                              && g_strcmp0(format, "utf8") == 0);
        collected->cueBlocks = gst_structure_has_name(structure, "application/x-subtitle-vtt");
        gst_caps_unref(caps);
    }
    GstElement *sink = MakeSink(pipeline, "appsink");
    if (sink) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &OnSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, collected, nullptr);
        // Linked only after the callbacks are set, so no sample can arrive without a handler.
        LinkTo(pad, sink);
        const std::lock_guard<std::mutex> lock(collected->mutex);
        collected->found = true;
    }
    gst_object_unref(pipeline);
}

// Counts what leaves the source, to show that reading moves on. A stretch read twice counts twice,
// which does no harm as only a change matters.
GstPadProbeReturn CountBytes(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info))
        static_cast<Collected *>(data)->bytesRead += gst_buffer_get_size(buffer);
    return GST_PAD_PROBE_OK;
}

// Goes by the first four bytes, not the file's extension. A file that is shorter or cannot be
// opened gives false and is left to qtdemux.
bool IsMatroska(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x1A\x45\xDF\xA3", 4);
}

[[noreturn]] void Fail(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot read the text track of \"%1\". %2").arg(QFileInfo(path).fileName(), reason));
}

} // namespace

TimedScript ReadTextTrack(const QString &path, int index, const std::atomic<bool> &stop)
{
    GError *raw = nullptr;
    if (!gst_init_check(nullptr, nullptr, &raw)) {
        const GErrorPtr error(raw);
        Fail(path, error ? QString::fromUtf8(error->message) : QStringLiteral("GStreamer did not start."));
    }
    if (!QFileInfo(path).isFile())
        Fail(path, QStringLiteral("It is not a file."));
    const char *demuxerName = IsMatroska(path) ? "matroskademux" : "qtdemux";
    const GstPtr<GstElement> pipeline = TakeGst(gst_pipeline_new(nullptr));
    GstElement *source = gst_element_factory_make("filesrc", nullptr);
    GstElement *demuxer = gst_element_factory_make(demuxerName, nullptr);
    if (!source || !demuxer) {
        // A new element has a floating reference that no bin has taken yet; it is sunk first, so
        // that the unref frees it.
        if (source)
            gst_object_unref(gst_object_ref_sink(source));
        if (demuxer)
            gst_object_unref(gst_object_ref_sink(demuxer));
        Fail(path, QStringLiteral("The GStreamer element %1 is missing.").arg(QLatin1String(demuxerName)));
    }
    g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, demuxer, nullptr);
    gst_element_link(source, demuxer);

    // Shared with the streaming threads, which are gone once the pipeline
    // is stopped below.
    Collected collected;
    collected.wantedPad = QStringLiteral("subtitle_%1").arg(index);
    g_signal_connect(demuxer, "pad-added", G_CALLBACK(&OnPadAdded), &collected);
    GstPad *sourcePad = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(sourcePad, GST_PAD_PROBE_TYPE_BUFFER, &CountBytes, &collected, nullptr);
    gst_object_unref(sourcePad);

    const GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    QString failure;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        failure = QStringLiteral("It is not a Matroska, WebM or MP4 file.");
    quint64 lastBytes = 0;
    auto lastMove = std::chrono::steady_clock::now();
    // Each wait lasts at most 100 ms, so `stop` and a stall are noticed soon even when the bus is
    // silent.
    while (failure.isEmpty() && !stop) {
        const GstMessagePtr message(gst_bus_timed_pop_filtered(bus.get(), 100 * GST_MSECOND,
                                                            GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        // The bus reports the end only once the sinks have all reached it, which is why unwanted
        // streams get a fakesink.
        if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS)
            break;
        if (message) {
            GError *error = nullptr;
            gst_message_parse_error(message.get(), &error, nullptr);
            const GErrorPtr owned(error);
            failure = owned ? QString::fromUtf8(owned->message) : QStringLiteral("It cannot be read.");
            break;
        }
        const quint64 bytes = collected.bytesRead;
        const auto now = std::chrono::steady_clock::now();
        if (bytes != lastBytes) {
            lastBytes = bytes;
            // The limit runs from the last progress, not from the start, so a long file may take
            // longer than TextTrackStall in all.
            lastMove = now;
        } else if (now - lastMove > TextTrackStall) {
            failure = QStringLiteral("It took too long to read.");
        }
    }
    // Must come before any throw or return: it ends the streaming threads, which hold a pointer to
    // the local `collected`.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!failure.isEmpty())
        Fail(path, failure);
    const std::lock_guard<std::mutex> lock(collected.mutex);
    // After `stop` the pad may simply not have appeared yet, so that is no failure. A track that
    // was found but has no cues gives an empty script. The message counts from 1: index 2 is text
    // track 3.
    if (!collected.found && !stop)
        Fail(path, QStringLiteral("It has no text track %1.").arg(index + 1));
    TimedScript script;
    script.cues = std::move(collected.cues);
    SortByStart(script.cues);
    return script;
}
