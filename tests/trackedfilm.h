#pragma once

// A Matroska film with tracks of its own for every kind the player chooses
// among, made with ffmpeg and mkvmerge as a distributor would: a picture,
// an audio description track (1000 Hz, flagged for the visually impaired and
// the container's default, first), the programme's sound (440 Hz), French
// subtitles (SRT) and English text descriptions (WebVTT, flagged). The same
// as an MP4 or QuickTime file, made with ffmpeg alone: the sound in AAC, the
// texts as timed text (tx3g), the flags as kind boxes.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace trackedfilm {

constexpr int DescribedHz = 1000;
constexpr int ProgrammeHz = 440;
// The descriptions track's one cue, as written and as spoken.
inline const QByteArray DescriptionsVtt = "WEBVTT\n\n00:00:02.000 --> 00:00:04.000\nA <i>red</i> door &amp; a key\n";
inline const QString DescriptionSpoken = QStringLiteral("A red door & a key");

inline bool run(const QString &program, const QStringList &arguments, QString *why)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() > 1) {  // mkvmerge exits 1 on warnings alone
        *why = program + ": " + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

inline bool write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Writes `name` into `folder`, `seconds` long; its path, or an empty text
// with the reason in `why`.
inline QString make(const QDir &folder, const QString &name, int seconds, QString *why)
{
    const QString length = QString::number(seconds);
    const auto tone = [&](int hz, const QString &file) {
        return run("ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              QStringLiteral("sine=frequency=%1:duration=%2").arg(hz).arg(length), "-c:a", "libopus",
                              folder.filePath(file)},
                   why);
    };
    if (!run("ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc=size=160x120:rate=25:duration=" + length, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                        folder.filePath("picture.mkv")},
             why)
        || !tone(DescribedHz, "described.mka") || !tone(ProgrammeHz, "programme.mka")
        || !write(folder.filePath("subtitles.srt"), "1\n00:00:01,000 --> 00:00:02,000\nBonjour\n")
        || !write(folder.filePath("descriptions.vtt"), DescriptionsVtt))
        return {};
    const QString film = folder.filePath(name);
    if (!run("mkvmerge",
             {"-q", "-o", film, folder.filePath("picture.mkv"), "--language", "0:en", "--track-name",
              "0:Audio description", "--visual-impaired-flag", "0:1", "--default-track-flag", "0:1",
              folder.filePath("described.mka"), "--language", "0:en", "--track-name", "0:Original",
              "--default-track-flag", "0:0", folder.filePath("programme.mka"), "--language", "0:fr",
              folder.filePath("subtitles.srt"), "--language", "0:en", "--track-name", "0:Descriptions",
              "--text-descriptions-flag", "0:1", folder.filePath("descriptions.vtt")},
             why))
        return {};
    for (const char *part : {"picture.mkv", "described.mka", "programme.mka", "subtitles.srt", "descriptions.vtt"})
        QFile::remove(folder.filePath(part));
    return film;
}

// Writes the same film as MP4 (or QuickTime, by the name's extension) into
// `folder`; with `faststart` the movie box comes before the media data,
// without it after them, at the end, as most encoders leave it.
inline QString makeMp4(const QDir &folder, const QString &name, int seconds, bool faststart, QString *why)
{
    const QString length = QString::number(seconds);
    if (!write(folder.filePath("subtitles.srt"), "1\n00:00:01,000 --> 00:00:02,000\nBonjour\n")
        || !write(folder.filePath("descriptions.vtt"), DescriptionsVtt))
        return {};
    const QString film = folder.filePath(name);
    QStringList arguments{"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=25:duration=" + length};
    for (int hz : {DescribedHz, ProgrammeHz})
        arguments << "-f" << "lavfi" << "-i" << QStringLiteral("sine=frequency=%1:duration=%2").arg(hz).arg(length);
    arguments << "-i" << folder.filePath("subtitles.srt") << "-i" << folder.filePath("descriptions.vtt");
    for (int input = 0; input < 5; ++input)
        arguments << "-map" << QString::number(input);
    arguments << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p" << "-c:a" << "aac" << "-c:s" << "mov_text"
              << "-metadata:s:a:0" << "language=eng" << "-metadata:s:a:0" << "title=Audio description"
              << "-disposition:a:0" << "default+visual_impaired" << "-metadata:s:a:1" << "language=eng"
              << "-metadata:s:a:1" << "title=Original" << "-disposition:a:1" << "0" << "-metadata:s:s:0"
              << "language=fra" << "-metadata:s:s:1" << "language=eng" << "-metadata:s:s:1"
              << "title=Descriptions" << "-disposition:s:1" << "descriptions";
    if (faststart)
        arguments << "-movflags" << "+faststart";
    if (!run("ffmpeg", arguments << film, why))
        return {};
    for (const char *part : {"subtitles.srt", "descriptions.vtt"})
        QFile::remove(folder.filePath(part));
    return film;
}

} // namespace trackedfilm
