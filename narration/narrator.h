#pragma once

#include "cue/cuespeaker.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CueList;
class NarrationOutput;
class QTimer;

// The voice of a script that may carry recorded narration (DAPT's audio):
// a cue with a recording plays it on its moment instead of speaking its
// text; every other cue, and every other call, goes to the voice as it
// would without this. A recording due while another plays follows it, as
// speech does; one that cannot be decoded or played is spoken as text.
class TNarrator : public QObject, public CueSpeaker
{
    Q_OBJECT
public:
    // The programme's position now, as the viewer hears it.
    using Position = std::function<std::chrono::milliseconds()>;

    TNarrator(CueSpeaker &voice, Position position, QObject *parent = nullptr);
    ~TNarrator() override;

    // How far ahead of its moment the cue clock should hand the list's head
    // over: a recording is scheduled for its exact moment on a stream that
    // runs ahead of the ear, so it takes the head start that needs; speech
    // takes the voice's own lead.
    std::chrono::milliseconds handOverLead(const CueList &cues, std::chrono::milliseconds voiceLead) const;

    // A script was opened or changed: one with recordings starts their
    // stream now, so that even a recording in the film's first second is
    // heard on its moment.
    void scriptChanged(const std::vector<TimedCue> &cues);
    // Calls `go` once the recordings' stream plays (at once when the script
    // has none, or its stream failed), or after at most StartBound: a film
    // that starts with its script waits for it, so that a recording in its
    // first second is not heard late by the stream's start.
    void whenReadyToPlay(std::function<void()> go);
    static constexpr std::chrono::milliseconds StartBound{2000};
    // The voice's volume (speech-dispatcher's -100..100), which recordings
    // follow as speech does: 100, the default, plays them as recorded.
    void setVoiceVolume(int volume);
    // Silences the recordings to come (a seek or a new file).
    void stop();

    void prepare() override { m_voice.prepare(); }
    void useVoiceFor(const TimedCue &cue) override;
    void prepareFor(const TimedCue &cue) override;
    std::optional<int> speak(const QString &text, int flags) override;

signals:
    // A recording started or stopped being heard, as a voice's speech does.
    void playingChanged(bool playing);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Key = std::pair<int, qint64>; // a cue's line and start
    struct Recording
    {
        TimedCue cue;
        std::shared_ptr<const std::vector<float>> samples; // once decoded
        bool failed = false;
        std::optional<TimePoint> due; // handed over: heard from then on
    };
    struct Link;

    Recording &recording(const TimedCue &cue);
    void startOutput();
    void decoded(Key key, std::shared_ptr<const std::vector<float>> samples, const QString &failure);
    void schedule(Key key);
    void placed(quint64 number, TimePoint begin, TimePoint end);
    void speakInstead(const TimedCue &cue);
    void heardUntil();
    void outputReady();

    CueSpeaker &m_voice;
    Position m_position;
    std::shared_ptr<Link> m_link;
    NarrationOutput *m_output = nullptr;
    bool m_outputFailed = false;
    // What waits for the stream to play; the timer bounds the wait.
    std::vector<std::function<void()>> m_waiting;
    QTimer *m_startBound;
    double m_volume = 1.0;
    // The cue useVoiceFor() announced for the next speak(), if it has a recording.
    std::optional<TimedCue> m_next;
    std::map<Key, Recording> m_recordings;
    // When the recordings scheduled so far end: the next follows them.
    std::optional<TimePoint> m_busyUntil;
    std::optional<TimePoint> m_heardUntil;
    QTimer *m_begin;
    QTimer *m_end;
    bool m_heard = false;
};
