#pragma once

#include "pauses/speechmap.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// Told now and then how far the decoding has come: sound decoded and the
// file's length (zero while not known yet).
using SpeechProgress = std::function<void(std::chrono::milliseconds done, std::chrono::milliseconds length)>;

// Decodes the sound of a video or sound file as fast as it can be decoded
// and maps its speech. Blocks the calling thread until done: not for the GUI
// thread. Returns nullopt as soon as `stop` is set. Throws Error when the
// file cannot be opened or decoded, or its decoding stalls for seconds. A
// file without sound maps as no speech over no length.
std::optional<SpeechMap> FindSpeech(const QString &path, const std::atomic<bool> &stop,
                                    const SpeechProgress &progress = {});
