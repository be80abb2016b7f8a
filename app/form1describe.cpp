// TForm1's described viewing: the listener's choices, ducking the video's
// sound under the voice, extended description and the description as text.
// Kept apart from the window's construction and its cue clock.

#include "app/form1.h"

#include "app/describeactions.h"
#include "cue/ducking.h"
#include "app/errorbox.h"
#include "app/fullscreenview.h"
#include "app/keylist.h"
#include "app/listbox.h"
#include "app/panel.h"
#include "app/panelmenu.h"
#include "speech/spvoice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using std::chrono::milliseconds;

using Ducking::CloseCues;

void TForm1::createDescribeActions()
{
    m_describe = new TDescribeActions(m_panelMenu->menu(), this, m_settings);
    connect(m_describe, &TDescribeActions::changed, this, [this](const TViewSettings &settings, const QString &what) {
        applyViewSettings(settings);
        // Only a choice made here is remembered; a run that changes nothing
        // writes no file.
        m_settings.save();
        // Said with the new voice, so the listener hears the change.
        RunGuarded([this, &what] { SpVoice1->speak(what, SVSFlagsAsync); });
    });
    connect(m_describe, &TDescribeActions::keysRequested, this, &TForm1::showKeys);
    m_unduck = new QTimer(this);
    m_unduck->setSingleShot(true);
    connect(m_unduck, &QTimer::timeout, this, &TForm1::unduck);
}

void TForm1::connectVoiceEvents()
{
    connect(SpVoice1, &TSpVoice::speakingChanged, this, &TForm1::speakingChanged);
    connect(SpVoice1, &TSpVoice::voicesFound, m_describe, &TDescribeActions::setVoices);
    connect(m_describe, &TDescribeActions::voicesWanted, SpVoice1, &TSpVoice::requestVoices);
    SpVoice1->setVoiceSettings(m_settings.rate, m_settings.pitch, m_settings.voiceVolume, m_settings.voice);
}

void TForm1::setViewSettings(const TViewSettings &settings)
{
    m_describe->setSettings(settings);
    applyViewSettings(settings);
}

void TForm1::applyViewSettings(const TViewSettings &settings)
{
    m_settings = settings;
    SpVoice1->setVoiceSettings(settings.rate, settings.pitch, settings.voiceVolume, settings.voice);
    if (m_speaking)
        MediaPlayer1->device().setDuck(settings.duckGain());
    if (!settings.captions)
        setCaptionText(QString());
}

void TForm1::speakingChanged(bool speaking)
{
    m_speaking = speaking;
    if (speaking) {
        m_unduck->stop();
        MediaPlayer1->device().setDuck(m_settings.duckGain());
        return;
    }
    m_spokenEnd.reset();
    // Extended description: the video waited for the voice; it plays on,
    // unless the user paused it meanwhile.
    if (m_describePaused) {
        m_describePaused = false;
        if (MediaPlayer1->mode() == TMediaDevice::Mode::Paused)
            pressForDescription(btPause);
    }
    // The sound comes back at once, unless the next cue is about to be
    // spoken; should it not be (a seek meanwhile), it comes back after all.
    if (MediaPlayer1->mode() == TMediaDevice::Mode::Playing) {
        const milliseconds position = MediaPlayer1->position();
        const std::optional<milliseconds> next = ListBox1->cues().momentAfter(position);
        if (next && *next - position < CloseCues) {
            m_unduck->start(*next - position + CloseCues);
            return;
        }
    }
    unduck();
}

void TForm1::unduck()
{
    m_unduck->stop();
    MediaPlayer1->device().setDuck(1.0);
    setCaptionText(QString());
}

void TForm1::cueHandedOver(const QString &text, std::optional<milliseconds> end)
{
    m_spokenEnd = end;
    if (m_settings.captions)
        setCaptionText(text);
}

// With extended description on, the video waits while a description is
// still spoken when the next cue falls due, or at the description's own end.
bool TForm1::holdForDescription(milliseconds position)
{
    if (!m_settings.extendedDescription || !m_speaking || MediaPlayer1->mode() != TMediaDevice::Mode::Playing)
        return false;
    const bool pastEnd = m_spokenEnd && position >= *m_spokenEnd;
    if (!pastEnd && !ListBox1->cues().headDueBy(position))
        return false;
    m_describePaused = true;
    pressForDescription(btPause);
    return true;
}

// A press of the program's own, told apart from the user's.
void TForm1::pressForDescription(TMPBtnType button)
{
    m_pressingForDescription = true;
    MediaPlayer1->press(button);
    m_pressingForDescription = false;
}

void TForm1::setCaptionText(const QString &text)
{
    Panel1->setDescription(text);
    if (m_fullScreenView)
        m_fullScreenView->setCaption(text);
}

void TForm1::showKeys()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Keys"));
    auto *text = new QPlainTextEdit(KeyListText(), &dialog);
    text->setReadOnly(true);
    text->setAccessibleName(tr("Keys"));
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setMinimumSize(text->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 72,
                         text->fontMetrics().lineSpacing() * 22);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    text->setFocus();
    dialog.exec();
}
