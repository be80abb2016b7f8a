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

    // Every element it needs.
    QStringList elements() const;

    // The format for a file name, or nothing for an extension Cuevox cannot write.
    static std::optional<OutputFormat> forFile(const QString &path);
    // The extensions it can, for messages: ".mkv, .mp4, … or .mp3".
    static QString extensionsText();
};
