#pragma once
// The main window at rest on a wheel position with the focuser at a known place,
// the Setup panel open so the focuser frames show, and a helper that answers the
// message window with its first key.

#include "WindowFixture.h"
#include "app/frmMensaje.h"
#include "link/frmComunicaciones.h"

inline void openSetup(WindowFixture& f)
{
    Setup = 1;
    f.win->Form_Vertical();
    for (QWidget* w : {static_cast<QWidget*>(f.win->ampliado.fraAmpliado),
                       static_cast<QWidget*>(f.win->focusControl.fraFocusControl)}) {
        w->show();
        w->raise();
    }
}

// The wheel at rest on 3 and the focuser's position and target at pos, as the poll read them.
inline bool focuserAt(WindowFixture& f, long pos)
{
    if (!f.start() || !f.atRest(3))
        return false;
    openSetup(f);
    f.emu.setFocuserRegister("GP", static_cast<int>(pos));
    QElapsedTimer t;
    t.start();
    while (Estado_Focuser.FocuserPosition != pos && t.elapsed() < 5000)
        QTest::qWait(20);
    // Let the settings the load flagged go out first.
    QTest::qWait(700);
    return Estado_Focuser.FocuserPosition == pos;
}

// Answers every message window with its first key and keeps what they said.
struct MessageAnswerer {
    QStringList texts;
    QTimer timer;
    int holdMs = 0;          // the next window is left open this long
    QElapsedTimer open;
    MessageAnswerer()
    {
        timer.setInterval(30);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            frmMensaje* m = frmMensaje::instance();
            if (!m || !m->isVisible())
                return;
            if (!open.isValid())
                open.start();
            if (open.elapsed() < holdMs)
                return;
            holdMs = 0;
            open.invalidate();
            texts << m->TextoMensaje->text();
            QTest::mouseClick(m->cmdMens[0], Qt::LeftButton);
        });
        timer.start();
    }
};
