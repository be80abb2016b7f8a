#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// Stops a wait for a file's length from another thread: the window's check
// gives it up when its dialog closes.
class ProbeCancel
{
public:
    void cancel();
    bool cancelled() const;
    // What cancel() does for a probe under way: called once, at once when
    // already cancelled.
    void onCancel(std::function<void()> wake);

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    std::function<void()> m_wake;
};

// How long a video or sound file plays, read from the file without playing
// it; waits a few seconds at most, and not at all once `cancel` is cancelled.
// Throws Error("Cannot open file ...") for a file that cannot be opened, or
// Error with GStreamer's reason when its length cannot be read.
std::chrono::milliseconds ProbeMediaLength(const QString &path, const std::shared_ptr<ProbeCancel> &cancel = nullptr);
