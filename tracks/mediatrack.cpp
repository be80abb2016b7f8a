/*
 * Sorts a container's tracks by purpose and picks the one to play or speak, whichever reader
 * filled them in. The predicates weigh the container's flags, the codec and words in the title,
 * and both the labels and the choices build on them. A choice is an index into the list passed in,
 * so callers filter by kind first and keep the order. Nothing here touches the file or holds
 * state.
 */
#include "tracks/mediatrack.h"

#include <QLocale>
#include <QStringList>

namespace {

// Matches substrings whatever their case, so "description" also finds "Descriptions".
bool TitleSays(const MediaTrack &track, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (track.name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// "eng", "en", "en-GB": the language's English name; nothing for "und" or
// a code Qt does not know.
QString LanguageName(const QString &code)
{
    if (code.isEmpty() || code == u"und" || code == u"zxx" || code == u"mul")
        return {};
    // Only the part before the first hyphen counts: "en-GB" and "en-US" both become "English".
    const QString primary = code.section(u'-', 0, 0);
    const QLocale::Language language = QLocale::codeToLanguage(primary, QLocale::AnyLanguageCode);
    // A code Qt maps to no language is shown as it stands, so the label still says something.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return code;
    return QLocale::languageToString(language);
}

} // namespace

std::vector<MediaTrack> TracksOfKind(const std::vector<MediaTrack> &tracks, MediaTrack::Kind kind)
{
    std::vector<MediaTrack> found;
    for (const MediaTrack &track : tracks) {
        if (track.kind == kind)
            found.push_back(track);
    }
    return found;
}

bool IsDescribedAudio(const MediaTrack &track)
{
    return track.kind == MediaTrack::Kind::Audio
        && (track.visualImpaired || TitleSays(track, {"audio description", "described", "visually impaired"}));
}

bool IsDescriptionText(const MediaTrack &track)
{
    // WebM names the kind in the codec: D_WEBVTT/DESCRIPTIONS.
    return track.kind == MediaTrack::Kind::Text
        && (track.textDescriptions || TitleSays(track, {"description"})
            || track.codec.compare(u"D_WEBVTT/DESCRIPTIONS", Qt::CaseInsensitive) == 0);
}

bool IsSpeakableText(const MediaTrack &track)
{
    // Matroska's plain text and WebVTT, WebM's WebVTT of each kind; MP4's
    // timed text (tx3g), QuickTime's text and WebVTT in MP4 (wvtt).
    static const QStringList codecs{QStringLiteral("S_TEXT/UTF8"),          QStringLiteral("S_TEXT/ASCII"),
                                    QStringLiteral("S_TEXT/WEBVTT"),        QStringLiteral("D_WEBVTT/SUBTITLES"),
                                    QStringLiteral("D_WEBVTT/CAPTIONS"),    QStringLiteral("D_WEBVTT/DESCRIPTIONS"),
                                    QStringLiteral("tx3g"),                 QStringLiteral("text"),
                                    QStringLiteral("wvtt")};
    return track.kind == MediaTrack::Kind::Text && codecs.contains(track.codec, Qt::CaseInsensitive);
}

QString TrackLabel(const MediaTrack &track, int ordinal)
{
    QStringList parts;
    const QString language = LanguageName(track.language);
    if (!language.isEmpty())
        parts << language;
    QString title = track.name;
    // Tests the flag alone, not IsDescribedAudio: a track described only by its title keeps that
    // title unchanged.
    if (track.kind == MediaTrack::Kind::Audio && track.visualImpaired) {
        if (title.isEmpty())
            title = QObject::tr("Audio description");
        title += QObject::tr(" (for visually impaired)");
    } else if (IsDescriptionText(track) && !TitleSays(track, {"description"})) {
        // With a title of its own the track gets a suffix, without one the bare word; a title that
        // already says it is not repeated.
        title += title.isEmpty() ? QObject::tr("Descriptions") : QObject::tr(" (descriptions)");
    } else if (track.hearingImpaired && !TitleSays(track, {"caption", "SDH", "hearing"})) {
        title += title.isEmpty() ? QObject::tr("Captions") : QObject::tr(" (captions)");
    }
    if (!title.isEmpty())
        parts << title;
    if (parts.isEmpty())
        return QObject::tr("Track %1").arg(ordinal);
    return parts.join(QStringLiteral(", "));
}

std::optional<int> AudioTrackToPlay(const std::vector<MediaTrack> &audio, int current, bool scriptSpoken,
                                    bool preferDescribed)
{
    if (current < 0 || current >= int(audio.size()))
        return std::nullopt;
    const bool described = IsDescribedAudio(audio[std::size_t(current)]);
    // Leaves a current track that already suits: an undescribed one under a spoken script, a
    // described one without. Past this, either a script is spoken over a described track, or none
    // is and the listener prefers description.
    if (scriptSpoken == !described || (!scriptSpoken && !preferDescribed))
        return std::nullopt;
    for (int i = 0; i < int(audio.size()); ++i) {
        // The first track of the opposite sort is the wanted one in both remaining cases.
        if (IsDescribedAudio(audio[std::size_t(i)]) != described)
            return i;
    }
    return std::nullopt;
}

std::optional<int> DescriptionTextTrack(const std::vector<MediaTrack> &texts)
{
    for (int i = 0; i < int(texts.size()); ++i) {
        // Unspeakable tracks still count: with pictures at 0 and descriptions at 1, the result is
        // 1.
        if (IsSpeakableText(texts[std::size_t(i)]) && IsDescriptionText(texts[std::size_t(i)]))
            return i;
    }
    return std::nullopt;
}
