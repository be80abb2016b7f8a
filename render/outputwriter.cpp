#include "render/outputwriter.h"

#include "base/error.h"
#include "media/gsthandles.h"
#include "media/missingplugins.h"
#include "render/decodeonly.h"
#include "render/heldpicture.h"
#include "render/peaklimiter.h"
#include "render/renderlog.h"

#include <gst/app/gstappsrc.h>
#include <gst/audio/gstaudioencoder.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {
constexpr int Channels = 2;
// What the encoder may have queued before push() waits: a quarter second.
constexpr guint64 QueueBytes = 48000 * Channels * sizeof(float) / 4;
// Bounds the waits on the pipeline: one that stops moving is an error.
constexpr auto StallTimeout = std::chrono::seconds(60);
// The mix's name among the tracks, as players show it.
const char *const MixTitle = "Audio description";
} // namespace

// One of the programme's streams on its way into the muxer: the one of its
// own demuxer's pads it takes, held there until it is linked.
struct CopiedStream
{
    OutputWriter::Private *d = nullptr;
    int index = 0;               // among the programme's pictures and sounds
    int seen = 0;                // pictures and sounds its demuxer gave; under d->mutex
    GstPtr<GstPad> pad;          // under d->mutex
    gulong block = 0;            // the probe holding it
    bool held = false;           // its first packet or end reached the probe; under d->mutex
    bool untimed = false;        // a packet came without its presentation time; under d->mutex
    QString codec;               // its codec's name, for messages
};

struct OutputWriter::Private
{
    // Before the pipeline: its demuxers' callbacks reach these until it stops.
    std::vector<std::unique_ptr<CopiedStream>> copied;
    OutputFormat format;
    QString folder; // where the file is written
    const std::atomic<bool> *cancel = nullptr;
    GstPtr<GstElement> pipeline;
    GstPtr<GstElement> source;
    GstPtr<GstElement> muxer;
    GstPtr<GstBus> bus;
    MissingPlugins missing;
    qint64 frames = 0;

    std::mutex mutex;
    std::condition_variable changed;
    int found = 0;             // copied streams held at their first packet; under mutex
    std::unique_ptr<HeldPicture> picture;
    // The encoded mix decoded again: only its streaming thread feeds it
    // until the pipeline stops. Set far over anything decoded, so that it
    // lowers nothing and only measures.
    PeakLimiter decoded{64.0, OutputWriter::Rate, [](const float *, std::size_t) {}};

    ~Private()
    {
        // Stopped first: a picture push waiting on it returns.
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }

    void checkBus(GstClockTime wait = 0);
    GstElement *measureDecoded(GstElement *encoder);
    void copy(const QString &programme, int streams);
    void link(CopiedStream &stream);
};

namespace {

GstElement *Make(const QString &factory)
{
    GstElement *element = gst_element_factory_make(factory.toUtf8().constData(), nullptr);
    if (!element) {
        const QByteArray name = factory.toUtf8();
        throw Error(MissingElements({name.constData()})
                        .value_or(QStringLiteral("GStreamer's %1 element cannot be made.").arg(factory)));
    }
    return element;
}

QString CodecName(GstCaps *caps)
{
    // Named from any one of the forms it may still take.
    const GstCapsPtr fixed(gst_caps_fixate(gst_caps_copy(caps)));
    const GCharPtr name(gst_caps_is_empty(fixed.get()) ? nullptr : gst_pb_utils_get_codec_description(fixed.get()));
    return name ? QString::fromUtf8(name.get()) : QStringLiteral("unknown");
}

bool IsPictureOrSound(GstPad *pad)
{
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure *structure = gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const char *name = structure ? gst_structure_get_name(structure) : "";
    return g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "audio/");
}

