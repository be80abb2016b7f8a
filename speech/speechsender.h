#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

// The thread that owns the connection to speech-dispatcher: it connects
// (starting the service if need be), hands the texts over one by one in the
// order they came, and keeps those not yet taken across a lost connection,
// connecting again by itself to send them. Every call that waits on the
// service runs on that thread; the caller only ever takes a lock for a moment
// or waits as long as it says.
class SpeechSender
{
public:
    // attemptFinished runs on the sender thread after every connection
    // attempt, never once destruction has begun.
    explicit SpeechSender(std::function<void()> attemptFinished);
    // Cancels this program's speech and closes the connection. Waits for the
    // service a bounded time; a thread still held up by it after that is left
    // to end on its own.
    ~SpeechSender();
    SpeechSender(const SpeechSender &) = delete;
    SpeechSender &operator=(const SpeechSender &) = delete;

    // Asks for a connection unless one is up or being made. Attempts start at
    // least AttemptInterval apart.
    void connect();
    bool connected() const;

    enum class Handover {
        Taken,   // the service has taken it
        Queued,  // not yet: it goes out after the texts before it
        Refused, // the service did not take it; withdrawn, the caller keeps it
    };
    // How a text asks to be said, where the service takes SSML: SSML's
    // prosody values ("fast", "+10%"); empty: the voice's own.
    struct Prosody
    {
        QByteArray rate;
        QByteArray pitch;
        bool operator==(const Prosody &other) const { return rate == other.rate && pitch == other.pitch; }
    };
    // Queues a text behind the ones not taken yet and waits up to `wait` for
    // the service to take it.
    Handover send(const QByteArray &text, std::chrono::milliseconds wait, const Prosody &prosody = {});

    // The call the sender has been waiting in for the service, if any.
    struct Waiting
    {
        bool connecting = false;
        std::chrono::milliseconds duration{0};
    };
    std::optional<Waiting> waiting() const;

    // Drops the texts not taken yet and stops this program's speech.
    void cancel();
    // Rate, pitch and volume on the service's scales (-100..100) and the
    // voice's name (empty: the default), for the texts sent from now on.
    struct Voice
    {
        int rate = 0;
        int pitch = 0;
        int volume = 100;
        QByteArray name;
        // A language for the service to pick a voice of ("fr"); empty: the
        // connection's own, and no language is ever set.
        QByteArray language;
    };
    void setVoice(const Voice &voice);
    // The names of the voices the service offers, on a connection of its
    // own: listing hundreds of voices takes a while, and no cue may wait.
    // Blocks; call it off the GUI thread.
    static QStringList listVoices();
    // Runs on the library's event thread when this program's speech begins
    // (true) or ends or is cancelled (false); never once destruction has begun.
    void setSpeakingEvent(std::function<void(bool)> event);
    // Runs on the library's event thread when a text of this program's
    // begins to sound, with the time from its hand-over when the service took
    // it with nothing of ours before it (the silent warming word included).
    void setBeginEvent(std::function<void(std::optional<std::chrono::milliseconds>)> event);
    // Tests set this variable to have no events passed on, as from a
    // service whose module reports none.
    static constexpr const char *NoEventsVariable = "CUEVOX_TEST_NO_SPEECH_EVENTS";
    // The speech service's socket, once connected; empty when unknown.
    QByteArray servicePath() const;

    // The newest failure not collected yet.
    std::optional<QString> takeFailure();
    // Counts the times the service came back: a connection made, or an answer
    // after a long wait.
    quint64 recoveries() const;

    static constexpr std::chrono::milliseconds AttemptInterval{1000};
    // A call waiting this long on the service means it has stopped answering.
    static constexpr std::chrono::milliseconds CallNoAnswer{3000};
    // Connecting may include starting the service, which takes a few seconds
    // on a busy machine.
    static constexpr std::chrono::milliseconds ConnectNoAnswer{5000};

    // Shared with the library's event thread, which may outlive a call.
    struct State;

private:
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
