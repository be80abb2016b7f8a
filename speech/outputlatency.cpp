/*
 * Measures how long sound takes from the speech service's PulseAudio stream to the device, by a
 * chain of asynchronous queries on a threaded main loop. Each callback issues the next: the
 * playing streams are listed, the service's is picked out by the process behind it, its sink is
 * looked up, then loopbacks that record that sink. Until such a stream has been seen, the default
 * sink's latency stands in. Subscription events start the chain again, and done() reports its
 * figure. The callbacks share Impl's state on the loop's thread, so the public methods take the
 * loop's lock.
 */
#include "speech/outputlatency.h"

#include "speech/speechlog.h"
#include "speech/speechmonitor.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unistd.h>
#include <vector>
#include <utility>

namespace {

struct LoopFree
{
    void operator()(pa_threaded_mainloop *loop) const
    {
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};
struct ContextFree
{
    void operator()(pa_context *context) const
    {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

// The operation's result comes to its callback; nothing waits for it.
void Forget(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

std::chrono::milliseconds FromUsec(pa_usec_t usec)
{
    // Rounds to the nearest: 1499 us gives 1 ms, 1500 us gives 2.
    return std::chrono::milliseconds((usec + 500) / 1000);
}

// The socket numbers (inodes) bound to the speech service's address: its
// listening socket and those it accepted.
std::set<unsigned long> ListeningSockets(const QByteArray &path)
{
    std::set<unsigned long> inodes;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (path.isEmpty() || !table.open(QIODevice::ReadOnly))
        return inodes;
    // "0000000000000000: 00000002 00000000 00010000 0001 01 123456 /run/user/0/speech-dispatcher/speechd.sock"
    for (const QByteArray &line : table.readAll().split('\n')) {
        // Runs of spaces are folded before the split so that the places hold. An unbound socket
        // has no path and thus only seven fields.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields.at(7) == path)
            inodes.insert(fields.at(6).toULong());
    }
    return inodes;
}

// Whether the process holds one of `sockets`: it is the speech service this
// program talks to. The connection's peer credentials name the process that
// began listening, which the service leaves when it becomes a daemon.
bool ServesSocket(long pid, const std::set<unsigned long> &sockets)
{
    if (pid <= 0 || sockets.empty())
        return false;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QDir fds(folder);
    // QDir::System is needed: a link to a socket leads to no regular file and would be left out of
    // the list.
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        char buffer[64];
        const ssize_t size = ::readlink(QFile::encodeName(folder + u'/' + fd).constData(), buffer, sizeof buffer);
        const QByteArray target(buffer, size > 0 ? qsizetype(size) : 0);
        // "socket:[123456]" is 15 characters: skipping 8 and taking 15 - 9 = 6 leaves the inode.
        if (target.startsWith("socket:[") && sockets.count(target.mid(8, target.size() - 9).toULong()))
            return true;
    }
    return false;
}

} // namespace

struct OutputLatency::Impl
{
    // Called from PulseAudio's callbacks, with the loop's lock held; it must not call listen() or
    // setServiceSocket(), which take that lock and may not do so on the loop's thread.
    Report report;
    // Declared first so that it is stopped last: the context is freed
    // before the loop's thread ends, under its lock.
    std::unique_ptr<pa_threaded_mainloop, LoopFree> loop;
    std::unique_ptr<pa_context, ContextFree> context;
    // Freed before the context, under the loop's lock.
    std::unique_ptr<SpeechMonitor> monitor;

    // Below: only on the loop's thread, or under its lock.
    QByteArray serviceSocket;
    bool listing = false; // one measurement at a time, so that its lists tell what they held
    bool again = false;   // asked for meanwhile
    uint32_t stream = PA_INVALID_INDEX;
    struct Input
    {
        uint32_t index;
        uint32_t module;
        uint32_t sink;
        pa_usec_t buffer;
        pa_usec_t latency; // buffer and sink
        long pid;
        bool client; // a program's, not a module's own
    };
    std::vector<Input> inputs;
    Input speech{};
    pa_usec_t total = 0;
    std::optional<pa_usec_t> figure; // the speech stream's, last measured

    // Starts the chain of queries. Before the context is ready it does nothing, as onState() calls
    // it again then. During a run it only sets a flag, and done() starts one more run however many
    // requests came.
    void measure()
    {
        if (!context || pa_context_get_state(context.get()) != PA_CONTEXT_READY)
            return;
        if (listing) {
            again = true;
            return;
        }
        listing = true;
        inputs.clear();
        Forget(pa_context_get_sink_input_info_list(context.get(), &Impl::onSinkInput, this));
    }

