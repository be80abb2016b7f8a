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
// reported.
class OutputLatency
{
public:
    // Runs on PulseAudio's thread with each figure and what it was taken
    // from; nothing when the server went away.
    using Report = std::function<void(std::optional<std::chrono::milliseconds> latency, const QString &from)>;

    explicit OutputLatency(Report report);
    // Waits for PulseAudio's thread, which never waits on the server.
    ~OutputLatency();
    OutputLatency(const OutputLatency &) = delete;
    OutputLatency &operator=(const OutputLatency &) = delete;

    // The address the speech service listens on; its stream is the one
    // measured.
    void setServiceSocket(const QByteArray &path);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
