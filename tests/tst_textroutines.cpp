/*
 * Checks the text and focus helpers from shared/TextRoutines against fixed input and output
 * tables. Solo_Numeros and Solo_Numeros_Signo both return a result and rewrite their argument, so
 * each row checks both. Normaliza_Decimal, Hex_a_Decimal and Potencia_Diez are pure functions;
 * Hex_a_Decimal returns an optional that is empty for bad input. Envia_Teclas is driven against a
 * ThreeBoxes window that must be active, with its middle box focused, before any key is sent.
 * Existe_Fichero is tried on real files, links and folders created in a temporary directory.
 */
#include "kit/TestMain.h"
#include "shared/TextRoutines.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

// Three boxes in tab order, the middle one focused in an active window.
struct ThreeBoxes {
    QWidget window;
    // The boxes are parented to window, which owns and deletes them.
    QLineEdit* box[3];

    // The boxes are added in order, so the tab order is 0, 1, 2. The window is shown and activated
    // at once, so that ready() only has to wait.
    ThreeBoxes()
    {
        auto* layout = new QVBoxLayout(&window);
        for (int i = 0; i < 3; ++i) {
            box[i] = new QLineEdit(&window);
            box[i]->setObjectName(QStringLiteral("box_%1").arg(i));
            layout->addWidget(box[i]);
        }
        window.show();
        window.activateWindow();
    }

    // Returns false if the window never becomes active or the focus does not reach box 1. Tests
    // then stop at QVERIFY instead of measuring from the wrong start.
    bool ready()
    {
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        box[1]->setFocus(Qt::OtherFocusReason);
        return window.focusWidget() == box[1];
    }
};

} // namespace

class TestTextRoutines : public QObject {
    Q_OBJECT

private slots:
    void soloNumeros_data();
    void soloNumeros();
    void soloNumerosSigno_data();
    void soloNumerosSigno();
    void normalizaDecimal_data();
    void normalizaDecimal();
    void hexADecimal_data();
    void hexADecimal();
    void potenciaDiez();

    void enviaTeclasWaitMovesAtOnce();
    void enviaTeclasQueuedInOrder();
    void enviaTeclasIgnoresOtherKeys();
    void enviaTeclasReachesModalShownAfter_data();
    void enviaTeclasReachesModalShownAfter();

    void existeFichero();
    void existeFicheroUnreadableFolder();
};

void TestTextRoutines::soloNumeros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    // Digits are kept, and so is the first decimal separator, whether a point or a comma. Later
    // separators, minus signs, blanks and non-ASCII digits are dropped.
    QTest::newRow("letter") << "12a3" << "123";
    QTest::newRow("two points") << "1.2.3" << "1.23";
    // The comma comes first, so it is the separator kept; the later point is dropped.
    QTest::newRow("comma then point") << "1,2.3" << "1,23";
    QTest::newRow("minus dropped") << "-5" << "5";
    QTest::newRow("blank") << "4 5" << "45";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("point alone") << "." << ".";
    QTest::newRow("point comma five") << ".,5" << ".5";
    QTest::newRow("run of removals") << "ab--1xx2" << "12";
    QTest::newRow("non-ascii digit") << QString::fromUtf8("1\u0663" "2") << "12";
}

void TestTextRoutines::soloNumeros()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(Solo_Numeros(text), result);
    // The argument is rewritten in place and must equal the returned text.
    QCOMPARE(text, result);
}

void TestTextRoutines::soloNumerosSigno_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("after");
    // The "after" column is what the argument holds after the call: the filtered text without its
    // sign.
    QTest::newRow("leading minus") << "-12" << "-12" << "12";
    // The x is removed first, so the minus becomes the leading character and is kept.
    QTest::newRow("minus after removed char") << "x-12" << "-12" << "12";
    QTest::newRow("minus inside") << "1-2" << "12" << "12";
    QTest::newRow("two minus") << "--5" << "-5" << "5";
    // A lone minus is returned, and the argument is left empty.
    QTest::newRow("minus alone") << "-" << "-" << "";
    QTest::newRow("trailing minus") << "5-" << "5" << "5";
    QTest::newRow("minus after point") << ".-5" << ".5" << ".5";
    QTest::newRow("minus decimal") << "-0,50" << "-0,50" << "0,50";
}

void TestTextRoutines::soloNumerosSigno()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QFETCH(QString, after);
    QCOMPARE(Solo_Numeros_Signo(text), result);
    QCOMPARE(text, after);
}

