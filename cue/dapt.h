#pragma once

#include "cue/timedcue.h"

#include <QByteArrayView>
#include <QString>

// The namespaces a DAPT document is written in.
namespace DaptNamespace {
inline constexpr char Tt[] = "http://www.w3.org/ns/ttml";
inline constexpr char Parameter[] = "http://www.w3.org/ns/ttml#parameter";
inline constexpr char Metadata[] = "http://www.w3.org/ns/ttml#metadata";
inline constexpr char Audio[] = "http://www.w3.org/ns/ttml#audio";
inline constexpr char Dapt[] = "http://www.w3.org/ns/ttml/profile/dapt#metadata";
inline constexpr char ContentProfile[] = "http://www.w3.org/ns/ttml/profile/dapt1.0/content";
} // namespace DaptNamespace

// The largest recording a document may carry inside itself, decoded: a
// described feature's longest description is well under a minute, some
// megabytes of uncompressed sound.
constexpr qsizetype DaptEmbeddedClipLimit = 16 * 1024 * 1024;

// True when the text is XML whose root is a TTML <tt> element.
bool HasTtmlRoot(QByteArrayView text);

// Reads a DAPT document (a TTML2 profile): each description (a <div> of
// <p> and <span> text) is a cue. Clips named by `src` are looked for in the
// folder of documentPath and below it only. What cannot be read or is not
// followed is reported by line, each kind once; a document that declares
// entities is not read at all.
TimedScript ReadDapt(QByteArrayView bytes, const QString &documentPath);
// The same from a document handed over, not shared: the memory of each
// recording's text in it goes back to the system as soon as the recording
// is decoded, so a long document with its recordings inside costs little
// more than the recordings. The bytes are not to be read after.
TimedScript ReadDaptReleasing(QByteArray &bytes, const QString &documentPath);
