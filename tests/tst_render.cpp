// cuevox --render end to end: the real executable renders generated videos,
// and the output is decoded and measured. Needs no display or sound server.

#include "render/loudness.h"
#include "render/mp4labels.h"
#include "tonewav.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <csignal>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

constexpr int Rate = 48000;

struct Run
{
    int status = -1;
    QString errors;
};

Run Cuevox(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CUEVOX_EXECUTABLE), arguments);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

QString Fixture(const QString &name)
{
    return QStringLiteral(CUEVOX_FIXTURES "/") + name;
}

// The script rendered over tone.wmv twice, with a quieter voice so that
// neither render is scaled and the mix less the voice is the programme as
// mixed: the voice alone, then the mix. The mix's run, or the failed one.
Run RenderVoiceAndMix(const QString &script, const QString &voice, const QString &mix)
{
    const Run alone = Cuevox({"--render", voice, "--narration-only", "--voice-volume", "-50", Fixture("tone.wmv"), script});
    if (alone.status != 0)
        return alone;
    return Cuevox({"--render", mix, "--voice-volume", "-50", Fixture("tone.wmv"), script});
}

// The file's first sound track, or the one given, as 48 kHz mono floats
// (the left channel, or the one given).
std::vector<float> Decode(const QString &file, const QString &map = QStringLiteral("0:a:0"),
                          const QString &channel = QStringLiteral("c0"))
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-i", file, "-map", map, "-af",
                                            "pan=mono|c0=" + channel, "-ar", QString::number(Rate), "-f", "f32le", "-"});
    ffmpeg.waitForFinished(60000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// The file's mix, decoded by ffmpeg, keeps under -1 dBTP on both sides.
void ExpectDecodedUnderCeiling(const QString &path)
{
    for (const char *channel : {"c0", "c1"}) {
        const std::vector<float> decoded = Decode(path, QStringLiteral("0:a:0"), QString::fromLatin1(channel));
        LoudnessMeter meter(1, Rate);
        meter.add(decoded.data(), decoded.size());
        const double peak = 20 * std::log10(meter.truePeak());
        qInfo("%s: true peak %.2f dBTP", channel, peak);
        QVERIFY2(peak < -0.95, qPrintable(QStringLiteral("true peak %1 dBTP").arg(peak)));
    }
}

// Every packet's checksum of one stream, copied out without decoding.
QStringList Packets(const QString &file, const QString &map)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-i", file, "-map", map, "-c", "copy", "-f", "framemd5", "-"});
    ffmpeg.waitForFinished(60000);
    QStringList sums;
    for (const QByteArray &line : ffmpeg.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            sums << QString::fromLatin1(line.split(',').last().trimmed());
    }
    return sums;
}

// "codec,kind,rate" for each stream, one a line.
QString Probe(const QString &file, const QString &entries = QStringLiteral("codec_name,codec_type,sample_rate"))
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=" + entries, "-of", "csv=p=0", file});
    ffprobe.waitForFinished(60000);
    return QString::fromLatin1(ffprobe.readAllStandardOutput()).trimmed();
}

// A programme of test pictures `seconds` long made by ffmpeg, with the
// inputs and options that follow the pictures' own.
bool MakeProgramme(const QString &path, int seconds, const QStringList &options)
{
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             QStringList{"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                         QStringLiteral("testsrc=size=160x120:rate=25:duration=%1").arg(seconds)}
                                 + options + QStringList{path})
           == 0;
}

// The first sample from `from` on above the level.
std::optional<qint64> Onset(const std::vector<float> &samples, qint64 from, float level = 0.0015f)
{
    for (qint64 i = std::max<qint64>(from, 0); i < qint64(samples.size()); ++i) {
        if (std::abs(samples[std::size_t(i)]) > level)
            return i;
    }
    return std::nullopt;
}

// The last sample before `to` above the level.
qint64 End(const std::vector<float> &samples, qint64 from, qint64 to, float level = 0.0015f)
{
    qint64 end = from;
    for (qint64 i = from; i < std::min<qint64>(to, qint64(samples.size())); ++i) {
        if (std::abs(samples[std::size_t(i)]) > level)
            end = i;
    }
    return end;
}

double RmsDb(const std::vector<float> &samples, qint64 from, qint64 to)
{
    double sum = 0;
    for (qint64 i = from; i < to; ++i)
        sum += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
    return 10 * std::log10(sum / double(to - from));
}

qint64 Samples(int ms)
{
    return qint64(ms) * Rate / 1000;
}

// A file of the test's own in the folder; its path, or empty when it
// cannot be written.
QString WriteFile(const QDir &folder, const QString &name, const QByteArray &text)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

// Cues far enough apart for the sound to come back between them.
const QList<int> Moments{1250, 5500, 9000};

QString WriteScript(const QDir &folder)
{
    return WriteFile(folder, QStringLiteral("script.vtt"),
                     "WEBVTT\n\n"
                     "00:00:01.250 --> 00:00:03.000\nA red door opens slowly onto a long dark hall.\n\n"
                     "00:00:05.500 --> 00:00:07.000\nShe walks in and sits down by the window.\n\n"
                     "00:00:09.000 --> 00:00:10.000\nRain runs down the glass.\n");
}

// A DAPT document whose first description writes the programme's level, a
// quarter (12 dB down) from 2 s to 5 s, whose second is not spoken, and
// whose third says the first's words fast.
QString WriteDapt(const QDir &folder)
{
    return WriteFile(folder, QStringLiteral("script.ttml"),
                     "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:tta=\"http://www.w3.org/ns/ttml#audio\"\n"
                     "    xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\"\n"
                     "    xmlns:daptm=\"http://www.w3.org/ns/ttml/profile/dapt#metadata\"\n"
                     "    ttp:contentProfiles=\"http://www.w3.org/ns/ttml/profile/dapt1.0/content\" xml:lang=\"en\"\n"
                     "    daptm:scriptRepresents=\"visual.nonText\" daptm:scriptType=\"asRecorded\">\n"
                     "  <body>\n"
                     "    <div begin=\"2s\" end=\"5s\" tta:gain=\"0.25\"><p>A door opens.</p></div>\n"
                     "    <div begin=\"7s\" end=\"8s\" tta:speak=\"none\"><p>Nobody speaks this.</p></div>\n"
                     "    <div begin=\"9.5s\" end=\"11s\" tta:speak=\"fast\"><p>A door opens.</p></div>\n"
                     "  </body>\n"
                     "</tt>\n");
}

