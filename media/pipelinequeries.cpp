/*
 * Hands one query at a time to a worker thread and waits for its answer with a limit. ask()
 * numbers the query and wakes serve(), which runs it unlocked and stores the answer. Both sides
 * share State by shared pointer, so a detached worker can outlive the object.
 */
#include "media/pipelinequeries.h"

#include "media/medialog.h"

#include <condition_variable>
#include <mutex>

struct PipelineQueries::State
{
    std::mutex mutex;
    std::condition_variable wake; // the thread waits here
    std::condition_variable done; // callers wait here
    GstPtr<GstElement> pipeline;
    Kind kind = Kind::Position;
    // Guarded by the mutex, and at most one apart: answered below asked means a query is still
    // outstanding.
    quint64 asked = 0;
    quint64 answered = 0;
    Answer answer;
    bool stopping = false;
};

PipelineQueries::PipelineQueries(GstElement *pipeline) : m_state(std::make_shared<State>())
{
    m_state->pipeline.reset(GST_ELEMENT(gst_object_ref(pipeline)));
    m_thread = std::thread(&PipelineQueries::serve, m_state);
}

PipelineQueries::~PipelineQueries()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->stopping = true;
    m_state->wake.notify_all();
    // An idle worker sees stopping and ends at once, so joining is short; a busy one could block
    // the join without limit.
    const bool busy = m_state->answered < m_state->asked;
    lock.unlock();
    if (busy) {
        qCWarning(lcMedia) << "a query does not return: leaving it to end on its own";
        m_thread.detach();
    } else {
        m_thread.join();
    }
}

PipelineQueries::Answer PipelineQueries::ask(Kind kind, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (m_state->answered < m_state->asked)
        return {};
    const quint64 number = ++m_state->asked;
    m_state->kind = kind;
    m_state->wake.notify_all();
    // An answer that comes after the wait ends is never returned: the next query waits for its own
    // higher number.
    if (!m_state->done.wait_for(lock, wait, [&] { return m_state->answered >= number; }))
        return {};
    return m_state->answer;
}

void PipelineQueries::serve(std::shared_ptr<State> state)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || state->answered < state->asked; });
        if (state->stopping)
            break;
        const Kind kind = state->kind;
        // Unlocked during the query, or neither the caller's time limit nor the destructor could
        // get the mutex back.
        lock.unlock();
        Answer answer{true, false, 0};
        GstElement *pipeline = state->pipeline.get();
        answer.known = kind == Kind::Position
                           ? gst_element_query_position(pipeline, GST_FORMAT_TIME, &answer.nanoseconds)
                           : gst_element_query_duration(pipeline, GST_FORMAT_TIME, &answer.nanoseconds);
        lock.lock();
        state->answer = answer;
        state->answered = state->asked;
        state->done.notify_all();
    }
    // Moved out so that the reference, perhaps the last, is dropped after the unlock.
    GstPtr<GstElement> pipeline = std::move(state->pipeline);
    lock.unlock();
}