void TestTextRoutines::normalizaDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    // Both separators become a point, and a missing whole part becomes 0.
    QTest::newRow("leading comma") << ",5" << "0.5";
    QTest::newRow("leading point") << ".5" << "0.5";
    QTest::newRow("comma, trailing zero") << "1,50" << "1.5";
    QTest::newRow("trailing point") << "5." << "5";
    QTest::newRow("ten") << "10.0" << "10";
    QTest::newRow("leading zeros") << "007.50" << "7.5";
    QTest::newRow("zero point") << "0.50" << "0.5";
    QTest::newRow("zeros") << "00.0" << "0";
    QTest::newRow("negative") << "-0,50" << "-0.5";
    QTest::newRow("whole number") << "100" << "100";
    // With no separator, the text is returned as it is, leading zeros included.
    QTest::newRow("whole with zeros") << "007" << "007";
    QTest::newRow("all zeros") << "000.000" << "00";
    QTest::newRow("zero") << "0" << "0";
    QTest::newRow("empty") << "" << "";
    // A lone separator normalizes to 0.
    QTest::newRow("point alone") << "." << "0";
    QTest::newRow("comma alone") << "," << "0";
    QTest::newRow("many leading zeros") << "00012.3" << "12.3";
}

void TestTextRoutines::normalizaDecimal()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(Normaliza_Decimal(text), result);
}

void TestTextRoutines::hexADecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("result");
    // Hex digits are read in either case and returned as decimal text; four digits never wrap, so
    // 8000 gives 32768.
    QTest::newRow("FFFF") << "FFFF" << true << "65535";
    QTest::newRow("EA60") << "EA60" << true << "60000";
    QTest::newRow("0A") << "0A" << true << "10";
    QTest::newRow("lower case") << "ea60" << true << "60000";
    QTest::newRow("0000") << "0000" << true << "0";
    QTest::newRow("7FFF") << "7FFF" << true << "32767";
    QTest::newRow("8000") << "8000" << true << "32768";
    QTest::newRow("one digit") << "A" << true << "10";
    // 1×4096 + 10×256 + 2×16 + 11 = 6699.
    QTest::newRow("position") << "1A2B" << true << "6699";
    QTest::newRow("eight digits") << "7FFFFFFF" << true << "2147483647";
    // Eight digits are read as a signed 32-bit value, so FFFFFFFF gives -1.
    QTest::newRow("32-bit wrap") << "FFFFFFFF" << true << "-1";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("non-hex letter") << "1G" << false << "";
    QTest::newRow("hash") << "12#" << false << "";
    QTest::newRow("blank") << " 12" << false << "";
    QTest::newRow("sign") << "-1" << false << "";
    // A ninth digit is refused even when the value is small.
    QTest::newRow("nine digits") << "000000001" << false << "";
}

void TestTextRoutines::hexADecimal()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, result);
    const auto value = Hex_a_Decimal(text);
    QCOMPARE(value.has_value(), ok);
    if (ok)
        QCOMPARE(*value, result);
}

void TestTextRoutines::potenciaDiez()
{
    const QStringList steps{"1", "10", "100", "1000", "10000"};
    for (int n = 0; n < steps.size(); ++n)
        QCOMPARE(Potencia_Diez(n), steps[n]);
    // Exponents outside 0 to 4 give an empty string.
    QCOMPARE(Potencia_Diez(5), QString());
    QCOMPARE(Potencia_Diez(-1), QString());
}

void TestTextRoutines::enviaTeclasWaitMovesAtOnce()
{
    ThreeBoxes w;
    QVERIFY(w.ready());
    // With true, the focus has moved before the call returns.
    Envia_Teclas("{tab}", true);
    QCOMPARE(w.window.focusWidget(), w.box[2]);
    Envia_Teclas("+{tab}", true);
    QCOMPARE(w.window.focusWidget(), w.box[1]);
    Envia_Teclas("+{tab}", true);
    Envia_Teclas("+{tab}", true);
    QCOMPARE(w.window.focusWidget(), w.box[2]);   // wraps round from the first
}

