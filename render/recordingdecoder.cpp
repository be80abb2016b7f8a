/*
 * Reads a cue's recording block by block from its first frame and keeps the frames inside the
 * clip's range as mono samples, since the decoder has no seek. Position counts decoded frames, so
 * silence filled into gaps in the timestamps counts as clip time too.
 */
#include "render/recordingdecoder.h"

#include "base/error.h"
#include "render/programmedecoder.h"

#include <QDir>
#include <QTemporaryFile>
#include <limits>

namespace {

qint64 Samples(std::chrono::milliseconds time)
{
    return time.count() * ProgrammeDecoder::Rate / 1000;
}

} // namespace

std::vector<float> DecodeRecording(const TimedCue &cue)
{
    const CueClip &clip = cue.clip;
    QString path = clip.path;
    QTemporaryFile embedded;
    if (path.isEmpty()) {
        // Flushed because the decoder opens the file by path and would miss bytes still buffered.
        // The file is declared before the decoder, so it is removed only after the decoder is
        // gone.
        if (!embedded.open() || embedded.write(clip.data) != clip.data.size() || !embedded.flush())
            throw Error(QStringLiteral("A recording held in the script cannot be written to a temporary file: %1")
                            .arg(embedded.errorString()));
        path = embedded.fileName();
    }
    ProgrammeDecoder decoder(path, QStringLiteral("The recording of the description at line %1 (%2)")
                                       .arg(cue.line)
                                       .arg(clip.path.isEmpty() ? QStringLiteral("held in the script")
                                                                : QDir::toNativeSeparators(clip.path)));
    const qint64 begin = Samples(clip.clipBegin);
    // No clipEnd: to the recording's end. A plain number, not an optional:
    // GCC's optimiser warns of one read inside the loop.
    const qint64 end = clip.clipEnd ? Samples(*clip.clipEnd) : std::numeric_limits<qint64>::max();
    constexpr std::size_t BlockFrames = 4096;
    std::vector<float> block(BlockFrames * MixStream::Channels);
    std::vector<float> samples;
    qint64 position = 0;
    while (position < end) {
        const std::size_t frames = decoder.read(block.data(), BlockFrames);
        if (frames == 0)
            break;
        for (std::size_t i = 0; i < frames; ++i, ++position) {
            // The end is exclusive: 500 to 1500 ms keeps frames 24000 to 71999. A clip that begins
            // past the recording's end gives an empty vector.
            if (position >= begin && position < end)
                samples.push_back(float((block[2 * i] + block[2 * i + 1]) / 2.0 * clip.gain));
        }
    }
    return samples;
}
