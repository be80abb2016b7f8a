/*
 * Starts the program: it picks the kind of application object from the raw arguments, parses the
 * command line, then either runs a check, convert or render command and returns its exit code, or
 * builds the window and enters the event loop. The arguments are looked at twice because parsing
 * takes them from the application object, whose kind is fixed once it is made. For the window,
 * saved settings are loaded first and the command line is laid over them.
 */
#include "app/charactervoices.h"
#include "app/checkcommand.h"
#include "app/commandline.h"
#include "app/convertcommand.h"
#include "app/describer.h"
#include "app/form1.h"
#include "app/fullscreenswitch.h"
#include "app/trackchooser.h"
#include "editor/scripteditor.h"
#include "speech/spvoice.h"
#include "app/rendercommand.h"

#include <QApplication>
#include <QTimer>
#include <cstring>
#include <memory>

namespace {

// Answers that need no window need no display either.
bool NeedsWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"-h", "--help", "--help-all", "-v", "--version", "--check", "--convert"}) {
            if (std::strcmp(argv[i], option) == 0)
                return false;
        }
        // Both spellings count, "--render x" and "--render=x"; 9 is the length of "--render=", so
        // whatever follows it is not compared.
        if (std::strcmp(argv[i], "--render") == 0 || std::strncmp(argv[i], "--render=", 9) == 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Declared before the form so that it is destroyed after it: widgets must not outlive the
    // application object.
    std::unique_ptr<QCoreApplication> app;
    if (NeedsWindow(argc, argv))
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cuevox"));
    QApplication::setApplicationDisplayName(QStringLiteral("Cuevox"));
    QApplication::setApplicationVersion(QStringLiteral(CUEVOX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("cuevox"));
    const TCommandLine command = ParseCommandLine(QApplication::arguments());
    // value() gives an empty string for a file that was not named, so a short list is no
    // out-of-range access.
    if (command.check)
        return RunCheckCommand(command.files.value(0), command.files.value(1));
    if (command.convert)
        return RunConvertCommand(command.files.value(0), command.files.value(1));
    if (!command.render.isEmpty())
        return RunRenderCommand(command);

    TStartFiles files = command.files.isEmpty() ? TStartFiles::beside(QApplication::applicationDirPath())
                                                : TStartFiles::given(command.files.value(0), command.files.value(1));
    // A new script starts from nothing: none is spoken meanwhile.
    if (command.newScript)
        files.script.clear();
    TViewSettings settings = TViewSettings::load();
    command.applyTo(settings);
    TForm1 form(files);
    Form1 = &form;
    form.characterVoices().setGiven(command.voicesFor);
    form.describer().setSettings(settings);
    form.tracks().setPreferDescribedAudio(settings.preferDescribedAudio);
    form.show();
    if (command.fullScreen)
        form.fullScreen().setFullScreen(true);
    // The zero timer holds this back until exec() runs the event loop, when the form has already
    // been shown.
    if (command.newScript)
        QTimer::singleShot(0, &form.editor(), &TScriptEditor::newScript);
    QApplication::exec();
    return 0;
}
