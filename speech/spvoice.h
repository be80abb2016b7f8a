#pragma once

#include "cue/cuespeaker.h"

#include <QObject>
#include <QString>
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
    std::optional<int> speak(const QString &text, int flags) override;

signals:
    // A connection attempt has finished, on the GUI thread.
    void connectFinished();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