void TestTextRoutines::enviaTeclasQueuedInOrder()
{
    QList<QWidget*> visited;   // outlives the window, whose closing still moves the focus
    ThreeBoxes w;
    QVERIFY(w.ready());
    // Every focus change is recorded while the queued keys are handled.
    connect(qApp, &QApplication::focusChanged, &w.window,
            [&](QWidget*, QWidget* now) { visited << now; });
    Envia_Teclas("{tab}", false);
    Envia_Teclas("+{tab}", false);
    Envia_Teclas("+{tab}", false);
    QCOMPARE(w.window.focusWidget(), w.box[1]);   // nothing moves before the event loop runs
    QTRY_COMPARE(w.window.focusWidget(), w.box[0]);
    QTest::qWait(50);
    // Each queued key is handled in the order sent, and each moves the focus once: box 2, then box
    // 1, then box 0.
    const QList<QWidget*> expected{w.box[2], w.box[1], w.box[0]};
    QCOMPARE(visited, expected);
}

void TestTextRoutines::enviaTeclasIgnoresOtherKeys()
{
    ThreeBoxes w;
    QVERIFY(w.ready());
    // Only "{tab}" and "+{tab}" on their own move the focus; other keys, letter case, spacing,
    // repeats and empty text do nothing.
    for (const char* keys : {"{enter}", "tab", "+{tab}+{tab}", "{TAB} ", "", "~"})
        Envia_Teclas(keys, true);
    // A queued letter neither moves the focus nor types into the focused box.
    Envia_Teclas("x", false);
    QTest::qWait(50);
    QCOMPARE(w.window.focusWidget(), w.box[1]);
    QVERIFY(w.box[1]->text().isEmpty());
}

void TestTextRoutines::enviaTeclasReachesModalShownAfter_data()
{
    QTest::addColumn<bool>("focusBeforeShow");
    QTest::newRow("first button focused") << true;
    QTest::newRow("focus left to activation") << false;
}

void TestTextRoutines::enviaTeclasReachesModalShownAfter()
{
    QFETCH(bool, focusBeforeShow);
    ThreeBoxes w;
    QVERIFY(w.ready());

    // The dialog is a child of the test window and lives on the stack, so it is gone before the
    // window is.
    QDialog dialog(&w.window);
    auto* layout = new QHBoxLayout(&dialog);
    auto* yes = new QPushButton("Yes", &dialog);
    auto* no = new QPushButton("No", &dialog);
    layout->addWidget(yes);
    layout->addWidget(no);
    if (focusBeforeShow)
        yes->setFocus();
    dialog.setWindowModality(Qt::ApplicationModal);

    // The key is sent just before the question opens and must land on it.
    Envia_Teclas("+{tab}", false);
    dialog.show();
    // From either starting state, the backward tab lands on the second button, No.
    QTRY_COMPARE(dialog.focusWidget(), no);
    QTest::qWait(50);
    QCOMPARE(dialog.focusWidget(), no);
    // The main window keeps its focus on box 1, so the key did not land there.
    QCOMPARE(w.window.focusWidget(), w.box[1]);
}

void TestTextRoutines::existeFichero()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each file is created empty and closed when f leaves the lambda.
    const auto make = [&](const QString& name) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    make("Updater.exe");
    make(".hidden");
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(QFile::link(dir.filePath("Updater.exe"), dir.filePath("link.exe")));
    QVERIFY(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));

    QVERIFY(Existe_Fichero(dir.filePath("Updater.exe")));
    // A link to an existing file counts as found.
    QVERIFY(Existe_Fichero(dir.filePath("link.exe")));
    QVERIFY(!Existe_Fichero(dir.filePath("updater.exe")));   // names are case-sensitive here
    // A dot-named file counts as absent, even though it exists.
    QVERIFY(!Existe_Fichero(dir.filePath(".hidden")));
    QVERIFY(!Existe_Fichero(dir.filePath("folder")));
    QVERIFY(!Existe_Fichero(dir.path()));
    QVERIFY(!Existe_Fichero(dir.filePath("missing")));
    QVERIFY(!Existe_Fichero(dir.filePath("dangling")));
    QVERIFY(!Existe_Fichero(dir.filePath("missing/Updater.exe")));
    QVERIFY(!Existe_Fichero(QString()));
}

void TestTextRoutines::existeFicheroUnreadableFolder()
{
    // Root ignores folder permissions, so the check would not mean anything there.
    if (geteuid() == 0)
        QSKIP("permissions do not bind root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    const QString locked = dir.filePath("locked");
    {
        QFile f(locked + "/Updater.exe");
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(Existe_Fichero(locked + "/Updater.exe"));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    // The result is kept and permissions are restored before QVERIFY. A failing check returns at
    // once, and the folder must stay removable for QTemporaryDir.
    const bool found = Existe_Fichero(locked + "/Updater.exe");
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
    QVERIFY(!found);
}

TEST_MAIN(TestTextRoutines)
#include "tst_textroutines.moc"
