#pragma once
// Clicks and keys queued as the X server hands them to the program, and what a user
// reaches and reads of a window: every visible control whole inside the window and its
// frames, a click at its centre and near its corners landing on it, its caption inside it
// by its font's metrics.

#include "mainwindow/frmMain.h"
#include "mainwindow/Slider.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOption>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace wsys {

using WSI = QWindowSystemInterface;

// Event times of the queued input: apart by a second between clicks, so no two probes
// make a double click.
inline ulong& clock()
{
    static ulong t = 1000000;
    return t;
}

inline void mouse(QWidget* win, QPoint at, Qt::MouseButtons buttons, Qt::MouseButton button, QEvent::Type type,
                  ulong gap)
{
    clock() += gap;
    WSI::handleMouseEvent<WSI::SynchronousDelivery>(win->windowHandle(), clock(), QPointF(at),
                                                     QPointF(win->mapToGlobal(at)), buttons, button, type);
}

// A left click at a point of the window (window coordinates); handlers run.
inline void clickAt(QWidget* win, QPoint at, bool doubleClick = false)
{
    mouse(win, at, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, 1000);
    mouse(win, at, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, 20);
    if (doubleClick) {
        mouse(win, at, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, 20);
        mouse(win, at, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, 20);
    }
    QCoreApplication::processEvents();
}

inline QPoint centreIn(const QWidget* c) { return c->mapTo(c->window(), c->rect().center()); }

// A left click at the centre of a control, as a user makes it.
inline void click(QWidget* c, bool doubleClick = false) { clickAt(c->window(), centreIn(c), doubleClick); }

// The widget a press at a point first reaches; the press and its release go no further,
// so no handler runs (the focus still moves, as with any click).
class PressCatcher : public QObject {
public:
    QWidget* hit = nullptr;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!o->isWidgetType())
            return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            if (!hit)
                hit = static_cast<QWidget*>(o);
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return false;
        }
    }
};

inline QWidget* reached(QWidget* win, QPoint at)
{
    PressCatcher catcher;
    qApp->installEventFilter(&catcher);
    mouse(win, at, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, 1000);
    mouse(win, at, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, 20);
    qApp->removeEventFilter(&catcher);
    return catcher.hit;
}

// A key pressed and released on the window that has the focus.
inline void key(QWidget* win, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    WSI::handleKeyEvent<WSI::SynchronousDelivery>(win->windowHandle(), QEvent::KeyPress, k, mods, text);
    WSI::handleKeyEvent<WSI::SynchronousDelivery>(win->windowHandle(), QEvent::KeyRelease, k, mods, text);
    QCoreApplication::processEvents();
}

inline QString nameOf(const QWidget* c)
{
    return c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName();
}

// Controls a user clicks or reads; the insides of lists and boxes belong to them.
inline bool isControl(const QWidget* c)
{
    if (qobject_cast<const KeyButton*>(c) || qobject_cast<const QCheckBox*>(c) || qobject_cast<const QComboBox*>(c)
        || qobject_cast<const QLineEdit*>(c) || qobject_cast<const QAbstractScrollArea*>(c)
        || qobject_cast<const Led*>(c) || qobject_cast<const Slider*>(c))
        return true;
    if (const auto* l = qobject_cast<const QLabel*>(c))
        return !l->text().trimmed().isEmpty();
    const QString n = c->objectName();
    return n == QLatin1String("lbl9") || n == QLatin1String("fraOrienta") || n == QLatin1String("fraSlider");
}

inline bool insideAControl(const QWidget* c)
{
    for (const QWidget* p = c->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractScrollArea*>(p)
            || qobject_cast<const KeyButton*>(p))
            return true;
    return false;
}

inline int advance(const QFont& f, const QString& text)
{
    QString t = text;
    while (t.endsWith(u' '))
        t.chop(1);
    const QFontMetrics fm(f);
    return std::max(fm.horizontalAdvance(t), fm.tightBoundingRect(t).width());
}

// The height of a caption's ink.
inline int inkHeight(const QFont& f, const QString& text) { return QFontMetrics(f).tightBoundingRect(text).height(); }

