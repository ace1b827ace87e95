#pragma once
// The main window. Its frames are built by the layout code and owned here; each
// topic's handlers live in the file of that topic.

#include "shared/Display.h"

#include <QWidget>

class QLabel;
class QListWidget;

class frmMain : public QWidget, public StatusDisplay {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // --- the trace list lstResults ---
    QListWidget* lstResults = nullptr;
    QLabel* lblFilter = nullptr;

    // StatusDisplay
    void showDemoFilter() override;
    void traceAdd(const QString& line) override;
    void traceScrollToEnd() override;
    int traceCount() const override;
    QString traceLine(int index) const override;
    void traceSetLine(int index, const QString& line) override;
    void traceRemove(int index) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
};
