// The text viewer: the size text, the details of a backup file, plain and rich
// text, line wrapping, a long file cut and a file that vanished.

#include "app/RichText.h"
#include "app/frmVisor_Texto.h"
#include "kit/TestMain.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

class TestTextViewer : public QObject {
    Q_OBJECT
private slots:
    void sizeText_data();
    void sizeText();
    void backupFileDetails();
    void vanishedFile();
    void lineWrapping();
    void longFileIsCut();
    void cutInsideACharacter_data();
    void cutInsideACharacter();
    void richText();
    void latin1Bytes();

private:
    // One temporary directory per test object holds every file the tests write.
    QTemporaryDir dir;
    // Returns the full path. The file is closed, and its bytes written, when f goes out of scope;
    // the result of open is not checked.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
};

void TestTextViewer::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << qint64(0) << "0 Bytes";
    QTest::newRow("500") << qint64(500) << "500 Bytes";
    // Up to 1024 the size stays in bytes; a unit is used only above 1024 of the smaller one, so
    // exactly 1 MB still shows as KB.
    QTest::newRow("1024 stays bytes") << qint64(1024) << "1,024 Bytes";
    QTest::newRow("1025") << qint64(1025) << "1 KB  (1,025 Bytes)";
    // 1536 / 1024 = 1.5, shown with one decimal; 3500000 / 1048576 ≈ 3.34 gives 3.3.
    QTest::newRow("1536") << qint64(1536) << "1.5 KB  (1,536 Bytes)";
    QTest::newRow("2048") << qint64(2048) << "2 KB  (2,048 Bytes)";
    QTest::newRow("1 MB exactly stays KB") << qint64(1048576) << "1,024 KB  (1,048,576 Bytes)";
    QTest::newRow("3500000") << qint64(3500000) << "3.3 MB  (3,500,000 Bytes)";
    // Past 2^24 a single-precision count is no longer exact; the bracket is.
    QTest::newRow("exact count") << qint64(16777217) << "16 MB  (16,777,217 Bytes)";
    // MB is the largest unit, so 5 TiB shows as 5,242,880 MB.
    QTest::newRow("no larger unit") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5,242,880 MB  (5,497,558,138,880 Bytes)";
}

void TestTextViewer::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(Texto_Tamano(bytes, QLocale(QLocale::English, QLocale::UnitedStates)), text);
    // The user's separators.
    if (bytes == 1536)
        QCOMPARE(Texto_Tamano(bytes, QLocale(QLocale::German, QLocale::Germany)), u"1,5 KB  (1.536 Bytes)"_qs);
}

void TestTextViewer::backupFileDetails()
{
    const QByteArray backup = ";DUNAVELT\r\n;Serial 001\r\n:16 1 2 3 4 5\r\n:32 6 7 8 9 10\r\n\r\n";
    const QString path = write("save#001.txt", backup);
    frmVisor_Texto v(path);
    QCOMPARE(v.windowTitle(), u"TEV7788 - Visor de Texto"_qs);
    QCOMPARE(v.lblNomFich->text(), u"save#001.txt"_qs);
    // The one-argument call uses the default locale, which matches what the label shows.
    QCOMPARE(v.lblTam->text(), Texto_Tamano(backup.size()));
    // The creation time is used if the platform reports one, otherwise the last change time.
    const QDateTime when = QFileInfo(path).birthTime().isValid() ? QFileInfo(path).birthTime()
                                                                  : QFileInfo(path).lastModified();
    QCOMPARE(v.lblFecha->text(), QLocale().toString(when, QLocale::ShortFormat));
    // CRLF line ends are shown as plain line breaks.
    QVERIFY(v.rtbFile->toPlainText().startsWith(u";DUNAVELT\n;Serial 001\n:16 1 2 3 4 5\n"_qs));
    QVERIFY(v.rtbFile->isReadOnly());
    QVERIFY(v.btnAceptar->isDefault());
    QVERIFY(v.isVisible());
    // Escape closes the viewer; it was shown by its constructor.
    QTest::keyClick(&v, Qt::Key_Escape);
    QVERIFY(!v.isVisible());
}

void TestTextViewer::vanishedFile()
{
    frmVisor_Texto v(dir.filePath("save#gone.txt"));
    QCOMPARE(v.lblNomFich->text(), u"save#gone.txt"_qs);
    // For a missing file, the name is still shown, the size and date are "-" and the text is
    // empty.
    QCOMPARE(v.lblTam->text(), u"-"_qs);
    QCOMPARE(v.lblFecha->text(), u"-"_qs);
    QCOMPARE(v.rtbFile->toPlainText(), QString());
}

void TestTextViewer::lineWrapping()
{
    // 600 x characters with a space at index 50, so wrapping has a place to break the first line.
    const QString path = write("long.txt", QByteArray(600, 'x').replace(50, 1, " ") + "\r\nshort\r\n");
    frmVisor_Texto v(path);
    // The viewport has its real width only once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    const qreal box = v.rtbFile->viewport()->width();
    QVERIFY(v.rtbFile->document()->size().width() > box);
    v.chkAjuste->setValue(1);
    // With wrapping on, the text fits the viewport and the first line breaks into several.
    QVERIFY(v.rtbFile->document()->size().width() <= box);
    QVERIFY(v.rtbFile->document()->firstBlock().layout()->lineCount() > 1);
    v.chkAjuste->setValue(0);
    QVERIFY(v.rtbFile->document()->size().width() > box);
}

