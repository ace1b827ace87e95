#pragma once
// Drop-down lists and list boxes.

#include "platform/ControlBase.h"

#include <QComboBox>
#include <QListWidget>
#include <functional>

class QHelpEvent;
class QTimer;

// --- lists ---

// Click runs when the user picks an entry (also the one already selected) and
// when code calls setListIndex with an entry, also the one already selected:
// the handlers treat a repeated choice as a choice. Clearing the selection
// (index -1) runs Click only when there was one.
class VbComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit VbComboBox(QWidget* parent = nullptr);

    void onClick(std::function<void()> h) { click_ = std::move(h); }
    void setListIndex(int i);
    int listIndex() const { return currentIndex(); }

    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setForeColor(int bgr);
    int foreColor() const { return fore_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void applyColors();

    std::function<void()> click_;
    int back_ = 0x0000B8;
    int fore_ = 0xCCCCCF;
};

class VbListBox : public QListWidget {
    Q_OBJECT
public:
    explicit VbListBox(QWidget* parent = nullptr);

    void onClick(std::function<void()> h) { click_ = std::move(h); }
    void onDblClick(std::function<void()> h) { dblClick_ = std::move(h); }
    void setListIndex(int i);
    int listIndex() const { return currentRow(); }
    void addItemText(const QString& s) { addItem(s); }
    // Every line one line high: a long list is laid out, added to and scrolled
    // at the cost of a short one (the trace list gets a line per exchange).
    void setUniformLines();
    // Changes made from now on are drawn together, at most ms later: a burst of lines
    // (a poll tick adds and completes several) costs one redraw, not one each.
    void gatherRedraws(int ms);
    // Draws the gathered changes now.
    void drawGathered();
    // Scrolls to the last line now, or with the gathered redraw (or when next shown).
    void scrollToEnd();
    void doItemsLayout() override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setForeColor(int bgr);
    int foreColor() const { return fore_; }

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool event(QEvent*) override;
    bool viewportEvent(QEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void runClick() { if (click_) click_(); }
    bool showWholeLine(QHelpEvent* e);
    void flushLayout();
    void showLast();

    std::function<void()> click_, dblClick_;
    bool byCode_ = false;
    bool redrawHeld_ = false;
    bool scrollHeld_ = false;
    bool inTimer_ = false;
    bool layoutOwed_ = false;
    bool scrollOwed_ = false;
    bool wholeLineTips_ = false;   // a line cut short shows whole where it is pointed at
    QTimer* release_ = nullptr;
    int back_ = 0x000080;
    int fore_ = 0xCCCCCF;
};
