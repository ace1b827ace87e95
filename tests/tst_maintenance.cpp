// One maintenance sequence at a time: clicks on the info panel's maintenance keys while
// a restore writes the device's memory start nothing, on the wire the device hears.

#include "UsbFixture.h"
#include "WindowFixture.h"
#include "app/frmMensaje.h"
#include "kit/TestMain.h"
#include "setup/E2Prom.h"
#include "setup/Maintenance.h"

#include <QtTest>

class MaintenanceTest : public QObject {
    Q_OBJECT

private slots:
    void clicksDuringARestoreStartNothing()
    {
        FakeHidBackend hid;
        devemu::UsbDevice device;
        plug(hid, device);
        ReadE2P = true;
        WindowFixture window;
        QVERIFY(window.start(0));
        frmMain& w = *window.win;
        w.cmdInterroga_Click();
        QVERIFY(HidDeviceFound);
        w.lbl9_DblClick();   // the info panel, with its maintenance keys
        InfoPanelControls& p = w.info;
        for (KeyButton* k : {p.cmdBootInit, p.cmdReadE2P, p.cmdWriteE2P})
            QVERIFY(k->isVisible() && k->isEnabled());
        QTemporaryDir dir;
        QFile file(QDir(dir.path()).filePath(QStringLiteral("save#007.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(":16 1 2 3 4 5\r\n:32 6 7 8 9 10\r\n:48 11 12 13 14 15\r\n:64 16 17 18 19 20\r\n");
        file.close();

        const E2PromWindows saved = e2promWindows();
        E2PromWindows& win = e2promWindows();
        int questions = 0, informations = 0;
        win.question = [&](const QString&) { return ++questions, true; };
        win.critical = [](const QString&, const QString&) {};
        win.inputBox = [](const QString&, const QString&, const QString&, QPoint) { return QString(); };
        win.information = [&](const QString&) { ++informations; };
        win.endNotice = [] {};
        win.fileDialog = [&](const QString&) {
            Ruta_Fichero = file.fileName();
            Nombre_Fichero = QStringLiteral("save#007.txt");
            return 0;
        };
        // While the rows are written, each key is clicked in a pause between two reports.
        QList<KeyButton*> toClick{p.cmdReadE2P, p.cmdWriteE2P, p.cmdBootInit};
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            if (!toClick.isEmpty())
                QTest::mouseClick(toClick.takeFirst(), Qt::LeftButton);
        });
        win.notice = [&](const QString&) { clicker.start(350); };
        // A firmware update's question, should one start, is answered "No" rather than left waiting.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (frmMensaje* m = frmMensaje::instance(); m && m->isVisible())
                m->cmdMens[m->cmdMens[1]->isVisible() ? 1 : 0]->press();
        });
        answer.start(50);
        device.clearLog();
        QTest::mouseClick(p.cmdWriteE2P, Qt::LeftButton);
        e2promWindows() = saved;
        QVERIFY(toClick.isEmpty());
        QCOMPARE(questions, 1);
        QCOMPARE(informations, 1);
        QStringList heard;
        for (const QByteArray& r : device.reports())
            heard << QString::fromLatin1(r.toHex(' ')).toUpper();
        QStringList restore{report({0, 7, 1})};
        for (int row = 0; row < 4; ++row) {
            const int a = 16 * (row + 1), d = 5 * row;
            restore << report({0, 85, a, d + 1, d + 2, d + 3}) << report({0, 84, a + 3, d + 4, d + 5, 0});
        }
        restore << report({0, 7, 0});
        QCOMPARE(heard, restore);
        QVERIFY(!Mantenimiento_Activo);
        ReadE2P = false;
    }
};

TEST_MAIN(MaintenanceTest)
#include "tst_maintenance.moc"
