#include "speech/spvoice.h"

#include "base/error.h"
#include "speech/cuelead.h"
#include "speech/outputlatency.h"
#include "speech/speechlog.h"
#include "speech/speechsender.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <thread>
#include <utility>

namespace {

// How long speak() waits for the service to take a text. A service that
// answers takes it in a millisecond or two, so the caller learns at once
// whether it went out; a slower one gets the text queued instead.
constexpr std::chrono::milliseconds HandoverWait{20};
// A service busy this long with an earlier text is slow or stuck: new texts
// wait in the caller's list, so the list keeps the order and the caller keeps
// asking (and hears of it once the service counts as not answering).
constexpr std::chrono::milliseconds BusyTooLong{250};

} // namespace

struct TSpVoice::Impl
{
    std::unique_ptr<SpeechSender> sender; // made on first need
    // Set when the GUI thread hears of a connection made, so that connected()
    // and connectFinished agree.
    bool linked = false;
    quint64 recoveriesSeen = 0;
    std::optional<QString> lastReported;
    int lastId = 0;
    SpeechSender::Voice voice;
    VoicesFor voicesFor;
    CueVoice cueVoice;  // what the cue being spoken asked for
    // How the next text asks to be said; given by the cue before it is
    // spoken, and used for that text alone.
    SpeechSender::Prosody prosody;
    bool speaking = false;
    // The service has reported a begin or end: without any, speech begins
    // and ends where its sound is heard.
    bool eventsSeen = false;
    // A text of ours handed over and its sound not heard yet.
    bool soundAwaited = false;
    bool voicesRequested = false;
    CueLead lead;
    std::unique_ptr<OutputLatency> output; // made once the service is connected

    // The lead and what it comes from, for the log.
    QString leadFigure() const
    {
        static const char *const sources[] = {"fixed", "the begin events", "the heard sound"};
        return QStringLiteral("lead %1 ms from %2")
            .arg(lead.lead().count())
            .arg(QLatin1String(sources[int(lead.source())]));
    }
    QString leadText() const { return QStringLiteral("-> ") + leadFigure(); }

    // The voice as chosen for the script, with what the current cue asks
    // for: its language, and a voice of its own where the user gave one.
    // A language alone leaves the choice of voice to the service.
    SpeechSender::Voice effectiveVoice() const
    {
        SpeechSender::Voice effective = voice;
        effective.language = cueVoice.language.toLatin1();
        if (!cueVoice.name.isEmpty())
            effective.name = cueVoice.name.toUtf8();
        else if (!cueVoice.language.isEmpty())
            effective.name.clear();
        return effective;
    }

    // Reports a failure once while it stays the same.
    void report(const QString &text)
    {
        if (lastReported == text)
            return;
        lastReported = text;
        throw Error(text);
    }

    // Throws what has gone wrong since the last call, unless it was
    // reported already.
    void checkFailures()
    {
        if (!sender)
            return;
        if (!sender->connected())
            linked = false;
        const quint64 recoveries = sender->recoveries();
        if (recoveries != recoveriesSeen) {
            recoveriesSeen = recoveries;
            lastReported.reset();
        }
        if (const std::optional<QString> failure = sender->takeFailure())
            report(*failure);
        const std::optional<SpeechSender::Waiting> waiting = sender->waiting();
        if (waiting
            && waiting->duration
                   > (waiting->connecting ? SpeechSender::ConnectNoAnswer : SpeechSender::CallNoAnswer)) {
            qCWarning(lcSpeech) << "the service has not answered for" << waiting->duration.count() << "ms";
            report(QStringLiteral("Speech Dispatcher does not answer"));
        }
    }
};

TSpVoice::TSpVoice(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {}

TSpVoice::~TSpVoice() = default;

bool TSpVoice::connected() const
{
    return d->linked && d->sender && d->sender->connected();
}

void TSpVoice::prepare()
{
    makeSender();
    d->checkFailures();
    d->sender->connect();
}

void TSpVoice::connectAhead()
{
    makeSender();
    d->sender->connect();
}

void TSpVoice::makeSender()
{
    if (!d->sender) {
        // Runs on the sender thread; only posts to this one.
        d->sender = std::make_unique<SpeechSender>([this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    d->linked = d->sender->connected();
                    if (d->linked)
                        watchOutput();
                    emit connectFinished();
                },
                Qt::QueuedConnection);
        });
        d->sender->setVoice(d->effectiveVoice());
        // Runs on the library's event thread; only posts to this one.
        d->sender->setSpeakingEvent([this](bool begun) {
            QMetaObject::invokeMethod(
                this,
                [this, begun] {
                    d->eventsSeen = true;
                    setSpeaking(begun);
                },
                Qt::QueuedConnection);
        });
        // Runs on the library's event thread; only posts to this one.
        d->sender->setBeginEvent([this](std::optional<std::chrono::milliseconds> serviceTime) {
            QMetaObject::invokeMethod(
                this,
                [this, serviceTime] {
                    d->eventsSeen = true;
                    if (!serviceTime)
                        return;
                    const bool kept = d->lead.addServiceTime(*serviceTime);
                    qCInfo(lcSpeech).noquote() << "service time" << serviceTime->count() << "ms"
                                               << (kept ? "" : "(dropped)") << d->leadText();
                },
                Qt::QueuedConnection);
        });
    }
}

std::chrono::milliseconds TSpVoice::cueLead() const
{
    return d->lead.lead();
}

