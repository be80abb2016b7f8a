// One thread's loop, the state it shares with its callers and the library's
// event thread, and the calls it makes on the connection: kept in one file,
// as the locking rules hold for all of it at once.

#include "speech/speechsender.h"

#include "base/ssml.h"
#include "speech/speechlog.h"

#include <libspeechd.h>

#include <QLocale>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <cstddef>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the destructor lets the sender cancel this program's speech, and
// then how long it waits once the connection has been shut under it.
constexpr milliseconds CloseWait{300};
constexpr milliseconds ShutdownWait{200};

struct SpdClose
{
    void operator()(SPDConnection *connection) const
    {
        // A connection that lost its service has had its socket closed by
        // libspeechd's reader already; spd_close would close the number again,
        // by then perhaps another file of this program.
        if (!connection->stream)
            connection->socket = -1;
        spd_close(connection);
    }
};
using Connection = std::unique_ptr<SPDConnection, SpdClose>;

struct CharFree
{
    void operator()(char *text) const { std::free(text); }
};
using CString = std::unique_ptr<char, CharFree>;

// What the service tells of one of this program's texts.
enum class TextEvent {
    Begun,
    Heard, // its last word has sounded; silence and the output's draining follow
    Ended, // ended or cancelled
};

// libspeechd's event callbacks carry no pointer of the caller's, only the
// connection's client number: each sender's state is found by it.
std::mutex eventsMutex;
std::map<size_t, std::function<void(size_t, TextEvent)>> eventSinks;

void passEvent(size_t message, size_t client, TextEvent event)
{
    const std::lock_guard<std::mutex> lock(eventsMutex);
    const auto sink = eventSinks.find(client);
    if (sink != eventSinks.end())
        sink->second(message, event);
}

void onEvent(size_t message, size_t client, SPDNotificationType type)
{
    passEvent(message, client, type == SPD_EVENT_BEGIN ? TextEvent::Begun : TextEvent::Ended);
}

// Every text ends in this mark. The service reports it when the text's last
// sound has been heard, a third of a second before its end event, which
// waits for the synthesiser's closing silence and the output to drain: the
// video's sound comes back, and a waiting video plays on, on the mark.
constexpr char EndMark[] = "cuevox-end";

void onMark(size_t message, size_t client, SPDNotificationType, char *name)
{
    if (name && std::strcmp(name, EndMark) == 0)
        passEvent(message, client, TextEvent::Heard);
}

// The voices of the service's default module in the user's language (all
// of them, when none is): a menu of hundreds of voices helps no one.
QStringList ListVoices(SPDConnection *connection)
{
    SPDVoice **voices = spd_list_synthesis_voices(connection);
    if (!voices)
        return {};
    const QString language = QLocale().name().section(u'_', 0, 0);
    QStringList all;
    QStringList own;
    for (SPDVoice **voice = voices; *voice; ++voice) {
        const QString name = QString::fromUtf8((*voice)->name);
        all << name;
        if (QString::fromUtf8((*voice)->language).startsWith(language))
            own << name;
    }
    free_spd_voices(voices);
    return own.isEmpty() ? all : own;
}

// Once a cue has asked for a language, a cue in none goes back to the
// user's: speech-dispatcher starts a connection in the language of the
// user's locale. (Asking with libspeechd 0.11's spd_get_language on this
// threaded connection ended in heap corruption here, so it is not asked.)
// languageSet tells whether one was set on this connection.
void ApplyVoice(SPDConnection *connection, const SpeechSender::Voice &voice, bool &languageSet)
{
    spd_set_voice_rate(connection, voice.rate);
    spd_set_voice_pitch(connection, voice.pitch);
    spd_set_volume(connection, voice.volume);
    if (!voice.language.isEmpty()) {
        spd_set_language(connection, voice.language.constData());
        languageSet = true;
    } else if (languageSet) {
        const QString own = QLocale().bcp47Name().section(u'-', 0, 0);
        spd_set_language(connection, own.isEmpty() || own == u"C" ? "en" : own.toLatin1().constData());
    }
    if (!voice.name.isEmpty())
        spd_set_synthesis_voice(connection, voice.name.constData());
}

QString readableReason(const char *reason)
{
    QString text = reason ? QString::fromLocal8Bit(reason) : QString();
    qsizetype end = text.size();
    while (end > 0 && (text.at(end - 1).isSpace() || text.at(end - 1) == u'.'))
        --end;
    text.truncate(end);
    if (text.isEmpty())
        return QStringLiteral("Could not connect to Speech Dispatcher");
    return text;
}

