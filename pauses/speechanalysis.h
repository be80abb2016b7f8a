#pragma once

#include "pauses/speechmap.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// The programme's speech mapped in the background: a worker thread decodes
// the sound faster than it plays while the window goes on; the result comes
// back on the thread that owns this object. Starting another file or
// destroying the object drops the analysis under way at once.
class SpeechAnalysis : public QObject
{
    Q_OBJECT
public:
    explicit SpeechAnalysis(QObject *parent = nullptr);
    // Waits only for the worker to notice (a tenth of a second or so).
    ~SpeechAnalysis() override;

    // Drops any analysis under way and starts on path's sound.
    void start(const QString &path);
    // Drops any analysis under way; the map is emptied.
    void stop();

    bool busy() const { return bool(m_job); }
    // The map of the last analysis finished; empty (no speech, no length)
    // before it finishes.
    const SpeechMap &map() const { return m_map; }
    // The map is of the file started last.
    bool ready() const { return m_ready; }

signals:
    // done of length decoded; length is zero while not known.
    void progressed(std::chrono::milliseconds done, std::chrono::milliseconds length);
    // map() is ready.
    void finished();
    void failed(const QString &message);

private:
    struct Job;

    void reap(bool all);

    std::shared_ptr<Job> m_job;
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> m_workers;
    SpeechMap m_map;
    bool m_ready = false;
};
