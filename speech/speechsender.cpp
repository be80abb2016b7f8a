#include "speech/speechsender.h"

#include "speech/speechlog.h"

#include <libspeechd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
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

void ignoreEvent(size_t, size_t, SPDNotificationType) {}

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

// A speech module just started spends tens of milliseconds more on its first
// text (loading the voice, opening its sound output). A silent word now takes
// that cost ahead of the first cue; as a notification it is cancelled by any
// cue that comes while it is still being spoken, so it never delays one.
void primeVoice(SPDConnection *connection)
{
    const int volume = spd_get_volume(connection);
    if (spd_set_volume(connection, -100) != 0)
        return;
    spd_say(connection, SPD_NOTIFICATION, "a");
    spd_set_volume(connection, volume);
}

struct Attempt
{
    Connection connection;
    QString failure;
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
    // Nothing here waits for the begin/end/cancel events yet; subscribing
    // with handlers that do nothing keeps the service's reports flowing and
    // costs nothing when it refuses them.
    connection->callback_begin = ignoreEvent;
    connection->callback_end = ignoreEvent;
    connection->callback_cancel = ignoreEvent;
    spd_set_notification_on(connection.get(),
                            static_cast<SPDNotification>(SPD_BEGIN | SPD_END | SPD_CANCEL));
    // Cue lines are plain text even when they look like markup.
    if (spd_set_data_mode(connection.get(), SPD_DATA_TEXT) != 0) {
        qCWarning(lcSpeech) << "the service refused plain-text mode";
        attempt.failure = QStringLiteral("Interface not supported");
        return attempt;
    }
    primeVoice(connection.get());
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
    bool closing = false;
    bool finished = false;
};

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
    m_state->wake.notify_all();
    const auto finished = [this] { return m_state->finished; };
    if (!m_state->changed.wait_for(lock, CloseWait, finished)) {
        // The service does not answer: a shut socket makes every call on it
        // fail at once. Only if it is still the same socket: libspeechd
        // closes it by itself when the service goes, and the number may have
        // been handed out again since.
        struct stat info{};
        if (m_state->socket >= 0 && ::fstat(m_state->socket, &info) == 0
            && info.st_dev == m_state->socketDevice && info.st_ino == m_state->socketInode)
            ::shutdown(m_state->socket, SHUT_RDWR);
        m_state->changed.wait_for(lock, ShutdownWait, finished);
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

SpeechSender::Handover SpeechSender::send(const QByteArray &text, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    State &s = *m_state;
    const quint64 number = ++s.lastNumber;
    s.queue.push_back({number, text});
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
    std::unique_lock<std::mutex> lock(s.mutex);
    // Closes the connection; the socket is forgotten first, so no one shuts
    // down a number the system may hand out again.
    const auto disconnect = [&] {
        s.linked = false;
        s.socket = -1;
        lock.unlock();
        connection.reset();
        lock.lock();
    };
    // A call that waited this long means the service had stopped answering.
    const auto answeredLate = [&] { return Clock::now() - s.callSince > CallNoAnswer; };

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
                s.socket = connection->socket;
                struct stat info{};
                if (::fstat(s.socket, &info) == 0) {
                    s.socketDevice = info.st_dev;
                    s.socketInode = info.st_ino;
                }
                s.linked = true;
                ++s.recoveries;
            } else {
                s.failure = attempt.failure;
            }
            if (s.attemptFinished)
                s.attemptFinished();
            s.changed.notify_all();
            continue;
        }
        if (connection && !s.queue.empty()) {
            const State::Item item = s.queue.front();
            if (s.refused == item.number)
                s.refused.reset();
            s.call = State::Call::Sending;
            s.callSince = Clock::now();
            lock.unlock();
            // Message priority queues a cue behind one still being spoken;
            // text priority would cut that one off and drop the new one too.
            const int id = spd_say(connection.get(), SPD_MESSAGE, item.text.constData());
            lock.lock();
            if (id >= 0) {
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
            s.call = State::Call::None;
            s.changed.notify_all();
            continue;
        }
        s.wake.wait(lock);
    }

    // The service would go on with this program's queued cues after it ends.
    if (connection) {
        s.call = State::Call::Sending;
        s.callSince = Clock::now();
        lock.unlock();
        spd_cancel(connection.get());
        lock.lock();
        s.call = State::Call::None;
        disconnect();
    }
    s.finished = true;
    s.changed.notify_all();
}