// Streaming thread: a copied stream's events pass until its first packet
// (or its end), which is held there until the stream is linked. So its
// caps are final when it is linked: a parser inside the demuxer's bin may
// set them at any moment before that packet.
GstPadProbeReturn HoldFirstPacket(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
        if (type != GST_EVENT_EOS && type != GST_EVENT_GAP)
            return GST_PAD_PROBE_PASS;
    }
    auto *stream = static_cast<CopiedStream *>(data);
    OutputWriter::Private *d = stream->d;
    std::lock_guard lock(d->mutex);
    if (!stream->held) {
        stream->held = true;
        ++d->found;
        d->changed.notify_all();
    }
    return GST_PAD_PROBE_OK;
}

// Streaming thread: each copied stream has a demuxer of its own, which
// takes its stream and drops the others. One demuxer for all of them
// would wait on the picture's full queue while the muxer waits for sound
// that starts later in the file, or after a gap: neither would move.
// The stream is held until the constructor links them all in the
// programme's order, which the output's tracks keep.
void OnPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto *stream = static_cast<CopiedStream *>(data);
    OutputWriter::Private *d = stream->d;
    std::lock_guard lock(d->mutex);
    if (!IsPictureOrSound(pad) || stream->seen++ != stream->index) {
        LinkToFakesink(d->pipeline.get(), pad);
        return;
    }
    stream->pad.reset(GST_PAD(gst_object_ref(pad)));
    stream->block = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, HoldFirstPacket, stream, nullptr);
}

// What the muxer takes for a stream of these caps, as its template says.
GstCapsPtr MuxerTakes(GstElement *muxer, GstCaps *caps)
{
    const GstStructure *structure = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const char *name = structure ? gst_structure_get_name(structure) : "";
    const char *kind = g_str_has_prefix(name, "video/") ? "video_%u" : g_str_has_prefix(name, "audio/") ? "audio_%u" : nullptr;
    GstPadTemplate *input = kind ? gst_element_get_pad_template(muxer, kind) : nullptr;
    return GstCapsPtr(input ? gst_pad_template_get_caps(input) : nullptr);
}

// GStreamer 1.22's mp4mux reads VP9's chroma siting without checking that
// it is there, and crashes on a stream whose caps lack it (those from a
// WebM file): such a stream is refused before it gets there.
bool CrashesMuxer(const QString &muxer, const GstStructure *structure)
{
    return muxer == QLatin1String("mp4mux") && structure && gst_structure_has_name(structure, "video/x-vp9")
           && !gst_structure_has_field(structure, "chroma-site");
}

// Streaming thread: notes the first packet without a presentation time
// (AVI gives them only to key frames), which MP4's muxer refuses: in MP4
// the decoding time would not do for a picture that has B-frames.
GstPadProbeReturn NoteUntimed(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_PTS_IS_VALID(buffer) || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER))
        return GST_PAD_PROBE_OK;
    auto *stream = static_cast<CopiedStream *>(data);
    std::lock_guard lock(stream->d->mutex);
    stream->untimed = true;
    return GST_PAD_PROBE_REMOVE;
}

// Streaming thread: an AVI's picture has times only on its key frames, and
// Matroska's muxer drops the rest; each gets its decoding time, as
// mkvmerge gives AVI's frames (the order they are stored in).
GstPadProbeReturn FillPresentationTime(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_PTS_IS_VALID(buffer) || !GST_BUFFER_DTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// A parser that takes these packets and can give them in a form the
// muxer takes, the highest ranked; null when there is none.
GstElement *ParserBetween(GstCaps *given, GstCaps *takes)
{
    GList *parsers = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_PARSER, GST_RANK_MARGINAL);
    GList *reading = gst_element_factory_list_filter(parsers, given, GST_PAD_SINK, FALSE);
    GList *fitting = gst_element_factory_list_filter(reading, takes, GST_PAD_SRC, FALSE);
    fitting = g_list_sort(fitting, gst_plugin_feature_rank_compare_func);
    GstElement *parser = fitting ? gst_element_factory_create(GST_ELEMENT_FACTORY(fitting->data), nullptr) : nullptr;
    gst_plugin_feature_list_free(fitting);
    gst_plugin_feature_list_free(reading);
    gst_plugin_feature_list_free(parsers);
    return parser;
}

