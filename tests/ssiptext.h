#pragma once

#include <QRegularExpression>
#include <QString>

// What a text handed to the speech service says, without the SSML it may be
// wrapped in: the program marks the end of each cue, screen readers send
// markup of their own.
inline QString SsipPlainText(const QString &text)
{
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    return QString(text)
        .remove(markup)
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}
