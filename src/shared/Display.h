#pragma once
// What the link and the engine ask of the main window. The main window implements
// it; tests put a recording fake in its place. Without a window every call is a no-op.

#include <QString>

class StatusDisplay {
public:
    virtual ~StatusDisplay() = default;

    virtual void ActualizaPantalla() {}
    virtual void ActualizaLabel() {}
    virtual void setStatusWheel(int code) { (void)code; }
    virtual void ErrorCom_SI() {}
    virtual void ErrorCom_NO() {}
    virtual void MensajeFondo() {}
    virtual void ErrorStart() {}
    virtual void ErrorPosicion() {}
    virtual void Error_NO() {}
    // The key a USB reset is turning to.
    virtual void HighlightTargetButton(int position) { (void)position; }
    virtual void SliderIniciaValor() {}
    virtual void Carga_cboWiring() {}
    // Selects the distance of the current training step in cboEnfoque.
    virtual void setComboEnfoque(int flag) { (void)flag; }

    // Option check boxes the wheel answers set; setting one runs its Click handler.
    enum class Check { chkLight, chkAutoMax, chkHighLoad, chkSCTMirrorLock };
    virtual void setCheck(Check box, int value) { (void)box; (void)value; }

    // Focuser configuration lists the focuser answers select (runs their Click handlers).
    enum class List { cboMotorType, cboWiring, cboFocRevers };
    virtual void setListIndex(List list, int element, int index) { (void)list; (void)element; (void)index; }

    // Captions of indexed labels and text boxes the decoders fill.
    enum class Caption { lblFocusTVer, lblMicroPas, tbFocusTConfig, tbFocus };
    virtual void setCaption(Caption control, int index, const QString& text)
    {
        (void)control; (void)index; (void)text;
    }
    // lblFilter shows "*DEMO*" while the wheel simulator answers.
    virtual void showDemoFilter() {}

    // The trace list lstResults.
    virtual void traceAdd(const QString& line) { (void)line; }
    virtual void traceScrollToEnd() {}
    virtual int traceCount() const { return 0; }
    virtual QString traceLine(int index) const { (void)index; return {}; }
    virtual void traceSetLine(int index, const QString& line) { (void)index; (void)line; }
    virtual void traceRemove(int index) { (void)index; }
    // The lines of a burst are complete: draw them now rather than when the gathering ends.
    virtual void traceDrawNow() {}

    // --- what a USB answer sets directly ---
    // The test panel's txtBytesReceived.
    virtual void setBytesReceived(const QString& text) { (void)text; }
    // tbError shown or hidden, tmrLedError started or stopped, nothing else.
    virtual void showAlarm() {}
    virtual void hideAlarm() {}
};

// The display in use; a do-nothing one until a window installs itself.
StatusDisplay& display();
void setDisplay(StatusDisplay* d);   // nullptr restores the do-nothing display
