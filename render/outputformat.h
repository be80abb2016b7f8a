#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What a render writes, told by the output's extension.
struct OutputFormat
{
    QString extension;      // "mkv"
    bool container = false; // holds the picture and the programme's own sound besides the mix
    // GStreamer's elements, by factory name: the mix's encoder after
    // audioconvert (with the raw caps it needs, "" for any) and the muxer
    // ("" when the encoder writes the file itself).
    QString rawCaps;
    QString encoder;
    QString muxer;
    // A film's picture, when extended description holds it and it has to
    // be encoded again.
    QString videoEncoder;
    // What decodes the mix's encoder's output again (a gst-launch line),
    // for a lossy encoder.
    QString decoder;

    // The ceiling of the mix's true peak as it is written, in dBTP. A lossy
    // encoder's output overshoots what it was given (measured: Opus up to
    // 0.7 dB), so those get a decibel more room, for the decoded sound to
    // stay under -1 dBTP.
    double ceilingDb() const;
    // Whether the mix's encoder loses detail (and so raises peaks).
    bool lossy() const { return !decoder.isEmpty(); }

    // Every element it needs.
    QStringList elements() const;

    // The format for a file name, or nothing for an extension Cuevox cannot write.
    static std::optional<OutputFormat> forFile(const QString &path);
    // The extensions it can, for messages: ".mkv, .mp4, … or .mp3".
    static QString extensionsText();
};
