#pragma once

// A recording for the tests' scripts to carry: a tone at half of full
// scale as a mono 16-bit WAV file.

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <cmath>

inline QByteArray ToneWav(int milliseconds = 1000, double hz = 440, quint32 rate = 48000)
{
    const quint32 frames = rate * quint32(milliseconds) / 1000;
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + frames * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(frames * 2);
    for (quint32 i = 0; i < frames; ++i)
        out << qint16(std::lround(16384 * std::sin(2 * M_PI * hz * i / rate)));
    return wav;
}
