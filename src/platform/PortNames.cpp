/*
 * Maps a COM number to a device path, preferring a file or link named COMn in the override folders
 * over the numbered default device.
 */
#include "platform/PortNames.h"

#include <QDir>
#include <QFileInfo>

QString devicePathForCom(int n)
{
    if (n < 1 || n > 80)
        return {};
    const QString name = QStringLiteral("COM%1").arg(n);
    const QString folder = qEnvironmentVariable("DUNAVELT_PORTS");
    if (!folder.isEmpty()) {
        const QString p = QDir(folder).filePath(name);
        // isSymLink also accepts a link whose target is missing, since exists follows the link.
        if (QFileInfo(p).exists() || QFileInfo(p).isSymLink())
            return p;
    }
    const QString user = QDir::home().filePath(QStringLiteral(".config/dunavelt/ports/") + name);
    if (QFileInfo(user).exists() || QFileInfo(user).isSymLink())
        return user;
    if (n <= 32)
        return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    if (n <= 64)
        return QStringLiteral("/dev/ttyUSB%1").arg(n - 33);
    return QStringLiteral("/dev/ttyACM%1").arg(n - 65);
}
