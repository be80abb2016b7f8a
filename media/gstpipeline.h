#pragma once

// Building a playbin for one file and waiting until it is ready to play.
// All of it runs on the GUI thread.

#include "media/gsthandles.h"

#include <QString>

// The readable text of an error message, for the user. GStreamer's element
// and debug text go to the media log instead.
QString GstErrorText(GstMessage *message);

// The desktop's default sound output, or a silent stand-in when none opens.
GstPtr<GstElement> MakeAudioSink();

// A playbin for the file, with the given sinks and the volume applied.
// Throws Error when the file name or playbin cannot be had.
GstPtr<GstElement> MakePlaybin(const QString &fileName, GstElement *videoSink, GstElement *audioSink);

// Takes the pipeline to PAUSED and waits, at most a bounded time, until its
// first frame is ready. Throws Error with the media system's text.
void WaitUntilReady(GstElement *pipeline, GstBus *bus);
