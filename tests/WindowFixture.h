#pragma once
// The real main window against the device emulator on COM5 of a temporary ports folder.

#include "LinkFixture.h"
#include "app/SettingsFile.h"
#include "mainwindow/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QtTest>
#include <memory>

struct WindowFixture {
    QTemporaryDir ports;
    QTemporaryDir folder;                  // the current folder while the window runs
    QString previousFolder = QDir::currentPath();
    devemu::DeviceEmulator emu;
    std::unique_ptr<frmMain> win;
    bool debugList = false;   // start in the debug-list layout ("-DEBUGLIST")

    // The window loaded on COMn (0: USB) with its start sequence run, then put back to
    // the state the key and display tests begin from: start traffic and trace forgotten,
    // focuser poll off, no focuser read or write pending, the one-time option step not
    // yet counted. The focuser settings the load set (defaults, then the file) stay.
    bool start(int com = 5)
    {
        if (!launch(com, QByteArrayLiteral("Rvs: 0\r\n")))
            return false;
        Modo_Pro_Aplicado = false;
        frmComunicaciones::instance().TimerFocuser.setEnabled(false);
        TimerFocuser_Activo = false;
        forgetFocuserRequests();
        Lectura_Completa = false;
        QTest::qWait(50);
        // No wheel position known yet, as before the start query.
        EstadoWheel& w = Estado_Wheel;
        w.StatusWheel = 0;
        w.Posicion_Actual = 0;
        w.Posicion_Destino = 1;
        w.Num_Posiciones = 3;
        win->ActualizaPantalla();
        emu.clearLog();
        win->debugList.lstResults->clear();
        return true;
    }

    // Lowers every pending focuser read and write and the query failure counts; the
    // settings' values stay as they are.
    static void forgetFocuserRequests()
    {
        const BloqueFocuser& s = FocuserSettings;
        BloqueFocuser kept;
        kept.Backlash = s.Backlash;
        kept.MinSpeed = s.MinSpeed;
        kept.MaxSpeed = s.MaxSpeed;
        kept.PowerMoving = s.PowerMoving;
        kept.PowerStopped = s.PowerStopped;
        kept.MaxPosition = s.MaxPosition;
        kept.Inertia = s.Inertia;
        kept.InertiaFromSteps = s.InertiaFromSteps;
        kept.MotorType = s.MotorType;
        kept.Wiring = s.Wiring;
        kept.FocRevers = s.FocRevers;
        kept.MirrorLock = s.MirrorLock;
        kept.Estado_Led_Focuser = s.Estado_Led_Focuser;
        FocuserSettings = kept;
    }

    // The window loaded as the program starts it: the settings file holds "COM: n" and the
    // given lines; the start traffic stays in the emulator's log.
    bool launch(int com, const QByteArray& settings = {}, bool emulator = true)
    {
        if (!prepare(com, settings, emulator))
            return false;
        win = std::make_unique<frmMain>();
        win->show();
        QApplication::setActiveWindow(win.get());
        return QTest::qWaitForWindowExposed(win.get());
    }

    bool prepare(int com, const QByteArray& settings, bool emulator = true)
    {
        resetProgramState();
        Auto = true;
        Reset_Activo = Secuencia_Inicio = HidDeviceFound = false;
        Modo_Pro_Aplicado = false;
        Bloqueo_InOut = false;
        DebugList = debugList;
        DebugAux = DebugMP = false;
        Setup = 0;
        Posicion_Habilitada.fill(true);
        Posicion_Ventana.fill(0);
        Estado_Forms.fill(Estado_Form{});
        qputenv("DUNAVELT_PORTS", ports.path().toLocal8Bit());
        Puerto_COM = 0;
        Puerto_INI = 0;
        NoScanPort = true;   // the tests never open the machine's own serial ports
        Configuracion_Guardada = Configuracion_Incompleta = false;
        Aviso_Configuracion.clear();
        Orienta = 1;
        eF = 0;
        ResetPos = 0;
        if (com != 0 && emulator && !emu.start(ports.path(), com))
            return false;
        if (!QDir::setCurrent(folder.path()))
            return false;
        QFile ini(folder.filePath(QStringLiteral("Default.INI")));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("COM: " + QByteArray::number(com) + "\r\n" + settings);
        return true;
    }

    QByteArray settingsFile() const
    {
        QFile ini(QDir(folder.path()).filePath(QStringLiteral("Default.INI")));
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }

    ~WindowFixture()
    {
        // Ends any wait a failed test left on the stack before the window goes.
        Saliendo = true;
        QCoreApplication::processEvents();
        win.reset();
        frmComunicaciones::unload();
        DebugList = false;
        Saliendo = false;
        QDir::setCurrent(previousFolder);
    }

    KeyButton* key(int i) const { return win->teclas.cmdTecla[static_cast<size_t>(i)]; }

    // Queries the wheel standing on pos until it is at rest there.
    bool atRest(int pos)
    {
        emu.setPosition(pos);
        win->cmdInterroga_Click();
        return Estado_Wheel.StatusWheel == 10 + pos;
    }

    // The wheel commands the device heard, multiplexer switches left out, in order.
    QByteArray wheelCommands() const
    {
        const QByteArray all = emu.receivedOnChannel(1);
        QByteArray out;
        for (int i = 0; i + 4 <= all.size(); i += 4)
            if (static_cast<uint8_t>(all[i + 1]) != 7)
                out += all.mid(i, 4);
        return out;
    }

    // Runs a handler from the event loop; false when it has not returned within ms.
    // The handler runs inside this wait, so a timer ends it with Saliendo, and the test
    // fails instead of hanging.
    bool returnsWithin(const std::function<void()>& handler, int ms)
    {
        bool done = false, late = false;
        QTimer::singleShot(0, win.get(), [&] {
            handler();
            done = true;
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (!done) {
                late = true;
                Saliendo = true;
            }
        });
        guard.start(ms);
        while (!done)
            QTest::qWait(5);
        Saliendo = false;
        return !late;
    }
};
