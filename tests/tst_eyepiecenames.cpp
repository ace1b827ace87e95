// Eyepiece names on the position keys and the position enables of the Setup panel.

#include "WindowFixture.h"
#include "kit/TestMain.h"
#include "platform/Beep.h"

#include <QClipboard>

// Tests how the eyepiece name boxes of the Setup panel caption the position keys and reach the
// settings file, and how the position enable boxes act on the keys and the focus offset boxes.
// Each test builds its own WindowFixture and starts it. The name tests show the expanded frame,
// empty box 1 by select-all and Delete, then type or paste. The character test counts beeps
// through a swapped beep handler and reads the settings file back after closing the window. The
// enable tests set the global Auto themselves and restore it.
class EyepieceNamesTest : public QObject {
    Q_OBJECT

private slots:
    void nameCaptionsItsKeyWhenTheFocusLeaves_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        // The 25-character name keeps only its first 18 characters on the key; the short name
        // shows whole, and the empty one leaves an empty caption.
        QTest::newRow("25 characters") << "Plossl 25mm wide field xy" << "Plossl 25mm wide f";
        QTest::newRow("short") << "Nagler 9" << "Nagler 9";
        QTest::newRow("empty") << "" << "";
    }
    void nameCaptionsItsKeyWhenTheFocusLeaves()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        WindowFixture f;
        QVERIFY(f.start());
        f.win->ampliado.fraAmpliado->show();
        VbTextBox* box = f.win->ampliado.tbNombre[1];
        QCOMPARE(f.key(1)->caption(), QStringLiteral("Eyepiece-2"));
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, name);
        QCOMPARE(f.key(1)->caption(), QStringLiteral("Eyepiece-2"));   // not while typing
        f.win->ampliado.tbNombre[2]->setFocus();
        // The caption follows only once the focus moves on to box 2, so QTRY waits for it.
        QTRY_COMPARE(f.key(1)->caption(), caption);
        QCOMPARE(box->text(), name);
    }

    // The settings file holds names in Windows-1252: a character it cannot hold is refused as
    // it is typed or pasted, with a beep, and what the box keeps is what the next start reads.
    void nameHoldsOnlyWhatTheSettingsFileKeeps_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("beeps");
        // Ł and ź are outside Windows-1252 and refused, so two beeps; ó is kept, leaving "ód 10".
        QTest::newRow("Polish, typed") << QStringLiteral("\u0141\u00F3d\u017A 10") << false << QStringLiteral("\u00F3d 10")
                                       << 2;
        QTest::newRow("Cyrillic, typed") << QStringLiteral("\u041E\u043A\u0443") << false << QString() << 3;
        // Œ, € and ™ are in Windows-1252 though not in Latin-1, so all are kept with no beep.
        QTest::newRow("Windows-1252 beyond Latin-1") << QStringLiteral("\u0152uvre \u20AC5 \u2122") << false
                                                     << QStringLiteral("\u0152uvre \u20AC5 \u2122") << 0;
        // A pasted text with one unfit character is refused whole: one beep and an empty box.
        QTest::newRow("Cyrillic, pasted") << QStringLiteral("Nagler \u041E") << true << QString() << 1;
        QTest::newRow("Latin-1, pasted") << QStringLiteral("Delos 6 \u00E9") << true << QStringLiteral("Delos 6 \u00E9")
                                         << 0;
    }
    void nameHoldsOnlyWhatTheSettingsFileKeeps()
    {
        QFETCH(QString, typed);
        QFETCH(bool, paste);
        QFETCH(QString, kept);
        QFETCH(int, beeps);
        WindowFixture f;
        QVERIFY(f.start());
        int beeped = 0;
        setBeepHandler([&beeped] { ++beeped; });
        // The guard puts the default handler back even when a check returns early.
        auto restore = qScopeGuard([] { setBeepHandler({}); });
        f.win->ampliado.fraAmpliado->show();
        VbTextBox* box = f.win->ampliado.tbNombre[1];
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        if (paste) {
            QGuiApplication::clipboard()->setText(typed);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        } else {
            // Each character as a keyboard layout gives it: a key event carrying its text.
            for (QChar ch : typed)
                QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        QCOMPARE(box->text(), kept);
        QCOMPARE(beeped, beeps);
        // After the close, the file read into a fresh Configuracion must be complete and clean and
        // must hold as name 1 exactly what the box kept.
        f.win->close();
        Configuracion back;
        const ResultadoLectura r = Lee_Configuracion(f.settingsFile(), back);
        QVERIFY(r.complete && r.clean);
        QCOMPARE(back.Nombres[1], kept);
    }

    void enablesActOnTheKeysThemselvesOnlyWithAutoOff()
    {
        WindowFixture f;
        QVERIFY(f.start());
        const TeclasFrame& t = f.win->teclas;
        // No position yet: with Auto off the redraw leaves the keys' enabled state to the boxes.
        Auto = false;
        f.win->enable.chkF[1]->setValue(0);
        QVERIFY(!Posicion_Habilitada[1]);
        // Every one of the five keys of position index 1 is disabled, and the keys of all the
        // other positions stay enabled.
        for (int i = 0; i < 5; ++i)
            for (KeyButton* k : {t.cmdTecla[i], t.cmdTeclaLMas[i], t.cmdTeclaLMenos[i], t.cmdTeclaRMas[i],
                                 t.cmdTeclaRMenos[i]})
                QCOMPARE(k->isEnabled(), i != 1);
        f.win->enable.chkF[1]->setValue(1);
        QVERIFY(t.cmdTecla[1]->isEnabled());
        // Auto is set back on before atRest, so the rest of the test runs with the redraw
        // deciding.
        Auto = true;

        // With Auto on the redraw alone decides: at rest a disabled position stays dark.
        QVERIFY(f.atRest(1));
        f.win->enable.chkF[3]->setValue(0);
        QVERIFY(!f.key(3)->isEnabled());
        // 128 is the dark background and 184 the lit one of a key that is not the present
        // position.
        QCOMPARE(f.key(3)->backColor(), 128);
        f.win->enable.chkF[3]->setValue(1);
        QVERIFY(f.key(3)->isEnabled());
        QCOMPARE(f.key(3)->backColor(), 184);
    }

    void onlyPositionFiveTouchesTheOffsetBoxes()
    {
        WindowFixture f;
        QVERIFY(f.start());
        for (int k = 1; k <= 5; ++k)
            f.win->tbFocus[static_cast<size_t>(k)]->setText(QString::number(100 * k));
        // Clearing enables 0 to 3 leaves all five offset texts (100 to 500) untouched; only
        // clearing index 4 blanks box 5 to one space and disables it.
        for (int i = 0; i < 4; ++i)
            f.win->enable.chkF[static_cast<size_t>(i)]->setValue(0);
        for (int k = 1; k <= 5; ++k)
            QCOMPARE(f.win->tbFocus[static_cast<size_t>(k)]->text(), QString::number(100 * k));
        f.win->enable.chkF[4]->setValue(0);
        QCOMPARE(f.win->tbFocus[5]->text(), QStringLiteral(" "));
        QVERIFY(!f.win->tbFocus[5]->isEnabled());
    }
};

TEST_MAIN(EyepieceNamesTest)
#include "tst_eyepiecenames.moc"
