// The keyboard's tab order of the main window, and where Tab takes the focus.

#include "mainwindow/frmMain.h"
#include "platform/TabWalk.h"

void frmMain::Form_TabOrder()
{
    QList<QWidget*> order{teclas.cmdReset, teclas.cmdAmpliar};
    for (KeyButton* k : teclas.cmdTecla)
        order << k;
    for (int i = 0; i < 5; ++i)
        order << teclas.cmdTeclaLMas[i] << teclas.cmdTeclaLMenos[i] << teclas.cmdTeclaRMas[i]
              << teclas.cmdTeclaRMenos[i];
    order << ampliado.cmdClose << ampliado.cboCOM << ampliado.chkRevers << ampliado.chkLight << ampliado.cmdInterroga;
    for (VbTextBox* n : ampliado.tbNombre)
        order << n;
    auto byName = [this, &order](const char* base, int index = -1) {
        if (QWidget* w = findChild<QWidget*>(controlName(base, index)))
            order << w;
    };
    for (int i = 0; i < 5; ++i)
        byName("chkF", i);
    // "T" (key 6) is listed twice in the window's order; its later place, after the position box, holds.
    for (int i = 0; i < 9; ++i)
        if (i != 6)
            order << focusControl.cmdTeclaFocus[i];
    order << focusControl.cboSpeed << focusMenu.cmdTab[0] << focusMenu.cmdTab[1] << tbFocus[0]
          << focusControl.cmdTeclaFocus[6];
    for (int i = 1; i <= 5; ++i)
        order << tbFocus[i];
    byName("chkMiniControl");
    for (int i = 0; i < 8; ++i)
        byName("tbFocusTConfig", i);
    for (const char* n : {"cboMotorType", "cboWiring_0", "cboWiring_1", "cboFocRevers", "cboResetPos", "cmdResetPos"})
        byName(n);
    // The controls the order leaves out follow it, as they stood.
    QList<QWidget*> rest;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (w->window() == this && (w->focusPolicy() & Qt::TabFocus) && !order.contains(w))
            rest << w;
    order << rest;
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // The keypad's position box never keeps the focus (its GotFocus passes it back):
    // were it a tab stop, Tab would bounce between it and the control before it.
    tbFocus[0]->setFocusPolicy(Qt::ClickFocus);
}

// Tab and Shift+Tab (typed or sent) rest only on controls in sight: not on the page
// behind the one shown, nor on a frame left outside the window.
bool frmMain::focusNextPrevChild(bool next)
{
    QWidget* from = focusWidget() ? focusWidget() : this;
    QWidget* to = nextTabStop(this, from, next);
    if (!to)
        return false;
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
