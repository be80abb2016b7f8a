/*
 * Plays a file through a GStreamer pipeline and hands its first raw sound track out as 48 kHz
 * stereo float frames. GStreamer's streaming threads link the pads as they appear and note stream
 * counts and language under the mutex. The reading thread pulls samples from the appsink, places
 * them by their time and writes silence where there is a gap. It also reports how far the sound
 * has come to the pacer, which the pictures and spare sound tracks are held by before they are
 * dropped. Decoder errors wait on the bus until the reading thread looks there, so they are thrown
 * from the constructor, start() or read().
 */
#include "render/programmedecoder.h"

#include "base/error.h"
#include "media/gsthandles.h"
#include "media/missingplugins.h"
#include "media/streamtime.h"
#include "render/decodeonly.h"
#include "render/renderlog.h"
#include "render/streampacer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace {
constexpr int Channels = MixStream::Channels;
// Bounds every wait on the decoder: a file that stops flowing is an error.
constexpr GstClockTime StallTimeout = 30 * GST_SECOND;
} // namespace

struct ProgrammeDecoder::Private
{
    GstPtr<GstElement> pipeline;
    GstPtr<GstElement> sink;
    GstPtr<GstBus> bus;
    GstPtr<GstElement> convert; // the first sound pad goes here
    StreamPacer pacer;          // the picture kept to the sound's pace
    MissingPlugins missing;
    std::mutex mutex;
    bool linked = false;        // streaming thread, under mutex
    bool exposed = false;       // every stream found; under mutex
    int streams = 0;            // pictures and sounds; under mutex
    int pictures = 0;           // under mutex
    // Empty until a sample with a time segment has been pulled; the first one settles it.
    std::optional<qint64> startTime; // frames; the reading thread's
    QString language;           // under mutex
    QString what;               // what is decoded, as errors name it
    GstSamplePtr sample;        // the one being read
    gsize offset = 0;           // frames of it already read
    qint64 position = 0;        // frames handed out so far
    qint64 silence = 0;         // frames of a gap still to hand out
    bool ended = false;

    ~Private()
    {
        // A dropped stream waiting for the sound lets go, or stopping would
        // wait for it.
        pacer.end();
        // Stops the streaming threads while the members still exist, since the callbacks reach
        // this object through a plain pointer.
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }

    [[noreturn]] void fail(GstMessage *message);
    void checkBus();
    bool nextSample();
    void noteSoundTime();
};

namespace {

// The picture stays encoded: decodebin stops at it and the pad goes to a
// fakesink, so only the sound costs decoding time.
gboolean OnAutoplugContinue(GstElement *, GstPad *, GstCaps *caps, gpointer)
{
    return KeepDecoding(caps, false);
}

// Kept to the sound's pace, then dropped.
void DropPaced(GstElement *pipeline, GstPad *pad, ProgrammeDecoder::Private *d)
{
    d->pacer.hold(pad);
    LinkToFakesink(pipeline, pad);
}

// Streaming thread: the first raw sound pad feeds the mix; the rest are
// dropped.
void OnPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto *d = static_cast<ProgrammeDecoder::Private *>(data);
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    // A new pad may have no caps fixed yet; what it could carry then decides. With no caps at all
    // the name stays empty, so the pad is not counted and is dropped.
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure *structure = caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const char *name = structure ? gst_structure_get_name(structure) : "";
    const bool sound = g_str_has_prefix(name, "audio/x-raw");
    {
        std::lock_guard lock(d->mutex);
        // Encoded streams count too: a film with one encoded picture and two raw sound tracks
        // gives 3 streams and 1 picture, and the second sound track is dropped like the picture.
        if (g_str_has_prefix(name, "audio/") || g_str_has_prefix(name, "video/"))
            ++d->streams;
        if (g_str_has_prefix(name, "video/"))
            ++d->pictures;
        if (sound && !d->linked) {
            GstPtr<GstPad> input(gst_element_get_static_pad(d->convert.get(), "sink"));
            d->linked = gst_pad_link(pad, input.get()) == GST_PAD_LINK_OK;
            return;
        }
    }
    // The mutex is released by now, so neither the pacer nor the linking runs under it.
    DropPaced(d->pipeline.get(), pad, d);
}

void OnNoMorePads(GstElement *, gpointer data)
{
    auto *d = static_cast<ProgrammeDecoder::Private *>(data);
    std::lock_guard lock(d->mutex);
    // Together with linked still false, this tells nextSample() that no sound will come, so it
    // ends at once instead of waiting for the stall timeout.
    d->exposed = true;
}

