/*
 * Each table row ties a file extension to its encoding chain, and the functions find a row or
 * derive facts from its fields. A filled decoder marks a format as lossy, which lowers its peak
 * ceiling and adds elements.
 */
#include "render/outputformat.h"

#include <QFileInfo>

namespace {
// 48 kHz 24-bit for the lossless ones, the form broadcasters take
// description in; the mix of a film goes in the codec its container's
// players expect.
const OutputFormat Formats[] = {
    {"mkv", true, "", "opusenc", "matroskamux", "x264enc", "opusdec"},
    {"webm", true, "", "opusenc", "webmmux", "vp9enc", "opusdec"},
    {"mp4", true, "", "avenc_aac", "mp4mux", "x264enc", "avdec_aac"},
    {"wav", false, "audio/x-raw,format=S24LE", "wavenc", "", "", ""},
    {"flac", false, "audio/x-raw,format=S24LE", "flacenc", "", "", ""},
    {"opus", false, "", "opusenc", "oggmux", "", "opusdec"},
    {"m4a", false, "", "avenc_aac", "mp4mux", "", "avdec_aac"},
    {"mp3", false, "", "lamemp3enc", "", "", "mpegaudioparse ! mpg123audiodec"},
};
} // namespace

double OutputFormat::ceilingDb() const
{
    return lossy() ? -2.0 : -1.0;
}

QStringList OutputFormat::elements() const
{
    QStringList names{QStringLiteral("appsrc"), QStringLiteral("audioconvert"), encoder};
    if (!muxer.isEmpty())
        names << muxer;
    if (container)
        names << QStringLiteral("parsebin");
    // The decoder may be a chain: mp3's splits into mpegaudioparse and mpg123audiodec, each a
    // factory name of its own.
    if (lossy())
        names << QStringLiteral("tee") << decoder.split(QStringLiteral(" ! "));
    return names;
}

std::optional<OutputFormat> OutputFormat::forFile(const QString &path)
{
    // Only the text after the last dot counts, in lower case: Film.MKV finds mkv, and a name
    // without a dot matches no row.
    const QString extension = QFileInfo(path).suffix().toLower();
    for (const OutputFormat &format : Formats) {
        if (format.extension == extension)
            return format;
    }
    return std::nullopt;
}

QString OutputFormat::extensionsText()
{
    QStringList names;
    for (const OutputFormat &format : Formats)
        names << u'.' + format.extension;
    // Taken off to follow the "or", so the table must have at least one row.
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}
