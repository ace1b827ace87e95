#include "platform/ProcessStart.h"

#include "platform/WindowsByTitle.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
QString& folderOverride()
{
    static QString folder;
    return folder;
}
} // namespace

QString Carpeta_Programa()
{
    return folderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : folderOverride();
}

void setCarpetaProgramaForTests(const QString& folder)
{
    folderOverride() = folder;
}

int64_t Inicia_Programa(const QString& path, QString* error)
{
    const QByteArray file = QFile::encodeName(path);
    if (file.isEmpty()) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(ENOENT));
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Only the standard streams go to the child: not the serial line, not the USB device.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char* argv[] = {const_cast<char*>(file.constData()), nullptr};
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the path is taken as it stands, never looked up.
    const int rc = posix_spawn(&pid, file.constData(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(rc));
        return 0;
    }
    return pid;
}

bool Programa_Activo(int64_t pid)
{
    if (pid <= 0)
        return false;
    int status = 0;
    // 0: our child, still running. Its id stays ours until it is collected.
    return waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == 0;
}

bool Activa_Programa(int64_t pid)
{
    if (!Programa_Activo(pid))
        return false;
    for (topwindows::WindowId w : topwindows::findByProcess(pid))
        topwindows::raise(w);
    return true;
}