// A folder on a file system of a quarter megabyte: a full disk for a
// render. A tmpfs, which only root mounts (CI runs the tests as root).
class SmallDisk
{
public:
    explicit SmallDisk(const QString &path) : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted = ::geteuid() == 0
                    && QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=256k", "tmpfs", path}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_path});
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }

private:
    QString m_path;
    bool m_mounted = false;
};

} // namespace

class TestRender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void descriptionsStartOnTheirMoments();
    void descriptionAfterTheEndLeftOut();
    void descriptionTrackSpokenWithoutScript();
    void programmeDuckedUnderSpeechAndBackAfter();
    void filmKeepsPictureAndSoundUnchanged();
    void mixTrackNamed_data();
    void mixTrackNamed();
    void mp4MixTrackNamed_data();
    void mp4MixTrackNamed();
    void filmWithLateSound_data();
    void filmWithLateSound();
    void programmeFromOtherContainers_data();
    void programmeFromOtherContainers();
    void extendedDescriptionHoldsPictureAndSound();
    void daptScriptRenderedAsPlayed();
    void daptRecordingPlayedInPlaceOfSpeech_data();
    void daptRecordingPlayedInPlaceOfSpeech();
    void voiceOfCharacterOrLanguage_data();
    void voiceOfCharacterOrLanguage();
    void formats_data();
    void formats();
    void denseNoiseDecodedUnderTheCeiling_data();
    void denseNoiseDecodedUnderTheCeiling();
    void badInput_data();
    void badInput();
    void missingEncoderNamesItsPackage();
    void interruptLeavesNothingBehind();

private:
    QTemporaryDir m_dir;
    QString m_script;
    std::vector<float> m_narration;
    std::vector<float> m_mix;
};

void TestRender::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_script = WriteScript(QDir(m_dir.path()));
    const QString narration = m_dir.filePath(QStringLiteral("narration.wav"));
    const QString mix = m_dir.filePath(QStringLiteral("mix.wav"));
    const Run both = RenderVoiceAndMix(m_script, narration, mix);
    QVERIFY2(both.status == 0, qPrintable(both.errors));
    QVERIFY2(both.errors.contains(QLatin1String("3 description(s) placed")), qPrintable(both.errors));
    QVERIFY2(both.errors.contains(QRegularExpression(QStringLiteral("integrated loudness -\\d+\\.\\d LUFS"))),
             qPrintable(both.errors));
    QCOMPARE(Probe(mix), QStringLiteral("pcm_s24le,audio,48000"));
    m_narration = Decode(narration);
    m_mix = Decode(mix);
    QCOMPARE(m_mix.size(), m_narration.size());
    QVERIFY(qint64(m_mix.size()) >= Samples(11900));
}

void TestRender::descriptionsStartOnTheirMoments()
{
    for (int moment : Moments) {
        const std::optional<qint64> onset = Onset(m_narration, Samples(moment - 200));
        QVERIFY(onset);
        const double error = double(*onset - Samples(moment)) * 1000 / Rate;
        QVERIFY2(std::abs(error) <= 2.0, qPrintable(QStringLiteral("cue at %1 ms began %2 ms off").arg(moment).arg(error)));
    }
}

// Playback never reaches a description due after the programme's 12 s: the
// render leaves it out, says so, and ends with the programme.
void TestRender::descriptionAfterTheEndLeftOut()
{
    QFile script(m_script);
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QString late = WriteFile(QDir(m_dir.path()), QStringLiteral("late.vtt"),
                                   script.readAll() + "\n00:00:30.000 --> 00:00:31.000\nThe end.\n");
    const QString voice = m_dir.filePath(QStringLiteral("late.wav"));
    const Run run = Cuevox({"--render", voice, "--narration-only", "--voice-volume", "-50", Fixture("tone.wmv"), late});
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QLatin1String("3 description(s) placed")), qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QLatin1String("1 description(s) due after the programme ends, at 12.")),
             qPrintable(run.errors));
    QCOMPARE(Decode(voice), m_narration);
}

// With no script beside it, a film's text track marked as descriptions is
// rendered as playback speaks it; with neither, the render says so.
void TestRender::descriptionTrackSpokenWithoutScript()
{
    QTemporaryDir dir;
    const QString subtitles = WriteFile(QDir(dir.path()), QStringLiteral("track.srt"),
                                        "1\n00:00:01,250 --> 00:00:02,000\nA door opens.\n\n"
                                        "2\n00:00:05,500 --> 00:00:06,000\nShe leaves.\n");
    const QString programme = dir.filePath(QStringLiteral("tracked.mkv"));
    QVERIFY(MakeProgramme(programme, 8,
                          {"-i", subtitles, "-map", "0:v", "-map", "1:s", "-c:v", "libx264", "-c:s", "srt",
                           "-disposition:s:0", "descriptions"}));
    const QString voice = dir.filePath(QStringLiteral("voice.wav"));
    const QString bare = dir.filePath(QStringLiteral("bare.mkv"));
    QVERIFY(MakeProgramme(bare, 2, {"-c:v", "libx264"}));
    const Run none = Cuevox({"--render", voice, "--narration-only", bare});
    QVERIFY2(none.status == 0 && none.errors.contains(QLatin1String("nothing is described")), qPrintable(none.errors));
    QVERIFY(QFile::remove(subtitles));
    const Run run = Cuevox({"--render", voice, "--narration-only", programme});
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QLatin1String("2 description(s) placed")), qPrintable(run.errors));
    const std::vector<float> sound = Decode(voice);
    for (int moment : {1250, 5500}) {
        const std::optional<qint64> onset = Onset(sound, Samples(moment - 200));
        QVERIFY(onset);
        const double error = double(*onset - Samples(moment)) * 1000 / Rate;
        QVERIFY2(std::abs(error) <= 2.0, qPrintable(QStringLiteral("cue at %1 ms began %2 ms off").arg(moment).arg(error)));
    }
}

