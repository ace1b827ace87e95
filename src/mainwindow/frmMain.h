#pragma once
// The main window, frame by frame. Layout.cpp creates the controls and places
// them; the handlers of each topic live in the file of that topic:
//   frmMain.cpp        load, close, the trace list and what the link sets directly
//   Layout.cpp         creating the controls, the vertical layout, the key-frame look, tab order
//   Theme.cpp          the colour theme
//   StatusDisplay.cpp  key looks, background message, alarms and indicators
//   EyepieceKeys.cpp   position, Reset, Query, "N F" and fine-adjust keys
//   UsbDisplay.cpp     what a USB answer sets on the window
//   FocuserKeypad.cpp  the focuser keypad, "?" and "x"; creates the focuser frames
//   Slider.cpp         the focuser slider and the jog keys' step captions
//   setup/FocuserConfig.cpp  the focuser configuration frame

#include "platform/Controls.h"
#include "platform/Timer.h"
#include "shared/Display.h"
#include "setup/SetupPanels.h"

#include <QWidget>
#include <array>

class UsbTestPanel;

// The two message boxes: read-only, several lines, centred; they never keep the focus.
class MessageText : public VbLabel {
    Q_OBJECT
public:
    explicit MessageText(QWidget* parent = nullptr);
    void onGotFocus(std::function<void()> h) { gotFocus_ = std::move(h); }
    void setFontSize(double points);
    double fontSize() const { return font().pointSizeF(); }
    void setBold(bool on);
    bool bold() const { return font().bold(); }

protected:
    void focusInEvent(QFocusEvent* e) override;

private:
    std::function<void()> gotFocus_;
};

// The layout toggle: a frame showing a lying and a standing rectangle.
class OrientaToggle : public CaptionFrame {
    Q_OBJECT
public:
    using CaptionFrame::CaptionFrame;

protected:
    void paintEvent(QPaintEvent*) override;
};

// fraTeclas: the eyepiece keys with their fine-adjust keys, Reset, Setup, the message boxes.
struct TeclasFrame {
    CaptionFrame* fraTeclas = nullptr;
    std::array<CaptionFrame*, 5> fraTecla{};        // one per position, holding its five keys
    std::array<KeyButton*, 5> cmdTecla{};           // positions 1..5
    std::array<KeyButton*, 5> cmdTeclaLMas{};       // left "+"
    std::array<KeyButton*, 5> cmdTeclaLMenos{};     // left "-"
    std::array<KeyButton*, 5> cmdTeclaRMas{};       // right "+"
    std::array<KeyButton*, 5> cmdTeclaRMenos{};     // right "-"
    KeyButton* cmdReset = nullptr;                  // "Reset"
    KeyButton* cmdAmpliar = nullptr;                // "Setup"
    MessageText* tbFondoError = nullptr;            // background message
    MessageText* tbError = nullptr;                 // alarm, over tbFondoError
    VbLabel* imgLogo = nullptr;
    VbLabel* lblFilter = nullptr;                   // "*DEMO*" while the wheel simulator answers
    OrientaToggle* fraOrienta = nullptr;
};

// fraFocusControl: the focuser keypad (shown in the Setup panel or docked under the keys).
struct FocusControlFrame {
    CaptionFrame* fraFocusControl = nullptr;
    // 0 "Up", 1 "Down", 2 "IN", 3 "OUT", 4 "-", 5 "+", 6 "T", 7 "STOP", 8 "OK"
    std::array<KeyButton*, 9> cmdTeclaFocus{};      // 6 and 8 stand on the Training Offset frame
    VbComboBox* cboSpeed = nullptr;
    CaptionFrame* fraSlider = nullptr;              // behind the slider: a click recentres it
    class Slider* Slider1 = nullptr;
    VbLabel* lblSlider = nullptr;                   // the slider's diagnostic line, debug-list only
};

