#include "app/WindowPlace.h"

#include "platform/Controls.h"

#include <QApplication>
#include <QWidget>

QWidget* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmMain"))
            return w;
    return nullptr;
}

QRect inWindowTwips(QWidget* main, const char* name)
{
    QWidget* w = main->findChild<QWidget*>(QLatin1String(name));
    if (!w)
        return QRect();
    const QPoint p = w->mapTo(main, QPoint(0, 0));
    return QRect(pixelsToTwips(p.x()), pixelsToTwips(p.y()), pixelsToTwips(w->width()), pixelsToTwips(w->height()));
}

QRect inContainerTwips(QWidget* main, const char* name)
{
    QWidget* w = main->findChild<QWidget*>(QLatin1String(name));
    if (!w)
        return QRect();
    const QRect g = w->geometry();
    return QRect(pixelsToTwips(g.x()), pixelsToTwips(g.y()), pixelsToTwips(g.width()), pixelsToTwips(g.height()));
}
