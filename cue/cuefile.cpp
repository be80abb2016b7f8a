#include "cue/cuefile.h"

#include "base/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtAlgorithms>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    bool valid() const { return m_fd >= 0; }
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString FullPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

[[noreturn]] void ThrowCannotOpen(const QString &path, int error)
{
    QString reason = QString::fromLocal8Bit(std::strerror(error));
    while (reason.endsWith(u' ') || reason.endsWith(u'.'))
        reason.chop(1);
    throw Error(QString("Cannot open file \"%1\". %2").arg(FullPath(path), reason));
}

[[noreturn]] void ThrowNotRegular(const QString &path)
{
    throw Error(QString("Cannot open file \"%1\". Not a regular file").arg(FullPath(path)));
}

// Makes a large buffer ready before it is first written: with 4 KiB pages
// faulted in one by one, filling the text of a million-line file costs more
// than reading it. Huge pages where they fit, and every page mapped in one
// call. Only hints: where they are not followed, nothing changes.
void PrepareLargeBuffer(void *data, std::size_t size)
{
    constexpr std::size_t hugePage = 2 * 1024 * 1024;
    if (size < hugePage)
        return;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t last = first + size;
#if defined(MADV_HUGEPAGE)
    const std::uintptr_t hugeBegin = (first + hugePage - 1) & ~std::uintptr_t(hugePage - 1);
    const std::uintptr_t hugeEnd = last & ~std::uintptr_t(hugePage - 1);
    if (hugeEnd > hugeBegin)
        ::madvise(reinterpret_cast<void *>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
    // Whole pages inside the buffer only, so nothing next to it is touched.
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
    const std::uintptr_t end = last & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
    Q_UNUSED(first);
    Q_UNUSED(last);
}

// Calls lineFound(begin, length) for every line of text, in order.
template<typename LineFound>
void ForEachLine(QByteArrayView text, LineFound lineFound)
{
    const char *data = text.data();
    const qsizetype size = text.size();
    qsizetype begin = 0;
    // The CR or LF at position end closes the line that starts at begin;
    // the LF of a CR LF pair lies before the next begin and is passed over.
    const auto lineEnd = [&](qsizetype end) {
        if (end < begin)
            return;
        lineFound(begin, end - begin);
        begin = end + 1;
        if (data[end] == '\r' && begin < size && data[begin] == '\n')
            ++begin;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: loading a file is mostly this search.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        quint32 ends = quint32(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr))));
        for (; ends != 0; ends &= ends - 1)
            lineEnd(i + qCountTrailingZeroBits(ends));
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == '\n' || data[i] == '\r')
            lineEnd(i);
    }
    if (begin < size)
        lineFound(begin, size - begin);
}

// The number of lines ForEachLine finds, without visiting each: every LF
// ends a line, every CR not right before an LF too, and a last line may have
// no end at all.
std::size_t CountLines(QByteArrayView text)
{
    const char *data = text.data();
    const qsizetype size = text.size();
    std::size_t count = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    // One byte more than a block is read, for the byte after each CR.
    while (i + 17 <= size) {
        // Each byte lane gains at most one a block, so 255 blocks fit in it.
        __m128i lanes = zero;
        for (int block = 0; block < 255 && i + 17 <= size; ++block, i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 1));
            const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr));
            const __m128i pairs = _mm_and_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(next, lf));
            lanes = _mm_sub_epi8(lanes, _mm_andnot_si128(pairs, ends));
        }
        alignas(16) quint64 sums[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(sums), _mm_sad_epu8(lanes, zero));
        count += sums[0] + sums[1];
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n')))
            ++count;
    }
    if (size > 0 && data[size - 1] != '\n' && data[size - 1] != '\r')
        ++count;
    return count;
}