void TestRender::programmeDuckedUnderSpeechAndBackAfter()
{
    std::vector<float> programme(m_mix.size());
    for (std::size_t i = 0; i < programme.size(); ++i)
        programme[i] = m_mix[i] - m_narration[i];
    // The steady tone before the first description is the reference.
    const double full = RmsDb(programme, Samples(200), Samples(1000));
    for (int index = 0; index < Moments.size(); ++index) {
        const qint64 start = Samples(Moments[index]);
        const qint64 next = index + 1 < Moments.size() ? Samples(Moments[index + 1]) : qint64(m_narration.size());
        const qint64 end = End(m_narration, start, next);
        QVERIFY(end - start > Samples(900));
        const double under = RmsDb(programme, start + Samples(400), end - Samples(100)) - full;
        QVERIFY2(std::abs(under + 8) <= 1, qPrintable(QStringLiteral("%1 dB under cue %2").arg(under).arg(index)));
        const double after = RmsDb(programme, end + Samples(400), std::min(end + Samples(900), next)) - full;
        QVERIFY2(std::abs(after) <= 1, qPrintable(QStringLiteral("%1 dB after cue %2").arg(after).arg(index)));
    }
}

void TestRender::filmKeepsPictureAndSoundUnchanged()
{
    const QString film = m_dir.filePath(QStringLiteral("described.mkv"));
    const Run run = Cuevox({"--render", film, Fixture("beeps.wmv"), m_script});
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    // The mix first, then the picture and the programme's own sound.
    QCOMPARE(Probe(film).split(u'\n').value(0), QStringLiteral("opus,audio,48000"));
    const QStringList picture = Packets(Fixture("beeps.wmv"), QStringLiteral("0:v:0"));
    QVERIFY(picture.size() > 200);
    QCOMPARE(Packets(film, QStringLiteral("0:v:0")), picture);
    QCOMPARE(Packets(film, QStringLiteral("0:a:1")), Packets(Fixture("beeps.wmv"), QStringLiteral("0:a:0")));
    // The mix plays the whole film.
    QVERIFY(qint64(Decode(film).size()) >= Samples(11900));
}

void TestRender::mixTrackNamed_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("mkvtoolnix");
    QTest::addColumn<QString>("name");     // of the first sound track
    QTest::addColumn<bool>("visuallyImpaired");
    QTest::addColumn<bool>("programmeDefault");
    QTest::addColumn<QString>("language"); // of the mix, the fixtures saying none
    QTest::newRow("mkv") << "named.mkv" << true << "Audio description" << true << false << "und";
    // WebM has no flag for it.
    QTest::newRow("webm") << "named.webm" << true << "Audio description" << false << false << "und";
    QTest::newRow("without mkvtoolnix") << "unnamed.mkv" << false << "Audio" << false << true << QString();
}

void TestRender::mixTrackNamed()
{
    QFETCH(QString, output);
    QFETCH(bool, mkvtoolnix);
    QFETCH(QString, name);
    QFETCH(bool, visuallyImpaired);
    QFETCH(bool, programmeDefault);
    QFETCH(QString, language);
    const QString film = m_dir.filePath(output);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QTemporaryDir emptyPath;
    if (!mkvtoolnix)
        environment.insert(QStringLiteral("PATH"), emptyPath.path());
    const QString input = Fixture(output.endsWith(QLatin1String(".webm")) ? "beeps.webm" : "beeps.wmv");
    const Run run = Cuevox({"--render", film, input, m_script}, environment);
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    QCOMPARE(run.errors.contains(QLatin1String("mkvpropedit is missing (Debian package mkvtoolnix)")), !mkvtoolnix);
    QProcess mkvmerge;
    mkvmerge.start(QStringLiteral("mkvmerge"), {"-J", film});
    QVERIFY(mkvmerge.waitForFinished(60000));
    QJsonArray sounds;
    for (const QJsonValue &track : QJsonDocument::fromJson(mkvmerge.readAllStandardOutput()).object().value(u"tracks").toArray()) {
        if (track.toObject().value(u"type").toString() == u"audio")
            sounds.append(track.toObject().value(u"properties"));
    }
    QCOMPARE(sounds.size(), 2);
    const QJsonObject mix = sounds[0].toObject();
    QCOMPARE(mix.value(u"track_name").toString(), name);
    QCOMPARE(mix.value(u"flag_visual_impaired").toBool(), visuallyImpaired);
    QCOMPARE(mix.value(u"default_track").toBool(), true);
    if (!language.isEmpty())
        QCOMPARE(mix.value(u"language").toString(), language);
    QCOMPARE(sounds[1].toObject().value(u"default_track").toBool(), programmeDefault);
    // Still whole: the picture and the programme's sound as they were.
    QCOMPARE(Packets(film, QStringLiteral("0:a:1")), Packets(input, QStringLiteral("0:a:0")));
}

// ffprobe's view of each sound track: dispositions set, tags.
QJsonArray SoundTracks(const QString &file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a", "-show_streams", "-of", "json", file});
    ffprobe.waitForFinished(60000);
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object().value(u"streams").toArray();
}

void TestRender::mp4MixTrackNamed_data()
{
    QTest::addColumn<bool>("rendered"); // or an ffmpeg file named in place
    // As qtmux writes it, the movie box after the samples; as ffmpeg's
    // faststart does, before them, where it cannot grow in place.
    QTest::newRow("rendered, movie box last") << true;
    QTest::newRow("movie box first") << false;
}