// Streaming thread: a stream the muxer takes as the demuxer gives it goes
// no further, so no parser rewrites a packet (h264parse would put the
// parameter sets into the first frame); one it does not take gets parsed.
// Taken means within what the muxer accepts, every field it asks for
// there: an MP3 without its rate, or VP9 without its profile, is refused
// at the first packet, while the parser would have told them.
gboolean OnAutoplugContinue(GstElement *, GstPad *, GstCaps *caps, gpointer data)
{
    const OutputWriter::Private *d = static_cast<CopiedStream *>(data)->d;
    // FLAC from Matroska comes with too few of its headers for a muxer;
    // its parser gathers them, leaving the frames as they are.
    const GstStructure *structure = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    gboolean framed = FALSE;
    if (structure && gst_structure_has_name(structure, "audio/x-flac")
        && !(gst_structure_get_boolean(structure, "framed", &framed) && framed))
        return TRUE;
    const GstCapsPtr takes = MuxerTakes(d->muxer.get(), caps);
    return !(takes && gst_caps_is_fixed(caps) && gst_caps_is_subset(caps, takes.get()));
}

GstTagList *MixTags(const QString &language)
{
    GstTagList *tags = gst_tag_list_new(GST_TAG_TITLE, MixTitle, nullptr);
    if (!language.isEmpty())
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_LANGUAGE_CODE, language.toUtf8().constData(), nullptr);
    gst_tag_list_set_scope(tags, GST_TAG_SCOPE_STREAM);
    return tags;
}

// Visually lossless: x264 at CRF 18, VP9 at a constant quality of the same
// order.
void SetVideoQuality(GstElement *encoder, const QString &factory)
{
    if (factory == QLatin1String("x264enc"))
        gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
    // A shorter look-ahead than x264's medium preset's 40 frames: each one
    // holds a raw picture and x264's own copies of it, about 2 MB at 480p;
    // 15 keeps the render under 200 MB, and the file's size within 1 %.
    if (factory == QLatin1String("x264enc"))
        g_object_set(encoder, "quantizer", 18u, "rc-lookahead", 15, nullptr);
    else if (factory == QLatin1String("vp9enc")) {
        gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "q");
        g_object_set(encoder, "cq-level", 20, "deadline", gint64(1), "cpu-used", 4, "row-mt", TRUE, nullptr);
    }
}

void SetEncoderQuality(GstElement *encoder, const QString &factory)
{
    if (factory == QLatin1String("opusenc"))
        g_object_set(encoder, "bitrate", 128000, nullptr);
    else if (factory == QLatin1String("avenc_aac"))
        g_object_set(encoder, "bitrate", 192000, nullptr);
    else if (factory == QLatin1String("lamemp3enc"))
        g_object_set(encoder, "target", 1, "bitrate", 192, "cbr", TRUE, nullptr);
}

} // namespace

