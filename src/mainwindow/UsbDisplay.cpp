// What a USB answer sets on the window directly: the test panel's answer box and
// the alarm box with its blink timer.

#include "mainwindow/frmMain.h"

#include "setup/UsbTestPanel.h"

#include <QPlainTextEdit>

void frmMain::setBytesReceived(const QString& text)
{
    if (usbTest)
        usbTest->txtBytesReceived->setPlainText(text);
}

void frmMain::showAlarm()
{
    teclas.tbError->show();
    tmrLedError.setEnabled(true);
}

void frmMain::hideAlarm()
{
    teclas.tbError->hide();
    tmrLedError.setEnabled(false);
}