void TestRender::mp4MixTrackNamed()
{
    QFETCH(bool, rendered);
    QTemporaryDir dir;
    // The programme in French, its sound track twice when named in place
    // (the first then stands for the mix).
    const QString input = dir.filePath(QStringLiteral("french.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-i", Fixture("beeps.mp4"), "-map", "0:v",
                                            "-map", "0:a", "-map", "0:a", "-c", "copy", "-metadata:s:a", "language=fra",
                                            "-movflags", "+faststart", input});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    QString film = dir.filePath(QStringLiteral("described.mp4"));
    if (rendered) {
        const Run run = Cuevox({"--render", film, input, m_script});
        QVERIFY2(run.status == 0, qPrintable(run.errors));
    } else {
        film = input;
        NameMp4MixTrack(film, QStringLiteral("fr"));
    }
    const QJsonArray sounds = SoundTracks(film);
    QCOMPARE(sounds.size(), rendered ? 3 : 2);
    const QJsonObject mix = sounds[0].toObject();
    QCOMPARE(mix.value(u"tags").toObject().value(u"handler_name").toString(), QStringLiteral("Audio description"));
    QCOMPARE(mix.value(u"tags").toObject().value(u"language").toString(), QStringLiteral("fra"));
    const QJsonObject flags = mix.value(u"disposition").toObject();
    QCOMPARE(flags.value(u"default").toInt(), 1);
    QCOMPARE(flags.value(u"visual_impaired").toInt(), 1);
    QCOMPARE(flags.value(u"descriptions").toInt(), 1);
    for (int i = 1; i < sounds.size(); ++i) {
        QCOMPARE(sounds[i].toObject().value(u"disposition").toObject().value(u"default").toInt(), 0);
        QCOMPARE(sounds[i].toObject().value(u"tags").toObject().value(u"handler_name").toString(),
                 QStringLiteral("SoundHandler"));
    }
    // No sample moved: the picture and the programme's sound as they were.
    const QString original = Fixture("beeps.mp4");
    QCOMPARE(Packets(film, QStringLiteral("0:v:0")), Packets(original, QStringLiteral("0:v:0")));
    QStringList programme = Packets(original, QStringLiteral("0:a:0"));
    if (rendered) // less the priming packet and the one past the edit list, which qtmux drops
        programme = programme.mid(1, programme.size() - 2);
    QCOMPARE(Packets(film, QStringLiteral("0:a:1")), programme);
    QVERIFY(qint64(Decode(film).size()) >= Samples(7900));
}

void TestRender::filmWithLateSound_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("sound"); // ffmpeg's options for the programme's sound
    QTest::addColumn<QStringList>("arguments");
    // No sound in the file until 6 s, or none from 2 s to 8 s: the muxer
    // waits for it while the picture comes first.
    const QStringList late{"-itsoffset", "6", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4"};
    const QStringList gap{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-af",
                          "aselect='not(between(t,2,8))',asetpts=PTS"};
    QTest::newRow("sound from 6 s, .mkv") << "late.mkv" << late << QStringList();
    QTest::newRow("sound from 6 s, .mp4, loudness") << "late.mp4" << late << QStringList{"--loudness", "-23"};
    QTest::newRow("a gap in the sound") << "gap.mkv" << gap << QStringList();
}

void TestRender::filmWithLateSound()
{
    QFETCH(QString, input);
    QFETCH(QStringList, sound);
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    const QString programme = dir.filePath(input);
    QVERIFY(MakeProgramme(programme, 10, sound + QStringList{"-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-c:a", "aac"}));
    const QString film = dir.filePath(QStringLiteral("described.mkv"));
    const Run run = Cuevox(QStringList{"--render", film} + arguments + QStringList{programme, m_script});
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    QCOMPARE(Probe(film, QStringLiteral("codec_name")), QStringLiteral("opus\nh264\naac"));
    QCOMPARE(Packets(film, QStringLiteral("0:v:0")), Packets(programme, QStringLiteral("0:v:0")));
    QCOMPARE(Packets(film, QStringLiteral("0:a:1")), Packets(programme, QStringLiteral("0:a:0")));
    // The mix runs on the film's clock from its start: the description at
    // 5.5 s, in the silence, is heard then. Opus's 2.5 ms window overlap
    // carries a trace of the voice ahead of its start.
    const std::vector<float> mix = Decode(film);
    QVERIFY(qint64(mix.size()) >= Samples(9900));
    const std::optional<qint64> onset = Onset(mix, Samples(5300));
    QVERIFY(onset);
    const double error = double(*onset - Samples(5500)) * 1000 / Rate;
    QVERIFY2(error >= -3.5 && error <= 2.0, qPrintable(QStringLiteral("the description began %1 ms off").arg(error)));
}

