// "Default.INI" as the disk holds it: odd folders, files in other encodings, files
// that are not files. The start stays quick, nothing on disk is lost (the ".bak"
// holds the old bytes), and a file that is the program's own is read and rewritten.

#include "WindowFixture.h"
#include "app/SettingsFile.h"
#include "kit/TestMain.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QByteArray& path)
{
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QByteArray& path, const QByteArray& bytes)
{
    FILE* f = std::fopen(path.constData(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f) ==
                    static_cast<size_t>(bytes.size());
    return std::fclose(f) == 0 && ok;
}

mode_t lmode(const char* path)
{
    struct stat st{};
    return ::lstat(path, &st) == 0 ? st.st_mode : 0;
}

const QByteArray kOwn = "DUNAVELT REMOTE CONTROL v1.11.43\r\nF1: Nagler 7\r\n";

} // namespace

class SettingsDiskTest : public QObject {
    Q_OBJECT

    WindowFixture f;
    QTemporaryDir cases;

private slots:
    void initTestCase()
    {
        QVERIFY(cases.isValid());
        QVERIFY(f.prepare(0, {}));
        f.win = std::make_unique<frmMain>();
        Saliendo = false;
    }

    void cleanupTestCase()
    {
        QDir::setCurrent(f.folder.path());
        // A name that is not valid UTF-8 is not reached by the temporary folder's own clean-up.
        const QByteArray odd = QFile::encodeName(cases.path()) + "/caf\xE9";
        for (const char* n : {"/Default.INI", "/Default.INI.bak"})
            ::unlink((odd + n).constData());
        ::rmdir(odd.constData());
    }

    void fileAsTheDiskHoldsIt_data()
    {
        QTest::addColumn<QByteArray>("folder");   // under the cases' folder, as bytes
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("read");           // F1 read from the file
        QTest::addColumn<bool>("kept");           // the old file is kept as Default.INI.bak
        QTest::addColumn<bool>("saved");          // the close writes Default.INI

        QTest::newRow("folder not UTF-8") << QByteArray("caf\xE9") << "file" << kOwn << true << false << true;
        QTest::newRow("UTF-8 byte-order mark") << QByteArray("bom") << "file" << "\xEF\xBB\xBF" + kOwn << true << false
                                               << true;
        QByteArray utf16("\xFF\xFE");
        for (char c : kOwn)
            utf16 += QByteArray(1, c) + QByteArray(1, '\0');
        QTest::newRow("UTF-16") << QByteArray("utf16") << "file" << utf16 << false << true << true;
        QByteArray garbage;
        for (int i = 0; i < 4096; ++i)
            garbage += static_cast<char>((i * 7919 + 13) % 256);
        QTest::newRow("garbage") << QByteArray("garbage") << "file" << garbage << false << true << true;
        QTest::newRow("text without settings") << QByteArray("notes") << "file" << QByteArray("shopping list\r\n")
                                               << false << true << true;
        QTest::newRow("bad value") << QByteArray("bad") << "file" << kOwn + "COM: five\r\nF2: lost\r\n" << true << true
                                   << true;
        QTest::newRow("2 MiB") << QByteArray("huge") << "file" << kOwn + QByteArray(2 << 20, 'x') << false << true
                               << true;
        // No bytes of a file to keep: nothing takes the backup's name.
        QTest::newRow("FIFO") << QByteArray("fifo") << "fifo" << QByteArray() << false << false << true;
        QTest::newRow("link to /dev/zero") << QByteArray("zero") << "zero" << QByteArray() << false << false << false;
        // A file the user cannot write is the user's to keep: neither moved nor replaced.
        QTest::newRow("unreadable") << QByteArray("unreadable") << "unreadable" << kOwn << false << false << false;
    }
    void fileAsTheDiskHoldsIt()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, read);
        QFETCH(bool, kept);
        QFETCH(bool, saved);
        if (kind == "unreadable" && ::geteuid() == 0)
            QSKIP("root reads every file");
        const QByteArray dir = QFile::encodeName(cases.path()) + '/' + folder;
        QVERIFY(::mkdir(dir.constData(), 0700) == 0);
        QVERIFY(::chdir(dir.constData()) == 0);
        if (kind == "fifo")
            QVERIFY(::mkfifo("Default.INI", 0600) == 0);
        else if (kind == "zero")
            QVERIFY(::symlink("/dev/zero", "Default.INI") == 0);
        else
            QVERIFY(writeBytes("Default.INI", content));
        if (kind == "unreadable")
            QVERIFY(::chmod("Default.INI", 0) == 0);

        Configuracion_Guardada = false;
        f.win->ampliado.tbNombre[0]->setText(QStringLiteral("unchanged"));
        QElapsedTimer t;
        t.start();
        Cargar_Configuracion(*f.win);
        QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(f.win->ampliado.tbNombre[0]->text(), read ? QStringLiteral("Nagler 7") : QStringLiteral("Eyepiece-1"));
        if (!read && kind != "file")
            QVERIFY(f.win->traceLine(f.win->traceCount() - 1).startsWith(QStringLiteral(">>ERR.INI ")));

        f.win->ampliado.tbNombre[0]->setText(QStringLiteral("Ethos 13"));
        Guardar_Configuracion(*f.win);
        QCOMPARE(Error_Guardado.isEmpty(), saved);
        if (saved) {
            QVERIFY(S_ISREG(lmode("Default.INI")));
            QVERIFY(bytesOf("Default.INI").contains("\r\nF1: Ethos 13\r\n"));
        }
        Error_Guardado.clear();
        QCOMPARE(lmode("Default.INI.bak") != 0, kept);
        if (kept)
            QCOMPARE(bytesOf("Default.INI.bak"), content);
        if (kind == "zero")
            QVERIFY(S_ISLNK(lmode("Default.INI")));
        QCOMPARE(::chdir(QFile::encodeName(cases.path()).constData()), 0);
    }
};

TEST_MAIN(SettingsDiskTest)
#include "tst_settingsdisk.moc"
