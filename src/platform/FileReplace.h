#pragma once
#include <QByteArray>

// Writes bytes to fd (a file opened aside, next to target), makes them durable and renames
// the file over target; on any failure the aside file is removed and target is untouched.
// error is a failure already met before the write (it skips straight to the clean-up).
// Returns 0 or the errno of the first failure; fd is closed either way.
int replaceWithAside(int fd, const QByteArray& aside, const QByteArray& target, const QByteArray& bytes,
                     int error = 0);
