#pragma once
// A timer with the window-system timer's rules: it never fires sooner than one
// period, enabling a running timer leaves it running, setting its interval restarts it.

#include <QObject>
#include <QTimer>
#include <functional>

constexpr int kTimerPeriodMs = 16;

class VbTimer : public QObject {
    Q_OBJECT
public:
    explicit VbTimer(QObject* parent = nullptr, int intervalMs = 0);

    void setInterval(int ms);
    int interval() const { return interval_; }
    void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    void onTimer(std::function<void()> handler) { handler_ = std::move(handler); }

private:
    void restart();
    void fire();

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = false;
    std::function<void()> handler_;
};
