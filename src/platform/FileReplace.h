#pragma once
#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>
#include <sys/types.h>

// Writes bytes to fd (a file opened aside, next to target), makes them durable and renames
// the file over target; on any failure the aside file is removed and target is untouched.
// error is a failure already met before the write (it skips straight to the clean-up).
// Returns 0 or the errno of the first failure; fd is closed either way.
int replaceWithAside(int fd, const QByteArray& aside, const QByteArray& target, const QByteArray& bytes,
                     int error = 0);

// The marker every aside name holds: the file's name, this, then six letters and digits.
// No user types it, so a name that holds it is one the program made.
inline constexpr char kAsideMarker[] = ".dunavelt-tmp.";

// Creates the aside file for target: target + kAsideMarker + six letters and digits.
// Opened for writing with mode, never over an existing name. Returns the descriptor and
// sets aside, or -1 with errno.
int openAside(const QByteArray& target, QByteArray& aside, mode_t mode);

// name (without its folder) is one that openAside makes for the file named base.
bool isAsideName(const QByteArray& name, const QByteArray& base);

// Removes from folder the aside files that a writer killed before its rename left: only
// names openAside makes, regular files of this user with one link, empty or beginning with
// the first bytes of the header that headerFor gives for the name's file (the start of
// every file that writer writes; none: not one of the files asked about). Links, folders,
// other users' files and other contents stay. Returns the names removed.
QList<QByteArray> removeStaleAsides(const QByteArray& folder,
                                    const std::function<std::optional<QByteArray>(const QByteArray& base)>& headerFor);
// The same for the asides of the one file named base.
QList<QByteArray> removeStaleAsides(const QByteArray& folder, const QByteArray& base, const QByteArray& header);

// Renames from to to only when nothing has that name; false with errno (EEXIST) otherwise.
bool renameNoReplace(const QByteArray& from, const QByteArray& to);
