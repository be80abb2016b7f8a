#include "app/checkcommand.h"
#include "app/form1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Keys are listed in --help, as a screen-reader user reads the terminal.
const char *const KeysHelp =
    "\nKeys:\n"
    "  Tab                 move between Play, Pause and the volume\n"
    "  Left, Right         move between Play and Pause\n"
    "  Space               press the focused button\n"
    "  Up, Down, PgUp/PgDn move the volume slider\n"
    "  Ctrl+O              open a video\n"
    "  Ctrl+Shift+O        open a script\n"
    "  Menu, Shift+F10     the video panel's menu\n";

struct CommandLine
{
    QStringList files;
    bool check = false;
};

// Scripts that run a check tell a usage error (2) from problems found (1).
[[noreturn]] void CheckUsageError(const QString &message)
{
    std::fprintf(stderr, "cuevox: %s\n", qPrintable(message));
    std::exit(2);
}

CommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays a video with its own sound and speaks a timed script over it through "
                       "speech-dispatcher. Scripts: WebVTT, SRT or \"[hh:mm.ss]text\" lines. With no "
                       "argument, plays movie.wmv with dub.txt from the program's folder. With a "
                       "video alone, its script is looked for beside it: the video's name with "
                       ".vtt, .srt or .txt, then dub.txt.\n"
                       "With --check SCRIPT [VIDEO], checks a script without playing it (see --check below).")
        + QString::fromLatin1(KeysHelp));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("Check SCRIPT [VIDEO] without playing: print the cues in the order they are spoken, one a "
                       "line as start, end and text separated by tabs (times in seconds), then an empty line, "
                       "the problems (\"SCRIPT:LINE: sentence\") and a summary line. Exit status 0: no problems; "
                       "1: problems; 2: a usage error or a file that cannot be read."));
    parser.addOption(check);
    parser.addPositionalArgument(QStringLiteral("video"), QStringLiteral("The video (or sound file) to play."),
                                 QStringLiteral("[VIDEO"));
    parser.addPositionalArgument(QStringLiteral("script"), QStringLiteral("The script to speak over it."),
                                 QStringLiteral("[SCRIPT]]"));
    if (!parser.parse(arguments) && parser.isSet(check))
        CheckUsageError(parser.errorText());
    parser.process(arguments);
    const QStringList files = parser.positionalArguments();
    if (parser.isSet(check) && (files.isEmpty() || files.size() > 2))
        CheckUsageError(QStringLiteral("--check takes a script and, optionally, its video: --check SCRIPT [VIDEO]"));
    if (files.size() > 2)
        parser.showHelp(2);
    return {files, parser.isSet(check)};
}

// Answers that need no window need no display either.
bool NeedsWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"-h", "--help", "--help-all", "-v", "--version", "--check"}) {
            if (std::strcmp(argv[i], option) == 0)
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    std::unique_ptr<QCoreApplication> app;
    if (NeedsWindow(argc, argv))
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cuevox"));
    QApplication::setApplicationDisplayName(QStringLiteral("Cuevox"));
    QApplication::setApplicationVersion(QStringLiteral(CUEVOX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("cuevox"));
    const CommandLine command = ParseCommandLine(QApplication::arguments());
    if (command.check)
        return RunCheckCommand(command.files.value(0), command.files.value(1));

    const TStartFiles files = command.files.isEmpty()
                                  ? TStartFiles::beside(QApplication::applicationDirPath())
                                  : TStartFiles::given(command.files.value(0), command.files.value(1));
    TForm1 form(files);
    Form1 = &form;
    form.show();
    QApplication::exec();
    return 0;
}
