#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

// The sound output of recorded narration: one stream to the desktop's sound
// server that runs from the first recording to the end of the film, silent
// between recordings, and places each recording on it sample for sample.
// A stream that starts anew for each recording would be heard as late as
// the server takes to start it (most of a second, here), so it keeps
// running; a recording is laid on its samples from the output clock's
// reading of when they will be heard. The video's own pipeline does not
// carry it: the narration goes on while extended description holds the
// video. Every member runs on the GUI thread; nothing waits on the stream.
class NarrationOutput : public QObject
{
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr int Rate = 48000;

    // Starts the stream; it comes up within a second or so (running()).
    // Problems come as failed().
    explicit NarrationOutput(QObject *parent = nullptr);
    ~NarrationOutput() override;

    // Plays one channel of samples at Rate, at these gains on the left and
    // right, so that its first sample is heard at `at`; as soon as the
    // stream allows when that is too close or past. Returns its number.
    quint64 play(std::shared_ptr<const std::vector<float>> samples, std::pair<float, float> gains, TimePoint at);
    // Lays no more of any recording on the stream (what was already laid,
    // a few hundred milliseconds, is still heard).
    void stopAll();
    // The stream plays: a recording handed over its Ahead before its moment
    // is heard on it.
    bool isRunning() const { return m_running; }

    // How long before its moment a recording must be handed over to be
    // heard on it.
    static constexpr std::chrono::milliseconds Ahead{400};

signals:
    void running();
    // Recording `number` is laid on the stream: heard from `begin` to `end`.
    void placed(quint64 number, NarrationOutput::TimePoint begin, NarrationOutput::TimePoint end);
    // The stream cannot play; nothing more is heard from it.
    void failed(const QString &message);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    struct Pipeline;
    std::unique_ptr<Pipeline> m_pipeline;
    quint64 m_next = 0;
    bool m_running = false;
};
