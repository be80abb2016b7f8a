/*
 * Queues jobs for one pipeline and runs them first in, first out on a worker thread. run() numbers
 * a job and waits for the completed count to reach it; serve() takes jobs out and runs them
 * unlocked. The destructor queues a last job that stops the pipeline. State is shared, so the
 * worker can outlive the object.
 */
#include "media/pipelinethread.h"

#include "media/medialog.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {
using Clock = std::chrono::steady_clock;
} // namespace

struct PipelineThread::State
{
    std::mutex mutex;
    std::condition_variable wake; // the thread waits here
    std::condition_variable done; // callers wait here
    GstPtr<GstElement> pipeline;
    std::deque<Job> jobs;
    // Jobs run in order, so completed reaching a job's number means that job is done.
    quint64 submitted = 0;
    quint64 completed = 0;
    bool running = false;
    Clock::time_point runningSince;
    bool stopping = false;
    bool finished = false;
};

// The raw pointer is taken in the initialiser list, before the body moves the ownership into the
// state.
PipelineThread::PipelineThread(GstPtr<GstElement> pipeline)
    : m_pipeline(pipeline.get()), m_state(std::make_shared<State>())
{
    m_state->pipeline = std::move(pipeline);
    m_thread = std::thread(&PipelineThread::serve, m_state);
}

PipelineThread::~PipelineThread()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // A job already running has left the queue and is not dropped; the stop runs after it.
    m_state->jobs.clear();
    // Stops the streaming threads, so no callback runs past this point.
    m_state->jobs.push_back([](GstElement *pipeline) { gst_element_set_state(pipeline, GST_STATE_NULL); });
    m_state->stopping = true;
    m_state->wake.notify_all();
    const bool finished = m_state->done.wait_for(lock, CloseWait, [this] { return m_state->finished; });
    lock.unlock();
    if (finished) {
        m_thread.join();
    } else {
        qCWarning(lcMedia) << "the pipeline does not stop: leaving it to end on its own";
        m_thread.detach();
    }
}

bool PipelineThread::run(Job job, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    const quint64 number = ++m_state->submitted;
    m_state->jobs.push_back(std::move(job));
    m_state->wake.notify_all();
    // The job stays queued even so, and runs once the held-up one returns: false means not
    // finished yet, not refused.
    if (m_state->running && Clock::now() - m_state->runningSince > wait)
        return false;
    return m_state->done.wait_for(lock, wait, [&] { return m_state->completed >= number; });
}

void PipelineThread::serve(std::shared_ptr<State> state)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return !state->jobs.empty(); });
        const Job job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->running = true;
        state->runningSince = Clock::now();
        lock.unlock();
        job(state->pipeline.get());
        lock.lock();
        state->running = false;
        ++state->completed;
        state->done.notify_all();
        // Stopping alone is not enough: the queued change to NULL must have run first.
        if (state->stopping && state->jobs.empty())
            break;
    }
    // Released outside the lock and before finished is set, so a slow release counts towards the
    // destructor's bounded wait, not its join.
    GstPtr<GstElement> pipeline = std::move(state->pipeline);
    lock.unlock();
    pipeline.reset();
    lock.lock();
    state->finished = true;
    state->done.notify_all();
}
