#include "platform/HeldKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <cstdlib>
#include <xcb/xcb.h>

QSet<quint32> keysDownNow()
{
    QSet<quint32> down;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c))
        return down;
    xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!r)
        return down;
    for (quint32 i = 0; i < 32; ++i)
        for (quint32 b = 0; b < 8; ++b)
            if (r->keys[i] & (1u << b))
                down.insert(i * 8 + b);
    std::free(r);
    return down;
}

void HeldKeys::snapshot()
{
    down_ = keysDownNow();
    releasedAt_.clear();
}

bool HeldKeys::freshPress(const QKeyEvent* e)
{
    const quint32 code = e->nativeScanCode();
    if (!down_.contains(code))
        return true;
    const auto it = releasedAt_.constFind(code);
    if (it == releasedAt_.cend() || *it == e->timestamp())
        return false;   // still held: a repeat, marked or not
    down_.remove(code);
    releasedAt_.remove(code);
    return true;
}

void HeldKeys::released(const QKeyEvent* e)
{
    const quint32 code = e->nativeScanCode();
    if (down_.contains(code))
        releasedAt_.insert(code, e->timestamp());
}
