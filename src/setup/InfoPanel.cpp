// The info panel fraFocusInfo "DUNAVELT Info": the program's and the wheel's versions
// and the maintenance keys, laid over the focuser configuration frame while open.

#include "mainwindow/frmMain.h"

#include "platform/NewControl.h"
#include "shared/FocuserState.h"
#include "shared/State.h"

#include <QEvent>
#include <QPointer>

namespace {

// The focuser area the panel covers when the configuration frame is not there to copy.
constexpr int kAreaWidth = 3415, kAreaHeight = 6285;
constexpr int kSpot = 255;
constexpr int kOn = 0x0000B8, kOff = 0x000080;

// The spot on the configuration frame's bottom right corner, in front, shown with the frame.
void placeSpot(QWidget* spot, const QWidget* config)
{
    const int size = twipsToPixels(kSpot);
    spot->setGeometry(config->x() + config->width() - size, config->y() + config->height() - size, size, size);
    spot->setVisible(!config->isHidden());
    spot->raise();
}

// Keeps the spot there as the frame moves, shows and hides.
class SpotFollower : public QObject {
public:
    SpotFollower(QWidget* spot, QWidget* config) : QObject(config), spot_(spot), config_(config) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            if (spot_)
                placeSpot(spot_, config_);
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> spot_;
    QWidget* config_;
};

void showKey(KeyButton* k, bool enabled)
{
    k->show();
    k->setEnabled(enabled);
    k->setBackColor(enabled ? kOn : kOff);
}

} // namespace

void frmMain::Crea_Controles_Info()
{
    InfoPanelControls& p = info;
    p.fraFocusInfo = new CaptionFrame(this);
    p.fraFocusInfo->setObjectName(controlName("fraFocusInfo"));
    p.fraFocusInfo->setFont(vbFont(8.25));
    p.fraFocusInfo->resize(twipsToPixels(kAreaWidth), twipsToPixels(kAreaHeight));
    p.Label4 = newLabel(p.fraFocusInfo, controlName("Label4"), QStringLiteral("DUNAVELT Info"));
    p.Label4->setFont(vbFont(9.75, true));
    placeTwips(p.Label4, 200, 150, 3000, 300);
    static const char* const captions[4] = {"Software version:  ", "Firmware versions", "Dunavelt Firmware: ",
                                            "Focuser Firmware: "};
    static const int rows[4] = {700, 400, 1050, 2300};
    for (int i = 0; i < 4; ++i) {
        p.lblFocusTInfo[static_cast<size_t>(i)] =
            newLabel(p.fraFocusInfo, controlName("lblFocusTInfo", i), QString::fromLatin1(captions[i]));
        placeTwips(p.lblFocusTInfo[static_cast<size_t>(i)], 200, rows[i], 1700, 250);
    }
    p.lblFocusTInfo[1]->hide();
    p.lblFocusTInfo[3]->hide();
    // The value labels: program, wheel firmware, focuser firmware (that row stays hidden).
    static const int valueRows[3] = {700, 1050, 2300};
    for (int i = 0; i < 3; ++i) {
        VbLabel*& l = lblFocusTVer[static_cast<size_t>(i)];
        if (!l)
            l = newLabel(p.fraFocusInfo, controlName("lblFocusTVer", i), QString());
        l->setParent(p.fraFocusInfo);
        l->setText(QStringLiteral("-"));
        placeTwips(l, 1900, valueRows[i], 1400, 250);
        l->setVisible(i != 2);
    }
    p.cmdBootInit = newKey(p.fraFocusInfo, controlName("cmdBootInit"), QStringLiteral("Dunavelt Bootloader"), true);
    placeTwips(p.cmdBootInit, 500, 1600, 2400, 450);
    p.cmdReadE2P = newKey(p.fraFocusInfo, controlName("cmdReadE2P"), QStringLiteral("Save_E2P"), true);
    placeTwips(p.cmdReadE2P, 200, 3000, 1450, 450);
    p.cmdWriteE2P = newKey(p.fraFocusInfo, controlName("cmdWriteE2P"), QStringLiteral("Restore_E2P"), true);
    placeTwips(p.cmdWriteE2P, 1750, 3000, 1450, 450);
    p.cmdInfoOK = newKey(p.fraFocusInfo, controlName("cmdInfoOK"), QStringLiteral("OK"), true);
    placeTwips(p.cmdInfoOK, 1200, 5500, 1000, 450);
    // Shown from the first opening on.
    for (KeyButton* k : {p.cmdBootInit, p.cmdReadE2P, p.cmdWriteE2P})
        k->hide();
    p.fraFocusInfo->hide();

    p.chkInfo = new VbCheckBox(ampliado.fraAmpliado, QStringLiteral(" Info"));
    p.chkInfo->setObjectName(controlName("chkInfo"));
    p.chkInfo->setFont(vbFont(8.25));
    placeTwips(p.chkInfo, 240, 4200, 900, 300);   // under "Query", clear of the port list

    // The spot stands at the configuration frame's bottom right corner, in front of whatever
    // covers that corner (the Training Offset frame, the open panel), so it always closes the panel.
    p.lbl9 = new CaptionFrame(this);
    p.lbl9->setObjectName(controlName("lbl9"));
    p.lbl9->setBorder(false);
    placeTwips(p.lbl9, 3225 + 3000 + kAreaWidth - kSpot, 240 + kAreaHeight - kSpot, kSpot, kSpot);
    if (QWidget* config = findChild<QWidget*>(controlName("fraFocusConfig")))
        config->installEventFilter(new SpotFollower(p.lbl9, config));
    Coloca_Spot_Info();

    p.lbl9->onDblClick([this] { lbl9_DblClick(); });
    p.chkInfo->onClick([this] { chkInfo_Click(); });
    p.cmdInfoOK->onClick([this] { cmdInfoOK_Click(); });
    p.cmdBootInit->onClick([this] { cmdBootInit_Click(); });
    p.cmdReadE2P->onClick([this] { cmdReadE2P_Click(); });
    p.cmdWriteE2P->onClick([this] { cmdWriteE2P_Click(); });
}

