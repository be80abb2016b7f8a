#pragma once

#include <QByteArray>

// Text as the speech service (speech-dispatcher's SSML mode) and espeak-ng
// (espeakSSML) take it, for both playback and the render.
namespace Ssml {

// A script's text to be spoken as written: "&", "<" and ">" escaped, so
// nothing in it is read as markup; control characters XML does not allow
// (all but line ends and tabs) become spaces.
inline QByteArray Escaped(const QByteArray &utf8)
{
    QByteArray escaped;
    escaped.reserve(utf8.size() + 16);
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else if (byte < 0x20 && c != '\n' && c != '\t' && c != '\r')
            escaped += ' ';
        else
            escaped += c;
    }
    return escaped;
}

// The text inside a prosody element for a rate and pitch in SSML's own
// forms ("fast", "+10%"); the text alone when neither is given. Quotes and
// markup are dropped from the values.
inline QByteArray WithProsody(const QByteArray &text, const QByteArray &rate, const QByteArray &pitch)
{
    if (rate.isEmpty() && pitch.isEmpty())
        return text;
    const auto value = [](const QByteArray &raw) {
        QByteArray kept;
        for (const char c : raw) {
            if (c != '"' && c != '<' && c != '>' && c != '&')
                kept += c;
        }
        return kept;
    };
    QByteArray element = "<prosody";
    if (!rate.isEmpty())
        element += " rate=\"" + value(rate) + '"';
    if (!pitch.isEmpty())
        element += " pitch=\"" + value(pitch) + '"';
    return element + '>' + text + "</prosody>";
}

} // namespace Ssml
