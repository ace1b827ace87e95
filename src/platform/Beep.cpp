/*
 * Sounds one system beep through a replaceable handler, falling back to the desktop beep when no
 * handler is set.
 */
#include "platform/Beep.h"

#include <QApplication>

namespace {
std::function<void()> g_handler;
}

void systemBeep()
{
    // An installed handler wins; the real beep sounds only when the running application is a
    // QApplication.
    if (g_handler)
        g_handler();
    else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

void setBeepHandler(std::function<void()> handler) { g_handler = std::move(handler); }