void frmMain::Coloca_Spot_Info()
{
    QWidget* config = findChild<QWidget*>(controlName("fraFocusConfig"));
    if (info.lbl9 && config)
        placeSpot(info.lbl9, config);
}

void frmMain::lbl9_DblClick()
{
    cmdFIsMoving_Click();
    InfoPanelControls& p = info;
    if (!p.fraFocusInfo->isHidden()) {
        cmdInfoOK_Click();
        return;
    }
    lblFocusTVer[1]->setText(QStringLiteral("-"));
    Estado_Wheel.Version_Wheel = QStringLiteral("-");
    lblFocusTVer[2]->setText(QStringLiteral("-"));
    Estado_Focuser.Version_Focuser = QStringLiteral("-");

    // Over the configuration frame, wherever that stands in the window.
    QRect area;
    if (QWidget* config = findChild<QWidget*>(controlName("fraFocusConfig")))
        area = QRect(config->mapTo(this, QPoint(0, 0)), config->size());
    else
        area = QRect(focusControl.fraFocusControl->mapTo(this, QPoint(0, 0)),
                     QSize(twipsToPixels(kAreaWidth), twipsToPixels(kAreaHeight)));
    p.fraFocusInfo->setBorder(false);
    p.fraFocusInfo->setGeometry(area);
    p.fraFocusInfo->show();
    p.fraFocusInfo->raise();
    Coloca_Spot_Info();

    FocuserSettings.Pendent_Get_VersionMinor = true;
    FocuserSettings.Pendent_Get_VersionMajor = true;
    lblFocusTVer[0]->setText(Version_Programa + QStringLiteral(" P"));
    showKey(p.cmdBootInit, HidDeviceFound);
    if (ReadE2P) {
        showKey(p.cmdReadE2P, HidDeviceFound);
        showKey(p.cmdWriteE2P, HidDeviceFound);
    }
    InterrogaVersion();
}

void frmMain::chkInfo_Click()
{
    if (info.chkInfo->value() == 1)
        lbl9_DblClick();
    else if (!info.fraFocusInfo->isHidden())
        cmdInfoOK_Click();
}

void frmMain::cmdInfoOK_Click()
{
    info.fraFocusInfo->hide();
    if (info.chkInfo->value() == 1)
        info.chkInfo->setValue(0);
}
