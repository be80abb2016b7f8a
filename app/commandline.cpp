/*
 * Turns the program's arguments into a TCommandLine, and lays the choices found there over a set
 * of view settings. ParseCommandLine declares the options, parses once to see whether the run is a
 * command-line job and again to act on the result, then fills the structure step by step; the file
 * names and the check flag come early because later tests rely on them. Wrong usage is not
 * returned to the caller: the helpers print one line on standard error and end the process.
 * Choices with a value are kept as optionals, so that applyTo can tell an option left out from one
 * given as 0.
 */
#include "app/commandline.h"

#include "app/keylist.h"

#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>

namespace {

// Scripts that run a check tell a usage error (2) from problems found (1).
[[noreturn]] void UsageError(const QString &message)
{
    // The message goes in as an argument, not as the format, because it can hold text the user
    // typed, percent signs included.
    std::fprintf(stderr, "cuevox: %s\n", qPrintable(message));
    // Ends the process here, so code after a call to this function may rely on the condition it
    // tested.
    std::exit(2);
}

// Reads a whole-number option: nothing when it was not given, otherwise a value within min and
// max, both included. Anything else ends the program, so callers need no error path of their own.
std::optional<int> IntOption(const QCommandLineParser &parser, const QCommandLineOption &option, int min, int max)
{
    if (!parser.isSet(option))
        return std::nullopt;
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    // The ok flag has to be tested as well as the range: toInt gives 0 for text such as "fast" or
    // "2.5", and 0 lies within the range of every option read this way. The message names the
    // option by the first of its names.
    if (!ok || value < min || value > max)
        UsageError(QStringLiteral("--%1 takes a whole number from %2 to %3").arg(option.names().constFirst()).arg(min).arg(max));
    return value;
}

// The text that --help prints above the options. It ends with the heading for the keys, so the key
// list must stay the last thing appended.
QString Description()
{
    return QStringLiteral(
               "Plays a video with its own sound and speaks a timed script over it through speech-dispatcher: "
               "audio description and voice-overs. Scripts: WebVTT, SRT, DAPT or \"[hh:mm.ss]text\" lines. With no "
               "argument, plays movie.wmv with dub.txt from the program's folder. With a video alone, its "
               "script is looked for beside it: the video's name with .vtt, .srt, .ttml, .dapt or .txt, then "
               "dub.txt.\n"
               "With --check SCRIPT [VIDEO], checks a script without playing it (see --check below); with "
               "--convert INPUT OUTPUT, writes a script in another format.\n"
               "With --render OUTPUT VIDEO [SCRIPT], writes the described version into a file instead of "
               "playing it (see --render below).\n"
               "Options for the voice, ducking, extended description and the caption band apply to this run; "
               "the same choices made in the window are remembered.\n\nKeys:\n")
           + KeyListText();
}

// cuevox --render OUTPUT VIDEO [SCRIPT] and its own options.
struct RenderOptions
{
    // This option takes a value, so the parser removes OUTPUT from the positional arguments.
    // "--render out.mkv film.mp4 film.vtt" leaves two files, film.mp4 and film.vtt, whereas
    // --check and --convert take no value and find all their names among the files.
    QCommandLineOption render{
        QStringLiteral("render"),
        QStringLiteral("Write the described version of VIDEO into OUTPUT instead of playing it, with no display "
                       "or sound server: the programme's sound lowered under each description as in playback, "
                       "the voice spoken by espeak-ng. .mkv, .mp4, .webm: the mix as the first sound track, the "
                       "picture and the programme's own sound tracks copied unchanged (the picture is encoded "
                       "again only where --extended-description holds it); .wav, .flac (48 kHz, "
                       "24-bit), .opus, .m4a, .mp3: the mix alone. Exit status 0: written; 1: the render failed "
                       "or was interrupted (nothing is left behind); 2: a usage error."),
        QStringLiteral("OUTPUT")};
    QCommandLineOption narrationOnly{QStringLiteral("narration-only"),
                                     QStringLiteral("With --render: the voice alone on silence, into a sound file.")};
    QCommandLineOption loudness{QStringLiteral("loudness"),
                                QStringLiteral("With --render: bring the whole mix to LUFS integrated loudness "
                                               "(-23 for EBU R 128, -27 for the streaming services), true peaks "
                                               "kept under -1 dBTP."),
                                QStringLiteral("LUFS")};

