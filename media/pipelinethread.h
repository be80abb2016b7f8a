#pragma once

#include "media/gsthandles.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Runs the state changes and seeks of one pipeline, in order, on a thread of
// its own. A sink can hold such a change for as long as its server does not
// answer (pulsesink waits for PulseAudio to confirm every pause, flush and
// stop), so they never run on the GUI thread: the caller waits a bounded time
// and goes on. Queries and properties need none of this.
class PipelineThread
{
public:
    using Job = std::function<void(GstElement *pipeline)>;

    explicit PipelineThread(GstPtr<GstElement> pipeline);
    // Sets the pipeline to NULL and lets it go, dropping the jobs not begun.
    // Waits for that a bounded time; a thread still held up after it ends the
    // pipeline on its own once the sink lets go.
    ~PipelineThread();
    PipelineThread(const PipelineThread &) = delete;
    PipelineThread &operator=(const PipelineThread &) = delete;

    // Valid as long as this object lives.
    GstElement *pipeline() const { return m_pipeline; }

    // Runs job after the ones before it and waits up to `wait` for it to
    // finish; not at all while the thread has been held up longer than that
    // already. True when it has finished.
    bool run(Job job, std::chrono::milliseconds wait);

    static constexpr std::chrono::milliseconds CloseWait{500};

private:
    struct State;
    static void serve(std::shared_ptr<State> state);

    GstElement *m_pipeline;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