// A cue line as SSML that says just what its text says, marked at its end.
QByteArray AsSsml(const QByteArray &text, const SpeechSender::Prosody &prosody)
{
    return "<speak>" + Ssml::WithProsody(Ssml::Escaped(text), prosody.rate, prosody.pitch) + "<mark name=\""
        + EndMark + "\"/></speak>";
}

// A speech module just started spends tens of milliseconds more on its first
// text (loading the voice, opening its sound output). A silent word now takes
// that cost ahead of the first cue; as a notification it is cancelled by any
// cue that comes while it is still being spoken, so it never delays one.
// Returns its message number, whose events are not this program's speech.
int primeVoice(SPDConnection *connection, bool ssml)
{
    const int volume = spd_get_volume(connection);
    if (spd_set_volume(connection, -100) != 0)
        return -1;
    const int id = spd_say(connection, SPD_NOTIFICATION, ssml ? "<speak>a</speak>" : "a");
    spd_set_volume(connection, volume);
    return id;
}

struct Attempt
{
    Connection connection;
    QString failure;
    bool ssml = false;
    int primeId = -1;
    Clock::time_point primeTaken;
};

// Attaches to the service, starting it if needed.
Attempt connectToService()
{
    Attempt attempt;
    char *rawError = nullptr;
    // NULL address: the default, which SPEECHD_ADDRESS overrides.
    Connection connection(spd_open2("cuevox", "main", "cuevox", SPD_MODE_THREADED, nullptr,
                                    1, &rawError));
    const CString error(rawError);
    if (!connection) {
        attempt.failure = readableReason(error.get());
        qCWarning(lcSpeech) << "connection failed:" << (error ? error.get() : "no reason given");
        return attempt;
    }
    // Begin and end tell when this program's speech is heard (ducking,
    // extended description); a service that refuses them costs nothing.
    connection->callback_begin = onEvent;
    connection->callback_end = onEvent;
    connection->callback_cancel = onEvent;
    connection->callback_im = onMark;
    spd_set_notification_on(connection.get(),
                            static_cast<SPDNotification>(SPD_BEGIN | SPD_END | SPD_CANCEL | SPD_INDEX_MARKS));
    // Texts go out as SSML, escaped, for the end mark; a service that will
    // not take SSML gets plain text, and the end event stands for the mark.
    attempt.ssml = spd_set_data_mode(connection.get(), SPD_DATA_SSML) == 0;
    if (!attempt.ssml && spd_set_data_mode(connection.get(), SPD_DATA_TEXT) != 0) {
        qCWarning(lcSpeech) << "the service refused plain-text mode";
        attempt.failure = QStringLiteral("Interface not supported");
        return attempt;
    }
    attempt.primeId = primeVoice(connection.get(), attempt.ssml);
    attempt.primeTaken = Clock::now();
    qCInfo(lcSpeech) << "connected to the speech service";
    attempt.connection = std::move(connection);
    return attempt;
}

} // namespace

struct SpeechSender::State
{
    struct Item
    {
        quint64 number;
        QByteArray text;
        SpeechSender::Prosody prosody;
    };
    enum class Call { None, Connecting, Sending };

    mutable std::mutex mutex;
    std::condition_variable wake;    // the sender thread waits here
    std::condition_variable changed; // callers wait here

    std::deque<Item> queue; // not taken yet, in order
    quint64 lastNumber = 0;
    quint64 takenUpTo = 0;
    // The head that the service did not take: sent again after connecting
    // anew, unless the caller waiting for it withdraws it first.
    std::optional<quint64> refused;

    bool wantConnect = false;
    bool linked = false;
    Call call = Call::None;
    Clock::time_point callSince;
    std::optional<Clock::time_point> lastAttempt;
    // The live connection's socket, shut down from outside to free a sender
    // held up by the service. -1 before the connection is closed.
    int socket = -1;
    dev_t socketDevice = 0;
    ino_t socketInode = 0;

    std::optional<QString> failure;
    quint64 recoveries = 0;
    std::function<void()> attemptFinished;