// Sits on the converter's input, so it sees the tags of the linked sound track alone. The first
// language code wins, and the events pass on unchanged.
GstPadProbeReturn OnTag(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_TAG)
        return GST_PAD_PROBE_OK;
    GstTagList *tags = nullptr;
    gst_event_parse_tag(event, &tags);
    gchar *code = nullptr;
    if (tags && gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &code)) {
        // The tag list hands out a copy of the string, to be freed here; the list itself belongs
        // to the event.
        const GCharPtr owned(code);
        auto *d = static_cast<ProgrammeDecoder::Private *>(data);
        std::lock_guard lock(d->mutex);
        if (d->language.isEmpty())
            d->language = QString::fromUtf8(code);
    }
    return GST_PAD_PROBE_OK;
}

GstElement *Make(const char *factory)
{
    GstElement *element = gst_element_factory_make(factory, nullptr);
    if (!element) {
        const std::optional<QString> missing = MissingElements({factory});
        throw Error(missing.value_or(QStringLiteral("GStreamer's %1 element cannot be made.").arg(factory)));
    }
    return element;
}

} // namespace

void ProgrammeDecoder::Private::fail(GstMessage *message)
{
    GError *raw = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &raw, &debug);
    const GErrorPtr error(raw);
    const GCharPtr detail(debug);
    qCWarning(lcRender) << "decoding:" << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << (error ? error->message : "")
                        << (detail ? detail.get() : "");
    // A missing plugin usually explains the error that follows it, so it is named in place of the
    // decoder's own message.
    if (!missing.empty())
        throw Error(missing.text());
    throw Error(QStringLiteral("%1 cannot be decoded: %2")
                    .arg(what, error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error")));
}

void ProgrammeDecoder::Private::checkBus()
{
    // Doesn't wait. Messages come in the order they were posted, so a missing plugin is noted
    // before the error it leads to is thrown. Other types are discarded as they are popped, which
    // is why the end of the stream is read from the appsink.
    while (GstMessagePtr message{gst_bus_pop_filtered(bus.get(), GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_ELEMENT))}) {
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR)
            fail(message.get());
        missing.note(message.get());
    }
}

void ProgrammeDecoder::Private::noteSoundTime()
{
    GstBuffer *buffer = gst_sample_get_buffer(sample.get());
    const GstSegment *segment = gst_sample_get_segment(sample.get());
    if (!buffer || !segment || !GST_BUFFER_PTS_IS_VALID(buffer))
        return;
    // The pacer gets the end of the sample: one at 2 s lasting 20 ms reports 2.02 s.
    const GstClockTime end = GST_BUFFER_PTS(buffer) + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
    pacer.reached(gst_segment_to_running_time(segment, GST_FORMAT_TIME, end));
}

bool ProgrammeDecoder::Private::nextSample()
{
    // Counts empty polls of 100 ms, anew for each sample, so the limit bounds a single stall of
    // about 30 s and not the whole decoding.
    for (GstClockTime waited = 0;; waited += GST_SECOND / 10) {
        checkBus();
        sample.reset(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), GST_SECOND / 10));
        if (sample)
            break;
        pacer.starved();
        // An error posted during the pull must be thrown before the end of stream is tested, or a
        // broken file would pass for a finished one.
        checkBus();
        if (gst_app_sink_is_eos(GST_APP_SINK(sink.get())))
            return false;
        {
            // No sound track: every stream is out and none was sound.
            std::lock_guard lock(mutex);
            if (exposed && !linked)
                return false;
        }
        if (waited > StallTimeout)
            throw Error(QStringLiteral("%1 stopped coming from the decoder.").arg(what));
    }
    noteSoundTime();
    offset = 0;
    const GstSegment *segment = gst_sample_get_segment(sample.get());
    // The stream time at which the segment begins, in frames: 1.5 s gives 72000.
    if (!startTime && segment && segment->format == GST_FORMAT_TIME)
        startTime = qint64(gst_util_uint64_scale_round(segment->time, Rate, GST_SECOND));
    // Compared with the frames handed out so far, the sample's own position gives the silence to
    // write before it and the frames to skip at its front. Without a position it simply follows
    // the previous one.
    if (const std::optional<qint64> at = StreamFrame(sample.get(), Rate)) {
        const Placement placement = PlaceAt(*at, position);
        silence = placement.silence;
        offset = gsize(placement.skip);
    }
    return true;
}

