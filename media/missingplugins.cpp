/*
 * Turns what GStreamer lacks into one sentence for the user. note() picks the missing-plugin
 * messages out of those it is given, words each as a decoder or element, and stores it through
 * add() with its packages; text() later builds the sentence from both lists. MissingElements()
 * needs no messages: it looks factories up by name and shares the Text() helper. An item without a
 * known package is still reported, only without the packages in brackets.
 */
#include "media/missingplugins.h"

#include "media/gsthandles.h"
#include "media/medialog.h"

#include <gst/pbutils/pbutils.h>

#include <QHash>

namespace {

// Debian's packages for what a file most often needs, by caps name or
// element name; from their Gstreamer-Decoders and Gstreamer-Elements fields.
QStringList PackagesFor(const QString &name)
{
    // Built once, on the first call. Several packages under a caps name are alternatives; each
    // element name has just one, which lets MissingElements() join its packages with "and".
    static const QHash<QString, QStringList> packages{
        {"video/x-h265", {"libav", "plugins-bad"}},
        {"video/x-h264", {"libav", "plugins-bad"}},
        {"video/x-wmv", {"libav"}},
        {"audio/x-wma", {"libav"}},
        {"video/mpeg", {"libav", "plugins-bad"}},
        {"audio/mpeg", {"libav"}},
        {"audio/x-ac3", {"libav"}},
        {"audio/x-eac3", {"libav"}},
        {"audio/x-flac", {"plugins-good"}},
        {"video/x-vp8", {"plugins-good"}},
        {"video/x-vp9", {"plugins-good", "libav"}},
        {"video/x-av1", {"plugins-bad"}},
        {"video/x-theora", {"plugins-base"}},
        {"audio/x-vorbis", {"plugins-base"}},
        {"audio/x-opus", {"plugins-base"}},
        {"video/x-ms-asf", {"plugins-ugly"}},
        {"video/quicktime", {"plugins-good"}},
        {"video/x-matroska", {"plugins-good"}},
        {"video/x-msvideo", {"plugins-good"}},
        {"video/x-flv", {"plugins-good"}},
        {"video/mpegts", {"plugins-bad"}},
        {"playbin", {"plugins-base"}},
        {"videoconvertscale", {"plugins-base"}},
        {"appsink", {"plugins-base"}},
        {"typefind", {"plugins-base"}},
        {"capsfilter", {"core"}},
        {"autoaudiosink", {"plugins-good"}},
        // What a render writes with.
        {"appsrc", {"plugins-base"}},
        {"audioconvert", {"plugins-base"}},
        {"audioresample", {"plugins-base"}},
        {"uridecodebin", {"plugins-base"}},
        {"parsebin", {"plugins-base"}},
        {"opusenc", {"plugins-base"}},
        {"oggmux", {"plugins-base"}},
        {"avenc_aac", {"libav"}},
        {"lamemp3enc", {"plugins-good"}},
        {"flacenc", {"plugins-good"}},
        {"wavenc", {"plugins-good"}},
        {"matroskamux", {"plugins-good"}},
        {"webmmux", {"plugins-good"}},
        {"mp4mux", {"plugins-good"}},
        {"vp9enc", {"plugins-good"}},
        {"x264enc", {"plugins-ugly"}},
    };
    QStringList names;
    // A name not in the table gives an empty list. "libav" becomes gstreamer1.0-libav, while
    // "core" needs its whole name spelled out, as it lacks that prefix.
    for (const QString &package : packages.value(name))
        names << (package == QLatin1String("core") ? QStringLiteral("libgstreamer1.0-0")
                                                   : QStringLiteral("gstreamer1.0-") + package);
    return names;
}

// "a", "a and b", "a, b and c".
QString JoinedWithAnd(const QStringList &parts)
{
    // Covers the empty list too, on which last() below must not be called.
    if (parts.size() < 2)
        return parts.join(QString());
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

QString Capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

// The codec or format, with the kind of stream when its name does not say it:
// "the H.265 video decoder", "the Windows Media Audio 8 decoder".
QString DecoderName(const GstCaps *caps)
{
    const GCharPtr codec(gst_pb_utils_get_codec_description(caps));
    const QString name = QString::fromUtf8(codec.get());
    const GstPbUtilsCapsDescriptionFlags flags = gst_pb_utils_get_caps_description_flags(caps);
    // Tested first: a container is taken apart by a demuxer, whatever other flags are set.
    if (flags & GST_PBUTILS_CAPS_DESCRIPTION_FLAG_CONTAINER)
        return QStringLiteral("the %1 demuxer").arg(name);
    QString kind;
    if (flags & GST_PBUTILS_CAPS_DESCRIPTION_FLAG_VIDEO)
        kind = QStringLiteral("video");
    else if (flags & GST_PBUTILS_CAPS_DESCRIPTION_FLAG_AUDIO)
        kind = QStringLiteral("audio");
    else if (flags & GST_PBUTILS_CAPS_DESCRIPTION_FLAG_SUBTITLE)
        kind = QStringLiteral("subtitle");
    // Keeps the kind from being said twice: "Windows Media Audio 8" already holds "audio" in
    // another case, while "H.265" lacks "video" and gets it added below.
    if (kind.isEmpty() || name.contains(kind, Qt::CaseInsensitive))
        return QStringLiteral("the %1 decoder").arg(name);
    return QStringLiteral("the %1 %2 decoder").arg(name, kind);
}

// "X is missing. Install the GStreamer plugin package that provides it (p)."
QString Text(const QString &subject, bool plural, const QStringList &packages)
{
    // The verb and pronoun follow the number of items, the noun the number of package entries. An
    // entry "a or b" counts as one package.
    QString text = Capitalised(subject) + (plural ? QStringLiteral(" are missing. ") : QStringLiteral(" is missing. "));
    text += packages.size() > 1 ? QStringLiteral("Install the GStreamer plugin packages that provide ")
                                : QStringLiteral("Install the GStreamer plugin package that provides ");
    text += plural ? QStringLiteral("them") : QStringLiteral("it");
    if (!packages.isEmpty())
        text += QStringLiteral(" (") + JoinedWithAnd(packages) + u')';
    return text + u'.';
}

} // namespace

bool MissingPlugins::note(GstMessage *message)
{
    if (!gst_is_missing_plugin_message(message))
        return false;
    const GstStructure *structure = gst_message_get_structure(message);
    const GValue *detail = gst_structure_get_value(structure, "detail");
    const QString type = QString::fromUtf8(gst_structure_get_string(structure, "type"));
    const GCharPtr description(gst_missing_plugin_message_get_description(message));
    qCInfo(lcMedia) << "missing plugin:" << description.get();
    // The type decides whether the detail holds caps or a string, so the value is checked before
    // it is read; a mismatch falls through to GStreamer's own description, without packages.
    if (type == QLatin1String("decoder") && detail && GST_VALUE_HOLDS_CAPS(detail)) {
        const GstCaps *caps = gst_value_get_caps(detail);
        // Caps may have no structure to read; the empty name then finds no packages.
        const GstStructure *first = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
        add(DecoderName(caps), PackagesFor(first ? QString::fromUtf8(gst_structure_get_name(first)) : QString()));
    } else if (type == QLatin1String("element") && detail && G_VALUE_HOLDS_STRING(detail)) {
        const QString element = QString::fromUtf8(g_value_get_string(detail));
        add(QStringLiteral("the GStreamer %1 element").arg(element), PackagesFor(element));
    } else {
        add(QStringLiteral("the ") + QString::fromUtf8(description.get()), {});
    }
    return true;
}

void MissingPlugins::add(const QString &item, const QStringList &packages)
{
    // Two streams of one format would otherwise name the same decoder twice.
    if (m_items.contains(item))
        return;
    m_items << item;
    // Alternatives become one entry, so two decoders with the same choice share it: two items and
    // one entry give "are missing", "package" and "them".
    const QString choice = packages.join(QStringLiteral(" or "));
    if (!choice.isEmpty() && !m_packages.contains(choice))
        m_packages << choice;
}

QString MissingPlugins::text() const
{
    // Needs at least one noted item; without any the sentence would have no subject.
    return Text(JoinedWithAnd(m_items), m_items.size() > 1, m_packages);
}

std::optional<QString> MissingElements(const std::vector<const char *> &factories)
{
    QStringList missing;
    QStringList packages;
    for (const char *name : factories) {
        // Only looks the factory up, without making an element; the reference is dropped at the
        // end of each round.
        GstPtr<GstElementFactory> factory(gst_element_factory_find(name));
        if (factory)
            continue;
        missing << QString::fromLatin1(name);
        // With appsrc and flacenc missing, this collects gstreamer1.0-plugins-base and
        // gstreamer1.0-plugins-good, and the text asks for both.
        for (const QString &package : PackagesFor(QString::fromLatin1(name)))
            if (!packages.contains(package))
                packages << package;
    }
    if (missing.isEmpty())
        return std::nullopt;
    qCWarning(lcMedia) << "GStreamer elements missing:" << missing;
    const QString subject = missing.size() == 1
                                ? QStringLiteral("the GStreamer %1 element").arg(missing.first())
                                : QStringLiteral("the GStreamer %1 elements").arg(JoinedWithAnd(missing));
    return Text(subject, missing.size() > 1, packages);
}
