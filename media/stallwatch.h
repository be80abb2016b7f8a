#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

typedef struct _GstElement GstElement;

// The sound output's clock drives playback. A sound server that stops taking
// data (PulseAudio's null sink does, now and then, at the start) would hold
// the picture still for good; when the position stands still while playing,
// playback moves to the system clock instead. Lives on the GUI thread.
class StallWatch : public QObject
{
    Q_OBJECT
public:
    // playing() tells whether the pipeline should be moving right now;
    // position() is where it is in nanoseconds, nothing when it does not say
    // (asked off the GUI thread, bounded); restart() takes it through PAUSED
    // to PLAYING, where a new clock takes effect (off the GUI thread: a
    // stalled sound output can hold a pause).
    StallWatch(std::function<bool()> playing, std::function<std::optional<qint64>()> position,
               std::function<void()> restart, QObject *parent = nullptr);

    void start(GstElement *pipeline);
    void stop();

private:
    void check();

    std::function<bool()> m_playing;
    std::function<std::optional<qint64>()> m_position;
    std::function<void()> m_restart;
    QTimer m_timer;
    GstElement *m_pipeline = nullptr; // not owned
    qint64 m_lastPosition = -1;
    int m_stillChecks = 0;
};
