#pragma once

#include <QString>
#include <optional>
#include <vector>

// One track of a video file as its container describes it.
struct MediaTrack
{
    enum class Kind { Video, Audio, Text, Other };

    int number = 0;   // the container's own track number
    Kind kind = Kind::Other;
    QString codec;    // Matroska's codec id ("S_TEXT/WEBVTT", "A_OPUS"), MP4's sample entry ("tx3g", "mp4a")
    QString language; // ISO 639-2 ("eng") or BCP 47 ("en-GB"); empty or "und": not said
    QString name;     // the track's title
    bool isDefault = true;
    bool visualImpaired = false;   // audio description
    bool textDescriptions = false; // text meant to be spoken as description
    bool hearingImpaired = false;  // captions

    bool operator==(const MediaTrack &other) const
    {
        return number == other.number && kind == other.kind && codec == other.codec && language == other.language
            && name == other.name && isDefault == other.isDefault && visualImpaired == other.visualImpaired
            && textDescriptions == other.textDescriptions && hearingImpaired == other.hearingImpaired;
    }
};

// The tracks of one kind, in the file's order: playbin numbers its audio
// streams, and the demuxers their subtitle pads, in this order.
std::vector<MediaTrack> TracksOfKind(const std::vector<MediaTrack> &tracks, MediaTrack::Kind kind);

// An audio track made for viewers who cannot see the picture: flagged so, or
// titled so ("Audio description", "Described").
bool IsDescribedAudio(const MediaTrack &track);
// A text track meant to be spoken as description: flagged so, or titled so.
bool IsDescriptionText(const MediaTrack &track);
// A text track whose cues are plain or lightly marked-up text the voice can
// speak (not pictures, not styled SSA).
bool IsSpeakableText(const MediaTrack &track);

// What the menu and a screen reader say for the track: its language, its
// title and what it is for, e.g. "English, Audio description (for visually
// impaired)". `ordinal` (from 1) names a track that says nothing of itself.
QString TrackLabel(const MediaTrack &track, int ordinal);

// Which audio track should play, by its place among the audio tracks, when
// `current` plays; nullopt: leave it. While a script is spoken a described
// track is never chosen, so no one hears two descriptions at once: the first
// track that is not described takes its place. With no script spoken, a
// listener who prefers it gets the first described track.
std::optional<int> AudioTrackToPlay(const std::vector<MediaTrack> &audio, int current, bool scriptSpoken,
                                    bool preferDescribed);

// The text track spoken when no script is found beside the video, by its
// place among the text tracks: the first speakable one meant as description.
std::optional<int> DescriptionTextTrack(const std::vector<MediaTrack> &texts);