void TestRender::programmeFromOtherContainers_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("streams"); // ffmpeg's options after its inputs
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("written"); // the output's codecs, or what the refusal says
    const QStringList both{"-map", "0:v", "-map", "1:a"};
    // A broadcast's transport stream carries AAC with ADTS headers and
    // H.264 with start codes: Matroska and MP4 take the same packets in
    // their other form.
    QTest::newRow("MPEG-TS into .mkv") << "broadcast.ts" << both + QStringList{"-c:v", "libx264", "-c:a", "aac"}
                                       << "mkv" << QStringList() << 0 << "opus\nh264\naac";
    QTest::newRow("MPEG-TS into .mp4") << "broadcast.ts" << both + QStringList{"-c:v", "libx264", "-c:a", "aac"}
                                       << "mp4" << QStringList() << 0 << "aac\nh264\naac";
    // Sound alone, whose first caps lack the rate the muxer asks for.
    QTest::newRow("MP3 into .mkv") << "sound.mp3" << QStringList{"-map", "1:a", "-c:a", "libmp3lame"} << "mkv"
                                   << QStringList() << 0 << "opus\nmp3";
    QTest::newRow("six-channel FLAC into .mkv")
        << "sound.flac" << QStringList{"-map", "1:a", "-ac", "6", "-c:a", "flac"} << "mkv" << QStringList() << 0
        << "opus\nflac";
    // Matroska's FLAC comes with too few headers for its muxer.
    QTest::newRow("FLAC from .mkv into .mkv") << "film.mkv" << both + QStringList{"-c:v", "libx264", "-c:a", "flac"}
                                              << "mkv" << QStringList() << 0 << "opus\nh264\nflac";
    // GStreamer 1.22's mp4mux crashes on it: refused with a word.
    QTest::newRow("VP9 into .mp4") << "film.webm"
                                   << both + QStringList{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus"}
                                   << "mp4" << QStringList() << 1
                                   << "cannot hold the programme's picture (VP9) as it is; render to .mkv";
    QTest::newRow("Sorenson Spark into .mkv")
        << "film.flv" << both + QStringList{"-c:v", "flv1", "-c:a", "libmp3lame"} << "mkv" << QStringList() << 1
        << "cannot hold the programme's picture (Sorenson Spark Video) as it is; render the described sound alone";
    // Held for a description: nothing of the programme is copied, and with
    // no picture to hold the mix is all the file holds.
    QTest::newRow("MP3 held into .mkv") << "sound.mp3" << QStringList{"-map", "1:a", "-c:a", "libmp3lame"} << "mkv"
                                        << QStringList{"--extended-description"} << 0 << "opus";
    // AVI times only its key frames: Matroska's muxer dropped the others,
    // and MP4's refuses them.
    QTest::newRow("AVI into .mkv") << "film.avi" << both + QStringList{"-c:v", "mpeg4", "-c:a", "libmp3lame"} << "mkv"
                                   << QStringList() << 0 << "opus\nmpeg4\nmp3";
    QTest::newRow("AVI into .mp4") << "film.avi" << both + QStringList{"-c:v", "mpeg4", "-c:a", "libmp3lame"} << "mp4"
                                   << QStringList() << 1
                                   << "needs the time of every picture, and the programme's picture (MPEG-4 Video)";
}

void TestRender::programmeFromOtherContainers()
{
    QFETCH(QString, input);
    QFETCH(QStringList, streams);
    QFETCH(QString, output);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, written);
    QTemporaryDir dir;
    const QString programme = dir.filePath(input);
    QVERIFY(MakeProgramme(programme, 4,
                          QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4"} + streams));
    const QString film = dir.filePath(QStringLiteral("described.") + output);
    const Run run = Cuevox(QStringList{"--render", film} + arguments + QStringList{programme, m_script});
    if (status == 0) {
        QVERIFY2(run.status == 0, qPrintable(run.errors));
        QCOMPARE(Probe(film, QStringLiteral("codec_name")), written);
        // Every packet of the programme's own streams is there.
        if (!input.startsWith(QLatin1String("sound")))
            QCOMPARE(Packets(film, QStringLiteral("0:v:0")).size(), Packets(programme, QStringLiteral("0:v:0")).size());
        // A transport stream's time starts where its clock did, 0.7 s before
        // its first picture (ffmpeg's): the copied picture stays where the
        // mix has the programme's sound.
        if (input.endsWith(QLatin1String(".ts"))) {
            QProcess ffprobe;
            ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v", "-show_entries",
                                                      "packet=pts_time", "-of", "csv=p=0", "-read_intervals", "%+#1", film});
            ffprobe.waitForFinished(60000);
            const double picture = ffprobe.readAllStandardOutput().trimmed().toDouble();
            const std::vector<float> mix = Decode(film);
            const std::optional<qint64> sound = Onset(mix, 0, 0.02f);
            QVERIFY(sound);
            QVERIFY2(std::abs(double(*sound) / Rate - picture) < 0.05,
                     qPrintable(QStringLiteral("picture at %1 s, sound at %2 s").arg(picture).arg(double(*sound) / Rate)));
            // And the mix runs to the programme's end, not to its length.
            QVERIFY2(double(mix.size()) / Rate >= picture + 3.9, qPrintable(QString::number(double(mix.size()) / Rate)));
        }
        if (arguments.isEmpty())
            QVERIFY(Packets(film, QStringLiteral("0:a:1")).size() >= Packets(programme, QStringLiteral("0:a:0")).size() - 2);
        QVERIFY(qint64(Decode(film).size()) >= Samples(3900));
    } else {
        QCOMPARE(run.status, status);
        QVERIFY2(run.errors.contains(written), qPrintable(run.errors));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{input});
    }
}

void TestRender::extendedDescriptionHoldsPictureAndSound()
{
    // The first description runs past its end, the second past the next beep.
    const QString script = m_dir.filePath(QStringLiteral("extended.vtt"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("WEBVTT\n\n00:00:01.000 --> 00:00:01.500\nA red door opens slowly onto a long dark hall.\n\n"
               "00:00:06.000 --> 00:00:06.400\nShe sits down by the window.\n");
    file.close();
    const QString film = m_dir.filePath(QStringLiteral("extended.mkv"));
    const Run run = Cuevox({"--render", film, "--extended-description", "--duck", "0", Fixture("beeps.wmv"), script});
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    const QRegularExpressionMatch holds =
        QRegularExpression(QStringLiteral("2 hold\\(s\\) adding (\\d+\\.\\d+) s")).match(run.errors);
    QVERIFY2(holds.hasMatch(), qPrintable(run.errors));
    const double held = holds.captured(1).toDouble();
    QVERIFY(held > 1.0);
    // The beeps (0.8 at 0.5 s, 2.5 s ... in the programme): the last one
    // comes 10 s after the first, later by every hold. Measured against the
    // first as heard, since WMA's decoders disagree on its start by 46 ms.
    const std::vector<float> mix = Decode(film);
    QVERIFY(double(mix.size()) / Rate >= 12 + held - 0.05);
    const std::optional<qint64> first = Onset(mix, Samples(400), 0.3f);
    QVERIFY(first && *first < Samples(600));
    const std::optional<qint64> last = Onset(mix, *first + qint64((10 + held - 0.1) * Rate), 0.3f);
    QVERIFY(last);
    const double error = (double(*last - *first) / Rate - 10 - held) * 1000;
    QVERIFY2(std::abs(error) <= 2.0, qPrintable(QStringLiteral("the last beep came %1 ms off").arg(error)));
    // The picture stands still through the holds, from the first one at
    // 1.5 s, and only then; a frame is 40 ms.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-i", film, "-map", "0:v", "-vf", "freezedetect=n=-60dB:d=0.3",
                                            "-f", "null", "-"});
    ffmpeg.waitForFinished(60000);
    const QString log = QString::fromLatin1(ffmpeg.readAllStandardError());
    const QRegularExpression start(QStringLiteral("freeze_start: (\\d+\\.\\d+)"));
    const QRegularExpression length(QStringLiteral("freeze_duration: (\\d+\\.\\d+)"));
    QVERIFY2(std::abs(start.match(log).captured(1).toDouble() - 1.5) < 0.05, qPrintable(log));
    double frozen = 0;
    for (auto it = length.globalMatch(log); it.hasNext();)
        frozen += it.next().captured(1).toDouble();
    QVERIFY2(std::abs(frozen - held) < 0.1, qPrintable(QStringLiteral("%1 s still against %2 s held").arg(frozen).arg(held)));
}

