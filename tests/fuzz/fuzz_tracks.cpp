// Feeds arbitrary bytes to the track list readers of Matroska and MP4, which
// read the head of any video file a viewer opens. Whatever the bytes, a
// reader never reads outside them, never hangs, and lists only tracks of a
// kind it knows, each with its container's number. Anything else (a crash,
// a hang, a sanitizer report, a broken rule here) is a finding.

#include "tracks/matroskatracks.h"
#include "tracks/mp4tracks.h"

#include <QByteArrayView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

void Check(const std::optional<std::vector<MediaTrack>> &tracks, const char *reader)
{
    if (!tracks)
        return;
    for (const MediaTrack &track : *tracks) {
        const bool known = track.kind == MediaTrack::Kind::Video || track.kind == MediaTrack::Kind::Audio
            || track.kind == MediaTrack::Kind::Text || track.kind == MediaTrack::Kind::Other;
        if (!known || track.number < 0) {
            std::fprintf(stderr, "fuzz_tracks: %s listed a track it cannot have read\n", reader);
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Check(ReadMatroskaTracks(bytes), "the Matroska reader");
    Check(ReadMp4Tracks(bytes), "the MP4 reader");
    return 0;
}
