/*
 * Polls the position every 500 ms and counts how often it repeats. Once the count reaches the
 * limit, the pipeline is put on the system clock and m_restart() is called so that the clock takes
 * effect. start() must come first, as it supplies the pipeline and runs the timer.
 */
#include "media/stallwatch.h"

#include "media/gsthandles.h"
#include "media/medialog.h"

#include <QThread>

namespace {
constexpr int CheckIntervalMs = 500;
// Three still checks in a row: 1.5 s without progress.
constexpr int StillChecksToSwitch = 3;
} // namespace

StallWatch::StallWatch(std::function<bool()> playing, std::function<std::optional<qint64>()> position,
                       std::function<void()> restart, QObject *parent)
    : QObject(parent), m_playing(std::move(playing)), m_position(std::move(position)), m_restart(std::move(restart))
{
    m_timer.setInterval(CheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StallWatch::check);
}

void StallWatch::start(GstElement *pipeline)
{
    m_pipeline = pipeline;
    m_lastPosition = -1;
    m_stillChecks = 0;
    m_timer.start();
}

void StallWatch::stop()
{
    m_timer.stop();
    m_pipeline = nullptr;
}

void StallWatch::check()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Without a pipeline, m_playing() and m_position() are not called at all.
    const std::optional<qint64> position = m_pipeline && m_playing() ? m_position() : std::nullopt;
    if (!position) {
        m_stillChecks = 0;
        return;
    }
    const qint64 now = *position;
    // Readings of 7, 7, 7, 7 count 0, 1, 2, 3, and the fourth makes the switch.
    m_stillChecks = now == m_lastPosition ? m_stillChecks + 1 : 0;
    m_lastPosition = now;
    if (m_stillChecks < StillChecksToSwitch)
        return;
    m_stillChecks = 0;
    qCInfo(lcMedia) << "position stood still at" << now << "ns: playback moves to the system clock";
    GstPtr<GstClock> system(gst_system_clock_obtain());
    gst_pipeline_use_clock(GST_PIPELINE(m_pipeline), system.get());
    m_restart();
}
