#pragma once

#include "app/viewsettings.h"
#include "cue/cuevoice.h"

#include <QStringList>

// What the command line asks for.
struct TCommandLine
{
    QStringList files;  // [VIDEO [SCRIPT]], SCRIPT [VIDEO] with check, INPUT OUTPUT with convert
    bool check = false;
    bool convert = false;
    bool fullScreen = false;
    // A new script for the video, written in the script pane.
    bool newScript = false;

    // Overrides the saved settings for this run; nothing of it is saved.
    void applyTo(TViewSettings &settings) const;

    std::optional<int> duckDb;
    bool extendedDescription = false;
    std::optional<int> rate;
    std::optional<int> pitch;
    std::optional<int> voiceVolume;
    std::optional<QString> voice;
    // Voices by a script's character or language, for this run.
    VoicesFor voicesFor;
    bool captions = false;
    bool preferDescribedAudio = false;

    // --render OUTPUT: the described version written into OUTPUT.
    QString render;
    bool narrationOnly = false;
    std::optional<double> loudness;
};

// Parses the arguments; --help, --version and usage errors print and exit.
TCommandLine ParseCommandLine(const QStringList &arguments);
