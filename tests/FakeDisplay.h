/*
 * Records, as text, each display call the link makes, so that tests can check the order and the
 * arguments of those calls. Constructing it installs it as the current display, and destroying it
 * restores the do-nothing one. A second instance therefore replaces the first, and destroying the
 * first restores the do-nothing display even while the second still lives.
 */
#pragma once
// A display that records what the link asked of the main window.

#include "shared/Display.h"

#include <QElapsedTimer>
#include <QStringList>

class FakeDisplay : public StatusDisplay {
public:
    FakeDisplay() { setDisplay(this); }
    ~FakeDisplay() override { setDisplay(nullptr); }

    // traceScrollToEnd and traceDrawNow are not overridden, so they leave no entry here.
    QStringList calls;     // display operations in order, e.g. "setStatusWheel(1)"
    QStringList trace;     // the trace list
    QList<qint64> traceMs; // when each trace line was added, ms on a steady clock

    void ActualizaPantalla() override { calls << QStringLiteral("ActualizaPantalla"); }
    void ActualizaLabel() override { calls << QStringLiteral("ActualizaLabel"); }
    void setStatusWheel(int code) override { calls << QStringLiteral("setStatusWheel(%1)").arg(code); }
    void ErrorCom_SI() override { calls << QStringLiteral("ErrorCom_SI"); }
    void ErrorCom_NO() override { calls << QStringLiteral("ErrorCom_NO"); }
    void MensajeFondo() override { calls << QStringLiteral("MensajeFondo"); }
    void ErrorStart() override { calls << QStringLiteral("ErrorStart"); }
    void ErrorPosicion() override { calls << QStringLiteral("ErrorPosicion"); }
    void Error_NO() override { calls << QStringLiteral("Error_NO"); }
    void HighlightTargetButton(int p) override { calls << QStringLiteral("HighlightTargetButton(%1)").arg(p); }
    void SliderIniciaValor() override { calls << QStringLiteral("SliderIniciaValor"); }
    void Carga_cboWiring() override { calls << QStringLiteral("Carga_cboWiring"); }
    void setComboEnfoque(int flag) override { calls << QStringLiteral("setComboEnfoque(%1)").arg(flag); }
    // Enums are recorded as their underlying numbers: setCheck(Check::chkAutoMax, 1) records
    // "setCheck(1,1)".
    void setCheck(Check box, int value) override
    {
        calls << QStringLiteral("setCheck(%1,%2)").arg(static_cast<int>(box)).arg(value);
    }
    void setListIndex(List list, int element, int index) override
    {
        calls << QStringLiteral("setListIndex(%1,%2,%3)").arg(static_cast<int>(list)).arg(element).arg(index);
    }
    void setCaption(Caption control, int index, const QString& text) override
    {
        calls << QStringLiteral("setCaption(%1,%2,%3)").arg(static_cast<int>(control)).arg(index).arg(text);
    }
    void showDemoFilter() override { calls << QStringLiteral("showDemoFilter"); }
    void showAlarm() override { calls << QStringLiteral("showAlarm"); }
    void hideAlarm() override { calls << QStringLiteral("hideAlarm"); }
    // Keeps only the latest text and adds nothing to calls.
    QString bytesReceived;
    void setBytesReceived(const QString& text) override { bytesReceived = text; }

    void traceAdd(const QString& line) override
    {
        trace << line;
        // One clock is shared by all instances and starts at the first traceAdd, so that line
        // reads about 0 and later ones give gaps in ms.
        static const QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
        traceMs << clock.elapsed();
    }
    int traceCount() const override { return trace.size(); }
    QString traceLine(int i) const override { return trace.value(i); }
    // Out-of-range indexes are ignored, just as traceLine returns an empty string for them through
    // QList::value.
    void traceSetLine(int i, const QString& line) override
    {
        if (i >= 0 && i < trace.size())
            trace[i] = line;
    }
    void traceRemove(int i) override
    {
        if (i >= 0 && i < trace.size())
            trace.removeAt(i);
    }
};