// fraFocusConfig "Focuser Config.": the focuser's settings; it writes the settings
// block and raises flags, the poll cycles send.
struct FocusConfigFrame {
    CaptionFrame* fraFocusConfig = nullptr;
    VbCheckBox* chkMiniControl = nullptr;
    std::array<VbTextBox*, 8> tbFocusTConfig{};     // Backlash .. InertiaFromSteps
    std::array<VbLabel*, 8> lblFocusTConfig{};      // row captions (7 has none)
    std::array<VbLabel*, 8> lblFocusTUnit{};        // unit captions (7 has none)
    VbComboBox* cboMotorType = nullptr;
    std::array<VbComboBox*, 2> cboWiring{};         // (0) stepper wirings, (1) DC wirings, one place
    VbComboBox* cboFocRevers = nullptr;
    KeyButton* cmdResetPos = nullptr;               // "ResetPos"
    VbComboBox* cboResetPos = nullptr;
    VbCheckBox* chkSCTMirrorLock = nullptr;
    std::array<VbLabel*, 5> lblRow{};               // "Mini Control", "Motor Type", "Wiring", "Revers", "SCT Mirror Lock"
};

// fraAmpliado " Setup ": options, names and the Training Offset frame.
struct AmpliadoFrame {
    CaptionFrame* fraAmpliado = nullptr;
    VbLabel* lblName = nullptr;                     // over the names
    std::array<VbTextBox*, 5> tbNombre{};           // eyepiece names, the keys' captions
    VbCheckBox* chkRevers = nullptr;                // "Revers"
    VbCheckBox* chkLight = nullptr;                 // "Led ON"
    VbCheckBox* chkAutoMax = nullptr;               // "AutoMax OnAxis"
    VbCheckBox* chkHighLoad = nullptr;              // "High Load"
    KeyButton* cmdInterroga = nullptr;              // "Query"
    KeyButton* cmdClose = nullptr;                  // "Close Setup"
    CaptionFrame* fraFocusOffset = nullptr;         // holds tbFocus(1..5)
    VbLabel* lblPort = nullptr;                     // "Port "
    VbComboBox* cboCOM = nullptr;                   // "_USB_", then the serial ports found
};

// fraFocusMenu: the page tabs of the focuser area.
struct FocusMenuFrame {
    CaptionFrame* fraFocusMenu = nullptr;
    std::array<KeyButton*, 2> cmdTab{};             // (0) "Control", (1) "Config"
};

// fraTeclasAux: diagnostic keys and indicators, shown with "-DEBUGAUX" only.
struct TeclasAuxFrame {
    CaptionFrame* fraTeclasAux = nullptr;           // holds shLed(0..5)
    VbTextBox* tbIsMoving = nullptr;
    VbTextBox* tbConectado = nullptr;
    VbTextBox* tbHID = nullptr;
    VbLabel* Label1 = nullptr;                      // "N: A: T: C:"
    VbLabel* lblStatusWheel = nullptr;
    VbLabel* lblStatusFocuser = nullptr;
    KeyButton* cmdInterrogaNumF = nullptr;          // "N F"
    KeyButton* cmdFIsMoving = nullptr;              // "?" (drawn "i"): status query, poll on
    KeyButton* cmdFStopCom = nullptr;               // "x": poll off
    VbCheckBox* Check1 = nullptr;                   // "Auto"
};

// What the debug-list layout shows: the trace list and the test labels.
struct DebugListControls {
    VbListBox* lstResults = nullptr;
    std::array<VbLabel*, 4> lblTest{};              // (2) background bits, (3) training step
    std::array<VbLabel*, 10> lblMicroPas{};         // fine-adjust values, left and right per position
};

class frmMain : public QWidget, public StatusDisplay {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // --- the window's controls ---
    TeclasFrame teclas;
    FocusControlFrame focusControl;
    FocusConfigFrame focusConfig;
    AmpliadoFrame ampliado;
    TeclasAuxFrame aux;
    DebugListControls debugList;
    FocusMenuFrame focusMenu;
    std::array<VbTextBox*, 6> tbFocus{};            // (0) focuser position on the keypad, (1..5) offsets
    std::array<Led*, 7> shLed{};                    // (0..5) diagnostic, (6) focuser moving, on the keypad
    std::array<VbLabel*, 3> lblFocusTVer{};         // versions, for the info panel: program, wheel, focuser
    VbTimer tmrLedError;                            // alarm blink
    VbTimer tmrLedFoc;                              // focuser-moving light

