/*
 * Keeps its whole state in three public fields, which a test reads or sets directly. open() leads
 * from NotOpen to Stopped, the transport calls move on from there, and close() leads back. No
 * clock runs, so the position stays put until seek() or the test changes it.
 */
#pragma once

#include "base/error.h"
#include "media/mediadevice.h"

#include <QFile>
#include <QList>

// A media device that plays nothing and records what it was asked; it opens
// any file that exists.
class RecordingDevice : public TMediaDevice
{
public:
    QList<int> volumes;
    Mode currentMode = Mode::NotOpen;
    std::chrono::milliseconds currentPosition{0};

    void open(const QString &fileName) override
    {
        // Checked before the mode changes, so a failed open leaves the earlier mode in place.
        if (!QFile::exists(fileName))
            throw Error(QStringLiteral("Resource not found."));
        currentMode = Mode::Stopped;
    }
    void close() override { currentMode = Mode::NotOpen; }
    Mode mode() const override { return currentMode; }
    quint16 deviceId() const override { return currentMode == Mode::NotOpen ? 0 : 1; }
    void setDestination(const QRect &) override {}
    std::chrono::milliseconds position() const override { return currentPosition; }
    std::chrono::milliseconds length() const override { return std::chrono::milliseconds(60000); }
    void play() override { requireOpen(); currentMode = Mode::Playing; }
    void pause() override
    {
        requireOpen();
        // Pausing a stopped device changes nothing and throws nothing.
        if (currentMode == Mode::Playing)
            currentMode = Mode::Paused;
    }
    void resume() override { requireOpen(); currentMode = Mode::Playing; }
    void seek(std::chrono::milliseconds position) override { requireOpen(); currentPosition = position; }
    void setVolume(int volume) override { volumes << volume; }

private:
    // Guards play, pause, resume and seek; setVolume() is recorded even with nothing open.
    void requireOpen() const
    {
        if (currentMode == Mode::NotOpen)
            throw Error(QStringLiteral("No MCI device open"));
    }
};
