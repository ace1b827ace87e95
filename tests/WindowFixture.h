#pragma once
// The real main window against the device emulator on COM5 of a temporary ports folder.

#include "LinkFixture.h"
#include "mainwindow/frmMain.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>
#include <memory>

struct WindowFixture {
    QTemporaryDir ports;
    devemu::DeviceEmulator emu;
    std::unique_ptr<frmMain> win;
    bool debugList = false;   // start in the debug-list layout ("-DEBUGLIST")

    bool start(int com = 5)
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
        Puerto_COM = static_cast<int16_t>(com);
        if (com != 0 && !emu.start(ports.path(), com))
            return false;
        win = std::make_unique<frmMain>();
        win->show();
        QApplication::setActiveWindow(win.get());
        return QTest::qWaitForWindowExposed(win.get());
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
