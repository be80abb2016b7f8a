/*
 * Checks that DetectScriptFormat goes by a script's content first and by its file name where the
 * content settles nothing. One table pairs made texts with names, many of them misleading; the
 * other reads sample files from disk and asks about each under two names. QtTest calls a _data()
 * method before its test and runs the test once per row, so the columns declared there must match
 * what the test fetches by name and type.
 */
#include "cue/scriptformat.h"

#include <QFile>
#include <QTest>

// Names the format in a failed comparison.
char *toString(ScriptFormat format)
{
    // QtTest frees the returned text with delete[], so a branch must return a qstrdup copy, never
    // the literal itself.
    switch (format) {
    case ScriptFormat::Lines:
        return qstrdup("Lines");
    case ScriptFormat::WebVtt:
        return qstrdup("WebVtt");
    case ScriptFormat::Srt:
        return qstrdup("Srt");
    case ScriptFormat::Dapt:
        return qstrdup("Dapt");
    }
    // Reached by a value outside the four cases, such as a format added to the enum without a case
    // here.
    return qstrdup("?");
}

class TestScriptFormat : public QObject
{
    Q_OBJECT
private slots:
    void detect_data();
    void detect();
    void describeFiles_data();
    void describeFiles();
};

void TestScriptFormat::detect_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<ScriptFormat>("format");

    // Streams the values in the order the columns were added above: text, name, format. QtTest
    // checks each value's type against its column.
    auto row = [](const char *name, const QByteArray &text, const char *fileName, ScriptFormat format) {
        QTest::newRow(name) << text << QString::fromUtf8(fileName) << format;
    };
    const QByteArray srt = "1\n00:00:01,000 --> 00:00:02,000\nhi\n";

    row("WEBVTT whatever the name", "WEBVTT\n\n00:01.000 --> 00:02.000\nhi", "dub.txt", ScriptFormat::WebVtt);
    // The escape \xBF ends at the W, which is no hex digit. A text starting with A to F would be
    // swallowed by it and need a split literal.
    row("WEBVTT with a title, after a BOM", "\xEF\xBB\xBFWEBVTT - Description\r\n", "film.srt",
        ScriptFormat::WebVtt);
    row("WEBVTT alone", "WEBVTT", "script", ScriptFormat::WebVtt);
    // The signature counts as a whole word on the first line; these two rows break one half of
    // that each.
    row("WEBVTT run into a word", "WEBVTTX\n", "notes.txt", ScriptFormat::Lines);
    row("WEBVTT below a blank line", "\nWEBVTT\n", "notes.txt", ScriptFormat::Lines);
    row("SRT whatever the name", srt, "dub.txt", ScriptFormat::Srt);
    // Blank lines before the first cue are allowed in SRT, though not before WEBVTT. The dots and
    // one-digit hours differ from the sample above and still pass.
    row("SRT after a BOM and blank lines, CR LF",
        "\xEF\xBB\xBF\r\n \r\n7\r\n0:00:01.000 --> 0:00:02.000\r\n", "dub.txt", ScriptFormat::Srt);
    row("number without a timing", "1\nhello\n", "dub.txt", ScriptFormat::Lines);
    row("number and a timing with no arrow", "1\n00:00:01,000 00:00:02,000\n", "dub.txt", ScriptFormat::Lines);
    row("Lines named .vtt", "[00:01.26]hello\n", "dub.vtt", ScriptFormat::Lines);
    row("Lines named .srt", "[00:01.26]hello\n", "dub.srt", ScriptFormat::Lines);
    row("Lines", "[00:00.00]Hello.\r\n[00:01.50] but we also", "dub.txt", ScriptFormat::Lines);
    // From here the text tells nothing, so the suffix decides, in either case of letters.
    row("unknown text named .vtt", "hello\n", "film.vtt", ScriptFormat::WebVtt);
    row("unknown text named .SRT", "hello\n", "FILM.SRT", ScriptFormat::Srt);
    row("empty file named .vtt", "", "film.vtt", ScriptFormat::WebVtt);
    row("empty dub.txt", "", "dub.txt", ScriptFormat::Lines);
    // The last suffix is the one that counts: .txt, not the .srt before it.
    row("unknown text, unknown name", "hello\n", "film.srt.txt", ScriptFormat::Lines);
    row("TTML whatever the name", "<?xml version=\"1.0\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\"/>", "dub.txt",
        ScriptFormat::Dapt);
    row("TTML after blank lines and a comment", "\n\n<!-- AD --><tt xmlns=\"http://www.w3.org/ns/ttml\"></tt>",
        "film.xml", ScriptFormat::Dapt);
    // The root's namespace makes it TTML, not the element's name, and .xml alone hints at no
    // format.
    row("tt in another namespace", "<tt xmlns=\"urn:other\"/>", "film.xml", ScriptFormat::Lines);
    row("other XML named .xml", "<html/>", "film.xml", ScriptFormat::Lines);
    row("unknown text named .ttml", "hello\n", "film.ttml", ScriptFormat::Dapt);
    row("unknown text named .DAPT", "hello\n", "FILM.DAPT", ScriptFormat::Dapt);
}

void TestScriptFormat::detect()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, fileName);
    QFETCH(ScriptFormat, format);

    QCOMPARE(DetectScriptFormat(text, fileName), format);
}

// The sample scripts are told by their content, renamed or not.
void TestScriptFormat::describeFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<ScriptFormat>("format");

    // QFINDTESTDATA gives an empty path for a file it cannot find; the row then fails when the
    // file is opened.
    QTest::newRow("describe.vtt") << QFINDTESTDATA("data/describe.vtt") << ScriptFormat::WebVtt;
    QTest::newRow("describe.srt") << QFINDTESTDATA("data/describe.srt") << ScriptFormat::Srt;
}

void TestScriptFormat::describeFiles()
{
    QFETCH(QString, path);
    QFETCH(ScriptFormat, format);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QCOMPARE(DetectScriptFormat(text, path), format);
    // By name alone dub.txt would give Lines, so here the content must have decided.
    QCOMPARE(DetectScriptFormat(text, "dub.txt"), format);
}

QTEST_GUILESS_MAIN(TestScriptFormat)
#include "tst_scriptformat.moc"
