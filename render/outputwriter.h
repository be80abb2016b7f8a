#pragma once

#include "render/outputformat.h"
#include "render/renderplan.h"

#include <QString>
#include <atomic>
#include <cstddef>
#include <memory>

// Encodes the mix (48 kHz float stereo) into the output file with
// GStreamer: appsrc, the format's encoder and muxer, a filesink. For a
// film, the programme's picture and its own sound tracks are copied into
// the same muxer without decoding, after the mix. A lossy encoder's output
// is also decoded on the way, as a player will decode it, to measure its
// true peak.
class OutputWriter
{
public:
    static constexpr int Rate = 48000;

    // Builds and starts the pipeline writing `path`; `programme` is the file
    // whose streams are copied (containers only), `language` the mix's
    // (ISO 639, may be empty), `streams` how many streams it has to copy.
    // Waits until the muxer knows every one of them. With holds (in
    // samples), the picture is decoded, held and encoded again instead, and
    // the programme's own sound, which would no longer match it, is left out.
    // Throws Error with a readable reason; returns early when `cancel` is set.
    OutputWriter(const OutputFormat &format, const QString &path, const QString &programme, int streams,
                 const QString &language, const std::vector<Hold> &holds, const std::atomic<bool> &cancel);
    ~OutputWriter();
    OutputWriter(const OutputWriter &) = delete;
    OutputWriter &operator=(const OutputWriter &) = delete;

    // Interleaved frames, in order. Waits while the encoder is behind.
    void push(const float *frames, std::size_t count);
    // Ends the stream and waits until the file is complete.
    void finish();
    // After finish(), for a lossy format: the mix's true peak (4x
    // oversampled) as decoded from what was written, as a linear level.
    double decodedTruePeak() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