    // Copies the render options into the command. It tests command.files and command.check, so
    // both must be filled in before the call.
    void read(const QCommandLineParser &parser, TCommandLine &command) const
    {
        if (!parser.isSet(render)) {
            // Without --render these two would have no effect, so they are refused rather than
            // silently ignored.
            if (parser.isSet(narrationOnly) || parser.isSet(loudness))
                UsageError(QStringLiteral("--narration-only and --loudness go with --render OUTPUT VIDEO [SCRIPT]"));
            return;
        }
        command.render = parser.value(render);
        if (command.check || command.files.isEmpty() || command.files.size() > 2)
            UsageError(QStringLiteral("--render takes the output, then the video and, optionally, its script: "
                                      "--render OUTPUT VIDEO [SCRIPT]"));
        command.narrationOnly = parser.isSet(narrationOnly);
        // Left out, the option leaves command.loudness as it was.
        if (parser.isSet(loudness)) {
            bool ok = false;
            const double value = parser.value(loudness).toDouble(&ok);
            // Read as a double, so a fraction such as -23.5 is accepted, unlike the options that
            // go through IntOption.
            if (!ok || value < -70 || value > -5)
                UsageError(QStringLiteral("--loudness takes a level in LUFS from -70 to -5, such as -23"));
            command.loudness = value;
        }
    }
};

} // namespace

// Overwrites only what the command line chose; the other settings keep the values they came with.
void TCommandLine::applyTo(TViewSettings &settings) const
{
    // Tests whether a value was given, not whether it differs from zero: --duck 0 holds 0 and so
    // still replaces the duckDb already in settings.
    if (duckDb)
        settings.duckDb = *duckDb;
    // A plain flag can only switch a setting on. Its absence says nothing, so a setting that is
    // already true stays true; the same goes for captions and preferDescribedAudio.
    if (extendedDescription)
        settings.extendedDescription = true;
    if (rate)
        settings.rate = *rate;
    if (pitch)
        settings.pitch = *pitch;
    if (voiceVolume)
        settings.voiceVolume = *voiceVolume;
    if (voice)
        settings.voice = *voice;
    if (captions)
        settings.captions = true;
    if (preferDescribedAudio)
        settings.preferDescribedAudio = true;
}