void TestTextViewer::longFileIsCut()
{
    QByteArray big(frmVisor_Texto::kMaxBytes + 10, 'a');
    // The size is kMaxBytes + 10; only the first kMaxBytes are read, so the Z must not appear.
    big[frmVisor_Texto::kMaxBytes + 5] = 'Z';   // beyond what is read
    const QString path = write("big.txt", big);
    frmVisor_Texto v(path);
    const QString shown = v.rtbFile->toPlainText();
    QVERIFY(!shown.contains(u'Z'));
    QVERIFY(shown.endsWith(u"--- Only the first 64 KB of this file are shown. ---"_qs));
    // The size label shows the whole file, not the part that was read.
    QCOMPARE(v.lblTam->text(), Texto_Tamano(big.size()));
}

// A UTF-8 text over the limit is UTF-8 wherever the cut falls: before, inside or after a
// character of two, three or four bytes, a character cut is left out whole.
void TestTextViewer::cutInsideACharacter_data()
{
    QTest::addColumn<QString>("line");
    // Each pad value shifts the cut one byte, and the ranges move it through every byte of the
    // multi-byte characters in each line.
    QTest::addColumn<int>("pad");   // bytes before the lines, moving the cut along them
    const QString cafe = u"café\n"_qs, greek = u"Καλησπέρα\n"_qs, cyrillic = u"Привет мир\n"_qs,
                  euro = u"€€€\n"_qs, star = u"a\U0001F52D\n"_qs;
    for (int pad = 0; pad < 6; ++pad)
        QTest::addRow("café, pad %d", pad) << cafe << pad;
    for (int pad = 0; pad < 2; ++pad) {
        QTest::addRow("Greek, pad %d", pad) << greek << pad;
        QTest::addRow("Cyrillic, pad %d", pad) << cyrillic << pad;
    }
    for (int pad = 0; pad < 3; ++pad)
        QTest::addRow("three bytes, pad %d", pad) << euro << pad;
    for (int pad = 0; pad < 4; ++pad)
        QTest::addRow("four bytes, pad %d", pad) << star << pad;
}

void TestTextViewer::cutInsideACharacter()
{
    QFETCH(QString, line);
    QFETCH(int, pad);
    QByteArray big(pad, 'x');
    const QByteArray one = line.toUtf8();
    // Repeats the line until the file is more than 100 bytes over the limit.
    while (big.size() <= frmVisor_Texto::kMaxBytes + 100)
        big += one;
    const QString path = write("utf8.txt", big);
    frmVisor_Texto v(path);
    const QString shown = v.rtbFile->toPlainText();
    const QString note = u"\n--- Only the first 64 KB of this file are shown. ---"_qs;
    QVERIFY(shown.endsWith(note));
    // What was read, up to the last whole character.
    qsizetype whole = frmVisor_Texto::kMaxBytes;
    // Steps back over continuation bytes (10xxxxxx) to the start of the character cut by the
    // limit. If byte kMaxBytes is the second byte of é, whole becomes kMaxBytes - 1 and é is left
    // out.
    while ((static_cast<uchar>(big[whole]) & 0xC0) == 0x80)
        --whole;
    const QString expected = QString::fromUtf8(big.left(whole));
    // Sizes are compared first so that a failure prints two numbers instead of two long texts.
    QCOMPARE(shown.chopped(note.size()).size(), expected.size());
    QVERIFY(shown.chopped(note.size()) == expected);
    // Whole copies of the line, without its newline, must still be present.
    QVERIFY(shown.contains(line.left(line.size() - 1)));
}

void TestTextViewer::richText()
{
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                           "{\\*\\generator Writer;}Plain \\b bold\\b0  and {\\cf1 red}\\par "
                           "caf\\'e9 \\{x\\} \\u8364? end}";
    const QString path = write("note.rtf", rtf);
    frmVisor_Texto v(path);
    QTextDocument* doc = v.rtbFile->document();
    QCOMPARE(doc->toPlainText(), u"Plain bold and red\ncafé {x} € end"_qs);
    QTextCursor c(doc);
    c.setPosition(8);   // inside "bold"
    QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
    c.setPosition(13);   // inside "and"
    QCOMPARE(c.charFormat().fontWeight(), int(QFont::Normal));
    c.setPosition(17);   // inside "red"
    // \cf1 picks colour-table entry 1, which is 255, 0, 0.
    QCOMPARE(c.charFormat().foreground().color(), QColor(255, 0, 0));

    // Not rich text: left to the plain-text reader; unbalanced groups end with the data.
    QTextDocument other;
    // Text without the rtf header is refused, so the caller falls back to plain text.
    QVERIFY(!Lee_Rtf("plain {\\b x}", &other));
    // Open groups simply end with the data, and the text read so far is kept.
    QVERIFY(Lee_Rtf("{\\rtf1 {{{{\\b cut", &other));
    QCOMPARE(other.toPlainText(), u"cut"_qs);
}

void TestTextViewer::latin1Bytes()
{
    frmVisor_Texto v(write("cp.txt", "Tama\xf1o\r\n"));
    // The lone byte is not valid UTF-8, and the test expects the Latin-1 reading.
    QCOMPARE(v.rtbFile->toPlainText(), u"Tamaño\n"_qs);
}

TEST_MAIN(TestTextViewer)
#include "tst_textviewer.moc"
