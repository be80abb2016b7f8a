#pragma once

#include "render/mixstream.h"

#include <QString>
#include <memory>

// The programme's first sound track decoded with GStreamer to the render's
// form (48 kHz float stereo), as fast as it decodes; the picture is not
// decoded. Gaps in the track's timestamps come out as silence, so the
// sound stays on the programme's clock.
class ProgrammeDecoder : public ProgrammeSource
{
public:
    static constexpr int Rate = 48000;

    // Starts decoding. Throws Error with GStreamer's reason, or the missing
    // plug-in and its Debian package; `what` names the sound in it.
    explicit ProgrammeDecoder(const QString &path, const QString &what = QStringLiteral("The programme's sound"));
    ~ProgrammeDecoder() override;
    ProgrammeDecoder(const ProgrammeDecoder &) = delete;
    ProgrammeDecoder &operator=(const ProgrammeDecoder &) = delete;

    // Waits for the first sound (or the end), after which streams() and
    // language() are known: every stream is found before any sound leaves
    // decodebin, and the tags come before it. Throws Error as read().
    void start();
    // Throws Error when decoding fails on the way.
    std::size_t read(float *out, std::size_t frames) override;
    // The sound track's language (ISO 639), once known; empty if none.
    QString language() const;
    // How many picture and sound streams it has, and of them pictures;
    // see start().
    int streams() const;
    int pictures() const;
    // Where the programme's time starts, in frames; see start(). Nought but
    // for a file whose clock starts before its first picture (an MPEG-TS
    // recording), whose times run from there, in playback as here.
    qint64 startTime() const;

    // Reached by GStreamer's callbacks too.
    struct Private;

private:
    std::unique_ptr<Private> d;
};
