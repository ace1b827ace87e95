#include "app/Main.h"

#include "app/Options.h"
#include "app/SettingsFile.h"
#include "app/SignalClose.h"
#include "link/frmComunicaciones.h"
#include "mainwindow/frmMain.h"
#include "platform/Beep.h"
#include "platform/SingleInstance.h"
#include "setup/E2Prom.h"
#include "shared/State.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
QString commandLine(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args.join(u' ');
}
}

int Main(int argc, char** argv)
{
    // The command line is the program's own: the toolkit gets the program's name alone
    // (its platform comes from QT_QPA_PLATFORM or the default).
    static int toolkitArgc = 1;
    static char* toolkitArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("dunavelt"), nullptr};
    QApplication app(toolkitArgc, toolkitArgv);
    app.setApplicationName(QStringLiteral("dunavelt"));
    // Every window's icon; the desktop entry's name lets Wayland find the same icon.
    QIcon icon(QStringLiteral(":/icons/dunavelt.svg"));
    icon.addFile(QStringLiteral(":/icons/dunavelt-32.png"));
    icon.addFile(QStringLiteral(":/icons/dunavelt-256.png"));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("dunavelt"));

    Inicializa_Estado();

    SingleInstance instance(QStringLiteral("dunavelt"));
    if (instance.otherRunning()) {
        systemBeep();
        QMessageBox::warning(nullptr, QStringLiteral("DUNAVELT REMOTE CONTROL"),
                             QStringLiteral("Has been detected another instance of the Program in execution"));
        return 0;
    }
    if (instance.refused()) {
        // Whether another copy runs cannot be told: two would share the port.
        const QString text = QStringLiteral("The program's lock ") + instance.problem() +
                             QStringLiteral(", not the program's own lock file: it cannot tell whether another copy "
                                            "runs, so it does not start. Remove it and start the program again.");
        std::fprintf(stderr, "DUNAVELT: %s\n", qPrintable(text));
        std::fflush(stderr);
        systemBeep();
        QMessageBox::warning(nullptr, QStringLiteral("DUNAVELT REMOTE CONTROL"), text);
        return 1;
    }

    Base_Textos = 100;
    Aplica_Opciones(Lee_Opciones(commandLine(argc, argv)));
    Estado_Forms.fill(Estado_Form{});
    Version_Programa = QStringLiteral("%1.%2.%3").arg(1).arg(11).arg(43);

    Instala_Senales();

    Arrancando = true;
    frmMain* main = new frmMain();
    Instala_Perdida_Pantalla(main);
    if (!Saliendo) {
        main->show();
        main->repaint();
    }
    Arrancando = false;
    if (Saliendo)
        main->close();
    else
        QTimer::singleShot(0, main, [] {
            Avisa_Configuracion();   // a settings file not used: told on the window
            Avisa_Nota_E2P();        // an E2Prom sequence the last run cut short
        });

    // A close that did not keep everything (the settings, a restore) is no success. The
    // loop runs first: what it kept is known only once it is over.
    const int loop = Saliendo ? 0 : app.exec();
    const int rc = std::max(loop, Estado_Salida());
    delete main;
    main = nullptr;
    frmComunicaciones::unload();
    return rc;
}
