/*
 * One message window, shared and created on demand: Prepara_Mensaje fills its text, colour, up to
 * two buttons, the Esc hint and an optional timer, then showModal or showModeless shows it. The
 * window sizes itself in twips through computeLayout and places itself beside the main window's
 * layout on each show and activation. It keeps record kFormRecord of Estado_Forms up to date. A
 * button's answer, the timer's end, or a click on the window while the timer runs all go through
 * unload, which clears the state and schedules deletion. Keys act only through the two buttons,
 * and only when pressed after the window opened.
 */
#include "app/frmMensaje.h"
#include "app/WindowPlace.h"

#include "shared/State.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <cmath>

namespace {

constexpr int kFormRecord = 3;            // the message window's record in Estado_Forms
constexpr int kTextColour = 0xF4F4F9;
constexpr int kFocusedColour = 0x0000FF;
constexpr int kOtherColour = 0x0000B8;
const char* const kHint = "<ESC> -  Exit";

// A QPointer becomes null by itself once the window is deleted, so instance() never returns a
// deleted window.
QPointer<frmMensaje> g_loaded;

int px(double twips)
{
    // Twips to pixels, rounded to the nearest pixel.
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

} // namespace

// --- layout ---

frmMensaje::Layout frmMensaje::computeLayout(int textWidth, int textHeight, bool showFirst, bool showSecond)
{
    Layout l;
    // The text plus a 1000-twip margin each way. The buttons' row starts 400 below the text.
    l.width = textWidth + 1000;
    l.height = textHeight + 1000;
    const double buttonTop = l.textTop + textHeight + 400;
    if (showFirst) {
        // A text narrower than a button widens the window to the button plus the 1000 margin.
        if (l.width < kButtonWidth)
            l.width = kButtonWidth + 1000;
        // One row of buttons adds its height plus 300. With only the second button shown, 500 is
        // added instead.
        l.height += kButtonHeight + 300;
        l.firstTop = buttonTop;
        l.firstLeft = (l.width - kButtonWidth) / 2;
    }
    if (showSecond) {
        if (showFirst) {
            // Two buttons need 2 widths plus 100. Otherwise the window widens to 2 widths plus
            // 1100.
            if (2 * kButtonWidth + 100 > l.width)
                l.width = 2 * kButtonWidth + 1100;
        } else {
            if (l.width < kButtonWidth)
                l.width = kButtonWidth + 1000;
            l.height += kButtonHeight + 500;
        }
        l.secondTop = buttonTop;
        // Three equal gaps: the second button on the left, the first on the right.
        const double gaps = l.width - 2 * kButtonWidth;
        // Take a width of 4000 and buttons of 1000: the gaps total 2000. The second button starts
        // at 666.7 and the first at 2000 + 333.3 = 2333.3. This leaves 666.7 on each side and
        // between them.
        l.secondLeft = gaps / 3;
        if (showFirst)
            l.firstLeft = l.width / 2 + gaps / 6;
    }
    return l;
}

// --- loading and unloading ---

frmMensaje::frmMensaje()
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), Timer1(this)
{
    setObjectName(QStringLiteral("frmMensaje"));
    setWindowTitle(QStringLiteral("DUNAVELT"));   // not drawn: for window lists
    setAutoFillBackground(true);

    TextoMensaje = new VbLabel(this);
    TextoMensaje->setObjectName(QStringLiteral("TextoMensaje"));
    TextoMensaje->setFont(vbFont(14.25, true));
    TextoMensaje->setAlignment(Qt::AlignCenter);
    TextoMensaje->setTextFormat(Qt::PlainText);
    TextoMensaje->setAttribute(Qt::WA_TransparentForMouseEvents);   // its clicks are the window's
    TextoMensaje->setFocusPolicy(Qt::NoFocus);

    // The two buttons start hidden. A click answers with the button's index.
    for (int i = 0; i < 2; ++i) {
        auto* b = new KeyButton(this);
        b->setObjectName(controlName("cmdMens", i));
        b->setFont(vbFont(11.25, true));
        b->setCaptionColor(kTextColour);
        b->setShowFocusRect(false);   // the focused button shows by its colour
        b->resize(px(kButtonWidth), px(kButtonHeight));
        b->hide();
        b->installEventFilter(this);
        b->onClick([this, i] { answer(i); });
        cmdMens[static_cast<size_t>(i)] = b;
    }
    setTabOrder(cmdMens[0], cmdMens[1]);

    lblESC = new VbLabel(this, QString::fromLatin1(kHint));
    lblESC->setObjectName(QStringLiteral("lblESC"));
    lblESC->setFont(vbFont(9.75));
    lblESC->setForeColor(kTextColour);
    lblESC->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblESC->setFocusPolicy(Qt::NoFocus);
    lblESC->adjustSize();
    lblESC->hide();

    Timer1.onTimer([this] { timerExpired(); });

    // The record is marked loaded but not active. event() updates Activo on activation.
    Estado_Forms[kFormRecord].Cargado = true;
    Estado_Forms[kFormRecord].Activo = false;
}