// Builds the command from the full argument list, program name first as QCommandLineParser
// expects. It returns only for a command line that is to be carried out: --help, --version and
// usage errors end the process inside.
TCommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(Description());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("Check SCRIPT [VIDEO] without playing (a video as SCRIPT: its own text track of descriptions): "
                       "print the cues in the order they are spoken, one a "
                       "line as start, end and text separated by tabs (times in seconds), then an empty line, "
                       "the problems (\"SCRIPT:LINE: sentence\") and a summary line. Exit status 0: no problems; "
                       "1: problems; 2: a usage error or a file that cannot be read."));
    const QCommandLineOption convert(
        QStringLiteral("convert"),
        QStringLiteral("Convert INPUT OUTPUT: read the script INPUT (any format, or a video's own text track of "
                       "descriptions) and write it to OUTPUT in the format "
                       "its extension names: .txt (\"[00:mm.ss]text\" lines), .vtt (WebVTT), .srt (SRT), .ttml, .dapt or "
                       ".xml (DAPT). What the output format cannot hold, and problems in the input, are said on "
                       "standard error. The output is written whole or not at all. Exit status 0: written, nothing "
                       "lost; 1: written, with problems or losses; 2: a usage error, or a file that cannot be read "
                       "or written."));
    const QCommandLineOption duck(QStringLiteral("duck"),
                                  QStringLiteral("Lower the video's sound by DB decibels while a description is "
                                                 "spoken (ducking): 0 (off) to 20; 8 unless chosen, "
                                                 "but off with no argument (movie.wmv and dub.txt) "
                                                 "until chosen here or in the window."),
                                  QStringLiteral("DB"));
    const QCommandLineOption extended(QStringList{"extended-description", "extended"},
                                      QStringLiteral("Extended description: pause the video while a description "
                                                     "runs into the next one, and play on when it ends."));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Speech rate of the voice, -100 (slowest) to 100 (fastest)."),
                                  QStringLiteral("N"));
    const QCommandLineOption pitch(QStringLiteral("pitch"), QStringLiteral("Pitch of the voice, -100 to 100."),
                                   QStringLiteral("N"));
    const QCommandLineOption voiceVolume(QStringLiteral("voice-volume"),
                                         QStringLiteral("Volume of the voice, -100 to 100 (apart from the "
                                                        "video's volume)."),
                                         QStringLiteral("N"));
    const QCommandLineOption voice(QStringLiteral("voice"),
                                   QStringLiteral("The voice to speak with, by its name in speech-dispatcher "
                                                  "(spd-say -L lists them)."),
                                   QStringLiteral("NAME"));
    const QCommandLineOption voiceFor(QStringLiteral("voice-for"),
                                      QStringLiteral("Speak the cues of a character (a DAPT ttm:agent's name) or "
                                                     "of a language (\"fr\", from DAPT's xml:lang) with this "
                                                     "voice, by its name in speech-dispatcher; may be given more "
                                                     "than once (with --render, an espeak-ng voice). A cue in a "
                                                     "language with no voice given is spoken by a voice of that "
                                                     "language."),
                                      QStringLiteral("NAME=VOICE"));
    const QCommandLineOption captions(QStringList{"captions", "description-text"},
                                      QStringLiteral("Show each description as large text over the picture."));
    const QCommandLineOption preferDescribed(
        QStringLiteral("prefer-described-audio"),
        QStringLiteral("Play a video's audio description track (one marked for the visually impaired) when no "
                       "script is spoken over it, rather than a text track of descriptions. A described track "
                       "never plays by itself while a script is spoken."));
    const QCommandLineOption fullScreen(QStringList{"fullscreen", "full-screen"},
                                        QStringLiteral("Start in full screen."));
    const QCommandLineOption newScript(
        QStringLiteral("new"),
        QStringLiteral("Write a new script for VIDEO while watching it: the script pane opens on an empty script "
                       "named after the video (VIDEO.vtt), saved with Ctrl+S."));
    const RenderOptions renderOptions;
    // Declaring an option is not enough: one missing from this list or from the call below it
    // would be refused as unknown.
    for (const QCommandLineOption *option : {&check, &convert, &duck, &extended, &rate, &pitch, &voiceVolume, &voice,
                                             &voiceFor, &captions, &preferDescribed, &fullScreen, &renderOptions.render,
                                             &renderOptions.narrationOnly, &renderOptions.loudness})
        parser.addOption(*option);
    parser.addOption(newScript);
    // The brackets are split over the two arguments on purpose: joined in the usage line they read
    // "[VIDEO [SCRIPT]]", a script only after a video.
    parser.addPositionalArgument(QStringLiteral("video"), QStringLiteral("The video (or sound file) to play."),
                                 QStringLiteral("[VIDEO"));
    parser.addPositionalArgument(QStringLiteral("script"), QStringLiteral("The script to speak over it."),
                                 QStringLiteral("[SCRIPT]]"));
    // process() would end with status 1 on a parse error, which for these three modes means
    // something else, such as problems found by --check. Parsing first, without acting, lets them
    // end with 2 instead.
    if (!parser.parse(arguments) && (parser.isSet(check) || parser.isSet(convert) || parser.isSet(renderOptions.render)))
        UsageError(parser.errorText());
    // Parses again, this time acting on the result: it answers --help and --version, and reports
    // an error in any other mode.
    parser.process(arguments);

    TCommandLine command;
    command.files = parser.positionalArguments();
    command.check = parser.isSet(check);
    if (command.check && (command.files.isEmpty() || command.files.size() > 2))
        UsageError(QStringLiteral("--check takes a script and, optionally, its video: --check SCRIPT [VIDEO]"));
    command.convert = parser.isSet(convert);
    // Also catches --check and --convert given together, which the test above lets through.
    if (command.convert && (command.check || command.files.size() != 2))
        UsageError(QStringLiteral("--convert takes a script and the file to write: --convert INPUT OUTPUT"));
    command.newScript = parser.isSet(newScript);
    // Exactly one name here and exactly two for --convert means that the two options can never be
    // combined.
    if (command.newScript && command.files.size() != 1)
        UsageError(QStringLiteral("--new takes the video to write a script for: --new VIDEO"));
    // The modes tested above have settled their own counts, so this is reached with too many names
    // only in plain playback or with --render.
    if (command.files.size() > 2)
        parser.showHelp(2);
    command.fullScreen = parser.isSet(fullScreen);
    // The sign typed does not matter: 8 and -8 both become -8, a lowering in decibels. The
    // condition asks whether the option was given, so 0 is stored too.
    if (const auto db = IntOption(parser, duck, -20, 20))
        command.duckDb = -std::abs(*db);
    command.extendedDescription = parser.isSet(extended);
    command.rate = IntOption(parser, rate, -100, 100);
    command.pitch = IntOption(parser, pitch, -100, 100);
    command.voiceVolume = IntOption(parser, voiceVolume, -100, 100);
    if (parser.isSet(voice))
        command.voice = parser.value(voice);
    // The option may be repeated, hence values(): value() would give only the last one. Each pair
    // is added to the same command.voicesFor.
    for (const QString &value : parser.values(voiceFor)) {
        if (!ParseVoiceFor(value, command.voicesFor))
            UsageError(QStringLiteral("--voice-for takes NAME=VOICE, e.g. --voice-for NARRATOR=en-gb"));
    }
    command.captions = parser.isSet(captions);
    command.preferDescribedAudio = parser.isSet(preferDescribed);
    // Comes last, as it judges the file names and the check flag set above.
    renderOptions.read(parser, command);
    return command;
}
