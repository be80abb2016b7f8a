#pragma once

#include "cue/cuespeaker.h"
#include "cue/cuevoice.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

// The voice: speech-dispatcher through a sender thread that owns the
// connection (see SpeechSender), so the GUI thread never waits on the
// service. speak() queues a text and waits a few milliseconds at most for the
// service to take it: a healthy service answers in that time, a stuck one
// holds nothing up. The connection is made on first need and made again when
// lost; texts handed over and not yet taken go out after it, in order.
// Failures, a service that stops answering among them, are thrown once while
// they stay the same.
class TSpVoice : public QObject, public CueSpeaker
{
    Q_OBJECT
public:
    explicit TSpVoice(QObject *parent = nullptr);
    // Ends this program's speech; waits on the service a fraction of a second
    // at most.
    ~TSpVoice() override;

    bool connected() const;
    void prepare() override;
    // Starts connecting now, ahead of any cue, and throws nothing: a service
    // that has to be started has the time to start and to take the silent
    // warming word before the first cue. A failure is kept for prepare() and
    // speak() to report once, as the cue clock asks.
    void connectAhead();
    std::optional<int> speak(const QString &text, int flags) override;
    // Drops what is not spoken yet and stops this program's speech; the
    // service goes on with anyone else's.
    void cancel();
    // Rate, pitch and volume on speech-dispatcher's scales (-100..100) and a
    // voice by its name (empty: the default), from the next text on.
    void setVoiceSettings(int rate, int pitch, int volume, const QString &voice);
    // Voices by character or language (--voice-for NAME=VOICE).
    void setVoicesFor(const VoicesFor &voicesFor);
    // A cue in a language of its own is spoken by a voice of that language,
    // or by the voice given for its character or language; a cue in none by
    // the voice as set. Until a cue asks for a language, none is ever set.
    void useVoiceFor(const TimedCue &cue) override;
    // Asks the service for its voices; voicesFound comes with them.
    void requestVoices();
    // How far ahead of its moment a cue is handed over to be heard on it:
    // measured from the service's begin events and the latency of its sound
    // output (see CueLead). Cheap; GUI thread.
    std::chrono::milliseconds cueLead() const;

signals:
    // A connection attempt has finished, on the GUI thread.
    void connectFinished();
    // This program's speech began to be heard, or ended; on the GUI thread.
    // From the service's begin event and the end of its last word; from
    // the speech heard on the service's stream when the service reports
    // neither.
    void speakingChanged(bool speaking);
    // The voices the service offers; on the GUI thread.
    void voicesFound(const QStringList &voices);

private:
    void makeSender();
    void watchOutput();
    void setSpeaking(bool speaking);

    struct Impl;
    std::unique_ptr<Impl> d;
};
