/*
 * Builds the debug-list test frames, which send six raw bytes to the device once or on a timer,
 * and handles copying and dragging of the trace list's lines and its column layout. The
 * constructor creates the controls on the main window, wires their handlers, and installs the
 * panel as event filter on the window, the trace list and the list's viewport. eventFilter sends
 * the window's resize and close to the layout and the timer, and every other watched event to
 * traceListEvent. On the USB link SendTestBytes writes the six combo indexes as a report and reads
 * the answer; on a serial port cmdOnce sends only the second byte as the wheel test command.
 * Whether continuous sending runs is read from the caption of the "Cont." key.
 */
#include "setup/UsbTestPanel.h"

#include "link/UsbLink.h"
#include "link/frmComunicaciones.h"
#include "mainwindow/frmMain.h"
#include "shared/State.h"
#include "shared/Waits.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <algorithm>

namespace {

// The debug-list layout's column right of the key frame.
constexpr int kColumnLeft = 3150;

// Makes a named caption frame in the default font; the caller places it.
CaptionFrame* frame(QWidget* parent, const char* name, const char* caption)
{
    auto* f = new CaptionFrame(parent, QString::fromLatin1(caption));
    f->setObjectName(QString::fromLatin1(name));
    f->setFont(vbFont(8.25));
    return f;
}

// Makes a bold key with a black caption, tagged as a CommandButton and pressed by Enter.
KeyButton* key(QWidget* parent, const QString& name, const char* caption)
{
    auto* k = new KeyButton(parent, QString::fromLatin1(caption));
    k->setObjectName(name);
    k->setFont(vbFont(8.25, true));
    k->setCaptionColor(0x000000);
    k->setProperty("vbKind", QStringLiteral("CommandButton"));
    k->setClickOnEnter(true);
    return k;
}

} // namespace

// The panel is a QObject child of the window, so the window's destruction deletes it; its controls
// are children of the window's frames.
UsbTestPanel::UsbTestPanel(frmMain* window) : QObject(window), tmrContinuousDataCollect(this, 300), w_(window)
{
    setObjectName(QStringLiteral("UsbTestPanel"));
    fraBytesToSend = frame(window, "fraBytesToSend", "To Send");
    // The debug-list layout's design: the test frames and the trace list right of the keys,
    // the answer box under the diagnostic frame at the left.
    placeTwips(fraBytesToSend, kColumnLeft, 120, 2400, 1575);
    // 256 entries "00" to "FF" in order, so a combo's list index equals the byte it shows, which
    // SendTestBytes and cmdOnce rely on.
    QStringList bytes;
    for (int v = 0; v < 256; ++v)
        bytes << QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
    for (int i = 0; i < 6; ++i) {
        auto* c = new VbComboBox(fraBytesToSend);
        c->setObjectName(controlName("cboByte", i));
        c->setFont(vbFont(8.25));
        c->addItems(bytes);
        c->setListIndex(0);
        // Two rows of three: for i = 4 the box sits at column 1 (100 + 760 = 860 twips) and row 1
        // (300 + 550 = 850 twips).
        placeTwips(c, 100 + 760 * (i % 3), 300 + 550 * (i / 3), 700, 330);
        cboByte[static_cast<size_t>(i)] = c;
    }

    fraSendAndReceive = frame(window, "fraSendAndReceive", "Send/Receive");
    placeTwips(fraSendAndReceive, kColumnLeft + 2500, 120, 1300, 1575);
    cmdOnce = key(fraSendAndReceive, QStringLiteral("cmdOnce"), "Once");
    placeTwips(cmdOnce, 100, 250, 1100, 330);
    cmdContinuous = key(fraSendAndReceive, QStringLiteral("cmdContinuous"), "Cont.");
    placeTwips(cmdContinuous, 100, 650, 1100, 330);
    chkAutoincrement = new VbCheckBox(fraSendAndReceive, QStringLiteral("AutoInc."));
    chkAutoincrement->setObjectName(QStringLiteral("chkAutoincrement"));
    chkAutoincrement->setFont(vbFont(8.25));
    placeTwips(chkAutoincrement, 100, 1100, 1100, 300);

    fraBytesReceived = frame(window, "fraBytesReceived", "Bytes Received");
    placeTwips(fraBytesReceived, 100, 8400, 2895, 1575);
    txtBytesReceived = new QPlainTextEdit(fraBytesReceived);
    txtBytesReceived->setObjectName(QStringLiteral("txtBytesReceived"));
    txtBytesReceived->setFont(vbFont(8.25));
    txtBytesReceived->setReadOnly(true);
    placeTwips(txtBytesReceived, 100, 250, 2695, 1200);

    cmdCLS = key(window->aux.fraTeclasAux, QStringLiteral("cmdCLS"), "C");
    placeTwips(cmdCLS, 2200, 1200, 280, 300);
    cmdDesconecta = key(window->aux.fraTeclasAux, QStringLiteral("cmdDesconecta"), "R");
    placeTwips(cmdDesconecta, 2520, 1200, 280, 300);

    // Only the three test frames follow DebugList; the "C" and "R" keys in the auxiliary key frame
    // stay visible.
    for (QWidget* f : {fraBytesToSend, fraSendAndReceive, fraBytesReceived})
        f->setVisible(DebugList);

    cmdOnce->onClick([this] { cmdOnce_Click(); });
    cmdContinuous->onClick([this] { cmdContinuous_Click(); });
    cmdCLS->onClick([this] { cmdCLS_Click(); });
    cmdDesconecta->onClick([this] { cmdDesconecta_Click(); });
    fraBytesReceived->onDblClick([this] { fraBytesReceived_DblClick(); });
    fraBytesToSend->onDblClick([this] { fraBytesToSend_DblClick(); });
    fraSendAndReceive->onDblClick([this] { fraSendAndReceive_DblClick(); });
    tmrContinuousDataCollect.onTimer([this] { tmrContinuousDataCollect_Timer(); });
    // One column on the USB link, two on a serial port, until the load sets them.
    setTraceColumns(Puerto_COM == 0 ? 1 : 2);
    window->installEventFilter(this);
    // The trace's lines leave the program: Ctrl+C copies the chosen lines, a drag from a chosen line carries them.
    list_ = window->debugList.lstResults;
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
}

