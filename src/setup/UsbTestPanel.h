#pragma once
// The diagnostic panel of the debug-list layout: six raw command bytes sent to
// the device once or every 300 ms, the bytes of the answer, and the handling of
// the trace list (clearing, columns, height, the verbose USB trace). The keys
// "C" and "R" sit in the auxiliary frame.

#include "platform/Controls.h"
#include "platform/Timer.h"

#include <QObject>
#include <QPoint>
#include <array>

class QPlainTextEdit;
class frmMain;

class UsbTestPanel : public QObject {
    Q_OBJECT
public:
    // Creates the frames in the window and the two keys in its auxiliary frame.
    explicit UsbTestPanel(frmMain* window);

    CaptionFrame* fraBytesToSend = nullptr;         // "To Send"
    std::array<VbComboBox*, 6> cboByte{};           // "00".."FF": the index is the byte
    CaptionFrame* fraSendAndReceive = nullptr;      // "Send/Receive"
    KeyButton* cmdOnce = nullptr;                   // "Once"
    KeyButton* cmdContinuous = nullptr;             // "Cont." / "Cancel Cont."
    VbCheckBox* chkAutoincrement = nullptr;         // "AutoInc."
    CaptionFrame* fraBytesReceived = nullptr;       // "Bytes Received"
    QPlainTextEdit* txtBytesReceived = nullptr;
    KeyButton* cmdCLS = nullptr;                    // "C"
    KeyButton* cmdDesconecta = nullptr;             // "R"
    VbTimer tmrContinuousDataCollect;

    void SendTestBytes();
    void cmdOnce_Click();
    void cmdContinuous_Click();
    void tmrContinuousDataCollect_Timer();
    void cmdCLS_Click();
    void cmdDesconecta_Click();
    void fraBytesReceived_DblClick();
    void fraBytesToSend_DblClick();
    void fraSendAndReceive_DblClick();
    void Form_Resize();

    // The trace list's column count, 1 to kMaxColumns.
    static constexpr int kMaxColumns = 8;
    void setTraceColumns(int n);
    int traceColumns() const { return columns_; }

    // Waits of the serial "Once": iterations of 100 ms before the port-error state.
    static constexpr int kOnceWaits = 15;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The chosen trace lines, in the list's order, one a line.
    QString selectedTraceLines() const;
    bool traceListEvent(QEvent* event);

    frmMain* w_;
    VbListBox* list_ = nullptr;   // the trace list, watched for copies and drags
    int columns_ = 1;
    QPoint dragFrom_;           // where a press on a chosen line began, while it may become a drag
    bool heldChoice_ = false;   // that press kept a choice of several lines
};
