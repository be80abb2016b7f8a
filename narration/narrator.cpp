/*
 * Brings together, for each recorded cue, its decoded samples and the moment it is due, and puts
 * it on the output stream once both are there. prepareFor() or speak() starts the decoding;
 * speak() sets the moment and decoded() the samples, and both then call schedule(), so the later
 * of the two sends it off. useVoiceFor() has to precede speak(), which it tells to play a
 * recording or pass the text to the voice. The times the output reports back drive the timers
 * behind playingChanged().
 */
#include "narration/narrator.h"

#include "base/error.h"
#include "cue/cuelist.h"
#include "cue/cuelog.h"
#include "cue/pan.h"
#include "narration/narrationoutput.h"
#include "offlinevoice/espeakscales.h"
#include "render/recordingdecoder.h"

#include <QTimer>
#include <algorithm>
#include <mutex>
#include <utility>
#include <thread>

using std::chrono::milliseconds;

// What a decoding thread reaches when it is done: the narrator while it lives.
struct TNarrator::Link
{
    std::mutex mutex;
    TNarrator *owner = nullptr;
};

namespace {

// Lets speak() find the entry prepareFor() made for the same cue; the start tells apart cues that
// share a line.
std::pair<int, qint64> KeyOf(const TimedCue &cue)
{
    return {cue.line, qint64(cue.start.count())};
}

} // namespace

