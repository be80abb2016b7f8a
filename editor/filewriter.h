#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Files written whole or not at all (QSaveFile), or removed, on a thread of
// their own, one job at a time: a file system that stops answering (a
// network share whose server has gone) holds that thread, never the window.
// A job that never ends is left behind and holds no one.
class TFileWriter : public QObject
{
    Q_OBJECT
public:
    // One file: its bytes, or none to remove it. Its folder is made first
    // when asked.
    struct Step
    {
        QString path;
        std::optional<QByteArray> bytes;
        bool makeFolder = false;
    };

    explicit TFileWriter(QObject *parent = nullptr);
    ~TFileWriter() override;

    // Starts the steps, in order; finished() follows on this object's
    // thread. False while another job is under way.
    bool start(std::vector<Step> steps);
    bool busy() const { return bool(m_job); }
    // Waits up to `wait` for the job under way; true when none is left.
    // finished() still follows through the event loop.
    bool wait(std::chrono::milliseconds wait) const;
    // Gives up the job under way: a file not yet committed never is, and
    // finished() does not come for it.
    void abandon();

    struct Job;

signals:
    // Empty when every step was done; otherwise why the first that failed did.
    void finished(const QString &error);

private:
    static void run(const std::shared_ptr<Job> &job, const std::vector<Step> &steps);
    void jobDone(const std::shared_ptr<Job> &job, const QString &error);

    std::shared_ptr<Job> m_job;
};