void TSpVoice::watchOutput()
{
    if (!d->output) {
        using Time = std::chrono::steady_clock::time_point;
        // All three run on PulseAudio's thread; they only post to this one.
        OutputLatency::Heard heard;
        heard.onset = [this](Time sound, Time silentSince) {
            QMetaObject::invokeMethod(
                this,
                [this, sound, silentSince] {
                    if (const auto delay = d->lead.heard().soundBegan(sound, silentSince))
                        qCInfo(lcSpeech).noquote() << "first sound heard" << delay->count() << "ms after the hand-over"
                                                   << d->leadText();
                    else
                        qCDebug(lcSpeech) << "a sound began, not timed: silent for"
                                          << std::chrono::duration_cast<std::chrono::milliseconds>(sound - silentSince).count()
                                          << "ms before it";
                    if (std::exchange(d->soundAwaited, false) && !d->eventsSeen) {
                        if (!d->speaking)
                            qCInfo(lcSpeech) << "no begin or end from the service: speech begins and ends as heard";
                        setSpeaking(true);
                    }
                },
                Qt::QueuedConnection);
        };
        heard.hearing = [this](bool hearing, const QString &what) {
            QMetaObject::invokeMethod(
                this,
                [this, hearing, what] {
                    // Figures of a stream no longer heard would never be
                    // corrected: the begin events take over again.
                    if (!hearing)
                        d->lead.heard().clear();
                    qCInfo(lcSpeech).noquote() << (hearing ? "hearing" : "not hearing the speech:") << what
                                               << d->leadText();
                },
                Qt::QueuedConnection);
        };
        heard.quiet = [this](Time) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!d->eventsSeen)
                        setSpeaking(false);
                },
                Qt::QueuedConnection);
        };
        d->output = std::make_unique<OutputLatency>(
            [this](std::optional<std::chrono::milliseconds> latency, const QString &from) {
                QMetaObject::invokeMethod(
                    this,
                    [this, latency, from] {
                        const bool kept = d->lead.setOutputLatency(latency);
                        qCInfo(lcSpeech).noquote()
                            << "output latency" << (latency ? QString::number(latency->count()) + " ms" : "unknown")
                            << "from" << from << (kept ? "" : "(dropped)") << d->leadText();
                    },
                    Qt::QueuedConnection);
            },
            std::move(heard));
    }
    d->output->setServiceSocket(d->sender->servicePath());
}

void TSpVoice::setSpeaking(bool speaking)
{
    if (d->speaking == speaking)
        return;
    d->speaking = speaking;
    emit speakingChanged(speaking);
}

void TSpVoice::requestVoices()
{
    if (d->voicesRequested)
        return;
    d->voicesRequested = true;
    // Delivered through the application, which outlives every window; the
    // voice may be gone by then.
    QPointer<TSpVoice> voice(this);
    std::thread([voice] {
        const QStringList voices = SpeechSender::listVoices();
        QMetaObject::invokeMethod(
            qApp,
            [voice, voices] {
                if (voice)
                    emit voice->voicesFound(voices);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TSpVoice::cancel()
{
    if (d->sender)
        d->sender->cancel();
}

void TSpVoice::setVoiceSettings(int rate, int pitch, int volume, const QString &voice)
{
    d->voice = {rate, pitch, volume, voice.toUtf8(), {}};
    if (d->sender)
        d->sender->setVoice(d->effectiveVoice());
}

void TSpVoice::setVoicesFor(const VoicesFor &voicesFor)
{
    d->voicesFor = voicesFor;
}

void TSpVoice::useVoiceFor(const TimedCue &cue)
{
    // The script's pitch is written in SSML's forms already.
    d->prosody = {SsmlRate(cue.rate), cue.pitch.toLatin1()};
    const CueVoice wanted = ChooseCueVoice(cue, d->voicesFor);
    if (wanted == d->cueVoice)
        return;
    d->cueVoice = wanted;
    if (d->sender)
        d->sender->setVoice(d->effectiveVoice());
}

std::optional<int> TSpVoice::speak(const QString &text, int flags)
{
    Q_UNUSED(flags); // speech is always asynchronous
    const SpeechSender::Prosody prosody = std::exchange(d->prosody, {});
    QByteArray utf8 = text.toUtf8();
    // libspeechd sends text up to its first NUL. It cannot send an empty
    // message and leaves the connection waiting for the message's end, so an
    // empty line counts as spoken without the service.
    utf8.truncate(qstrlen(utf8.constData()));
    if (utf8.isEmpty())
        return 0;
    if (!connected()) {
        prepare();
        return std::nullopt;
    }
    d->checkFailures();
    const std::optional<SpeechSender::Waiting> waiting = d->sender->waiting();
    if (waiting && waiting->duration > BusyTooLong)
        return std::nullopt;
    const auto wait = waiting && waiting->duration > HandoverWait ? std::chrono::milliseconds(0) : HandoverWait;
    // Timed from here, on this thread: the service's answer, and so the
    // sender's word that it took the text, may come after the first sound.
    // While our speech is heard the text waits its turn, and is not timed.
    if (d->output)
        d->output->listen(!d->eventsSeen);
    d->soundAwaited = true;
    d->lead.heard().handedOver(std::chrono::steady_clock::now(), d->speaking);
    if (d->sender->send(utf8, wait, prosody) == SpeechSender::Handover::Refused) {
        d->linked = false;
        d->checkFailures();
        return std::nullopt;
    }
    // The figures logged after a text are the next one's lead; this is the
    // one it went with.
    qCInfo(lcSpeech).noquote() << "text handed over with" << d->leadFigure();
    return ++d->lastId;
}