QString UsbTestPanel::selectedTraceLines() const
{
    const VbListBox* list = list_;
    QList<int> rows;
    for (const QListWidgetItem* item : list->selectedItems())
        rows << list->row(item);
    // Rows are sorted so the copied text follows the list's order rather than the order the lines
    // were chosen in.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int r : rows)
        lines << list->item(r)->text();
    return lines.join(u'\n');
}

bool UsbTestPanel::traceListEvent(QEvent* event)
{
    // Only input is looked at: the list also hears its own destruction, after the window's.
    VbListBox* list = list_;
    switch (event->type()) {
    case QEvent::KeyPress:
        // Ctrl+C with no line chosen falls through to the list's own handling.
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) && !list->selectedItems().isEmpty()) {
            QGuiApplication::clipboard()->setText(selectedTraceLines());
            return true;
        }
        return false;
    case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(event);
        const QListWidgetItem* item = list->itemAt(e->position().toPoint());
        dragFrom_ = QPoint();
        heldChoice_ = false;
        // Any press other than a plain left press on a chosen line clears the drag state and
        // passes the event on.
        if (e->button() != Qt::LeftButton || e->modifiers() != Qt::NoModifier || !item || !item->isSelected())
            return false;
        dragFrom_ = e->position().toPoint();
        // A press on one of several chosen lines keeps the choice until it is known not to be a drag.
        heldChoice_ = list->selectedItems().size() > 1;
        // Swallowing the press keeps a multi-line choice from collapsing to the pressed line; with
        // one chosen line the press passes normally.
        return heldChoice_;
    }
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        // Moves shorter than the drag distance change nothing, and they stay swallowed while a
        // multi-line choice is held.
        if (dragFrom_.isNull() || !(e->buttons() & Qt::LeftButton)
            || (e->position().toPoint() - dragFrom_).manhattanLength() < QApplication::startDragDistance())
            return heldChoice_;
        dragFrom_ = QPoint();
        heldChoice_ = false;
        // exec blocks until the drop ends; the drag is parented to the list.
        auto* drag = new QDrag(list);
        auto* data = new QMimeData;
        data->setText(selectedTraceLines());
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* e = static_cast<QMouseEvent*>(event);
        const bool held = heldChoice_;
        if (held) {
            // Not a drag after all: a plain click chooses that line alone.
            if (QListWidgetItem* item = list->itemAt(e->position().toPoint()))
                list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
        }
        dragFrom_ = QPoint();
        heldChoice_ = false;
        // The release is swallowed only when the press was.
        return held;
    }
    default:
        return false;
    }
}

void UsbTestPanel::SendTestBytes()
{
    if (Saliendo)
        return;
    Cabecera_Informe();
    UsbExchange exchange;
    // A refused exchange sends nothing and skips the trace trimming.
    if (exchange.refused())
        return;
    // The search runs only when no device is known; the "R" key and a change of port clear the
    // flag to force it.
    if (!HidDeviceFound)
        HidDeviceFound = FindTheHid();
    if (HidDeviceFound) {
        // Auto increment advances bytes 0 and 1 before sending, wrapping at 256: index 255 becomes
        // 0.
        if (chkAutoincrement->value() == 1) {
            for (int i : {0, 1}) {
                VbComboBox* c = cboByte[static_cast<size_t>(i)];
                c->setListIndex((c->listIndex() + 1) % 256);
            }
        }
        // The clamp turns a combo with no choice (-1) into byte 0.
        for (int k = 0; k < 6; ++k)
            ReportBytes[static_cast<size_t>(k)] =
                static_cast<uint8_t>(std::clamp(cboByte[static_cast<size_t>(k)]->listIndex(), 0, 255));
        WriteOutputReport();
        ReadInputReport();
    }
    // The trace is trimmed even when no device was found.
    Recorta_Traza();
}

