#include "media/mediaprobe.h"

#include "base/error.h"
#include "media/gsthandles.h"
#include "media/gstpipeline.h"
#include "media/medialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gst/pbutils/pbutils.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The discoverer and its answers are plain GObjects, not GstObjects.
struct GObjectUnref { void operator()(gpointer object) const { g_object_unref(object); } };
using DiscovererPtr = std::unique_ptr<GstDiscoverer, GObjectUnref>;
using DiscovererInfoPtr = std::unique_ptr<GstDiscovererInfo, GObjectUnref>;

// Bounds the wait for a file that never says how long it is.
constexpr GstClockTime ProbeTimeout = 10 * GST_SECOND;
// The whole wait: the discoverer's own, and some for building its pipeline.
constexpr std::chrono::milliseconds ProbeWait{12000};

QString FullPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString Sentence(QString text)
{
    while (text.endsWith(u' ') || text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// The same text the script reader gives for a file it cannot open; the
// discoverer's own would not name the file. Non-blocking, so a FIFO cannot
// hold the caller.
void RequireReadable(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw Error(QStringLiteral("Cannot open file \"%1\". %2")
                        .arg(FullPath(path), Sentence(QString::fromLocal8Bit(std::strerror(error)))));
    }
    ::close(fd);
}

[[noreturn]] void ThrowUnreadable(const QString &path, const QString &reason)
{
    qCInfo(lcMedia) << "no length for" << path << ":" << reason;
    throw Error(QStringLiteral("Cannot read the length of \"%1\". %2").arg(FullPath(path), Sentence(reason)));
}

QString Reason(GstDiscovererResult result, const GError *error)
{
    if (error && error->message)
        return QString::fromUtf8(error->message);
    switch (result) {
    case GST_DISCOVERER_TIMEOUT:
        return QStringLiteral("It took too long to read");
    case GST_DISCOVERER_MISSING_PLUGINS:
        return QStringLiteral("A GStreamer plug-in it needs is missing");
    default:
        return QStringLiteral("It is not a video or sound file that can be played");
    }
}

// Only a text or subtitle stream lacks its decoder (GStreamer 1.22 has none
// for WebVTT in Matroska): the length holds, and playback plays on without
// that stream.
bool MissingOnlyText(GstDiscovererInfo *info)
{
    const gchar **details = gst_discoverer_info_get_missing_elements_installer_details(info);
    if (!details || !*details)
        return false;
    for (; *details; ++details) {
        const QString detail = QString::fromUtf8(*details);
        const qsizetype decoder = detail.indexOf(QStringLiteral("|decoder-"));
        if (decoder < 0)
            return false;
        const QString caps = detail.mid(decoder + 9);
        if (!caps.startsWith(QStringLiteral("application/x-subtitle")) && !caps.startsWith(QStringLiteral("text/"))
            && !caps.startsWith(QStringLiteral("subpicture/")) && !caps.startsWith(QStringLiteral("closedcaption/"))
            && !caps.startsWith(QStringLiteral("application/ttml")))
            return false;
    }
    return true;
}

// What the probing thread hands over; it outlives a wait given up.
struct Probe
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool cancelled = false;
    std::chrono::milliseconds length{0};
    std::exception_ptr error;
};

std::chrono::milliseconds Discover(const QString &path)
{
    RequireReadable(path);
    // The discoverer opens the file as the player does: a pipe would hold it
    // beyond its timeout.
    RequireRegularFile(path);
    GError *raw = nullptr;
    const GCharPtr uri(gst_filename_to_uri(QFile::encodeName(FullPath(path)).constData(), &raw));
    if (!uri) {
        const GErrorPtr error(raw);
        ThrowUnreadable(path, error ? QString::fromUtf8(error->message) : QString());
    }
    const DiscovererPtr discoverer(gst_discoverer_new(ProbeTimeout, &raw));
    if (!discoverer) {
        const GErrorPtr error(raw);
        ThrowUnreadable(path, error ? QString::fromUtf8(error->message) : QString());
    }
    const DiscovererInfoPtr info(gst_discoverer_discover_uri(discoverer.get(), uri.get(), &raw));
    const GErrorPtr error(raw);
    const GstDiscovererResult result = info ? gst_discoverer_info_get_result(info.get()) : GST_DISCOVERER_ERROR;
    if (result != GST_DISCOVERER_OK && !(result == GST_DISCOVERER_MISSING_PLUGINS && MissingOnlyText(info.get())))
        ThrowUnreadable(path, Reason(result, error.get()));
    const GstClockTime length = gst_discoverer_info_get_duration(info.get());
    if (!GST_CLOCK_TIME_IS_VALID(length))
        ThrowUnreadable(path, QStringLiteral("It does not say how long it plays"));
    qCInfo(lcMedia) << "probed" << path << ":" << length / GST_MSECOND << "ms";
    return GstToMilliseconds(gint64(length));
}

void RunProbe(const std::shared_ptr<Probe> &probe, const QString &path)
{
    std::chrono::milliseconds length{0};
    std::exception_ptr error;
    try {
        length = Discover(path);
    } catch (...) {
        error = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(probe->mutex);
    probe->length = length;
    probe->error = error;
    probe->finished = true;
    probe->done.notify_all();
}

} // namespace

void ProbeCancel::cancel()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (m_wake)
        m_wake();
}

bool ProbeCancel::cancelled() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

void ProbeCancel::onCancel(std::function<void()> wake)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled)
        wake();
    else
        m_wake = std::move(wake);
}

std::chrono::milliseconds ProbeMediaLength(const QString &path, const std::shared_ptr<ProbeCancel> &cancel)
{
    // Here, not on the probing thread: a first start that builds GStreamer's
    // plugin registry takes seconds that are no fault of the file.
    GError *raw = nullptr;
    if (!gst_init_check(nullptr, nullptr, &raw)) {
        const GErrorPtr error(raw);
        ThrowUnreadable(path, error ? QString::fromUtf8(error->message) : QString());
    }
    // The discoverer's timeout does not bound it all: on a file whose reads
    // never return (a share whose server has gone) opening it, or stopping
    // the discoverer's pipeline, waits for ever. The probing thread is
    // detached and holds only what it shares with this wait, so a wait that
    // ends, or is cancelled, leaves it to finish, or hang, on its own.
    auto probe = std::make_shared<Probe>();
    if (cancel) {
        cancel->onCancel([probe] {
            const std::lock_guard<std::mutex> lock(probe->mutex);
            probe->cancelled = true;
            probe->done.notify_all();
        });
    }
    try {
        std::thread(RunProbe, probe, path).detach();
    } catch (const std::system_error &) {
        // No thread to spare: probe here, bounded by the discoverer alone.
        return Discover(path);
    }
    std::unique_lock<std::mutex> lock(probe->mutex);
    probe->done.wait_for(lock, ProbeWait, [&] { return probe->finished || probe->cancelled; });
    if (probe->finished && probe->error)
        std::rethrow_exception(probe->error);
    if (probe->finished)
        return probe->length;
    ThrowUnreadable(path, probe->cancelled ? QStringLiteral("The check was stopped")
                                           : Reason(GST_DISCOVERER_TIMEOUT, nullptr));
}