void TestRender::daptScriptRenderedAsPlayed()
{
    const QString script = WriteDapt(QDir(m_dir.path()));
    const QString narrationFile = m_dir.filePath(QStringLiteral("dapt-narration.wav"));
    const QString mixFile = m_dir.filePath(QStringLiteral("dapt-mix.wav"));
    const Run both = RenderVoiceAndMix(script, narrationFile, mixFile);
    QVERIFY2(both.status == 0, qPrintable(both.errors));
    QVERIFY2(both.errors.contains(QLatin1String("2 description(s) placed")), qPrintable(both.errors));
    const std::vector<float> narration = Decode(narrationFile);
    const std::vector<float> mix = Decode(mixFile);
    QCOMPARE(mix.size(), narration.size());
    QVERIFY(qint64(mix.size()) >= Samples(9000));

    // The first description starts on its moment and ends before 5 s; the
    // unspoken one adds no voice; the fast one is the shorter.
    const std::optional<qint64> onset = Onset(narration, Samples(1800));
    QVERIFY(onset);
    QVERIFY(std::abs(*onset - Samples(2000)) <= Samples(2));
    const qint64 first = End(narration, *onset, Samples(6000)) - *onset;
    QVERIFY(*onset + first < Samples(4800));
    const std::optional<qint64> fastOnset = Onset(narration, Samples(5000));
    QVERIFY(fastOnset);
    QVERIFY(std::abs(*fastOnset - Samples(9500)) <= Samples(2));
    const qint64 fast = End(narration, *fastOnset, qint64(narration.size())) - *fastOnset;
    QVERIFY2(fast < first * 9 / 10, qPrintable(QStringLiteral("%1 samples fast, %2 at the voice's rate").arg(fast).arg(first)));

    std::vector<float> programme(mix.size());
    for (std::size_t i = 0; i < programme.size(); ++i)
        programme[i] = mix[i] - narration[i];
    const double full = RmsDb(programme, Samples(200), Samples(1800));
    const double written = RmsDb(programme, Samples(2050), Samples(4950)) - full;
    QVERIFY2(std::abs(written + 12.04) <= 1, qPrintable(QStringLiteral("%1 dB under the written gain").arg(written)));
    // Full level after it, and under the unspoken description: not ducked.
    const double after = RmsDb(programme, Samples(5050), Samples(8900)) - full;
    QVERIFY2(std::abs(after) <= 1, qPrintable(QStringLiteral("%1 dB after the written gain").arg(after)));
}

void TestRender::daptRecordingPlayedInPlaceOfSpeech_data()
{
    QTest::addColumn<QString>("audio");
    QTest::addColumn<QByteArray>("recording");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<double>("level"); // dB, on the left
    const QString file = QStringLiteral("<audio src=\"clip.wav\" type=\"audio/wave\" clipBegin=\"0.25s\" "
                                        "clipEnd=\"0.75s\" tta:gain=\"%1\"/>");
    // The tone at half of full scale, at half its level, 3 dB up on the left.
    const double half = 20 * std::log10(0.25);
    QTest::newRow("a file beside the script") << file.arg(0.5) << ToneWav() << QStringList() << half;
    QTest::newRow("a file that is no recording") << file.arg(0.5) << QByteArray("RIFF, but nothing more")
                                                 << QStringList() << half;
    QTest::newRow("embedded") << QStringLiteral("<audio clipBegin=\"0.25s\" clipEnd=\"0.75s\" tta:gain=\"0.5\"><source>"
                                                "<data type=\"audio/wave\">%1</data></source></audio>")
                                     .arg(QString::fromLatin1(ToneWav().toBase64()))
                              << ToneWav() << QStringList() << half;
    // At voice volume 0, espeak-ng's amplitude is half its default.
    QTest::newRow("at the voice's volume") << file.arg(0.5) << ToneWav() << QStringList{"--voice-volume", "0"}
                                           << half - 6.02;
    // Four times over full scale: limited to -1 dBTP as a whole sine, not
    // clipped flat (that would be 2 dB louder).
    QTest::newRow("a gain past full scale") << file.arg(8) << ToneWav() << QStringList() << -1 - 3.01;
}

