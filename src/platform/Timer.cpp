/*
 * Wraps a precise QTimer so handler_ runs only while enabled, with restart applying interval_ but
 * never a period shorter than kTimerPeriodMs.
 */
#include "platform/Timer.h"

#include <algorithm>

VbTimer::VbTimer(QObject* parent, int intervalMs) : QObject(parent), interval_(intervalMs)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &VbTimer::fire);
}

void VbTimer::setInterval(int ms)
{
    interval_ = ms;
    if (enabled_)
        restart();
}

void VbTimer::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    if (on)
        restart();
    else
        timer_.stop();
}

void VbTimer::restart()
{
    // An interval of 0 keeps the timer silent, as the window system's does.
    if (interval_ <= 0) {
        timer_.stop();
        return;
    }
    // Shorter intervals are raised to one period: 5 ms fires every 16 ms.
    timer_.start(std::max(interval_, kTimerPeriodMs));
}

void VbTimer::fire()
{
    if (enabled_ && handler_)
        handler_();
}
