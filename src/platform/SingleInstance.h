#pragma once
#include <QString>

// Holds the program's instance lock for the whole run. The kernel drops the lock
// when the process ends, so a crashed run never blocks the next start.
//
// The lock lives only in a folder of the user's own: the runtime folder, else
// "dunavelt" (0700) under the user's cache folder. It is opened without following
// links and refused when someone else owns it; with no such folder the run goes on
// unlocked rather than share a folder with other users.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    bool otherRunning() const { return other_; }
    bool locked() const { return fd_ >= 0; }
    // The lock file's path, "" when no folder of the user's own can be had.
    static QString lockPath(const QString& name);

private:
    int fd_ = -1;
    bool other_ = false;
};
