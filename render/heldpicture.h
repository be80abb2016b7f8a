#pragma once

#include "render/renderplan.h"

#include <QString>
#include <atomic>
#include <memory>
#include <vector>

typedef struct _GstElement GstElement;

// Extended description in a film: the programme's picture decoded and fed,
// retimed, to an appsrc of the output: at each hold the frame on screen is
// repeated for the hold's length, and every later frame comes later by the
// holds before it. Runs on a thread of its own, as the mix is pushed on
// another.
class HeldPicture
{
public:
    // Hold positions and lengths in samples at `rate`.
    HeldPicture(const QString &programme, const std::vector<Hold> &holds, int rate, GstElement *source,
                const std::atomic<bool> &cancel);
    // Stops the thread: the output's pipeline must be stopped first so that
    // a push waiting on it returns.
    ~HeldPicture();
    HeldPicture(const HeldPicture &) = delete;
    HeldPicture &operator=(const HeldPicture &) = delete;

    // Why the picture could not be read, once it failed; empty otherwise.
    QString failure() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