void OutputWriter::Private::checkBus(GstClockTime wait)
{
    GstMessagePtr message{gst_bus_timed_pop_filtered(bus.get(), wait, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_ELEMENT))};
    for (; message; message.reset(gst_bus_pop_filtered(bus.get(), GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_ELEMENT)))) {
        if (GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_ERROR) {
            missing.note(message.get());
            continue;
        }
        GError *raw = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message.get(), &raw, &debug);
        const GErrorPtr error(raw);
        const GCharPtr detail(debug);
        qCWarning(lcRender) << "writing:" << GST_OBJECT_NAME(GST_MESSAGE_SRC(message.get()))
                            << (error ? error->message : "") << (detail ? detail.get() : "");
        if (!missing.empty())
            throw Error(missing.text());
        if (error && g_error_matches(error.get(), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT))
            throw Error(QStringLiteral("The disk is full: \"%1\" has no room left for the output.")
                            .arg(QDir::toNativeSeparators(folder)));
        if (error && g_error_matches(error.get(), GST_STREAM_ERROR, GST_STREAM_ERROR_MUX)) {
            std::lock_guard lock(mutex);
            for (const std::unique_ptr<CopiedStream> &stream : copied) {
                if (stream->untimed)
                    throw Error(QStringLiteral("A .%1 file needs the time of every picture, and the programme's "
                                               "picture (%2) does not carry them (an AVI file's do not); render to "
                                               ".mkv, which holds it unchanged.")
                                    .arg(format.extension, stream->codec));
            }
        }
        throw Error(QStringLiteral("The output cannot be written: %1")
                        .arg(error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error")));
    }
    if (picture && !picture->failure().isEmpty())
        throw Error(picture->failure());
}

void OutputWriter::Private::copy(const QString &programme, int streams)
{
    for (int index = 0; index < streams; ++index) {
        auto stream = std::make_unique<CopiedStream>();
        stream->d = this;
        stream->index = index;
        GstElement *file = Make(QStringLiteral("filesrc"));
        GstElement *parse = Make(QStringLiteral("parsebin"));
        g_object_set(file, "location", QFile::encodeName(programme).constData(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline.get()), file, parse, nullptr);
        gst_element_link(file, parse);
        g_signal_connect(parse, "pad-added", G_CALLBACK(OnPadAdded), stream.get());
        g_signal_connect(parse, "autoplug-continue", G_CALLBACK(OnAutoplugContinue), stream.get());
        copied.push_back(std::move(stream));
    }
}

// A found stream into the muxer as it is, through a queue.
void OutputWriter::Private::link(CopiedStream &stream)
{
    GstPad *pad = stream.pad.get();
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    const bool known = caps != nullptr;
    if (!known)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure *structure = gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const bool video = structure && g_str_has_prefix(gst_structure_get_name(structure), "video/");
    GstPad *muxInput = gst_element_request_pad_simple(muxer.get(), video ? "video_%u" : "audio_%u");
    GstCapsPtr takes(muxInput ? gst_pad_get_pad_template_caps(muxInput) : nullptr);
    // The same packets in the form the muxer takes (AAC from a broadcast's
    // stream without its ADTS headers, H.264 with lengths for start codes)
    // come from a parser made now that the muxer is known: the demuxer's
    // own chose its form before anything downstream could say.
    GstPtr<GstPad> from(GST_PAD(gst_object_ref(pad)));
    GstElement *parser = known && takes && !gst_caps_is_subset(caps.get(), takes.get())
                             ? ParserBetween(caps.get(), takes.get())
                             : nullptr;
    if (parser) {
        gst_bin_add(GST_BIN(pipeline.get()), parser);
        GstPtr<GstPad> parserInput(gst_element_get_static_pad(parser, "sink"));
        from.reset(gst_element_get_static_pad(parser, "src"));
        gst_element_sync_state_with_parent(parser);
        if (gst_pad_link(pad, parserInput.get()) != GST_PAD_LINK_OK)
            throw Error(QStringLiteral("The programme's streams cannot be read for copying."));
    }
    // Checked against what the muxer takes at all: a link made before
    // caps are fixed would fail later with no word on why.
    GstCapsPtr given(takes ? gst_pad_query_caps(from.get(), takes.get()) : nullptr);
    if (!given || gst_caps_is_empty(given.get()) || CrashesMuxer(format.muxer, structure)) {
        if (muxInput) {
            gst_element_release_request_pad(muxer.get(), muxInput);
            gst_object_unref(muxInput);
        }
        const QString what = QStringLiteral("A .%1 file cannot hold the programme's %2 (%3) as it is")
                                 .arg(format.extension, video ? QStringLiteral("picture") : QStringLiteral("sound"),
                                      CodecName(caps.get()));
        if (format.muxer == QLatin1String("matroskamux"))
            throw Error(what + QStringLiteral("; render the described sound alone, to .flac or .wav."));
        throw Error(what + QStringLiteral("; render to .mkv, which holds it unchanged."));
    }
    GstElement *queue = Make(QStringLiteral("queue"));
    // Many small buffers of compressed video wait here for the mix; its
    // own demuxer waits while it is full.
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64(2 * GST_SECOND),
                 nullptr);
    gst_bin_add(GST_BIN(pipeline.get()), queue);
    GstPtr<GstPad> queueInput(gst_element_get_static_pad(queue, "sink"));
    GstPtr<GstPad> queueOutput(gst_element_get_static_pad(queue, "src"));
    const bool linked = gst_pad_link(queueOutput.get(), muxInput) == GST_PAD_LINK_OK;
    gst_object_unref(muxInput);
    gst_element_sync_state_with_parent(queue);
    if (!linked || gst_pad_link(from.get(), queueInput.get()) != GST_PAD_LINK_OK)
        throw Error(QStringLiteral("The programme's streams cannot be read for copying."));
    // The mix places the programme's sound by its stream time, as playback
    // shows it; the muxer places a copied stream by its running time. They
    // differ where the programme's time does not start at nought (an
    // MPEG-TS recording's starts at its first PTS less its first PCR):
    // the copy is moved by that much, to stay with the mix.
    if (GstEvent *event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(event, &segment);
        if (segment->format == GST_FORMAT_TIME && segment->time > segment->base)
            gst_pad_set_offset(from.get(), gint64(segment->time - segment->base));
        gst_event_unref(event);
    }
    stream.codec = CodecName(caps.get());
    if (video && format.muxer == QLatin1String("matroskamux"))
        gst_pad_add_probe(queueInput.get(), GST_PAD_PROBE_TYPE_BUFFER, FillPresentationTime, nullptr, nullptr);
    else if (video)
        gst_pad_add_probe(queueInput.get(), GST_PAD_PROBE_TYPE_BUFFER, NoteUntimed, &stream, nullptr);
    gst_pad_remove_probe(pad, stream.block);
}

