#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The latency of the sound output that speech-dispatcher plays through, as
// PulseAudio (or PipeWire's PulseAudio service) knows it: the service's own
// stream (its buffer and its device's latency), or the default device's when
// that stream cannot be found. Measured on PulseAudio's own thread, never the
// caller's, again whenever the output changes (a new default device, a
// headset plugged in, the stream moved). Without PulseAudio nothing is
// reported. Given somewhere to report them, it also hears the service's
// stream (see SpeechMonitor) and tells when each sound on it begins.
class OutputLatency
{
public:
    // Runs on PulseAudio's thread with each figure and what it was taken
    // from; nothing when the server went away.
    using Report = std::function<void(std::optional<std::chrono::milliseconds> latency, const QString &from)>;

    // Both run on PulseAudio's thread.
    struct Heard
    {
        // A sound began on the speech stream after a silence that began at
        // silentSince.
        std::function<void(std::chrono::steady_clock::time_point sound,
                           std::chrono::steady_clock::time_point silentSince)>
            onset;
        // The speech stream is heard, or no longer (and why).
        std::function<void(bool hearing, const QString &what)> hearing;
        // Listened to the end (see listen): the last sound heard.
        std::function<void(std::chrono::steady_clock::time_point lastSound)> quiet;
    };

    // Tests set this variable to hide the speech stream from the monitor,
    // as another sound server would.
    static constexpr const char *HideStreamVariable = "CUEVOX_TEST_HIDE_SPEECH_STREAM";

    explicit OutputLatency(Report report, Heard heard = {});
    // Waits for PulseAudio's thread, which never waits on the server.
    ~OutputLatency();
    OutputLatency(const OutputLatency &) = delete;
    OutputLatency &operator=(const OutputLatency &) = delete;

    // A text is about to be handed over: its first sound is listened for,
    // and with `toTheEnd` its last (see SpeechMonitor). Waits only for
    // PulseAudio's thread to be between two events.
    void listen(bool toTheEnd = false);

    // The address the speech service listens on; its stream is the one
    // measured.
    void setServiceSocket(const QByteArray &path);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
