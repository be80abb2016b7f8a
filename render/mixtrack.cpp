#include "render/mixtrack.h"

#include "base/error.h"
#include "render/renderlog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

// mkvtoolnix reads only the headers: a second or so even for a long film.
constexpr int Timeout = 60000;

struct Output
{
    bool ok = false;
    QByteArray text;
};

Output Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(Timeout);
    const QByteArray text = process.readAll();
    qCDebug(lcRender).noquote() << program << arguments.join(u' ') << "->" << process.exitCode() << text;
    // mkvtoolnix exits 1 for warnings alone, 2 for errors.
    return {finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() < 2, text};
}

} // namespace

QString NameMixTrack(const QString &path, bool matroska, const QString &language)
{
    const QString propedit = QStandardPaths::findExecutable(QStringLiteral("mkvpropedit"));
    const QString merge = QStandardPaths::findExecutable(QStringLiteral("mkvmerge"));
    if (propedit.isEmpty() || merge.isEmpty())
        return QStringLiteral("The mix's track is not named \"Audio description\" nor marked for visually impaired "
                              "viewers: mkvpropedit is missing (Debian package mkvtoolnix).");
    // How many sound tracks there are: the programme's own, after the mix.
    const Output identified = Run(merge, {QStringLiteral("-J"), path});
    int sounds = 0;
    for (const QJsonValue &track : QJsonDocument::fromJson(identified.text).object().value(u"tracks").toArray())
        sounds += track.toObject().value(u"type").toString() == u"audio";
    if (!identified.ok || sounds == 0)
        throw Error(QStringLiteral("The written file cannot be read back to name its tracks: %1")
                        .arg(QString::fromUtf8(identified.text).trimmed()));
    QStringList arguments{path, QStringLiteral("--edit"), QStringLiteral("track:a1"), QStringLiteral("--set"),
                          QStringLiteral("name=Audio description"), QStringLiteral("--set"),
                          QStringLiteral("flag-default=1")};
    if (matroska)
        arguments << QStringLiteral("--set") << QStringLiteral("flag-visual-impaired=1");
    // A Matroska track without a language is English to its readers: say
    // "undetermined" when the programme does not say what it speaks.
    arguments << QStringLiteral("--set")
              << QStringLiteral("language=") + (language.isEmpty() ? QStringLiteral("und") : language);
    for (int track = 2; track <= sounds; ++track)
        arguments << QStringLiteral("--edit") << QStringLiteral("track:a%1").arg(track) << QStringLiteral("--set")
                  << QStringLiteral("flag-default=0");
    const Output edited = Run(propedit, arguments);
    if (!edited.ok)
        throw Error(QStringLiteral("The mix's track cannot be named: %1").arg(QString::fromUtf8(edited.text).trimmed()));
    return {};
}
