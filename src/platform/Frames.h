/*
 * Declares three widgets whose colors are plain ints named bgr, converted through vbColor where
 * shown. CaptionFrame and Led keep their colors in fields read at paint time. CaptionFrame also
 * turns mouse events into two optional callbacks.
 */
#pragma once
// Captioned frames, lights (round shapes) and labels.

#include "platform/ControlBase.h"

#include <QFrame>
#include <QLabel>
#include <functional>

// --- captioned frame ---

// Children are placed with placeTwips relative to the frame's top-left corner.
class CaptionFrame : public QFrame {
    Q_OBJECT
public:
    explicit CaptionFrame(QWidget* parent = nullptr, const QString& caption = QString());

    void setCaption(const QString& s);
    QString caption() const { return caption_; }
    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setCaptionColor(int bgr);
    int captionColor() const { return captionColor_; }
    void setBorder(bool on);
    bool border() const { return border_; }

    // Replaces any earlier handler; an empty function makes clicks do nothing, since click_ is
    // tested before the call.
    void onClick(std::function<void()> h) { click_ = std::move(h); }
    void onDblClick(std::function<void()> h) { dblClick_ = std::move(h); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    QString caption_;
    // All three widgets start with the same back and line/text colors.
    int back_ = 0x000080;
    int captionColor_ = 0xCCCCCF;
    bool border_ = true;
    // Set by a left press; cleared by every release and every double-click.
    bool pressed_ = false;
    std::function<void()> click_, dblClick_;
};

// --- light (round shape) ---

class Led : public QWidget {
    Q_OBJECT
public:
    explicit Led(QWidget* parent = nullptr);

    void setFillColor(int bgr);
    int fillColor() const { return fill_; }
    void setBorderColor(int bgr);
    int borderColor() const { return border_; }
    void setBackColor(int bgr);     // behind the shape, outside the circle
    int backColor() const { return back_; }
    // False draws a rectangle filling the whole widget instead of a circle.
    void setRound(bool on);
    bool round() const { return round_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int fill_ = 0x000080;
    int border_ = 0xCCCCCF;
    int back_ = 0x000080;
    bool round_ = true;
};

// --- label ---

class VbLabel : public QLabel {
    Q_OBJECT
public:
    explicit VbLabel(QWidget* parent = nullptr, const QString& caption = QString());

    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setForeColor(int bgr);
    int foreColor() const { return fore_; }

private:
    int back_ = 0x000080;
    int fore_ = 0xCCCCCF;
};
