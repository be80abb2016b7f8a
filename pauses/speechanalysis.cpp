#include "pauses/speechanalysis.h"

#include "base/error.h"
#include "pauses/speechfinder.h"

#include <atomic>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono;

struct SpeechAnalysis::Job
{
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
};

SpeechAnalysis::SpeechAnalysis(QObject *parent) : QObject(parent) {}

SpeechAnalysis::~SpeechAnalysis()
{
    stop();
    reap(true);
}

void SpeechAnalysis::start(const QString &path)
{
    stop();
    reap(false);
    auto job = std::make_shared<Job>();
    m_job = job;
    // The worker only reads the file and posts what it found; the posted
    // calls check that their job is still the current one.
    std::thread worker([this, job, path] {
        // The film playing meanwhile comes first. Linux gives each thread a
        // nice value of its own; GStreamer's decoding threads keep theirs,
        // and wait on this one when it falls behind.
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
        const auto post = [this](auto call) { QMetaObject::invokeMethod(this, call, Qt::QueuedConnection); };
        try {
            std::optional<SpeechMap> map = FindSpeech(path, job->stop, [&](milliseconds done, milliseconds length) {
                post([this, job, done, length] {
                    if (m_job == job)
                        emit progressed(done, length);
                });
            });
            if (map) {
                post([this, job, map = std::move(*map)] {
                    if (m_job != job)
                        return;
                    m_job.reset();
                    m_map = map;
                    m_ready = true;
                    emit finished();
                });
            }
        } catch (const Error &error) {
            post([this, job, message = error.message()] {
                if (m_job != job)
                    return;
                m_job.reset();
                emit failed(message);
            });
        }
        job->done = true;
    });
    m_workers.emplace_back(job, std::move(worker));
}

void SpeechAnalysis::stop()
{
    if (m_job)
        m_job->stop = true;
    m_job.reset();
    m_map = SpeechMap();
    m_ready = false;
}

void SpeechAnalysis::reap(bool all)
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (all || it->first->done) {
            it->second.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}