void TestRender::daptRecordingPlayedInPlaceOfSpeech()
{
    QFETCH(QString, audio);
    QFETCH(QByteArray, recording);
    QFETCH(QStringList, arguments);
    QFETCH(double, level);
    QTemporaryDir dir;
    QFile clip(dir.filePath(QStringLiteral("clip.wav")));
    QVERIFY(clip.open(QIODevice::WriteOnly));
    clip.write(recording);
    clip.close();
    const QString script = dir.filePath(QStringLiteral("script.ttml"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:tta=\"http://www.w3.org/ns/ttml#audio\"\n"
                "    xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\"\n"
                "    xmlns:daptm=\"http://www.w3.org/ns/ttml/profile/dapt#metadata\"\n"
                "    ttp:contentProfiles=\"http://www.w3.org/ns/ttml/profile/dapt1.0/content\" xml:lang=\"en\"\n"
                "    daptm:scriptRepresents=\"visual.nonText\" daptm:scriptType=\"asRecorded\">\n"
                "  <body><div begin=\"1s\" end=\"3s\" tta:pan=\"-1\"><p>" + audio + "A door opens.</p></div></body>\n"
                "</tt>\n").toUtf8());
    file.close();
    const QString narrationFile = dir.filePath(QStringLiteral("narration.wav"));
    const Run run = Cuevox(QStringList{"--render", narrationFile, "--narration-only"} + arguments
                           + QStringList{Fixture("tone.wmv"), script});
    if (recording != ToneWav()) {
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errors.contains(QLatin1String("The recording of the description at line 6 (")),
                 qPrintable(run.errors));
        QVERIFY(!QFile::exists(narrationFile));
        return;
    }
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    const std::vector<float> narration = Decode(narrationFile);
    // Half a second of the tone from its quarter second on, at half its
    // level, on the left (3 dB up, the centre's level being kept) alone.
    const std::optional<qint64> onset = Onset(narration, 0);
    QVERIFY(onset);
    QVERIFY2(std::abs(*onset - Samples(1000)) <= Samples(2), qPrintable(QString::number(*onset)));
    const qint64 end = End(narration, *onset, qint64(narration.size()));
    QVERIFY2(std::abs(end - Samples(1500)) <= Samples(2), qPrintable(QString::number(end)));
    const double measured = RmsDb(narration, Samples(1050), Samples(1450));
    QVERIFY2(std::abs(measured - level) <= 0.5, qPrintable(QString::number(measured)));
    QVERIFY(!Onset(Decode(narrationFile, QStringLiteral("0:a:0"), QStringLiteral("c1")), 0));
}

void TestRender::voiceOfCharacterOrLanguage_data()
{
    QTest::addColumn<QString>("cue");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: spoken as by --voice fr
    QTest::newRow("a French description") << "<lang fr>Une porte s'ouvre lentement.</lang>" << QStringList{} << "";
    QTest::newRow("a character's voice") << "<v Anne>Une porte s'ouvre lentement." << QStringList{"--voice-for", "Anne=fr"}
                                         << "";
    QTest::newRow("a character's voice espeak-ng lacks")
        << "<v Anne>Une porte s'ouvre lentement." << QStringList{"--voice-for", "Anne=klingon-xx"}
        << "espeak-ng has no voice or language \"klingon-xx\"";
}

void TestRender::voiceOfCharacterOrLanguage()
{
    QFETCH(QString, cue);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString script = WriteFile(QDir(dir.path()), QStringLiteral("script.vtt"),
                                     "WEBVTT\n\n00:00:01.000 --> 00:00:04.000\n" + cue.toUtf8() + '\n');
    const QString narration = dir.filePath(QStringLiteral("narration.wav"));
    const Run run = Cuevox(QStringList{"--render", narration, "--narration-only"} + arguments
                           + QStringList{Fixture("tone.wmv"), script});
    if (!error.isEmpty()) {
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errors.contains(error), qPrintable(run.errors));
        QVERIFY(!QFile::exists(narration));
        return;
    }
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    const QString plain = WriteFile(QDir(dir.path()), QStringLiteral("plain.vtt"),
                                    "WEBVTT\n\n00:00:01.000 --> 00:00:04.000\nUne porte s'ouvre lentement.\n");
    const QString french = dir.filePath(QStringLiteral("french.wav"));
    const Run reference = Cuevox({"--render", french, "--narration-only", "--voice", "fr", Fixture("tone.wmv"), plain});
    QVERIFY2(reference.status == 0, qPrintable(reference.errors));
    const std::vector<float> spoken = Decode(narration);
    const std::vector<float> expected = Decode(french);
    const qint64 length = End(spoken, Samples(900), qint64(spoken.size())) - Samples(1000);
    const qint64 frenchLength = End(expected, Samples(900), qint64(expected.size())) - Samples(1000);
    QVERIFY2(std::abs(length - frenchLength) <= Samples(20),
             qPrintable(QStringLiteral("%1 samples against %2 in French").arg(length).arg(frenchLength)));
}

void TestRender::formats_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("streams");
    QTest::newRow("mp4") << "beeps.mp4" << "out.mp4" << "aac,audio,48000\nh264,video\naac,audio,48000";
    QTest::newRow("webm") << "beeps.webm" << "out.webm" << "opus,audio,48000\nvp9,video\nopus,audio,48000";
    QTest::newRow("flac") << "beeps.mp4" << "out.flac" << "flac,audio,48000";
    QTest::newRow("opus") << "beeps.mp4" << "out.opus" << "opus,audio,48000";
    QTest::newRow("m4a") << "beeps.mp4" << "out.m4a" << "aac,audio,48000";
    QTest::newRow("mp3") << "beeps.mp4" << "out.mp3" << "mp3,audio,48000";
    QTest::newRow("sound-only input") << "beeps.mp3" << "out2.wav" << "pcm_s24le,audio,48000";
}

void TestRender::formats()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, streams);
    const QString path = m_dir.filePath(output);
    const Run run = Cuevox({"--render", path, Fixture(input), m_script});
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    QCOMPARE(Probe(path), streams);
    if (output.endsWith(QLatin1String(".flac")))
        QCOMPARE(Probe(path, QStringLiteral("bits_per_raw_sample")), QStringLiteral("24"));
    QVERIFY(qint64(Decode(path).size()) >= Samples(7900));
    // The voice reaches full scale: limited with room for a lossy encoder,
    // so that the sound as decoded keeps under -1 dBTP.
    ExpectDecodedUnderCeiling(path);
}

// Full-scale white noise: a lossy encoder raises its peaks by 3-4 dB, far
// past the room the mix was given, so it is written again lower.
void TestRender::denseNoiseDecodedUnderTheCeiling_data()
{
    QTest::addColumn<QString>("output");
    for (const char *output : {"noise.opus", "noise.m4a", "noise.mp3", "noise.mkv"})
        QTest::newRow(output) << output;
}