frmMensaje::~frmMensaje()
{
    // Only the window that g_loaded still points to clears the record. After unload the record is
    // already clear, so a later window's record is left alone.
    if (g_loaded == this) {
        Estado_Forms[kFormRecord] = Estado_Form{};
        g_loaded = nullptr;
    }
}

frmMensaje* frmMensaje::instance()
{
    return g_loaded.data();
}

frmMensaje* frmMensaje::load()
{
    // An existing window is reused, so a second Prepara_Mensaje refills the same window.
    if (!g_loaded)
        g_loaded = new frmMensaje();
    return g_loaded.data();
}

void frmMensaje::unload()
{
    frmMensaje* w = g_loaded.data();
    if (!w)
        return;
    // g_loaded is cleared first, so a load during the steps below makes a new window. unloading_
    // makes closeEvent accept, and stops event() from touching the record.
    g_loaded = nullptr;
    w->unloading_ = true;
    HeldKeys::barrier();   // the key that answered, held on, acts nowhere
    w->Timer1.setEnabled(false);
    Estado_Forms[kFormRecord] = Estado_Form{};
    w->done(0);   // ends a modal show; hides a modeless one
    // Deletion waits for the event loop, after the current handler and exec have returned.
    w->deleteLater();
}

int frmMensaje::showModal(bool secondFocused)
{
    frmMensaje* w = instance();
    // With no window, the last answer is returned.
    if (!w)
        return Respuesta_Mensaje;
    w->secondFocused_ = secondFocused;
    w->setWindowModality(Qt::ApplicationModal);
    w->exec();   // may delete the window before it returns: not touched afterwards
    return Respuesta_Mensaje;
}

void frmMensaje::showModeless()
{
    frmMensaje* w = instance();
    if (!w)
        return;
    w->secondFocused_ = false;
    w->setWindowModality(Qt::NonModal);
    w->show();
    w->raise();
    w->activateWindow();
    w->repaint();
}

// --- Prepara_Mensaje ---