    // --- status display (StatusDisplay.cpp) ---
    void setStatusWheel(int code) override;
    void ActualizaPantalla() override;
    void ActualizaLabel() override;
    void MensajeFondo() override;
    void ErrorCom_SI() override;
    void ErrorCom_NO() override;
    void ErrorStart() override;
    void ErrorPosicion() override;
    void Error_NO() override;
    void HighlightTargetButton(int position) override;
    void tmrLedError_Timer();
    void tmrLedFoc_Timer();
    int Fase_Parpadeo = 0;                          // start-warning blink phase 1..4
    bool Fase_LedFoc = false;                       // the focuser light is in its lit phase

    // --- eyepiece keys and wheel commands (EyepieceKeys.cpp) ---
    void cmdTecla_Click(int Index);
    void cmdTecla_KeyPress(int Index, int KeyAscii);
    void cmdTecla_MouseDown(int Index);
    void cmdTecla_MouseUp(int Index);
    void cmdReset_Click();
    void cmdReset_MouseDown();
    void cmdInterroga_Click();
    void cmdInterroga_MouseDown();
    void cmdInterrogaNumF_Click();
    void cmdTeclaFine_MouseDown();
    void cmdTeclaFine_MouseUp();
    void Envia_MicroPas(int side, bool minus);
    void InterrogaVersion();

    // --- what the link sets directly (frmMain.cpp) ---
    void setCheck(Check box, int value) override;
    void setCaption(Caption control, int index, const QString& text) override;
    void showDemoFilter() override;
    void traceAdd(const QString& line) override;
    void traceScrollToEnd() override;
    void traceDrawNow() override;
    int traceCount() const override;
    QString traceLine(int index) const override;
    void traceSetLine(int index, const QString& line) override;
    void traceRemove(int index) override;

    // --- USB answers and the test panel (setup/UsbTestPanel.cpp, mainwindow/UsbDisplay.cpp) ---
    UsbTestPanel* usbTest = nullptr;
    void setBytesReceived(const QString& text) override;
    void showAlarm() override;
    void hideAlarm() override;

    // --- focuser keypad (FocuserKeypad.cpp) ---
    void cmdTeclaFocus_Click(int Index);
    void cmdTeclaFocus_KeyDown(int Index, int KeyCode);
    void cmdTeclaFocus_KeyUp(int Index, int KeyCode);
    void cmdFIsMoving_Click();
    void cmdFStopCom_Click();
    int Pulsaciones_Focus = 0;                      // presses counter, shown in lblTest(0)
    int Liberaciones_Focus = 0;                     // releases counter, shown in lblTest(1)
    bool TeclaFocus_Pulsada = false;
    bool TeclaFocus_Soltando = false;

    // --- focuser slider and step size (Slider.cpp) ---
    void SliderIniciaValor() override;
    void RecentreSlider();
    void UpdateSlider();
    void RescaleSlider(double pointer, bool snap);
    void SetStepCaptions();

    // --- focuser configuration (setup/FocuserConfig.cpp) ---
    void SetFocuserDefaults();
    void Carga_Combos();
    void Carga_cboWiring() override;
    void cboWiring_Click(int Index);
    void cboMotorType_Click();
    void cboSpeed_Click();
    void cboFocRevers_Click();
    void cboResetPos_Click();
    void chkSCTMirrorLock_Click();
    void tbFocusTConfig_Change(int Index);
    void tbFocusTConfig_GotFocus(int Index);
    void tbFocusTConfig_KeyPress(int Index, int KeyAscii);
    void tbFocusTConfig_Validate(int Index);
    // The user has typed into the box since its focus last left it.
    static bool configBoxEdited(int Index);
    // A value for a box the user is in is held back: true when it was, and the box is marked.
    static bool holdShowWhileFocused(VbTextBox* box);
    // The box had a value held back since the focus came (the mark is cleared).
    static bool takeHeldShow(VbTextBox* box);
    // The stored focuser settings into their lists and boxes, through their handlers.
    void RefreshFocuserControls();
    void setListIndex(List list, int element, int index) override;

    // Step 17 of the load: the slider's size and its solid painting.
    void Instala_Pintura_Slider();

    // --- port choice and option boxes (setup/PortChoice.cpp) ---
    void Selecciona_Puerto();
    void Busca_Puertos();
    void cboCOM_Click();
    void Check1_Click();
    void chkLight_Click();
    void chkAutoMax_Click();
    void chkHighLoad_Click();