void TestRender::denseNoiseDecodedUnderTheCeiling()
{
    QFETCH(QString, output);
    const QString noise = m_dir.filePath(QStringLiteral("noise.wav"));
    if (!QFile::exists(noise)) {
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                                   {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "anoisesrc=a=1:c=white:d=4:r=48000", "-af", "pan=stereo|c0=c0|c1=c0", "-c:a",
                                    "pcm_f32le", noise}),
                 0);
    }
    const QString path = m_dir.filePath(output);
    const Run run = Cuevox({"--render", path, noise});
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    ExpectDecodedUnderCeiling(path);
}

void TestRender::badInput_data()
{
    QTest::addColumn<QStringList>("arguments"); // OUTPUT (in the folder) VIDEO ...
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString tone = Fixture("tone.wmv");
    QTest::newRow("unknown extension") << QStringList{"out.xyz", tone} << 2 << "Cuevox cannot write \"out.xyz\"";
    QTest::newRow("narration in a film") << QStringList{"out.mkv", "--narration-only", tone} << 2
                                         << "The narration alone is a sound file";
    QTest::newRow("missing folder") << QStringList{"nowhere/out.wav", tone} << 1 << "nowhere\" does not exist.";
    QTest::newRow("file for a folder") << QStringList{"existing.wav/out.wav", tone} << 1 << "existing.wav\" is not a folder.";
    QTest::newRow("missing input") << QStringList{"existing.wav", Fixture("none.wmv")} << 1 << "Cannot open file";
    QTest::newRow("not a video") << QStringList{"existing.wav", Fixture("notmedia.wmv")} << 1 << "notmedia.wmv";
    QTest::newRow("unknown voice") << QStringList{"existing.wav", "--voice", "klingon-xx", tone} << 1
                                   << "espeak-ng has no voice or language \"klingon-xx\"";
    QTest::newRow("picture the container cannot hold")
        << QStringList{"existing.webm", tone} << 1 << "A .webm file cannot hold the programme's";
    QTest::newRow("no output") << QStringList{} << 2 << "";
    // The render fills the disk and is taken back.
    QTest::newRow("full disk") << QStringList{"full/existing.wav", tone} << 1 << "The disk is full: \"";
    QTest::newRow("full disk, film") << QStringList{"full/existing.webm", Fixture("beeps.webm")} << 1
                                     << "has no room left for the output.";
}

void TestRender::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QStringList folders{dir.path()};
    std::optional<SmallDisk> disk;
    if (arguments.value(0).startsWith(QLatin1String("full/"))) {
        disk.emplace(dir.filePath(QStringLiteral("full")));
        if (!disk->mounted())
            QSKIP("a full disk is a small tmpfs, which needs root to mount");
        folders << dir.filePath(QStringLiteral("full"));
    }
    for (const QString &folder : folders) {
        for (const char *name : {"existing.wav", "existing.webm"}) {
            QFile existing(QDir(folder).filePath(QLatin1String(name)));
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("what was there before");
        }
    }
    if (!arguments.isEmpty())
        arguments[0] = dir.filePath(arguments[0]);
    const Run run = Cuevox(QStringList{"--render"} + arguments);
    QCOMPARE(run.status, status);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    // Nothing written, nothing left behind, what was there untouched.
    for (const QString &folder : folders) {
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"existing.wav", "existing.webm"}));
        for (const char *name : {"existing.wav", "existing.webm"}) {
            QFile existing(QDir(folder).filePath(QLatin1String(name)));
            QVERIFY(existing.open(QIODevice::ReadOnly));
            QCOMPARE(existing.readAll(), QByteArray("what was there before"));
        }
    }
}

void TestRender::missingEncoderNamesItsPackage()
{
    // GStreamer with every plug-in but LAME's.
    QTemporaryDir plugins;
    const QDir system(QStringLiteral("/usr/lib/x86_64-linux-gnu/gstreamer-1.0"));
    if (!system.exists())
        QSKIP("GStreamer's plug-ins are not where Debian puts them on amd64");
    for (const QString &name : system.entryList({"*.so"}, QDir::Files)) {
        if (name != QLatin1String("libgstlame.so"))
            QFile::link(system.filePath(name), plugins.filePath(name));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), plugins.path());
    environment.insert(QStringLiteral("GST_REGISTRY_1_0"), plugins.filePath(QStringLiteral("registry.bin")));
    const Run run = Cuevox({"--render", m_dir.filePath(QStringLiteral("lame.mp3")), Fixture("tone.wmv"), m_script},
                           environment);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.errors.contains(QLatin1String("lamemp3enc element is missing")) &&
                 run.errors.contains(QLatin1String("gstreamer1.0-plugins-good")),
             qPrintable(run.errors));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("lame.mp3"))));
}

void TestRender::interruptLeavesNothingBehind()
{
    QTemporaryDir dir;
    // Long enough to be caught while it writes.
    const QString video = dir.filePath(QStringLiteral("long.wmv"));
    QVERIFY(QProcess::execute(QStringLiteral("ffmpeg"),
                              {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=600",
                               "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=600", "-c:v", "wmv2",
                               "-c:a", "wmav2", "-f", "asf", video})
            == 0);
    const QString output = dir.filePath(QStringLiteral("long.mkv"));
    QFile existing(output);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("what was there before");
    existing.close();
    QProcess process;
    process.start(QStringLiteral(CUEVOX_EXECUTABLE), {"--render", output, video, m_script});
    // Once the file is being written beside the output.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(dir.path()).entryList({".long.mkv.*.part"}, QDir::Files | QDir::Hidden).isEmpty(),
                             60000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(QLatin1String("The render was cancelled.")), qPrintable(errors));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"long.mkv", "long.wmv"}));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("what was there before"));
}

QTEST_GUILESS_MAIN(TestRender)
#include "tst_render.moc"