void Prepara_Mensaje(const QString& text, int colour, int interval, bool showFirst, const QString& firstCaption,
                     bool showHint, bool showSecond, const QString& secondCaption)
{
    // The answer is reset here, so a window ended by its timer or its click leaves 0.
    Respuesta_Mensaje = 0;
    frmMensaje* w = frmMensaje::load();

    w->setBackColor(colour);
    QString lines = text;
    // "\r\n" and a lone "\r" both become "\n", so "a\r\nb\rc" shows three lines.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    w->TextoMensaje->setText(lines);
    w->TextoMensaje->setBackColor(colour);
    w->TextoMensaje->setForeColor(kTextColour);
    // The label takes the size of its text. That size, in twips, drives the whole layout.
    w->TextoMensaje->adjustSize();

    for (KeyButton* b : w->cmdMens) {
        b->setCaptionColor(kTextColour);
        b->setBold(true);
    }

    // The timer is stopped first so that an earlier message's timer does not carry over. An
    // interval of 0 means no timer.
    w->Timer1.setEnabled(false);
    if (interval != 0) {
        w->Timer1.setInterval(interval);
        w->Timer1.setEnabled(true);
    }

    // Captions are set only for the buttons shown. A hidden button keeps its last caption.
    if (showFirst) {
        w->cmdMens[0]->setCaption(firstCaption);
        w->cmdMens[0]->setBackColor(kFocusedColour);
    }
    if (showSecond) {
        w->cmdMens[1]->setCaption(secondCaption);
        w->cmdMens[1]->setBackColor(kOtherColour);
    }
    w->cmdMens[0]->setVisible(showFirst);
    w->cmdMens[1]->setVisible(showSecond);

    const QSize t = w->TextoMensaje->size();
    w->applyLayout(frmMensaje::computeLayout(pixelsToTwips(t.width()), pixelsToTwips(t.height()), showFirst,
                                             showSecond));

    w->lblESC->setBackColor(colour);
    w->lblESC->setText(QString::fromLatin1(kHint));
    w->lblESC->adjustSize();
    // Its bottom edge 100 above the window's: wholly inside the window.
    w->lblESC->move(px(100), px(w->layout_.height - 100) - w->lblESC->height());
    w->lblESC->setVisible(showHint);
}

void frmMensaje::setBackColor(int bgr)
{
    // back_ is kept for the edges drawn in paintEvent.
    back_ = bgr;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, vbColor(bgr));
    setPalette(pal);
    update();
}

void frmMensaje::applyLayout(const Layout& l)
{
    // layout_ is kept for screenPosition and the hint's place. Hidden buttons are placed too.
    layout_ = l;
    setFixedSize(px(l.width), px(l.height));
    TextoMensaje->move(px(l.textLeft), px(l.textTop));
    cmdMens[0]->setGeometry(px(l.firstLeft), px(l.firstTop), px(kButtonWidth), px(kButtonHeight));
    cmdMens[1]->setGeometry(px(l.secondLeft), px(l.secondTop), px(kButtonWidth), px(kButtonHeight));
}

// --- placement ---

QPoint frmMensaje::screenPosition() const
{
    QWidget* main = mainWindow();
    if (!main) {
        const QRect s = QGuiApplication::primaryScreen()->geometry();
        return s.center() - QPoint(width() / 2, height() / 2);
    }
    const QRect outer = main->frameGeometry();
    const double mainLeft = pixelsToTwips(outer.x());
    const double mainTop = pixelsToTwips(outer.y());
    const bool setupOpen = Setup != 0;
    double left = mainLeft, top = mainTop;
    // The same three layouts as the file dialog. Here the Setup case centres the window on its own
    // layout width in twips.
    if (setupOpen) {
        const QRect fra = inWindowTwips(main, "fraAmpliado");
        const QRect close = inContainerTwips(main, "cmdClose");
        left = mainLeft + fra.x() + fra.width() / 2.0 - layout_.width / 2.0;
        top = mainTop + fra.y() + close.y();
    } else if (Orienta != 0) {
        const QRect box = inContainerTwips(main, "tbFondoError");
        top = mainTop + box.y() + 2.5 * box.height();
    } else {
        const QRect keys = inWindowTwips(main, "fraTeclas");
        left = mainLeft + keys.x() + pixelsToTwips(outer.width()) / 3.0;
    }
    double leftPx = left / kTwipsPerPixel;
    const double topPx = top / kTwipsPerPixel;
    // The right-edge check and the pull-back of 200 are both in pixels.
    if (setupOpen) {
        const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
        if (leftPx > screen->geometry().x() + screen->geometry().width())
            leftPx -= 200;
    }
    return QPoint(static_cast<int>(std::lround(leftPx)), static_cast<int>(std::lround(topPx)));
}

void frmMensaje::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The snapshot is what freshPress compares later key presses against.
    held_.snapshot();
    // The window has no frame, so move places its visible edge.
    move(screenPosition());
    // The opening focus: the first button, or the second for a question asked so.
    KeyButton* target = nullptr;
    if (secondFocused_ && cmdMens[1]->isVisibleTo(this))
        target = cmdMens[1];
    else if (cmdMens[0]->isVisibleTo(this))
        target = cmdMens[0];
    else if (cmdMens[1]->isVisibleTo(this))
        target = cmdMens[1];
    if (target) {
        target->setFocus(Qt::OtherFocusReason);
        highlight(target == cmdMens[0] ? 0 : 1);
    }
}

