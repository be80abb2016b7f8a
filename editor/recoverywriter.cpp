/*
 * Passes recovery writes and removals to a file writer, one batch at a time. write() and remove()
 * both go through keep(), which queues the change and calls next() if the writer is free;
 * otherwise the writer's finished signal calls next() when the batch before it is done.
 */
#include "editor/recoverywriter.h"

#include "editor/filewriter.h"
#include "editor/recovery.h"

#include <algorithm>

namespace {

// How long closing waits for recovery changes still under way.
constexpr std::chrono::milliseconds ClosingWait{1000};

} // namespace

TRecoveryWriter::TRecoveryWriter(QObject *parent) : QObject(parent), m_writer(new TFileWriter(this))
{
    connect(m_writer, &TFileWriter::finished, this, &TRecoveryWriter::next);
}

TRecoveryWriter::~TRecoveryWriter()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + ClosingWait;
    if (!m_writer->wait(ClosingWait) || m_waiting.empty())
        return;
    // Done, though its finished() can no longer come.
    m_writer->abandon();
    // start() refuses while the writer holds a job, hence the abandon() first. If the first wait
    // took 300 ms, this batch gets the 700 ms left.
    next();
    m_writer->wait(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

void TRecoveryWriter::write(const TRecovery &recovery, const QByteArray &script)
{
    keep(recovery.file(), script);
}

void TRecoveryWriter::remove(const TRecovery &recovery)
{
    keep(recovery.file(), std::nullopt);
}

bool TRecoveryWriter::idle() const
{
    return !m_writer->busy() && m_waiting.empty();
}

void TRecoveryWriter::keep(const QString &file, std::optional<QByteArray> bytes)
{
    // One entry a file: write A, write B, then remove A, all while busy, leaves A's removal and
    // B's write.
    const auto same = std::find_if(m_waiting.begin(), m_waiting.end(),
                                   [&file](const auto &waiting) { return waiting.first == file; });
    if (same != m_waiting.end())
        same->second = std::move(bytes);
    else
        m_waiting.emplace_back(file, std::move(bytes));
    if (!m_writer->busy())
        next();
}

void TRecoveryWriter::next()
{
    if (m_waiting.empty())
        return;
    std::vector<TFileWriter::Step> steps;
    for (auto &[file, bytes] : m_waiting)
        steps.push_back({file, std::move(bytes), true});
    m_waiting.clear();
    m_writer->start(std::move(steps));
}
