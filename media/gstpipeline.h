#pragma once

// Building a playbin for one file and waiting until it is ready to play.
// Called on the GUI thread; whatever can block runs elsewhere, bounded.

#include "media/gsthandles.h"

#include <QString>

class PipelineThread;

// The readable text of an error message, for the user. GStreamer's element
// and debug text go to the media log instead.
QString GstErrorText(GstMessage *message);

// Throws Error("Cannot open file \"<path>\". <reason>") when the file is
// there but is no regular file: a pipe or a device would hold the pipeline's
// start for ever or never end. A file not there is left to GStreamer to report.
void RequireRegularFile(const QString &fileName);

// Throws Error naming the GStreamer elements the pipeline is built from
// (playbin and the video sink's) that are not installed, and the packages
// that provide them.
void RequirePipelineElements();

// The desktop's default sound output, or a silent stand-in when none opens
// in a few seconds.
GstPtr<GstElement> MakeAudioSink();

// A playbin for the file, with the given sinks and the volume applied.
// Throws Error when the file name or playbin cannot be had.
GstPtr<GstElement> MakePlaybin(const QString &fileName, GstElement *videoSink, GstElement *audioSink);

// Takes the pipeline to PAUSED on its thread and waits, at most a bounded
// time, until its first frame is ready. Throws Error with the media system's
// text, or naming the decoders that are missing.
void WaitUntilReady(PipelineThread &pipeline, GstBus *bus);
