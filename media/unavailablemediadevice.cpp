/*
 * Throws instead of playing: open() with the reason given to the constructor, and play(), pause(),
 * resume() and seek() with one fixed message, whatever was tried before. Callers must expect an
 * Error.
 */
#include "media/unavailablemediadevice.h"

#include "base/error.h"

namespace {
[[noreturn]] void NothingOpen()
{
    throw Error(QStringLiteral("No MCI device open"));
}
} // namespace

TUnavailableMediaDevice::TUnavailableMediaDevice(const QString &reason) : m_reason(reason) {}

void TUnavailableMediaDevice::open(const QString &)
{
    throw Error(m_reason);
}

void TUnavailableMediaDevice::play()
{
    NothingOpen();
}

void TUnavailableMediaDevice::pause()
{
    NothingOpen();
}

void TUnavailableMediaDevice::resume()
{
    NothingOpen();
}

void TUnavailableMediaDevice::seek(std::chrono::milliseconds)
{
    NothingOpen();
}
