#pragma once
#include <QString>

// Holds the program's instance lock for the whole run. The kernel drops the lock
// when the process ends, so a crashed run never blocks the next start.
//
// The lock lives only in a folder of the user's own: the runtime folder, else
// "dunavelt" (0700) under the user's cache folder. It is opened without following
// links; anything in its place but a regular file of this user's (a link, a FIFO,
// another user's file) refuses the run, as a held lock does: it cannot tell that no
// other copy runs. With no such folder the run goes on unlocked rather than share a
// folder with other users.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    bool otherRunning() const { return other_; }
    bool locked() const { return fd_ >= 0; }
    // Something that is not the program's lock file stands at its path; problem() says what.
    bool refused() const { return !problem_.isEmpty(); }
    QString problem() const { return problem_; }
    // The lock file's path, "" when no folder of the user's own can be had.
    static QString lockPath(const QString& name);

private:
    int fd_ = -1;
    bool other_ = false;
    QString problem_;
};
