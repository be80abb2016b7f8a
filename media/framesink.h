#pragma once

#include "media/gsthandles.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>
#include <memory>
#include <mutex>

typedef struct _GstAppSink GstAppSink;

// The video end of the pipeline: "convert and scale ! size filter ! appsink",
// and the hand-over of its frames from the streaming thread to the GUI
// thread. Only the newest frame waits; older ones are dropped. The appsink
// reaches this object through a link that reset() cuts, so a pipeline left
// to stop on its own later never calls into it.
class FrameSink
{
public:
    // show() runs on the GUI thread (the thread of context) with each frame,
    // already scaled to the destination.
    FrameSink(QObject *context, std::function<void(const QImage &)> show);
    ~FrameSink();
    FrameSink(const FrameSink &) = delete;
    FrameSink &operator=(const FrameSink &) = delete;

    // GUI thread. A new sink bin for a new pipeline, at the current size.
    GstPtr<GstElement> makeBin();
    // The element factories makeBin() builds the bin from.
    static std::vector<const char *> factories();
    // GUI thread. Frames from now on come at this size (invalid: the video's own).
    void setSize(const QSize &size);
    QSize size() const { return m_size; }
    // GUI thread. From here on the bin's frames go nowhere.
    void reset();
    // GUI thread. How smoothly the frames came since the bin was made: shown,
    // dropped by the sink as too late, and replaced by a newer one before the
    // window took them. For the log.
    QString counts() const;

private:
    struct Link;

    void applySize();
    // Streaming threads.
    void offer(GstSample *sample);
    static GstFlowReturn onNewPreroll(GstAppSink *sink, gpointer link);
    static GstFlowReturn onNewSample(GstAppSink *sink, gpointer link);
    // GUI thread.
    void deliver();

    QObject *m_context;
    std::function<void(const QImage &)> m_show;
    GstPtr<GstElement> m_sizeFilter;
    GstPtr<GstElement> m_appSink;
    quint64 m_shown = 0;
    std::atomic<quint64> m_replaced{0};
    QSize m_size;
    std::shared_ptr<Link> m_link;
    std::mutex m_mutex;
    GstSamplePtr m_pending;
};
