#pragma once
// Keys already down when a window or a control takes the keyboard. The X server
// repeats a held key, and its repeats are not always marked as such (they can come
// as presses alone, or as release and press pairs with one time stamp), so a press
// of a key that was down at the snapshot is a new press only after a release of it
// with another time stamp. Without an X display nothing is down at a snapshot.

#include <QHash>
#include <QSet>

class QKeyEvent;

class HeldKeys {
public:
    // The keys down now, as the X server has them.
    void snapshot();
    // For each key press: false when it is the same key still held since the snapshot.
    bool freshPress(const QKeyEvent* e);
    // For each key release.
    void released(const QKeyEvent* e);

private:
    QSet<quint32> down_;                   // X key codes
    QHash<quint32, quint64> releasedAt_;   // their last release's time stamp
};

// The X key codes down now; empty without an X display.
QSet<quint32> keysDownNow();
