// The info panel against the device emulator: versions, maintenance keys and the
// ways it opens and closes.

#include "WindowFixture.h"
#include "kit/TestMain.h"

namespace {

void doubleClick(QWidget* w)
{
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

class InfoPanelTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        Version_Programa = QStringLiteral("1.11.43");
        ReadE2P = false;
    }

    void openingShowsTheVersionsAndAsksForThem()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(2));
        f.emu.setFocuserRegister("GV", 0x0102);
        f.emu.setFocuserRegister("Gv", 0x0304);
        InfoPanelControls& p = f.win->info;
        QVERIFY(p.fraFocusInfo->isHidden());
        f.emu.clearLog();
        doubleClick(p.lbl9);
        QVERIFY(!p.fraFocusInfo->isHidden());
        QCOMPARE(f.win->lblFocusTVer[0]->text(), QStringLiteral("1.11.43 P"));
        QCOMPARE(f.win->lblFocusTVer[1]->text(), QStringLiteral("1.2.5"));   // the wheel answered
        QCOMPARE(f.wheelCommands(), hex("A50E20D3") + hex("A50920CE"));
        // The focuser's version is asked by the poll and fills a line that stays hidden.
        QTRY_VERIFY(f.emu.focuserCommands().contains(":GV#") && f.emu.focuserCommands().contains(":Gv#"));
        QTRY_VERIFY(Estado_Focuser.Version_Focuser != QStringLiteral("-"));
        QCOMPARE(f.win->lblFocusTVer[2]->text(), Estado_Focuser.Version_Focuser);
        QVERIFY(f.win->lblFocusTVer[2]->isHidden());
        QVERIFY(p.lblFocusTInfo[3]->isHidden());

        // A second double click closes it; a silent wheel then leaves "-" at the next opening.
        doubleClick(p.lbl9);
        QVERIFY(p.fraFocusInfo->isHidden());
        f.emu.silenceCode(kWheelSubVersion, 10);
        f.emu.silenceCode(kWheelVersion, 10);
        doubleClick(p.lbl9);
        QCOMPARE(f.win->lblFocusTVer[1]->text(), QStringLiteral("-"));
        QCOMPARE(Estado_Wheel.Version_Wheel, QStringLiteral("-"));
    }

    void maintenanceKeysFollowTheUsbDeviceAndTheOption_data()
    {
        QTest::addColumn<bool>("readE2P");
        QTest::addColumn<bool>("found");
        QTest::newRow("no device") << false << false;
        QTest::newRow("device") << false << true;
        QTest::newRow("-READE2P, no device") << true << false;
        QTest::newRow("-READE2P, device") << true << true;
    }
    void maintenanceKeysFollowTheUsbDeviceAndTheOption()
    {
        QFETCH(bool, readE2P);
        QFETCH(bool, found);
        WindowFixture f;
        QVERIFY(f.start());
        ReadE2P = readE2P;
        InfoPanelControls& p = f.win->info;
        QVERIFY(p.cmdBootInit->isHidden());
        // The device found after an opening counts only from the next one.
        f.win->lbl9_DblClick();
        HidDeviceFound = found;
        QVERIFY(!p.cmdBootInit->isEnabled());
        f.win->cmdInfoOK_Click();
        f.win->lbl9_DblClick();
        HidDeviceFound = false;
        for (KeyButton* k : {p.cmdBootInit, p.cmdReadE2P, p.cmdWriteE2P}) {
            const bool shown = k == p.cmdBootInit || readE2P;
            QCOMPARE(!k->isHidden(), shown);
            if (shown) {
                QCOMPARE(k->isEnabled(), found);
                QCOMPARE(k->backColor(), found ? 184 : 128);
            }
        }
        f.win->cmdInfoOK_Click();
        QVERIFY(p.fraFocusInfo->isHidden());
        QCOMPARE(!p.cmdBootInit->isHidden(), true);   // stays for the rest of the run
    }

    void infoBoxAndOkKey()
    {
        WindowFixture f;
        QVERIFY(f.start());
        InfoPanelControls& p = f.win->info;
        // Checking " Info" opens the panel; "OK" closes it and clears the box.
        p.chkInfo->setValue(1);
        QVERIFY(!p.fraFocusInfo->isHidden());
        p.cmdInfoOK->press();
        QVERIFY(p.fraFocusInfo->isHidden());
        QCOMPARE(p.chkInfo->value(), 0);
        // Opened from the spot, checking " Info" closes it and leaves the box clear.
        f.win->lbl9_DblClick();
        p.chkInfo->setValue(1);
        QVERIFY(p.fraFocusInfo->isHidden());
        QCOMPARE(p.chkInfo->value(), 0);
        // Clearing the box of an open panel closes it.
        p.chkInfo->setValue(1);
        QVERIFY(!p.fraFocusInfo->isHidden());
        p.chkInfo->setValue(0);
        QVERIFY(p.fraFocusInfo->isHidden());
    }
};

TEST_MAIN(InfoPanelTest)
#include "tst_infopanel.moc"