// Why a control's caption does not fit it, or nothing.
inline QString captionFault(const QWidget* c)
{
    const QFontMetrics fm(c->font());
    if (const auto* k = qobject_cast<const KeyButton*>(c)) {
        if (k->text().isEmpty())
            return {};
        // Any key can be drawn pressed, in bold.
        QFont bold = k->font();
        bold.setBold(true);
        const int need = std::max(advance(k->font(), k->text()), advance(bold, k->text()));
        const QRect room = k->rect().adjusted(2, 2, -2, -2);
        const int high = inkHeight(k->font(), k->text());
        if (need > room.width() || high > room.height())
            return QStringLiteral("caption \"%1\" needs %2x%3, has %4x%5")
                .arg(k->text()).arg(need).arg(high).arg(room.width()).arg(room.height());
        return {};
    }
    if (const auto* b = qobject_cast<const QCheckBox*>(c)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect room = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
        const QRect box = b->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, b);
        const int need = advance(b->font(), b->text());
        if (!b->rect().contains(box) || need > room.width() || inkHeight(b->font(), b->text()) > b->height())
            return QStringLiteral("caption \"%1\" needs %2, has %3").arg(b->text()).arg(need).arg(room.width());
        return {};
    }
    if (const auto* cb = qobject_cast<const QComboBox*>(c)) {
        QStyleOptionComboBox opt;
        opt.initFrom(cb);
        opt.editable = cb->isEditable();
        opt.frame = cb->hasFrame();
        opt.subControls = QStyle::SC_All;
        const QRect room = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb);
        for (int i = 0; i < cb->count(); ++i) {
            const int need = advance(cb->font(), cb->itemText(i)) + 2;
            if (need > room.width() || inkHeight(cb->font(), cb->itemText(i)) > room.height())
                return QStringLiteral("entry \"%1\" needs %2, has %3").arg(cb->itemText(i)).arg(need).arg(room.width());
        }
        return {};
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(c)) {
        const int need = advance(e->font(), e->text()) + 4;
        if (need > e->width() || inkHeight(e->font(), e->text()) > e->height())
            return QStringLiteral("text \"%1\" needs %2, has %3").arg(e->text()).arg(need).arg(e->width());
        return {};
    }
    if (const auto* l = qobject_cast<const QLabel*>(c)) {
        const QRect room = l->contentsRect();
        if (l->wordWrap()) {
            const QRect need = fm.boundingRect(room, int(l->alignment()) | Qt::TextWordWrap, l->text());
            if (need.height() > room.height() || need.width() > room.width())
                return QStringLiteral("text \"%1\" needs %2x%3, has %4x%5")
                    .arg(l->text()).arg(need.width()).arg(need.height()).arg(room.width()).arg(room.height());
            return {};
        }
        const int need = advance(l->font(), l->text());
        const int high = inkHeight(l->font(), l->text());
        if (need > room.width() || high > room.height())
            return QStringLiteral("text \"%1\" needs %2x%3, has %4x%5")
                .arg(l->text()).arg(need).arg(high).arg(room.width()).arg(room.height());
        return {};
    }
    if (const auto* f = qobject_cast<const CaptionFrame*>(c)) {
        if (f->border() && !f->caption().isEmpty() && advance(f->font(), f->caption()) + 12 > f->width())
            return QStringLiteral("caption \"%1\" wider than the frame").arg(f->caption());
    }
    return {};
}

// A frame wholly behind another frame of the window stacked above it: a page not shown
// (the focuser area's pages, the info panel over the configuration frame).
inline bool behindAPage(const QWidget* c, QWidget* win)
{
    for (const QWidget* p = c->parentWidget(); p && p != win; p = p->parentWidget()) {
        if (!qobject_cast<const CaptionFrame*>(p))
            continue;
        const QWidget* top = p;
        while (top->parentWidget() != win)
            top = top->parentWidget();
        const QRect r(p->mapTo(win, QPoint(0, 0)), p->size());
        const QObjectList& level = win->children();
        for (qsizetype i = level.indexOf(const_cast<QWidget*>(top)) + 1; i > 0 && i < level.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(level[i]);
            if (above && above->isVisible() && above->geometry().contains(r))
                return true;
        }
    }
    return false;
}

// Everything a user cannot reach or read in the window as it stands.
inline QStringList layoutFaults(QWidget* win)
{
    QStringList faults;
    const QRect inside = win->rect();
    for (QWidget* c : win->findChildren<QWidget*>()) {
        if (!c->isVisible() || insideAControl(c))
            continue;
        const bool frame = qobject_cast<CaptionFrame*>(c) && !isControl(c);
        if (!isControl(c) && !frame)
            continue;
        const QRect full(c->mapTo(win, QPoint(0, 0)), c->size());
        if (!inside.intersects(full) || behindAPage(c, win))
            continue;   // beyond the window's edge (the narrow debug-list layout), or on a page not shown
        const QString name = nameOf(c);
        QRect seen = full & inside;
        for (QWidget* p = c->parentWidget(); p && p != win; p = p->parentWidget())
            seen &= QRect(p->mapTo(win, QPoint(0, 0)), p->size());
        if (seen != full) {
            faults << QStringLiteral("%1 cut: %2,%3 %4x%5 of %6,%7 %8x%9")
                          .arg(name).arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height())
                          .arg(full.x()).arg(full.y()).arg(full.width()).arg(full.height());
            continue;
        }
        if (const QString why = captionFault(c); !why.isEmpty())
            faults << name + QStringLiteral(": ") + why;
        // The slider takes no clicks (they go to the frame behind it); a frame only shows its caption.
        if (frame || qobject_cast<Slider*>(c) || c->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        const int dx = std::min(3, full.width() / 4), dy = std::min(3, full.height() / 4);
        const QRect probe = full.adjusted(dx, dy, -dx - 1, -dy - 1);
        for (QPoint at : {full.center(), probe.topLeft(), probe.topRight(), probe.bottomLeft(), probe.bottomRight()}) {
            QWidget* hit = reached(win, at);
            if (hit != c && !c->isAncestorOf(hit)) {
                faults << QStringLiteral("%1 at %2,%3 reaches %4").arg(name).arg(at.x()).arg(at.y())
                              .arg(hit ? nameOf(hit) : QStringLiteral("nothing"));
                break;
            }
        }
    }
    return faults;
}

} // namespace wsys
