#pragma once
// The check box.

#include "platform/ControlBase.h"

#include <QCheckBox>
#include <functional>

// --- check box ---

// Value 0 cleared, 1 ticked, 2 greyed. Click runs on every change of the
// value, by the user or by setValue; setting the value it already has does not.
class VbCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit VbCheckBox(QWidget* parent = nullptr, const QString& caption = QString());

    void onClick(std::function<void()> h) { click_ = std::move(h); }
    void setValue(int v);
    int value() const { return value_; }

    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setForeColor(int bgr);
    int foreColor() const { return fore_; }

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* e) override;

private:
    void stateChangedTo(int state);
    void applyColors();

    std::function<void()> click_;
    int value_ = 0;
    int back_ = 0x000080;
    int fore_ = 0xCCCCCF;
};