namespace {

// Streaming thread: decoded frames, 48 kHz float stereo.
void OnDecoded(GstElement *, GstBuffer *buffer, GstPad *, gpointer data)
{
    auto *d = static_cast<OutputWriter::Private *>(data);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    d->decoded.push(reinterpret_cast<const float *>(map.data), map.size / (Channels * sizeof(float)));
    gst_buffer_unmap(buffer, &map);
}

} // namespace

// The encoder's output goes to the file and, through a tee, to a decoder
// whose sound is measured, on threads of their own beside the mix's.
// Returns what feeds the file.
GstElement *OutputWriter::Private::measureDecoded(GstElement *encoder)
{
    GstBin *bin = GST_BIN(pipeline.get());
    GstElement *tee = Make(QStringLiteral("tee"));
    GstElement *toFile = Make(QStringLiteral("queue"));
    GstElement *toDecoder = Make(QStringLiteral("queue"));
    GError *error = nullptr;
    GstElement *decoder = gst_parse_bin_from_description(format.decoder.toUtf8().constData(), TRUE, &error);
    if (!decoder) {
        const QString reason = QString::fromUtf8(error ? error->message : "unknown");
        g_clear_error(&error);
        throw Error(QStringLiteral("The mix cannot be decoded to check it: %1").arg(reason));
    }
    g_clear_error(&error);
    GstElement *convert = Make(QStringLiteral("audioconvert"));
    GstElement *resample = Make(QStringLiteral("audioresample"));
    GstElement *filter = Make(QStringLiteral("capsfilter"));
    GstElement *sink = Make(QStringLiteral("fakesink"));
    const GstCapsPtr caps(gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2"));
    g_object_set(filter, "caps", caps.get(), nullptr);
    g_object_set(sink, "sync", FALSE, "signal-handoffs", TRUE, nullptr);
    gst_bin_add_many(bin, tee, toFile, toDecoder, decoder, convert, resample, filter, sink, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(OnDecoded), this);
    if (!gst_element_link_many(encoder, tee, toFile, nullptr)
        || !gst_element_link_many(tee, toDecoder, decoder, convert, resample, filter, sink, nullptr))
        throw Error(QStringLiteral("The %1 encoder's output cannot be decoded by %2 to check it.")
                        .arg(format.encoder, format.decoder));
    return toFile;
}

OutputWriter::OutputWriter(const OutputFormat &format, const QString &path, const QString &programme, int streams,
                           const QString &language, const std::vector<Hold> &holds, const std::atomic<bool> &cancel)
    : d(std::make_unique<Private>())
{
    gst_init(nullptr, nullptr);
    d->format = format;
    d->folder = QFileInfo(path).absolutePath();
    d->cancel = &cancel;
    d->pipeline = TakeGst(gst_pipeline_new("render"));
    GstElement *source = Make(QStringLiteral("appsrc"));
    GstElement *convert = Make(QStringLiteral("audioconvert"));
    GstElement *encoder = Make(format.encoder);
    GstElement *sink = Make(QStringLiteral("filesink"));
    d->source.reset(GST_ELEMENT(gst_object_ref(source)));
    const GstCapsPtr caps(gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2,"
                                               "channel-mask=(bitmask)0x3"));
    g_object_set(source, "caps", caps.get(), "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE, nullptr);
    g_object_set(sink, "location", QFile::encodeName(path).constData(), "sync", FALSE, nullptr);
    SetEncoderQuality(encoder, format.encoder);
    GstBin *bin = GST_BIN(d->pipeline.get());
    gst_bin_add_many(bin, source, convert, encoder, sink, nullptr);
    GstElement *beforeEncoder = convert;
    if (!format.rawCaps.isEmpty()) {
        GstElement *filter = Make(QStringLiteral("capsfilter"));
        const GstCapsPtr raw(gst_caps_from_string(format.rawCaps.toUtf8().constData()));
        g_object_set(filter, "caps", raw.get(), nullptr);
        gst_bin_add(bin, filter);
        gst_element_link(convert, filter);
        beforeEncoder = filter;
    }
    gst_element_link_many(source, convert, nullptr);
    gst_element_link(beforeEncoder, encoder);
    GstElement *last = encoder;
    if (format.lossy())
        last = d->measureDecoded(encoder);
    if (!format.muxer.isEmpty()) {
        GstElement *muxer = Make(format.muxer);
        d->muxer.reset(GST_ELEMENT(gst_object_ref(muxer)));
        gst_bin_add(bin, muxer);
        // Requested first, so the mix is the first sound track.
        if (!gst_element_link(last, muxer))
            throw Error(QStringLiteral("The %1 encoder cannot feed the %2 muxer.").arg(format.encoder, format.muxer));
        last = muxer;
    }
    if (!gst_element_link(last, sink))
        throw Error(QStringLiteral("The output cannot be written by %1.").arg(format.muxer));
    GstElement *pictureSource = nullptr;
    if (format.container && GST_IS_AUDIO_ENCODER(encoder))
        gst_audio_encoder_merge_tags(GST_AUDIO_ENCODER(encoder), MixTags(language), GST_TAG_MERGE_REPLACE);
    if (format.container && !holds.empty()) {
        pictureSource = Make(QStringLiteral("appsrc"));
        GstElement *pictureConvert = Make(QStringLiteral("videoconvert"));
        GstElement *pictureEncoder = Make(format.videoEncoder);
        GstElement *pictureQueue = Make(QStringLiteral("queue"));
        // Bounded: the picture thread waits here while the mix catches up;
        // a few raw pictures are enough to keep the encoder busy.
        g_object_set(pictureSource, "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes", guint64(4 << 20), nullptr);
        SetVideoQuality(pictureEncoder, format.videoEncoder);
        gst_bin_add_many(bin, pictureSource, pictureConvert, pictureEncoder, pictureQueue, nullptr);
        if (!gst_element_link_many(pictureSource, pictureConvert, pictureEncoder, pictureQueue, nullptr)
            || !gst_element_link_pads(pictureQueue, "src", d->muxer.get(), "video_%u"))
            throw Error(QStringLiteral("The %1 encoder cannot feed the %2 muxer.").arg(format.videoEncoder, format.muxer));
        streams = 0;
    } else if (format.container) {
        d->copy(programme, streams);
    }
    d->bus.reset(gst_element_get_bus(d->pipeline.get()));
    if (gst_element_set_state(d->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        d->checkBus();
        throw Error(QStringLiteral("The output \"%1\" cannot be written.").arg(QFileInfo(path).fileName()));
    }
    if (pictureSource)
        d->picture = std::make_unique<HeldPicture>(programme, holds, Rate, pictureSource, cancel);
    if (!format.container || pictureSource)
        return;
    // The muxer writes its header once every stream has data: the copied
    // ones must all be known before the mix sends any. They are linked in
    // the programme's order, whichever demuxer finds its own first.
    const auto deadline = std::chrono::steady_clock::now() + StallTimeout;
    for (;;) {
        d->checkBus();
        std::unique_lock lock(d->mutex);
        if (d->changed.wait_for(lock, std::chrono::milliseconds(50), [this, streams] { return d->found >= streams; }))
            break;
        lock.unlock();
        if (cancel)
            return;
        if (std::chrono::steady_clock::now() > deadline)
            throw Error(QStringLiteral("The programme's streams cannot be read for copying."));
    }
    for (const std::unique_ptr<CopiedStream> &stream : d->copied)
        d->link(*stream);
}

OutputWriter::~OutputWriter() = default;

void OutputWriter::push(const float *frames, std::size_t count)
{
    GstAppSrc *source = GST_APP_SRC(d->source.get());
    const auto deadline = std::chrono::steady_clock::now() + StallTimeout;
    while (gst_app_src_get_current_level_bytes(source) > QueueBytes) {
        d->checkBus(GST_MSECOND * 5);
        if (*d->cancel)
            return;
        if (std::chrono::steady_clock::now() > deadline)
            throw Error(QStringLiteral("The output stopped being written."));
    }
    d->checkBus();
    const gsize bytes = count * Channels * sizeof(float);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, frames, bytes);
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(guint64(d->frames), GST_SECOND, Rate);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(guint64(d->frames + qint64(count)), GST_SECOND, Rate)
                                  - GST_BUFFER_PTS(buffer);
    GST_BUFFER_OFFSET(buffer) = guint64(d->frames);
    d->frames += qint64(count);
    if (gst_app_src_push_buffer(source, buffer) != GST_FLOW_OK)
        d->checkBus(GST_SECOND);
}

void OutputWriter::finish()
{
    gst_app_src_end_of_stream(GST_APP_SRC(d->source.get()));
    const auto deadline = std::chrono::steady_clock::now() + StallTimeout;
    for (;;) {
        GstMessagePtr message{gst_bus_timed_pop_filtered(d->bus.get(), GST_MSECOND * 50,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))};
        if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS)
            break;
        if (message) {
            // Put back for checkBus to read it out.
            gst_bus_post(d->bus.get(), message.release());
            d->checkBus();
        }
        if (*d->cancel)
            return;
        if (std::chrono::steady_clock::now() > deadline)
            throw Error(QStringLiteral("The output was not finished in time."));
    }
    gst_element_set_state(d->pipeline.get(), GST_STATE_NULL);
    // The decoder's thread has stopped: the last of its sound is measured.
    d->decoded.finish();
}

double OutputWriter::decodedTruePeak() const
{
    return d->decoded.truePeak();
}