// The whole read, or its first `head` bytes, on whichever thread:
// ReadCueFile without its bound.
QByteArray ReadWholeFile(const QString &path, qsizetype head = -1)
{
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file has an end and a size known before reading: a pipe
    // would wait for a writer, a device or endless stream would fill memory.
    // Checked before opening, and again on what was opened, in case another
    // file took its place meanwhile; opened without waiting, so even a pipe
    // put there in between cannot hold the program.
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
        ThrowCannotOpen(path, errno);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        ThrowNotRegular(path);
    const FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        ThrowCannotOpen(path, errno);
    if (::fstat(file.get(), &info) != 0)
        ThrowCannotOpen(path, errno);
    if (S_ISDIR(info.st_mode))
        ThrowCannotOpen(path, EISDIR);
    if (!S_ISREG(info.st_mode))
        ThrowNotRegular(path);
    if (head >= 0)
        info.st_size = std::min<off_t>(info.st_size, head);
    if (info.st_size > CueTextLimit)
        throw Error(QStringLiteral("Unable to insert a line"));

    QByteArray text;
    qsizetype used = 0;
    try {
        // One byte more than the size, so the end is seen without growing.
        text.resize(qsizetype(info.st_size) + 1);
        PrepareLargeBuffer(text.data(), std::size_t(text.size()));
        for (;;) {
            if (head >= 0 && used >= head)
                break;
            if (used == text.size()) {
                // The file grew while being read; never past what the cue
                // list can hold.
                if (text.size() > CueTextLimit)
                    throw std::bad_alloc();
                text.resize(std::min(text.size() * 2, CueTextLimit + 1));
            }
            qsizetype room = text.size() - used;
            if (head >= 0)
                room = std::min(room, head - used);
            const ssize_t got = ::read(file.get(), text.data() + used, std::size_t(room));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                ThrowCannotOpen(path, errno);
            if (got == 0)
                break;
            used += qsizetype(got);
        }
    } catch (const std::bad_alloc &) {
        throw Error(QStringLiteral("Unable to insert a line"));
    }
    text.truncate(used);
    return text;
}

// What the reading thread hands over; it outlives the caller's wait.
struct Reading
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QByteArray text;
    std::exception_ptr error;
};

void Read(const std::shared_ptr<Reading> &reading, const QString &path, qsizetype head)
{
    QByteArray text;
    std::exception_ptr error;
    try {
        text = ReadWholeFile(path, head);
    } catch (...) {
        error = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(reading->mutex);
    reading->text = std::move(text);
    reading->error = error;
    reading->finished = true;
    reading->done.notify_all();
}

QByteArray ReadBounded(const QString &path, std::chrono::milliseconds wait, qsizetype head)
{
    // stat(), open() and read() each wait as long as the file system does:
    // on a share whose server has gone, for ever. The reading thread is
    // detached, so one that never returns holds neither the caller nor the
    // program's exit; it keeps its file descriptor and buffer to the end.
    auto reading = std::make_shared<Reading>();
    try {
        std::thread(Read, reading, path, head).detach();
    } catch (const std::system_error &) {
        // No thread to spare: read here, unbounded, rather than not at all.
        return ReadWholeFile(path, head);
    }
    std::unique_lock<std::mutex> lock(reading->mutex);
    if (!reading->done.wait_for(lock, wait, [&] { return reading->finished; }))
        throw Error(QStringLiteral("Cannot read file \"%1\". The file did not finish reading within %2 seconds")
                        .arg(FullPath(path), QString::number(double(wait.count()) / 1000)));
    if (reading->error)
        std::rethrow_exception(reading->error);
    return std::move(reading->text);
}

} // namespace

QByteArray ReadCueFile(const QString &path, std::chrono::milliseconds wait)
{
    return ReadBounded(path, wait, -1);
}

QByteArray ReadCueFileHead(const QString &path, qsizetype bytes, std::chrono::milliseconds wait)
{
    return ReadBounded(path, wait, bytes);
}

std::vector<CueSpan> SplitCueLines(QByteArrayView text)
{
    if (text.size() > CueTextLimit)
        throw std::bad_alloc();
    // Counted first, so a million lines take exactly the room they need.
    const std::size_t count = CountLines(text);
    std::vector<CueSpan> lines;
    lines.reserve(count);
    PrepareLargeBuffer(lines.data(), count * sizeof(CueSpan));
    ForEachLine(text, [&lines](qsizetype begin, qsizetype length) {
        lines.push_back({quint32(begin), quint32(length)});
    });
    return lines;
}