bool frmMensaje::event(QEvent* e)
{
    // Each activation places the window again and marks it active. Once unloading, the cleared
    // record is not set again.
    if (e->type() == QEvent::WindowActivate && !unloading_) {
        move(screenPosition());
        Estado_Forms[kFormRecord].Activo = true;
    } else if (e->type() == QEvent::WindowDeactivate && !unloading_) {
        Estado_Forms[kFormRecord].Activo = false;
    }
    return QDialog::event(e);
}

// --- answers and keys ---

void frmMensaje::answer(int index)
{
    if (answered_ || unloading_)
        return;   // one press, one answer
    answered_ = true;
    // The first button gives 6, the second 7.
    Respuesta_Mensaje = index == 0 ? 6 : 7;
    unload();
}

void frmMensaje::highlight(int focused)
{
    for (int i = 0; i < 2; ++i) {
        KeyButton* b = cmdMens[static_cast<size_t>(i)];
        // The focused button takes kFocusedColour and bold. The other takes kOtherColour and plain
        // text.
        b->setBackColor(i == focused ? kFocusedColour : kOtherColour);
        b->setBold(i == focused);
    }
}

void frmMensaje::timerExpired()
{
    // The timer fires once and then closes the window.
    Timer1.setEnabled(false);
    unload();
}

bool frmMensaje::eventFilter(QObject* watched, QEvent* e)
{
    // Only the two buttons' events are handled here. Everything else passes on.
    const int index = watched == cmdMens[0] ? 0 : watched == cmdMens[1] ? 1 : -1;
    if (index < 0)
        return QDialog::eventFilter(watched, e);

    switch (e->type()) {
    case QEvent::FocusIn:
        // Returning false lets the button still take its focus.
        highlight(index);
        return false;
    case QEvent::ShortcutOverride:
        e->accept();   // no shortcut of another window acts while this one has the keys
        return true;
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        // Only a key pressed after the window opened acts.
        if (!held_.freshPress(k))
            return true;
        const bool plain = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        // Tab and Backtab switch between the two buttons. With one button visible, the focus stays
        // where it is.
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && plain) {
            KeyButton* other = cmdMens[index == 0 ? 1 : 0];
            if (other->isVisibleTo(this)) {
                other->setFocus(k->key() == Qt::Key_Tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                highlight(index == 0 ? 1 : 0);   // also before the window is active
            }
        } else if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Space) &&
                   !k->isAutoRepeat()) {
            answer(index);
        }
        return true;   // every other key, Esc included, is swallowed
    }
    case QEvent::KeyRelease:
        // Key releases are swallowed too, so none reaches the button.
        return true;
    default:
        return false;
    }
}

void frmMensaje::keyPressEvent(QKeyEvent* e)
{
    e->accept();   // no button has the focus: nothing to answer
}

void frmMensaje::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    // A release counts only when the left button was pressed on this window as well.
    pressed_ = e->button() == Qt::LeftButton;
}

void frmMensaje::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    // Releasing outside the window cancels the click.
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    // While the timer runs, a click on the text or the background closes at once.
    if (click && Timer1.enabled())
        timerExpired();
}

void frmMensaje::closeEvent(QCloseEvent* e)
{
    // Close requests are ignored until unload has begun.
    if (unloading_)
        e->accept();
    else
        e->ignore();
}

void frmMensaje::paintEvent(QPaintEvent* e)
{
    QDialog::paintEvent(e);
    // The dialog frame the window system would draw.
    QPainter p(this);
    const QColor back = vbColor(back_);
    // Taking one pixel off the right and bottom puts the lines on the last row and column. The
    // lighter top and left lines and the darker bottom and right lines give a raised edge.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(back.lighter(160));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(back.darker(250));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}
