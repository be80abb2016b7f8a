#pragma once

#include "media/mediadevice.h"

// The device when the media system cannot start: opening reports why, and
// everything else behaves as with no file open.
class TUnavailableMediaDevice : public TMediaDevice
{
    Q_OBJECT
public:
    explicit TUnavailableMediaDevice(const QString &reason);

    void open(const QString &fileName) override;
    void close() override {}
    Mode mode() const override { return Mode::NotOpen; }
    quint16 deviceId() const override { return 0; }
    void setDestination(const QRect &) override {}
    std::chrono::milliseconds position() const override { return {}; }
    std::chrono::milliseconds length() const override { return {}; }
    void play() override;
    void pause() override;
    void resume() override;
    void seek(std::chrono::milliseconds position) override;
    void setVolume(int) override {}

private:
    QString m_reason;
};