    // --- training, eyepiece names and position enables, info panel
    //     (setup/Training.cpp, setup/EyepieceNames.cpp, setup/InfoPanel.cpp) ---
    TrainingControls training;
    EnableControls enable;
    InfoPanelControls info;
    void Crea_Controles_Setup();                    // creates and connects them; called by Crea_Controles
    void Crea_Controles_Nombres();
    void Crea_Controles_Info();
    void cboEnfoque_Click();
    void tbFocus_Change(int Index);
    void tbFocus_GotFocus(int Index);
    void tbFocus_KeyPress(int Index, int& KeyAscii);
    void tbFocus_LostFocus(int Index);
    void holdForStore(bool hold);
    void lblFocusOffset_DblClick();
    void cmdTeclaFocusT_Click();                    // Click of cmdTeclaFocus(6) "T"
    void cmdTeclaFocusOK_Click();                   // Click of cmdTeclaFocus(8) "OK"
    void setStatusTraining(int n);
    void setComboEnfoque(int flag) override;
    void cmdResetPos_Click();
    void chkF_Click(int Index);
    void tbNombre_Validate(int Index);
    void Aplica_Habilitaciones();                   // the load's enable boxes from Posicion_Habilitada
    void lbl9_DblClick();
    void Coloca_Spot_Info();                        // lbl9 over the configuration frame's corner, in front
    void chkInfo_Click();
    void cmdInfoOK_Click();

    // --- firmware update and E2Prom backup (setup/FirmwareUpdate.cpp, setup/E2Prom.cpp) ---
    void cmdBootInit_Click();
    void cmdReadE2P_Click();                        // E2Prom.cpp
    void cmdWriteE2P_Click();

    // --- layout and theme (Layout.cpp, Theme.cpp) ---
    void Form_Vertical();
    void Form_Horizontal();
    void Form_MiniControl();
    void Form_TeclasPro();
    void Form_TabOrder();
    void Envia_Opciones_Inicio();
    void setTabFocus(int page, bool swap);
    void fraOrienta_Click();
    void cmdAmpliar_Click();
    void cmdTab_Click(int Index);
    void Coloca_Focus_Inicio();
    void Aplica_Tema();
    // Moves the window to a stored place, kept inside the screen; the stored numbers stay.
    void Coloca_Ventana(int leftTwips, int topTwips);
    // The window's place to store: the numbers it was placed by while it has not moved.
    QPoint Posicion_Guardar() const;
    // A control another panel creates, found by its name; nullptr while it does not exist.
    template <typename T>
    T* control(const char* name) const { return findChild<T*>(QString::fromLatin1(name)); }

    // --- load and close (frmMain.cpp) ---
    void RefreshStartupControls();
    bool Cerrando() const { return cerrado_; }
    // The display is gone and the process ends now: the settings are written and the
    // device let go, without a window or a wait. False when the window had closed already.
    bool Cierre_Sin_Pantalla();
    int miniControl = 0;                            // the box's state while its frame is not built

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;     // TabOrder.cpp

private:
    void Crea_Controles();
    void Form_Load();
    void InitMainWindowState();
    void Conecta_Pantalla();
    void Conecta_Teclas();

    // The focuser keypad, slider and configuration frames (FocuserKeypad.cpp, setup/FocuserConfig.cpp).
    void createFocuserFrames();
    void createFocusConfigFrame();
    void showCounters();
    void focuserRunPress(int Index);
    void focuserRunRelease(int Index);
    void focuserJog(int Index);
    std::array<bool, 9> releaseAlreadyRun_{};      // a release run for a press that a message window swallowed
    std::array<bool, 9> releaseSeen_{};
    void Conecta_Opciones();
    void Conecta_Layout();
    void Form_QueryUnload();
    void Avisa_Secuencia_Cortada(const QString& text);
    void Coloca_Teclas_Vertical();

    bool cerrado_ = false;
    bool storeHeld_ = false;   // the eyepiece keys and the keypad wait for a store
    QPoint colocada_{-1000000, -1000000};          // where Coloca_Ventana put the window (pixels)
    QPoint guardada_;                               // and the stored numbers it was given (twips)
};
