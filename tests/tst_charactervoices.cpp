#include "app/charactervoices.h"
#include "cue/cuevoice.h"
#include "cue/webvtt.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The menu needs no display.
static const bool s_offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");

// A voice per character chosen in the voice menu: the characters come from
// the script, the choice reaches the voice, is remembered, and a voice
// given on the command line wins for its run.
class TestCharacterVoices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

    static QMenu *submenu(QMenu *menu, const QString &title)
    {
        for (QAction *action : menu->actions()) {
            if (action->menu() && action->text() == title)
                return action->menu();
        }
        return nullptr;
    }
    static QAction *item(QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8()); }

    void choosesRemembersAndYieldsToTheCommandLine()
    {
        const TimedScript script = ReadWebVtt("WEBVTT\n\n00:01.000 --> 00:02.000\n<v Anna>Hello.\n\n"
                                              "00:03.000 --> 00:04.000\n<v Ben>Hi.\n\n"
                                              "00:05.000 --> 00:06.000\n<v Anna>Bye.\n");
        QCOMPARE(CharactersOf(script.cues), QStringList({"Anna", "Ben"}));

        QMenu voice;
        TCharacterVoices voices(&voice, nullptr);
        QSignalSpy changed(&voices, &TCharacterVoices::voicesForChanged);
        QSignalSpy said(&voices, &TCharacterVoices::chosen);
        QMenu *characters = submenu(&voice, "Voices of the characters");
        QVERIFY(characters);
        QVERIFY(!characters->isEnabled());
        voices.setCharacters(CharactersOf(script.cues));
        voices.setVoices({"en-gb", "fr"});
        QVERIFY(characters->isEnabled());
        QMenu *anna = submenu(characters, "Anna");
        QVERIFY(anna && submenu(characters, "Ben"));
        QVERIFY(item(anna, "The script's voice")->isChecked());

        item(anna, "fr")->trigger();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().first().value<VoicesFor>(), VoicesFor({{"Anna", "fr"}}));
        QCOMPARE(said.last().first().toString(), QStringLiteral("Anna in the voice fr"));
        QVERIFY(item(submenu(characters, "Anna"), "fr")->isChecked());

        // Another run: remembered, and a voice given for Ben joins it; one
        // given for Anna wins over the remembered one.
        QMenu again;
        TCharacterVoices next(&again, nullptr);
        next.setGiven({{"Ben", "en-gb"}});
        QCOMPARE(next.voicesFor(), VoicesFor({{"Anna", "fr"}, {"Ben", "en-gb"}}));
        next.setGiven({{"Anna", "en-gb"}});
        QCOMPARE(next.voicesFor(), VoicesFor({{"Anna", "en-gb"}}));

        // Back to the script's voice: forgotten.
        item(submenu(characters, "Anna"), "The script's voice")->trigger();
        QCOMPARE(changed.last().first().value<VoicesFor>(), VoicesFor());
        QMenu third;
        QCOMPARE(TCharacterVoices(&third, nullptr).voicesFor(), VoicesFor());
    }
};

QTEST_MAIN(TestCharacterVoices)
#include "tst_charactervoices.moc"
