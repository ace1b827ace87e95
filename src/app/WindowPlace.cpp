/*
 * Finds the main window, measures its named controls in twips, and decides where other windows go
 * on the current screens. inWindowTwips measures a control against the main window and
 * inContainerTwips against its direct parent, so screenPosition code can add frame offsets to
 * inner offsets. placeOnScreens works only on plain rectangles, and screenAreas supplies the live
 * ones. placeFrameAt then puts the window there.
 */
#include "app/WindowPlace.h"

#include "platform/Controls.h"

#include <QApplication>
#include <QScreen>
#include <algorithm>
#include <QWidget>
#include <QWindow>

QWidget* mainWindow()
{
    // The first top-level widget named "frmMain" wins. The result is null until one exists.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmMain"))
            return w;
    return nullptr;
}

QRect inWindowTwips(QWidget* main, const char* name)
{
    // findChild searches every descendant. A missing name gives a null QRect, whose x, y, width
    // and height all read as 0, so callers simply add nothing.
    QWidget* w = main->findChild<QWidget*>(QLatin1String(name));
    if (!w)
        return QRect();
    // mapTo adds up each parent's offset up to main, so a control inside nested frames is measured
    // against the main window's client area.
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

QPoint placeOnScreens(QPoint topLeft, QSize size, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return topLeft;
    const QRect window(topLeft, size);
    const QRect* room = nullptr;
    // The first screen holding the corner wins. The primary comes first in the list, so it is
    // preferred when screens overlap.
    for (const QRect& s : screens)
        if (s.contains(topLeft)) {
            room = &s;
            break;
        }
    if (!room) {
        qint64 best = 0;
        // Only a strictly larger overlap replaces the choice, so ties keep the earlier screen. A
        // window touching no screen leaves room null here.
        for (const QRect& s : screens) {
            const QRect common = s.intersected(window);
            const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
            if (area > best) {
                best = area;
                room = &s;
            }
        }
    }
    if (!room)
        room = &screens.first();
    QPoint at = topLeft;
    // right()+1 is the first pixel past the screen, so right()+1-width is the last left edge that
    // fits. For a screen at 0..1919 and a width of 800, x 1500 becomes 1120. When the window is
    // wider than the screen, max keeps the upper bound at the left edge, which std::clamp
    // requires, and the window starts at the screen's left.
    at.setX(std::clamp(at.x(), room->left(), std::max(room->left(), room->right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), room->top(), std::max(room->top(), room->bottom() + 1 - size.height())));
    return at;
}

QList<QRect> screenAreas()
{
    QList<QRect> areas;
    const QScreen* primary = QGuiApplication::primaryScreen();
    // With no primary screen the list holds only the others, and it may be empty, in which case
    // placeOnScreens returns the corner unchanged.
    if (primary)
        areas << primary->availableGeometry();
    for (const QScreen* s : QGuiApplication::screens())
        if (s != primary)
            areas << s->availableGeometry();
    return areas;
}

void placeFrameAt(QWidget* window, QPoint topLeft)
{
    // Before the native window exists, a move is taken as the frame's place, and the window
    // is made with the gravity that tells the manager so. Once it exists, a move would place
    // the inside by the frame the manager has reported so far, none before it is mapped.
    if (!window->testAttribute(Qt::WA_WState_Created) || !window->windowHandle()) {
        window->move(topLeft);
        return;
    }
    // setFramePosition places the frame's top-left, title bar included.
    window->windowHandle()->setFramePosition(topLeft);
}