    bool cancelWanted = false;
    Voice voice;
    bool voiceChanged = false;
    std::function<void(bool)> speakingEvent;
    std::function<void(std::optional<milliseconds>)> beginEvent;
    // When each text of ours still to be heard was taken, by message id. A
    // text taken while another is to be heard waits its turn in the service,
    // so its begin tells nothing of the service's own time: it is kept out
    // of `timed`.
    std::map<int, Clock::time_point> unheard;
    std::map<int, Clock::time_point> timed;
    // Texts whose last word has sounded and whose end has not come yet.
    std::set<int> heard;
    bool ssml = false;
    QByteArray servicePath;
    int primeId = -1;
    size_t clientId = 0;
    bool registered = false;
    bool closing = false;
    bool finished = false;
};

namespace {

// Events of this connection go to the sender's speaking event, all but the
// silent warming word's. Runs on the sender thread.
void Register(const std::shared_ptr<SpeechSender::State> &state, SPDConnection *connection)
{
    const int client = spd_get_client_id(connection);
    if (client < 0 || qEnvironmentVariableIsSet(SpeechSender::NoEventsVariable))
        return;
    const std::weak_ptr<SpeechSender::State> weak = state;
    const std::lock_guard<std::mutex> lock(eventsMutex);
    eventSinks[size_t(client)] = [weak](size_t message, TextEvent event) {
        const std::shared_ptr<SpeechSender::State> s = weak.lock();
        if (!s)
            return;
        // Under the lock, so the sender's destruction waits until the event
        // has been passed on, and none comes after.
        const std::lock_guard<std::mutex> stateLock(s->mutex);
        const int id = int(message);
        const bool ours = id != s->primeId;
        // Another text of ours waits in the service: speech goes on.
        const auto moreToCome = [&] {
            for (const auto &text : s->unheard)
                if (text.first != id && text.first != s->primeId && !s->heard.count(text.first))
                    return true;
            return false;
        };
        switch (event) {
        case TextEvent::Begun: {
            if (ours && s->speakingEvent)
                s->speakingEvent(true);
            const auto taken = s->timed.find(id);
            std::optional<milliseconds> serviceTime;
            if (taken != s->timed.end()) {
                serviceTime = std::chrono::duration_cast<milliseconds>(Clock::now() - taken->second);
                s->timed.erase(taken);
            }
            if (s->beginEvent)
                s->beginEvent(serviceTime);
            break;
        }
        case TextEvent::Heard:
            if (!ours || !s->unheard.count(id) || !s->heard.insert(id).second)
                break;
            if (!moreToCome() && s->speakingEvent)
                s->speakingEvent(false);
            break;
        case TextEvent::Ended: {
            const bool wasHeard = s->heard.erase(id) > 0;
            s->timed.erase(id);
            s->unheard.erase(id);
            if (ours && !wasHeard && !moreToCome() && s->speakingEvent)
                s->speakingEvent(false);
            break;
        }
        }
    };
    std::lock_guard<std::mutex> stateLock(state->mutex);
    state->clientId = size_t(client);
    state->registered = true;
}

// The address of the other end of the connection: the speech service, whose
// sound stream is the one speech is heard through. Empty when not a named
// socket.
QByteArray PeerPath(int socket)
{
    sockaddr_un peer{};
    socklen_t size = sizeof peer;
    if (socket < 0 || ::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &size) != 0
        || peer.sun_family != AF_UNIX || size <= offsetof(sockaddr_un, sun_path) || peer.sun_path[0] == 0)
        return {};
    return QByteArray(peer.sun_path, qstrnlen(peer.sun_path, sizeof peer.sun_path));
}

// A text whose end never came (an event lost with a module that crashed)
// must not keep every later one from being timed.
void ForgetUnheard(std::map<int, Clock::time_point> &unheard, Clock::time_point now)
{
    constexpr std::chrono::minutes LongestText{2};
    for (auto text = unheard.begin(); text != unheard.end();)
        text = now - text->second > LongestText ? unheard.erase(text) : std::next(text);
}

void Unregister(SpeechSender::State &state)
{
    const std::lock_guard<std::mutex> lock(eventsMutex);
    if (state.registered)
        eventSinks.erase(state.clientId);
    state.registered = false;
}

} // namespace

SpeechSender::SpeechSender(std::function<void()> attemptFinished) : m_state(std::make_shared<State>())
{
    m_state->attemptFinished = std::move(attemptFinished);
    m_thread = std::thread(&SpeechSender::run, m_state);
}

