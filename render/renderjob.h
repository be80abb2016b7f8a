#pragma once

#include "cue/cuevoice.h"
#include "offlinevoice/offlinevoice.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// What to render.
struct RenderRequest
{
    QString output;
    QString programme;
    QString script;                  // empty: none
    // With no script: the programme's text track spoken in its place, by its
    // place among the file's text tracks, as playback speaks it; -1: none.
    int textTrack = -1;
    double duckGain = 1.0;           // the programme's gain under speech
    bool extendedDescription = false;
    bool narrationOnly = false;      // the voice alone, on silence
    std::optional<double> loudness;  // target integrated loudness, LUFS
    OfflineVoiceSettings voice;
    // Voices for characters and languages, as playback takes them
    // (ChooseCueVoice); a cue's language otherwise picks a voice of it.
    VoicesFor voicesFor;
};

// What a finished render holds.
struct RenderSummary
{
    std::chrono::milliseconds duration{0};
    int descriptions = 0;
    int holds = 0;
    std::chrono::milliseconds held{0};
    double loudness = 0;          // integrated, LUFS
    double truePeak = 0;          // dBTP, as a player decodes it
    double ceiling = -1;          // dBTP, the mix's true peaks were kept under as written
    // A loudness target the true-peak ceiling kept out of reach.
    bool loudnessLimited = false;
    // What was written all the same, but not quite as asked.
    QStringList warnings;
};

// A described version of a programme written into a file: the script's
// cues run through the player's cue clock, spoken by the offline voice,
// laid out by a RenderPlan and mixed over the programme's sound. The file
// is written beside OUTPUT under a temporary name and takes OUTPUT's name
// only when complete; a failure or a cancel leaves no file behind and an
// existing OUTPUT as it was.
class RenderJob
{
public:
    explicit RenderJob(RenderRequest request) : m_request(std::move(request)) {}

    // The checks that need no decoding: the output's format and folder, the
    // elements it needs, the inputs readable. Throws Error. run() does them
    // too.
    void check() const;
    // Renders on the calling thread, reporting the fraction done (0..1) now
    // and then. Throws Error, or Error("The render was cancelled.").
    RenderSummary run(const std::function<void(double)> &progress);
    // Any thread, or a signal handler.
    void cancel() { m_cancel = true; }

private:
    RenderRequest m_request;
    std::atomic<bool> m_cancel{false};
};