ProgrammeDecoder::ProgrammeDecoder(const QString &path, const QString &what) : d(std::make_unique<Private>())
{
    d->what = what;
    gst_init(nullptr, nullptr);
    d->pipeline = TakeGst(gst_pipeline_new("programme"));
    GstElement *decode = Make("uridecodebin");
    GstElement *convert = Make("audioconvert");
    GstElement *resample = Make("audioresample");
    GstElement *filter = Make("capsfilter");
    GstElement *sink = Make("appsink");
    // The bin takes over the elements when they are added; these extra references keep the two
    // used later valid on their own.
    d->convert.reset(GST_ELEMENT(gst_object_ref(convert)));
    d->sink.reset(GST_ELEMENT(gst_object_ref(sink)));
    const GCharPtr uri(gst_filename_to_uri(QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData(), nullptr));
    g_object_set(decode, "uri", uri.get(), nullptr);
    // read() copies the bytes straight into floats, so the format and channel count here must
    // match it, and the rate must stay equal to Rate, in which positions are counted.
    const GstCapsPtr caps(gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2"));
    g_object_set(filter, "caps", caps.get(), nullptr);
    // As fast as it decodes; a bounded queue keeps memory flat.
    g_object_set(sink, "sync", FALSE, "max-buffers", 64u, "emit-signals", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(d->pipeline.get()), decode, convert, resample, filter, sink, nullptr);
    // The decoder is not linked here because its pads don't exist yet; OnPadAdded joins them once
    // the file is known.
    gst_element_link_many(convert, resample, filter, sink, nullptr);
    GstPtr<GstPad> input(gst_element_get_static_pad(convert, "sink"));
    gst_pad_add_probe(input.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnTag, d.get(), nullptr);
    g_signal_connect(decode, "autoplug-continue", G_CALLBACK(OnAutoplugContinue), nullptr);
    g_signal_connect(decode, "pad-added", G_CALLBACK(OnPadAdded), d.get());
    g_signal_connect(decode, "no-more-pads", G_CALLBACK(OnNoMorePads), d.get());
    d->bus.reset(gst_element_get_bus(d->pipeline.get()));
    // Starts last, when the probe and signals are in place, so no pad or tag is missed. If it
    // fails, an error on the bus gives a better reason than the general one below.
    if (gst_element_set_state(d->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        d->checkBus();
        throw Error(QStringLiteral("%1 cannot be decoded.").arg(d->what));
    }
}

ProgrammeDecoder::~ProgrammeDecoder() = default;

// Returns fewer frames than asked for only at the end of the sound, and 0 from then on. With 480
// frames of silence due and 1024 wanted, it writes 480 zeros and then takes 544 from the sample.
std::size_t ProgrammeDecoder::read(float *out, std::size_t frames)
{
    std::size_t done = 0;
    while (done < frames && !d->ended) {
        if (d->silence > 0) {
            const std::size_t span = std::size_t(std::min<qint64>(d->silence, qint64(frames - done)));
            std::fill(out + done * Channels, out + (done + span) * Channels, 0.0f);
            d->silence -= qint64(span);
            d->position += qint64(span);
            done += span;
            continue;
        }
        GstBuffer *buffer = d->sample ? gst_sample_get_buffer(d->sample.get()) : nullptr;
        const gsize available = buffer ? gst_buffer_get_size(buffer) / (sizeof(float) * Channels) : 0;
        // True before the first sample, when one is used up, and when its whole length was to be
        // skipped.
        if (d->offset >= available) {
            if (!d->nextSample()) {
                d->ended = true;
                d->pacer.end();
            }
            continue;
        }
        // With 24 frames left of a sample and 512 wanted, 24 are copied and the next pass pulls
        // another sample.
        const std::size_t span = std::min<std::size_t>(available - d->offset, frames - done);
        gst_buffer_extract(buffer, d->offset * sizeof(float) * Channels, out + done * Channels,
                           span * sizeof(float) * Channels);
        d->offset += span;
        d->position += qint64(span);
        done += span;
    }
    return done;
}

// Pulls the first sample without using it up, so startTime() can be asked before reading; read()
// then begins with that sample. Does nothing once a sample is held or the sound has ended.
void ProgrammeDecoder::start()
{
    if (d->sample || d->ended)
        return;
    if (!d->nextSample()) {
        d->ended = true;
        d->pacer.end();
    }
}

QString ProgrammeDecoder::language() const
{
    // Tags arrive on a streaming thread, so the answer may still be empty early on.
    std::lock_guard lock(d->mutex);
    return d->language;
}


int ProgrammeDecoder::streams() const
{
    // Grows while pads appear; it is final once the decoder has announced that no more will come.
    std::lock_guard lock(d->mutex);
    return d->streams;
}

int ProgrammeDecoder::pictures() const
{
    std::lock_guard lock(d->mutex);
    return d->pictures;
}

qint64 ProgrammeDecoder::startTime() const
{
    // Takes no lock, as the value belongs to the reading thread. It is 0 until a sample has set
    // it.
    return d->startTime.value_or(0);
}