SpeechSender::~SpeechSender()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->closing = true;
    m_state->attemptFinished = nullptr;
    m_state->speakingEvent = nullptr;
    m_state->beginEvent = nullptr;
    m_state->wake.notify_all();
    const auto finished = [this] { return m_state->finished; };
    if (!m_state->changed.wait_for(lock, CloseWait, finished)) {
        // The service does not answer: a shut socket makes every call on it
        // fail at once. Only if it is still the same socket: libspeechd
        // closes it by itself when the service goes, and the number may have
        // been handed out again since.
        // Without a socket the sender is still connecting, and nothing can
        // free it.
        struct stat info{};
        if (m_state->socket >= 0 && ::fstat(m_state->socket, &info) == 0
            && info.st_dev == m_state->socketDevice && info.st_ino == m_state->socketInode) {
            ::shutdown(m_state->socket, SHUT_RDWR);
            m_state->changed.wait_for(lock, ShutdownWait, finished);
        }
    }
    const bool done = m_state->finished;
    lock.unlock();
    if (done) {
        m_thread.join();
    } else {
        // Still inside the library connecting to a service that never
        // answers: nothing can free it, and the program must not wait.
        qCWarning(lcSpeech) << "the speech service does not answer: leaving its connection behind";
        m_thread.detach();
    }
}

void SpeechSender::connect()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->linked || m_state->call == State::Call::Connecting || m_state->wantConnect)
        return;
    m_state->wantConnect = true;
    m_state->wake.notify_all();
}

bool SpeechSender::connected() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->linked;
}

SpeechSender::Handover SpeechSender::send(const QByteArray &text, std::chrono::milliseconds wait,
                                          const Prosody &prosody)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    State &s = *m_state;
    const quint64 number = ++s.lastNumber;
    s.queue.push_back({number, text, prosody});
    s.wake.notify_all();
    s.changed.wait_for(lock, wait, [&] {
        return s.takenUpTo >= number || s.refused == number || (!s.linked && s.call == State::Call::None);
    });
    if (s.takenUpTo >= number)
        return Handover::Taken;
    if (s.refused == number && !s.queue.empty() && s.queue.front().number == number) {
        s.queue.pop_front();
        s.refused.reset();
        return Handover::Refused;
    }
    return Handover::Queued;
}

void SpeechSender::cancel()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->queue.clear();
    m_state->refused.reset();
    m_state->takenUpTo = m_state->lastNumber;
    m_state->cancelWanted = true;
    m_state->wake.notify_all();
    m_state->changed.notify_all();
}

void SpeechSender::setVoice(const Voice &voice)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->voice = voice;
    m_state->voiceChanged = true;
    m_state->wake.notify_all();
}

QStringList SpeechSender::listVoices()
{
    char *rawError = nullptr;
    Connection connection(spd_open2("cuevox", "voices", "cuevox", SPD_MODE_SINGLE, nullptr, 1, &rawError));
    const CString error(rawError);
    if (!connection)
        return {};
    return ListVoices(connection.get());
}

void SpeechSender::setSpeakingEvent(std::function<void(bool)> event)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->speakingEvent = std::move(event);
}

void SpeechSender::setBeginEvent(std::function<void(std::optional<std::chrono::milliseconds>)> event)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->beginEvent = std::move(event);
}

QByteArray SpeechSender::servicePath() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->servicePath;
}

std::optional<SpeechSender::Waiting> SpeechSender::waiting() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->call == State::Call::None)
        return std::nullopt;
    return Waiting{m_state->call == State::Call::Connecting,
                   std::chrono::duration_cast<milliseconds>(Clock::now() - m_state->callSince)};
}

std::optional<QString> SpeechSender::takeFailure()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return std::exchange(m_state->failure, std::nullopt);
}

quint64 SpeechSender::recoveries() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->recoveries;
}

