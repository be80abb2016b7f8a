#include "app/charactervoices.h"

#include "app/viewsettings.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

TCharacterVoices::TCharacterVoices(QMenu *voiceMenu, QObject *parent)
    : QObject(parent), m_menu(voiceMenu->addMenu(tr("Voices of the characters"))),
      m_voicesFor(LoadCharacterVoices())
{
    // Asked for as the voice menu opens, so the list is there before this
    // submenu shows; rebuilding a menu on screen moves it about.
    connect(voiceMenu, &QMenu::aboutToShow, this, &TCharacterVoices::voicesWanted);
    rebuild();
}

void TCharacterVoices::setGiven(const VoicesFor &given)
{
    // The command line wins over what was remembered, as for every choice.
    VoicesFor merged = LoadCharacterVoices();
    for (auto it = given.cbegin(); it != given.cend(); ++it)
        merged.insert(it.key(), it.value());
    m_voicesFor = merged;
    rebuild();
    emit voicesForChanged(m_voicesFor);
}

void TCharacterVoices::setCharacters(const QStringList &characters)
{
    if (characters == m_characters)
        return;
    m_characters = characters;
    rebuild();
    // The service takes a moment to list its voices: asked now, they are
    // there when the menu opens.
    if (!m_characters.isEmpty() && m_voices.isEmpty())
        emit voicesWanted();
}

void TCharacterVoices::setVoices(const QStringList &voices)
{
    if (voices == m_voices)
        return;
    m_voices = voices;
    rebuild();
}

void TCharacterVoices::rebuild()
{
    m_menu->clear();
    m_menu->setEnabled(!m_characters.isEmpty());
    if (m_characters.isEmpty()) {
        m_menu->addAction(tr("The script names no characters"))->setEnabled(false);
        return;
    }
    for (const QString &character : m_characters) {
        QMenu *menu = m_menu->addMenu(character);
        auto *group = new QActionGroup(menu);
        const QString current = m_voicesFor.value(character);
        QStringList choices{QString()};
        choices << m_voices;
        // A voice given that the service does not list is still shown.
        if (!current.isEmpty() && !m_voices.contains(current))
            choices << current;
        for (const QString &voice : choices) {
            QAction *action = menu->addAction(voice.isEmpty() ? tr("The script's voice") : voice);
            action->setCheckable(true);
            action->setChecked(voice == current);
            group->addAction(action);
            connect(action, &QAction::triggered, this, [this, character, voice] {
                if (voice.isEmpty())
                    m_voicesFor.remove(character);
                else
                    m_voicesFor.insert(character, voice);
                SaveCharacterVoice(character, voice);
                emit voicesForChanged(m_voicesFor);
                emit chosen(voice.isEmpty() ? tr("%1 in the script's voice").arg(character)
                                            : tr("%1 in the voice %2").arg(character, voice));
            });
        }
    }
}
