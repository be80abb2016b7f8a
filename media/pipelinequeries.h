#pragma once

#include "media/gsthandles.h"

#include <chrono>
#include <memory>
#include <thread>

// Asks one pipeline for its position and duration on a thread of its own.
// playbin answers no query while it holds its lock, which it keeps through
// a change of its streams and while a sink or a read it waits on is held up;
// the caller waits a bounded time instead and goes on with what it knew.
class PipelineQueries
{
public:
    enum class Kind { Position, Duration };

    struct Answer
    {
        // False: no answer within the wait; the query may still be running.
        bool inTime = false;
        // False: the pipeline answered that it does not know (yet).
        bool known = false;
        gint64 nanoseconds = 0;
    };

    // Holds a reference to the pipeline until its last query has returned.
    explicit PipelineQueries(GstElement *pipeline);
    // Waits for nothing: a query still held up is left to end on its own.
    ~PipelineQueries();
    PipelineQueries(const PipelineQueries &) = delete;
    PipelineQueries &operator=(const PipelineQueries &) = delete;

    // Asks and waits up to `wait`; not at all while an earlier query is still
    // held up, which is then not asked again.
    Answer ask(Kind kind, std::chrono::milliseconds wait);

private:
    struct State;
    static void serve(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