TNarrator::TNarrator(CueSpeaker &voice, Position position, QObject *parent)
    : QObject(parent), m_voice(voice), m_position(std::move(position)), m_link(std::make_shared<Link>()),
      m_startBound(new QTimer(this)), m_begin(new QTimer(this)), m_end(new QTimer(this))
{
    m_startBound->setSingleShot(true);
    connect(m_startBound, &QTimer::timeout, this, [this] {
        qCWarning(lcCue) << "the recordings' sound output did not start within" << StartBound.count() << "ms";
        outputReady();
    });
    m_link->owner = this;
    for (QTimer *timer : {m_begin, m_end}) {
        timer->setSingleShot(true);
        // A coarse timer may be off by 5 % of its interval, which is 20 ms in 400.
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(m_begin, &QTimer::timeout, this, [this] {
        if (m_heard)
            return;
        m_heard = true;
        emit playingChanged(true);
    });
    connect(m_end, &QTimer::timeout, this, &TNarrator::heardUntil);
}

TNarrator::~TNarrator()
{
    // Waits for a decoding thread that is just posting its result; one that ends later finds no
    // owner and drops it.
    const std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->owner = nullptr;
}

milliseconds TNarrator::handOverLead(const CueList &cues, milliseconds voiceLead) const
{
    const TimedCue *head = cues.timedHead();
    // A voice lead of 150 ms becomes 400 ms for a recording, while one of 600 ms stays.
    return head && head->spoken && head->clip.present() ? std::max(voiceLead, NarrationOutput::Ahead) : voiceLead;
}

void TNarrator::useVoiceFor(const TimedCue &cue)
{
    if (cue.clip.present()) {
        m_next = cue;
        return;
    }
    // A recorded cue left over from before would otherwise be played in place of this cue's text.
    m_next.reset();
    m_voice.useVoiceFor(cue);
}

void TNarrator::prepareFor(const TimedCue &cue)
{
    if (cue.spoken && cue.clip.present())
        recording(cue);
}

// The cue's recording, decoding it on a thread of its own the first time.
TNarrator::Recording &TNarrator::recording(const TimedCue &cue)
{
    const Key key = KeyOf(cue);
    auto found = m_recordings.find(key);
    if (found != m_recordings.end())
        return found->second;
    // schedule() uses m_output without a check, which holds because entries are made here, after
    // the output exists.
    startOutput();
    Recording &made = m_recordings[key];
    made.cue = cue;
    // Detached, so it may outlive the narrator: it works on copies and reaches back through the
    // link alone.
    std::thread([link = m_link, key, cue] {
        std::shared_ptr<const std::vector<float>> samples;
        QString failure;
        try {
            samples = std::make_shared<const std::vector<float>>(DecodeRecording(cue));
        } catch (const Error &error) {
            failure = error.message();
        }
        const std::lock_guard<std::mutex> lock(link->mutex);
        if (TNarrator *owner = link->owner)
            QMetaObject::invokeMethod(
                owner, [owner, key, samples, failure] { owner->decoded(key, samples, failure); }, Qt::QueuedConnection);
    }).detach();
    return made;
}

// Volume() gives 0 to 200, so 100 becomes a factor of 1.0, 0 becomes 0.5 and -100 silence.
// Recordings already handed to the output keep their gains.
void TNarrator::setVoiceVolume(int volume)
{
    // As the render takes it: espeak-ng's amplitude for speech, against the
    // default's.
    m_volume = double(EspeakScales::Volume(volume)) / EspeakScales::Volume(100);
}

void TNarrator::startOutput()
{
    if (m_output)
        return;
    m_output = new NarrationOutput(this);
    connect(m_output, &NarrationOutput::placed, this, &TNarrator::placed);
    connect(m_output, &NarrationOutput::running, this, &TNarrator::outputReady);
    connect(m_output, &NarrationOutput::failed, this, [this](const QString &message) {
        qCWarning(lcCue).noquote() << "recorded narration cannot be played:" << message;
        // From here on schedule() has the cues spoken as text, and nobody waits for the stream any
        // more.
        m_outputFailed = true;
        outputReady();
    });
}

void TNarrator::whenReadyToPlay(std::function<void()> go)
{
    if (!m_output || m_outputFailed || m_output->isRunning()) {
        go();
        return;
    }
    m_waiting.push_back(std::move(go));
    // Not restarted for later callers, so the first one waits no longer than StartBound.
    if (!m_startBound->isActive())
        m_startBound->start(StartBound);
}

void TNarrator::outputReady()
{
    m_startBound->stop();
    // The list is emptied before the calls, so a callback that calls whenReadyToPlay() again does
    // not change the list being walked.
    for (const std::function<void()> &go : std::exchange(m_waiting, {}))
        go();
}

void TNarrator::scriptChanged(const std::vector<TimedCue> &cues)
{
    if (std::any_of(cues.begin(), cues.end(), [](const TimedCue &cue) { return cue.spoken && cue.clip.present(); }))
        startOutput();
}

std::optional<int> TNarrator::speak(const QString &text, int flags)
{
    if (!m_next)
        return m_voice.speak(text, flags);
    const TimedCue cue = std::move(*m_next);
    m_next.reset();
    // A cue at 10.0 s, with the programme at 9.6 s, is due 400 ms from now. If its start has
    // passed, the moment lies in the past and the output plays it as soon as it can.
    Recording &made = recording(cue);
    // The moment as the viewer hears the programme, whatever head start the
    // clock gave.
    made.due = std::chrono::steady_clock::now() + (cue.start - m_position());
    schedule(KeyOf(cue));
    return 0;
}

void TNarrator::decoded(Key key, std::shared_ptr<const std::vector<float>> samples, const QString &failure)
{
    const auto found = m_recordings.find(key);
    // stop() cleared the entry while the thread was decoding.
    if (found == m_recordings.end())
        return;
    if (!failure.isEmpty()) {
        qCWarning(lcCue).noquote() << failure;
        found->second.failed = true;
    }
    found->second.samples = std::move(samples);
    schedule(key);
}

// A recording handed over and decoded goes on the stream, after the one
// before it if that is still heard then.
void TNarrator::schedule(Key key)
{
    const auto found = m_recordings.find(key);
    // Decoded ahead by prepareFor() but not handed over yet; speak() will come back here.
    if (found == m_recordings.end() || !found->second.due)
        return;
    Recording &made = found->second;
    if (made.failed || m_outputFailed) {
        speakInstead(made.cue);
        m_recordings.erase(found);
        return;
    }
    // Still decoding: decoded() calls again when the samples are there.
    if (!made.samples)
        return;
    TimePoint at = *made.due;
    // If this one is due at 5.0 s and the last ends at 6.0 s, it moves to 6.0 s; with 96000
    // samples it lasts 2 s, and the next can start at 8.0 s.
    if (m_busyUntil && *m_busyUntil > at)
        at = *m_busyUntil;
    m_busyUntil = at + std::chrono::nanoseconds(qint64(made.samples->size()) * 1'000'000'000 / NarrationOutput::Rate);
    const auto [left, right] = PanGains(made.cue.pan);
    m_output->play(made.samples, {float(left * m_volume), float(right * m_volume)}, at);
    // The output shares the samples, so they outlive the entry.
    m_recordings.erase(found);
}

// The stream says when a recording is heard: the speech's begin and end
// marks, for ducking and extended description.
void TNarrator::placed(quint64, TimePoint begin, TimePoint end)
{
    const TimePoint now = std::chrono::steady_clock::now();
    // A recording that follows while another is heard, or about to be, belongs to the same stretch
    // and needs no begin of its own.
    if (!m_heard && !m_begin->isActive())
        m_begin->start(std::max(std::chrono::duration_cast<milliseconds>(begin - now), milliseconds::zero()));
    if (!m_heardUntil || end > *m_heardUntil)
        m_heardUntil = end;
    // Restarted for the latest end: with recordings from 5 to 6 s and 6 to 8 s, the second placed
    // before 6 s, listeners get one true and one false, at 8 s.
    m_end->start(std::max(std::chrono::duration_cast<milliseconds>(*m_heardUntil - now), milliseconds::zero()));
}

void TNarrator::heardUntil()
{
    // A begin still pending must not fire after the end and leave listeners with a true that
    // nothing takes back.
    m_begin->stop();
    m_heardUntil.reset();
    if (m_heard) {
        m_heard = false;
        emit playingChanged(false);
    }
}

void TNarrator::speakInstead(const TimedCue &cue)
{
    try {
        m_voice.useVoiceFor(cue);
        m_voice.speak(cue.text, SVSFlagsAsync);
    } catch (const Error &error) {
        // Logged rather than passed on, as this also runs from decoded(), where no caller of
        // speak() is left to catch it.
        qCWarning(lcCue).noquote() << error.message();
    }
}

void TNarrator::stop()
{
    m_next.reset();
    // Results of threads still decoding find no entry and are dropped.
    m_recordings.clear();
    // Otherwise the next recording would wait for the end of one that was silenced.
    m_busyUntil.reset();
    if (m_output)
        m_output->stopAll();
    m_end->stop();
    // Reports the end at once if a recording was being heard.
    heardUntil();
}