void SpeechSender::run(std::shared_ptr<State> state)
{
    // Every write of this thread, and of the event reader libspeechd starts
    // from it, goes to a service that may vanish meanwhile; the SIGPIPE that
    // follows would end the whole program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    State &s = *state;
    Connection connection;
    bool languageSet = false;
    std::unique_lock<std::mutex> lock(s.mutex);
    // Texts the service has dropped, or will not report on.
    const auto forgetTexts = [&] {
        s.unheard.clear();
        s.timed.clear();
        s.heard.clear();
    };
    // Closes the connection; the socket is forgotten first, so no one shuts
    // down a number the system may hand out again.
    const auto disconnect = [&] {
        s.linked = false;
        s.socket = -1;
        forgetTexts();
        lock.unlock();
        Unregister(s);
        connection.reset();
        lock.lock();
    };
    // A call that waited this long means the service had stopped answering.
    const auto answeredLate = [&] { return Clock::now() - s.callSince > CallNoAnswer; };
    // A call on the connection, outside the lock: it may wait on the service.
    const auto callService = [&](const auto &call) {
        s.call = State::Call::Sending;
        s.callSince = Clock::now();
        lock.unlock();
        call();
        lock.lock();
        s.call = State::Call::None;
    };

    while (!s.closing) {
        if (!connection && (s.wantConnect || !s.queue.empty())) {
            const Clock::time_point now = Clock::now();
            if (s.lastAttempt && now < *s.lastAttempt + AttemptInterval) {
                s.wake.wait_until(lock, *s.lastAttempt + AttemptInterval);
                continue;
            }
            s.lastAttempt = now;
            s.wantConnect = false;
            s.call = State::Call::Connecting;
            s.callSince = now;
            lock.unlock();
            Attempt attempt = connectToService();
            lock.lock();
            s.call = State::Call::None;
            if (attempt.connection) {
                connection = std::move(attempt.connection);
                languageSet = false;
                s.socket = connection->socket;
                struct stat info{};
                if (::fstat(s.socket, &info) == 0) {
                    s.socketDevice = info.st_dev;
                    s.socketInode = info.st_ino;
                }
                s.linked = true;
                ++s.recoveries;
                s.primeId = attempt.primeId;
                s.ssml = attempt.ssml;
                s.servicePath = PeerPath(s.socket);
                // The warming word's begin is not timed: it carries the
                // module's first-synthesis cost, which it takes away from the
                // cues (measured: 15-60 ms against 0-3 ms, and a first cue
                // heard 35 ms early with it counted).
                if (attempt.primeId >= 0)
                    s.unheard[attempt.primeId] = attempt.primeTaken;
                s.voiceChanged = true;
                lock.unlock();
                Register(state, connection.get());
                lock.lock();
            } else {
                s.failure = attempt.failure;
            }
            if (s.attemptFinished)
                s.attemptFinished();
            s.changed.notify_all();
            continue;
        }
        if (connection && s.cancelWanted) {
            s.cancelWanted = false;
            callService([&] { spd_cancel(connection.get()); });
            forgetTexts();
            continue;
        }
        if (connection && s.voiceChanged) {
            s.voiceChanged = false;
            const Voice voice = s.voice;
            callService([&] { ApplyVoice(connection.get(), voice, languageSet); });
            continue;
        }
        if (!connection)
            s.cancelWanted = false;

        if (connection && !s.queue.empty()) {
            const State::Item item = s.queue.front();
            if (s.refused == item.number)
                s.refused.reset();
            // What still sounds of ours is only the silence after a last
            // word: it is cut short, so this text is not kept waiting behind
            // it. Stop ends the current text alone, so only when no other
            // text of ours is in the service.
            bool onlySilence = !s.heard.empty();
            for (const auto &text : s.unheard)
                onlySilence = onlySilence && (s.heard.count(text.first) || text.first == s.primeId);
            if (onlySilence)
                callService([&] { spd_stop(connection.get()); });
            const QByteArray text = s.ssml ? AsSsml(item.text, item.prosody) : item.text;
            int id = -1;
            Clock::time_point takenAt;
            callService([&] {
                // Message priority queues a cue behind one still being
                // spoken; text priority would cut that one off and drop the
                // new one too.
                id = spd_say(connection.get(), SPD_MESSAGE, text.constData());
                takenAt = Clock::now();
            });
            if (id >= 0) {
                ForgetUnheard(s.unheard, takenAt);
                if (s.unheard.empty())
                    s.timed[id] = takenAt;
                s.unheard[id] = takenAt;
                qCDebug(lcSpeech) << "message" << id << ":" << item.text.size() << "bytes";
                if (answeredLate())
                    ++s.recoveries;
                s.queue.pop_front();
                s.takenUpTo = item.number;
            } else {
                // Most likely the service went away; connecting anew starts
                // it again, and this text goes out then.
                qCWarning(lcSpeech) << "the service did not take a text: connection dropped";
                s.refused = item.number;
                s.failure = QStringLiteral("Speech Dispatcher did not take the text to speak");
                disconnect();
            }
            s.changed.notify_all();
            continue;
        }
        s.wake.wait(lock);
    }

    // The service would go on with this program's queued cues after it ends.
    if (connection) {
        callService([&] { spd_cancel(connection.get()); });
        disconnect();
    }
    s.finished = true;
    s.changed.notify_all();
}