    void done(std::optional<pa_usec_t> latency, const QString &from)
    {
        // Both descriptions of the service's stream begin this way, so the default sink's latency
        // never replaces the figure kept for a closed stream.
        if (from.startsWith(QStringLiteral("the speech service's")))
            figure = latency;
        report(latency ? std::optional(FromUsec(*latency)) : std::nullopt, from);
        listing = false;
        if (std::exchange(again, false))
            measure();
    }

    static void onSinkInput(pa_context *context, const pa_sink_input_info *info, int eol, void *data)
    {
        Impl &d = *static_cast<Impl *>(data);
        if (eol < 0) {
            d.listing = false;
            return;
        }
        // PulseAudio calls once per stream with eol 0, then once with eol above 0 and no info;
        // only then is the list complete and can be searched.
        if (eol == 0) {
            const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            d.inputs.push_back({info->index, info->owner_module, info->sink, info->buffer_usec,
                                info->buffer_usec + info->sink_usec, pid ? std::strtol(pid, nullptr, 10) : -1,
                                info->client != PA_INVALID_INDEX});
            return;
        }
        const std::set<unsigned long> sockets = ListeningSockets(d.serviceSocket);
        const auto speech = std::find_if(d.inputs.begin(), d.inputs.end(), [&](const Input &input) {
            return ServesSocket(input.pid, sockets);
        });
        // The index in stream is replaced but never cleared, so after the first speech stream the
        // default sink is not asked again.
        if (speech == d.inputs.end() && d.stream != PA_INVALID_INDEX) {
            // The service closes its stream now and then and opens it again
            // on its next text; the figure holds until then.
            d.done(d.figure, QStringLiteral("the speech service's last stream"));
            return;
        }
        if (speech == d.inputs.end()) {
            if (d.monitor)
                d.monitor->stop(QStringLiteral("no stream of the speech service found"));
            Forget(pa_context_get_server_info(context, &Impl::onServer, data));
            return;
        }
        if (d.monitor)
            d.monitor->follow(context, speech->index);
        d.stream = speech->index;
        d.speech = *speech;
        // The service writes each text's sound at once: its first sample waits
        // only for the device, not behind a full buffer.
        d.total = speech->latency - speech->buffer;
        qCInfo(lcSpeech) << "speech stream" << speech->index << "on sink" << speech->sink << ": buffer"
                         << speech->buffer << "us, sink" << d.total << "us";
        Forget(pa_context_get_sink_info_by_index(context, speech->sink, &Impl::onSpeechSink, data));
    }

    // A sink that only feeds a loopback (a virtual device, a network or
    // Bluetooth bridge) delays the sound again by the loopback's latency.
    static void onSpeechSink(pa_context *context, const pa_sink_info *info, int eol, void *data)
    {
        Impl &d = *static_cast<Impl *>(data);
        if (eol < 0)
            d.done(d.total, QStringLiteral("the speech service's stream"));
        // The chain goes on from the sink's own call; the closing call with eol above 0 must not
        // start it a second time.
        if (eol != 0 || !info)
            return;
        // From here the field holds the index of the sink's monitor source, the one a loopback
        // records from, for onSourceOutput() to compare.
        d.speech.sink = info->monitor_source;
        Forget(pa_context_get_source_output_info_list(context, &Impl::onSourceOutput, data));
    }

    static void onSourceOutput(pa_context *, const pa_source_output_info *info, int eol, void *data)
    {
        Impl &d = *static_cast<Impl *>(data);
        // End of list and error both finish with what has been added up so far, at least the
        // sink's own latency.
        if (eol != 0) {
            d.done(d.total, QStringLiteral("the speech service's stream"));
            return;
        }
        // A loopback's recording belongs to a module and has no client; a program that records the
        // monitor has one and does not pass the sound on.
        if (info->source != d.speech.sink || info->owner_module == PA_INVALID_INDEX || info->client != PA_INVALID_INDEX)
            return;
        const auto onward = std::find_if(d.inputs.begin(), d.inputs.end(), [&](const Input &input) {
            return !input.client && input.module == info->owner_module;
        });
        if (onward == d.inputs.end())
            return;
        qCInfo(lcSpeech) << "its sink passed on by module" << info->owner_module << ": recording"
                         << info->buffer_usec + info->source_usec << "us, playing" << onward->latency << "us";
        // With 20 ms at the first sink, 5 + 20 ms recording and 40 ms playing, the total becomes
        // 85 ms. The loopback's playing buffer counts, unlike the speech stream's.
        d.total += info->buffer_usec + info->source_usec + onward->latency;
    }

    static void onServer(pa_context *context, const pa_server_info *info, void *data)
    {
        Impl &d = *static_cast<Impl *>(data);
        if (!info || !info->default_sink_name) {
            d.done(std::nullopt, QStringLiteral("no default sink"));
            return;
        }
        Forget(pa_context_get_sink_info_by_name(context, info->default_sink_name, &Impl::onSink, data));
    }

