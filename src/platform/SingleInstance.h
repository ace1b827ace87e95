#pragma once
#include <QString>

// Holds the program's instance lock for the whole run. The kernel drops the lock
// when the process ends, so a crashed run never blocks the next start.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    bool otherRunning() const { return other_; }
    static QString lockPath(const QString& name);

private:
    int fd_ = -1;
    bool other_ = false;
};