void UsbTestPanel::cmdOnce_Click()
{
    // A single send first stops a running continuous send.
    if (cmdContinuous->caption() == QStringLiteral("Cancel Cont.")) {
        cmdContinuous->setCaption(QStringLiteral("Cont."));
        tmrContinuousDataCollect.setEnabled(false);
    }
    if (Puerto_COM == 0) {
        SendTestBytes();
        return;
    }
    Error_Comunicacion = false;
    uint8_t code = kWheelTest;
    // Only the second combo's byte travels on the serial link.
    int value = std::clamp(cboByte[1]->listIndex(), 0, 255);
    frmComunicaciones::instance().Envia_Comando_Serie(code, value);
    // The re-send timer ends an unanswered command, unless another frame has stopped it.
    int n = 0;
    do {
        Pausa(100);
        QCoreApplication::processEvents();
        ++n;
    } while (Pendiente_Wheel[kWheelTest] && !Error_Comunicacion && !Saliendo && n < kOnceWaits);
    if (Saliendo)
        return;
    // Still pending after kOnceWaits passes of 100 ms: the error is raised here and the wheel
    // re-send timer stopped.
    if (Pendiente_Wheel[kWheelTest] && !Error_Comunicacion) {
        Error_Comunicacion = true;
        frmComunicaciones::instance().TimerWheel.setEnabled(false);
    }
    if (Error_Comunicacion)
        w_->ErrorCom_SI();
    w_->ActualizaPantalla();
}

void UsbTestPanel::cmdContinuous_Click()
{
    // Any caption other than "Cont." counts as running, so this press stops it.
    if (cmdContinuous->caption() != QStringLiteral("Cont.")) {
        cmdContinuous->setCaption(QStringLiteral("Cont."));
        tmrContinuousDataCollect.setEnabled(false);
        return;
    }
    cmdContinuous->setCaption(QStringLiteral("Cancel Cont."));
    tmrContinuousDataCollect.setEnabled(true);
    // The first send goes out at once instead of waiting for the first tick.
    SendTestBytes();
}

void UsbTestPanel::tmrContinuousDataCollect_Timer()
{
    // A timer handler keeps user input for later: a key handled here would wait on a frozen timer.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    SendTestBytes();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void UsbTestPanel::cmdCLS_Click()
{
    w_->debugList.lstResults->clear();
    // Clearing the trace also resets the command counter.
    Estado_Wheel.Contador_Comandos = 0;
}

void UsbTestPanel::cmdDesconecta_Click()
{
    HidDeviceFound = false;
    w_->ActualizaLabel();
}

void UsbTestPanel::fraBytesReceived_DblClick() { HidTestReport_Activo = !HidTestReport_Activo; }

// Each double click removes one trace column, never below 1.
void UsbTestPanel::fraBytesToSend_DblClick() { setTraceColumns(columns_ - 1); }

// Each double click adds one trace column, up to kMaxColumns.
void UsbTestPanel::fraSendAndReceive_DblClick() { setTraceColumns(columns_ + 1); }

void UsbTestPanel::setTraceColumns(int n)
{
    columns_ = std::clamp(n, 1, kMaxColumns);
    VbListBox* list = w_->debugList.lstResults;
    list->setFlow(QListView::TopToBottom);
    list->setResizeMode(QListView::Adjust);
    if (columns_ == 1) {
        list->setWrapping(false);
        list->setGridSize(QSize());
    } else {
        list->setWrapping(true);
        // Column width is the viewport width divided by the columns, at least 1 pixel: 600 pixels
        // over 3 columns gives 200-pixel cells, one text line plus 2 pixels high.
        const int width = std::max(list->viewport()->width() / columns_, 1);
        list->setGridSize(QSize(width, list->fontMetrics().height() + 2));
    }
}

void UsbTestPanel::Form_Resize()
{
    if (!DebugList)
        return;
    VbListBox* list = w_->debugList.lstResults;
    // Height in twips: the window height plus title and border, less the "Bytes Received" frame
    // and an 800-twip margin.
    int height = pixelsToTwips(w_->height()) + kTitleAndBorderTwips - pixelsToTwips(fraBytesReceived->height()) - 800;
    // "Bytes Received" under the list (the keypad docked under the keys): the list ends above it.
    if (fraBytesReceived->x() >= list->x())
        height = std::min(height, pixelsToTwips(fraBytesReceived->y() - list->y()) - 125);
    // A height of zero or less leaves the list's size unchanged.
    if (height <= 0)
        return;
    list->resize(list->width(), twipsToPixels(height));
    // The grid width depends on the viewport width, so it is worked out again after the resize.
    if (columns_ > 1)
        setTraceColumns(columns_);
}

bool UsbTestPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Besides the window only the trace list and its view are watched.
    if (watched != w_)
        return traceListEvent(event);
    if (watched == w_ && event->type() == QEvent::Resize)
        Form_Resize();
    // The window's closing stops the continuous send.
    if (watched == w_ && event->type() == QEvent::Close)
        tmrContinuousDataCollect.setEnabled(false);
    // The window's events are only observed here and always passed on unchanged.
    return QObject::eventFilter(watched, event);
}