    static void onSink(pa_context *, const pa_sink_info *info, int eol, void *data)
    {
        Impl &d = *static_cast<Impl *>(data);
        if (eol < 0)
            d.done(std::nullopt, QStringLiteral("no default sink"));
        if (eol != 0 || !info)
            return;
        qCInfo(lcSpeech) << "default sink" << info->name << "latency" << info->latency << "us, configured"
                         << info->configured_latency << "us";
        // The current latency may lie below the configured one: 0 us now and 25000 us configured
        // gives 25 ms.
        d.done(std::max(info->latency, info->configured_latency), QStringLiteral("the default sink"));
    }

    static void onEvent(pa_context *, pa_subscription_event_type_t event, uint32_t index, void *data)
    {
        Impl &d = *static_cast<Impl *>(data);
        const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Volume and other changes of unrelated streams say nothing of ours.
        const bool ours = facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT
                          && (type != PA_SUBSCRIPTION_EVENT_CHANGE || index == d.stream);
        // A sink that comes or goes can move the stream, and a server event can mean a new default
        // sink, so both call for a new figure.
        if (ours || facility == PA_SUBSCRIPTION_EVENT_SERVER
            || (facility == PA_SUBSCRIPTION_EVENT_SINK && type != PA_SUBSCRIPTION_EVENT_CHANGE))
            d.measure();
    }

    static void onState(pa_context *context, void *data)
    {
        Impl &d = *static_cast<Impl *>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(context, &Impl::onEvent, data);
            Forget(pa_context_subscribe(context,
                                        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK
                                                               | PA_SUBSCRIPTION_MASK_SERVER),
                                        nullptr, nullptr));
            // Events tell only of later changes, so the streams that already exist are asked for
            // here.
            d.measure();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            qCInfo(lcSpeech) << "PulseAudio:" << pa_strerror(pa_context_errno(context));
            if (d.monitor)
                d.monitor->stop(QStringLiteral("no sound server"));
            d.report(std::nullopt, QStringLiteral("no sound server"));
            break;
        default:
            break;
        }
    }
};

OutputLatency::OutputLatency(Report report, Heard heard) : d(std::make_unique<Impl>())
{
    d->report = std::move(report);
    if (heard.onset && heard.hearing) {
        if (qEnvironmentVariableIsSet(HideStreamVariable))
            heard.hearing(false, QStringLiteral("its stream is hidden by %1").arg(HideStreamVariable));
        else
            d->monitor = std::make_unique<SpeechMonitor>(SpeechMonitor::Reports{heard.onset, heard.hearing, heard.quiet});
    }
    d->loop.reset(pa_threaded_mainloop_new());
    if (!d->loop)
        return;
    pa_threaded_mainloop_set_name(d->loop.get(), "cuevox-pulse");
    d->context.reset(pa_context_new(pa_threaded_mainloop_get_api(d->loop.get()), "cuevox speech latency"));
    if (!d->context)
        return;
    pa_context_set_state_callback(d->context.get(), &Impl::onState, d.get());
    // Connecting only starts here; the answer comes on the loop's thread.
    // No server is started for this.
    if (pa_context_connect(d->context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(d->loop.get()) < 0) {
        qCInfo(lcSpeech) << "no PulseAudio: the output latency is not measured";
        if (d->monitor)
            d->monitor->stop(QStringLiteral("no sound server"));
        // The loop's thread is not running on this path, so the context may be freed without the
        // lock; measure() then stops at its null test.
        d->context.reset();
    }
}

OutputLatency::~OutputLatency()
{
    if (!d->loop)
        return;
    // The lock keeps callbacks out while the monitor and then the context go. It is given back
    // before Impl frees the loop, because stopping waits for the loop's thread, which may need it.
    pa_threaded_mainloop_lock(d->loop.get());
    d->monitor.reset();
    // Disconnecting a live context calls onState() with the terminated state, so a last report can
    // come from here; what it uses must still exist.
    d->context.reset();
    pa_threaded_mainloop_unlock(d->loop.get());
}

void OutputLatency::listen(bool toTheEnd)
{
    if (!d->loop || !d->monitor)
        return;
    pa_threaded_mainloop_lock(d->loop.get());
    if (d->monitor)
        d->monitor->listen(toTheEnd);
    pa_threaded_mainloop_unlock(d->loop.get());
}

void OutputLatency::setServiceSocket(const QByteArray &path)
{
    if (!d->loop)
        return;
    pa_threaded_mainloop_lock(d->loop.get());
    d->serviceSocket = path;
    // Another address may match another stream, so the figure is taken anew. If the context is not
    // ready yet, the address waits for onState().
    d->measure();
    pa_threaded_mainloop_unlock(d->loop.get());
}
