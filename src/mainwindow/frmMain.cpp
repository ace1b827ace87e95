#include "mainwindow/frmMain.h"

#include "link/frmComunicaciones.h"
#include "shared/State.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

frmMain::frmMain(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("DUNAVELT REMOTE CONTROL v") + Version_Programa + QStringLiteral(" PRO"));
    auto* layout = new QVBoxLayout(this);
    lblFilter = new QLabel(this);
    lblFilter->setObjectName(QStringLiteral("lblFilter"));
    lblFilter->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblFilter);
    lstResults = new QListWidget(this);
    lstResults->setObjectName(QStringLiteral("lstResults"));
    layout->addWidget(lstResults);
    resize(360, 480);
    setDisplay(this);
    Form_Load();
}

frmMain::~frmMain()
{
    setDisplay(nullptr);
}

void frmMain::Form_Load()
{
    if (!Saliendo)
        Estado_Forms[1].Cargado = true;
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // Every wait on the stack ends on Saliendo; the forms go once the stack has unwound.
    Saliendo = true;
    if (frmComunicaciones::loaded()) {
        frmComunicaciones& com = frmComunicaciones::instance();
        com.TimerWheel.setEnabled(false);
        com.TimerFocuser.setEnabled(false);
        com.tmrDelay.setEnabled(false);
        com.Desconectar_Device();
    }
    event->accept();
}

void frmMain::showDemoFilter()
{
    lblFilter->setText(QStringLiteral("*DEMO*"));
    lblFilter->setStyleSheet(QStringLiteral("color: yellow;"));
    QFont f = lblFilter->font();
    f.setPointSize(24);
    f.setBold(true);
    lblFilter->setFont(f);
    lblFilter->setFixedHeight(475 / 15);
    lblFilter->show();
}

void frmMain::traceAdd(const QString& line) { lstResults->addItem(line); }
void frmMain::traceScrollToEnd() { lstResults->scrollToBottom(); }
int frmMain::traceCount() const { return lstResults->count(); }

QString frmMain::traceLine(int index) const
{
    const QListWidgetItem* it = lstResults->item(index);
    return it ? it->text() : QString();
}

void frmMain::traceSetLine(int index, const QString& line)
{
    if (QListWidgetItem* it = lstResults->item(index))
        it->setText(line);
}

void frmMain::traceRemove(int index) { delete lstResults->takeItem(index); }
