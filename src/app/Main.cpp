#include "app/Main.h"

#include "app/Options.h"
#include "link/frmComunicaciones.h"
#include "mainwindow/frmMain.h"
#include "platform/Beep.h"
#include "platform/SingleInstance.h"
#include "shared/State.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStringList>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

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
    QApplication app(argc, argv);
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

    Base_Textos = 100;
    Aplica_Opciones(Lee_Opciones(commandLine(argc, argv)));
    Estado_Forms.fill(Estado_Form{});
    Version_Programa = QStringLiteral("%1.%2.%3").arg(1).arg(11).arg(43);

    // SIGTERM and SIGINT close the window as the user would.
    frmMain* main = nullptr;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char c;
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
            // The window may still be loading: close it from inside its wait.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<frmMain*>(w))
                    m->close();
            Saliendo = true;
            QCoreApplication::quit();
        });
        std::signal(SIGTERM, onTerminate);
        std::signal(SIGINT, onTerminate);
    }

    Arrancando = true;
    main = new frmMain();
    if (!Saliendo) {
        main->show();
        main->repaint();
    }
    Arrancando = false;
    if (Saliendo)
        main->close();

    const int rc = Saliendo ? 0 : app.exec();
    delete main;
    main = nullptr;
    frmComunicaciones::unload();
    return rc;
}
