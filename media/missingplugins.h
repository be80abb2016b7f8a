#pragma once

// What GStreamer lacks to play a file, told in words a user can act on: what
// is missing and which Debian package provides it.

#include <gst/gst.h>

#include <QString>
#include <QStringList>
#include <vector>
#include <optional>

// Collects GStreamer's missing-plugin messages while a file opens.
class MissingPlugins
{
public:
    // Notes the message when it is a missing-plugin one; true when it was.
    bool note(GstMessage *message);
    bool empty() const { return m_items.isEmpty(); }
    // "The H.265 video decoder is missing. Install the GStreamer plugin
    // package that provides it (gstreamer1.0-libav or gstreamer1.0-plugins-bad)."
    QString text() const;

private:
    void add(const QString &item, const QStringList &packages);

    QStringList m_items;
    QStringList m_packages; // "a or b" for each item, without repeats
};

// The same text for the elements the program builds its pipeline from, when
// any of them is not installed; nothing when all are.
std::optional<QString> MissingElements(const std::vector<const char *> &factories);
