#pragma once
// Controls of the Setup panel's training frame, the position enables and the info
// panel, and the training's step rule. Created by frmMain::Crea_Controles_Setup.

#include "platform/Controls.h"

#include <array>

// A label that reports a double click (lblFocusOffset).
class DblClickLabel : public VbLabel {
public:
    using VbLabel::VbLabel;
    void onDblClick(std::function<void()> h) { dblClick_ = std::move(h); }

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    std::function<void()> dblClick_;
};

// In fraFocusOffset "Training Offset", with tbFocus(1..5) and the keys "T" and "OK".
struct TrainingControls {
    DblClickLabel* lblFocusOffset = nullptr;        // "Training Offset": double click re-reads all
    VbComboBox* cboEnfoque = nullptr;               // "NEAR", "FAR", "VERY FAR"
};

// fraEnable: one enable box per position, beside the names tbNombre(0..4).
struct EnableControls {
    CaptionFrame* fraEnable = nullptr;
    std::array<VbCheckBox*, 5> chkF{};
};

// fraFocusInfo "DUNAVELT Info", over the focuser configuration frame when open.
struct InfoPanelControls {
    CaptionFrame* fraFocusInfo = nullptr;
    VbLabel* Label4 = nullptr;                      // "DUNAVELT Info"
    std::array<VbLabel*, 4> lblFocusTInfo{};        // captions; (1) and (3) stay hidden
    KeyButton* cmdBootInit = nullptr;               // "Dunavelt Bootloader"
    KeyButton* cmdInfoOK = nullptr;                 // "OK"
    KeyButton* cmdReadE2P = nullptr;                // "Save_E2P", only with -READE2P
    KeyButton* cmdWriteE2P = nullptr;               // "Restore_E2P", only with -READE2P
    VbCheckBox* chkInfo = nullptr;                  // " Info" on the Setup panel
    CaptionFrame* lbl9 = nullptr;                   // caption-less spot at the configuration frame's corner
};

// The training step that follows `step` once the wheel's position is confirmed.
// statusWheel is the wheel status (11..15 at rest on 1..5), trainingEnfoque the
// distance the device trains, keyEnabled the enabled state of the five position keys.
// Step 0 (a run this program did not start) is first placed from the wheel and the
// device's distance. A wheel away from the step's position changes nothing.
int Siguiente_Paso_Training(int step, int statusWheel, long trainingEnfoque, const std::array<bool, 5>& keyEnabled);

// "NEAR", "FAR", "VERY FAR" for 0..2; empty for anything else.
QString Texto_Distancia(long distance);
