/*
 * Runs a list of write and remove steps on a detached thread and reports back through the event
 * loop of the object's own thread. start() makes one job shared by both sides; run() does the
 * steps, marks the job finished and queues jobDone(), which frees the object for another job and
 * emits finished(). The job's mutex guards its flags and owner pointer, so either side can leave
 * first.
 */
#include "editor/filewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

// Shared by the writer and its thread; it outlives whichever goes first.
struct TFileWriter::Job
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    TFileWriter *owner = nullptr;
};

namespace {

bool Abandoned(TFileWriter::Job &job)
{
    const std::lock_guard<std::mutex> lock(job.mutex);
    return job.abandoned;
}

QString Run(TFileWriter::Job &job, const TFileWriter::Step &step)
{
    if (!step.bytes) {
        QFile file(step.path);
        return !file.exists() || file.remove() ? QString() : file.errorString();
    }
    if (step.makeFolder)
        QDir().mkpath(QFileInfo(step.path).path());
    // The bytes go to a temporary file that takes the real name at commit(); leaving before then
    // discards it and the old file stays.
    QSaveFile file(step.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*step.bytes) != step.bytes->size())
        return file.errorString();
    // Given up meanwhile: the caller was told it was not written, so it is
    // not. (Unlikely to be given up after this, while committing.)
    if (Abandoned(job))
        return QStringLiteral("Given up");
    return file.commit() ? QString() : file.errorString();
}

} // namespace

void TFileWriter::run(const std::shared_ptr<Job> &job, const std::vector<Step> &steps)
{
    QString error;
    for (const Step &step : steps) {
        const QString failed = Run(*job, step);
        if (error.isEmpty())
            error = failed;
    }
    const std::lock_guard<std::mutex> lock(job->mutex);
    job->finished = true;
    job->done.notify_all();
    // Queued under the lock: the destructor clears owner under the same lock, so the object cannot
    // go between the test and the call.
    if (job->owner && !job->abandoned) {
        TFileWriter *owner = job->owner;
        QMetaObject::invokeMethod(
            owner, [owner, job, error] { owner->jobDone(job, error); }, Qt::QueuedConnection);
    }
}

TFileWriter::TFileWriter(QObject *parent) : QObject(parent) {}

TFileWriter::~TFileWriter()
{
    if (!m_job)
        return;
    const std::lock_guard<std::mutex> lock(m_job->mutex);
    m_job->owner = nullptr;
}

bool TFileWriter::start(std::vector<Step> steps)
{
    if (m_job)
        return false;
    auto job = std::make_shared<Job>();
    job->owner = this;
    m_job = job;
    try {
        std::thread(run, job, steps).detach();
    } catch (const std::system_error &) {
        // No thread to spare: written here, unbounded, rather than not at all.
        run(job, steps);
    }
    return true;
}

bool TFileWriter::wait(std::chrono::milliseconds wait) const
{
    if (!m_job)
        return true;
    std::unique_lock<std::mutex> lock(m_job->mutex);
    return m_job->done.wait_for(lock, wait, [this] { return m_job->finished; });
}

void TFileWriter::abandon()
{
    if (!m_job)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_job->mutex);
        m_job->abandoned = true;
        m_job->owner = nullptr;
    }
    // Outside the lock's scope, as this may be the last reference and would destroy a mutex still
    // held.
    m_job.reset();
}

void TFileWriter::jobDone(const std::shared_ptr<Job> &job, const QString &error)
{
    // A result queued before abandon() can still arrive; it matches no current job and is dropped.
    if (job != m_job)
        return;
    // Cleared before the signal, so that a slot may call start() at once.
    m_job.reset();
    emit finished(error);
}
