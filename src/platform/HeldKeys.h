#pragma once
// Keys already held when a window opens or a control takes the keyboard. The X
// server repeats a held key, and its repeats are not always marked as such (they
// can come as presses alone, or as release and press pairs with one time stamp),
// so every key event of the program is followed, in the order the program gets
// them, to tell the holds apart: a hold begins with a press after a real release.
// A press counts for a window only when its hold began after the window's snapshot.

class QKeyEvent;

class HeldKeys {
public:
    HeldKeys();
    // From now on, only holds that begin later count.
    void snapshot();
    // For a key press: its hold began after the snapshot and after the last barrier.
    bool freshPress(const QKeyEvent* e) const;
    // A window that took the keys has gone: the keys held now act nowhere, also where
    // they arrive before the focus has come back.
    static void barrier();

private:
    unsigned long long since_ = 0;
};
