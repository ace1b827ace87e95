// Eyepiece names on the position keys and the position enables of the Setup panel.

#include "WindowFixture.h"
#include "kit/TestMain.h"

class EyepieceNamesTest : public QObject {
    Q_OBJECT

private slots:
    void nameCaptionsItsKeyWhenTheFocusLeaves_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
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
        QTRY_COMPARE(f.key(1)->caption(), caption);
        QCOMPARE(box->text(), name);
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
        for (int i = 0; i < 5; ++i)
            for (KeyButton* k : {t.cmdTecla[i], t.cmdTeclaLMas[i], t.cmdTeclaLMenos[i], t.cmdTeclaRMas[i],
                                 t.cmdTeclaRMenos[i]})
                QCOMPARE(k->isEnabled(), i != 1);
        f.win->enable.chkF[1]->setValue(1);
        QVERIFY(t.cmdTecla[1]->isEnabled());
        Auto = true;

        // With Auto on the redraw alone decides: at rest a disabled position stays dark.
        QVERIFY(f.atRest(1));
        f.win->enable.chkF[3]->setValue(0);
        QVERIFY(!f.key(3)->isEnabled());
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
