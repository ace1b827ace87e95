#pragma once
// The program's own message window: a coloured panel without title bar, a
// centred text and at most two buttons, kept above every other window and
// placed next to the area of the main window in use. Loaded for one message
// by Prepara_Mensaje, unloaded by an answer or by its timer; the answer is
// left in Respuesta_Mensaje (6 first button, 7 second, 0 none).
//
// Use:
//     if (frmMensaje::loaded()) frmMensaje::unload();
//     Prepara_Mensaje("...", 184, 0, true, "Yes", false, true, "No");
//     frmMensaje::showModal(true);          // a question opens on "No"
//     if (Respuesta_Mensaje == 6) ...
// A question opens on its second button either by showModal(true) or by a
// Shift+Tab queued before showModal(false) (Envia_Teclas("+{tab}", false)),
// never both: each moves the focus once.

#include "platform/Controls.h"
#include "platform/HeldKeys.h"
#include "platform/Timer.h"

#include <QDialog>
#include <QPoint>
#include <array>

class frmMensaje : public QDialog {
    Q_OBJECT
public:
    // Sizes of the laid-out window in twips, from the window's top-left corner.
    struct Layout {
        double width = 0, height = 0;
        double textLeft = 500, textTop = 400;
        double firstLeft = 0, firstTop = 0;     // cmdMens(0)
        double secondLeft = 0, secondTop = 0;   // cmdMens(1)
    };
    static constexpr int kButtonWidth = 1000;
    static constexpr int kButtonHeight = 435;
    static Layout computeLayout(int textWidth, int textHeight, bool showFirst, bool showSecond);

    static frmMensaje* instance();   // the loaded window, or nullptr
    static bool loaded() { return instance() != nullptr; }
    static frmMensaje* load();       // loads the window when it is not loaded
    static void unload();            // no-op when not loaded

    // Shows the loaded window modally and returns once it has been unloaded
    // (answered or closed by its timer), with Respuesta_Mensaje.
    static int showModal(bool secondFocused = false);
    // The progress notice: shown, painted at once, and left to its timer.
    static void showModeless();

    // Where the window stands on the screen, in pixels, from the main window.
    QPoint screenPosition() const;

    int backColor() const { return back_; }
    void setBackColor(int bgr);
    const Layout& layout() const { return layout_; }

    VbLabel* TextoMensaje = nullptr;
    std::array<KeyButton*, 2> cmdMens{};
    VbLabel* lblESC = nullptr;
    VbTimer Timer1;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void reject() override {}   // Esc and the window manager's close do nothing

private:
    explicit frmMensaje();
    ~frmMensaje() override;

    void applyLayout(const Layout& l);
    void answer(int index);
    void highlight(int focused);
    void timerExpired();

    friend void Prepara_Mensaje(const QString&, int, int, bool, const QString&, bool, bool, const QString&);

    Layout layout_;
    int back_ = 0x0000B8;
    bool secondFocused_ = false;
    bool answered_ = false;
    bool unloading_ = false;
    bool pressed_ = false;
    HeldKeys held_;   // the key that opened the window, still down, answers nothing
};

// Lays the message window out for one message (loading it when needed) and
// sets Respuesta_Mensaje to 0. interval 0 means no auto-close.
void Prepara_Mensaje(const QString& text, int colour, int interval, bool showFirst, const QString& firstCaption,
                     bool showHint, bool showSecond, const QString& secondCaption);
