#include "platform/HeldKeys.h"

#include <QCoreApplication>
#include <algorithm>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>

namespace {

// Follows every key event the program gets, before any window sees it.
class KeyHoldTracker : public QObject {
public:
    static KeyHoldTracker* instance()
    {
        static QPointer<KeyHoldTracker> tracker;
        if (!tracker && QCoreApplication::instance()) {
            tracker = new KeyHoldTracker(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(tracker);
        }
        return tracker.data();
    }

    unsigned long long holdsBegun() const { return serial_; }
    void setBarrier() { barrier_ = serial_; }
    unsigned long long barrier() const { return barrier_; }
    // The hold the key of this press belongs to (0: none seen).
    unsigned long long holdOf(const QKeyEvent* e) const { return holds_.value(keyOf(e)).serial; }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        // A key event that goes up the parents comes here again: counting it twice changes nothing.
        auto* k = static_cast<QKeyEvent*>(e);
        Hold& h = holds_[keyOf(k)];
        const quint64 previous = h.lastAt;
        h.lastAt = k->timestamp();
        if (k->type() == QEvent::KeyRelease) {
            if (k->isAutoRepeat())
                return false;
            // Without a time stamp (a synthesised event) a release is a release.
            if (k->timestamp() == 0)
                h = Hold{};
            else {
                h.releasePending = true;
                h.releasedAt = k->timestamp();
            }
            return false;
        }
        // A held key's events come at most the server's repeat delay apart; a longer
        // silence means its release went to another program.
        const quint64 t = k->timestamp();
        const bool soon = t != 0 && t >= previous && t - previous <= kRepeatGapMs;
        const bool sameHold =
            h.serial != 0 && (k->isAutoRepeat() || (h.releasePending ? t == h.releasedAt : soon));
        if (!sameHold)
            h.serial = ++serial_;
        h.releasePending = false;
        return false;
    }

private:
    explicit KeyHoldTracker(QObject* parent) : QObject(parent) {}

    static constexpr quint64 kRepeatGapMs = 1000;
    struct Hold {
        unsigned long long serial = 0;
        bool releasePending = false;
        quint64 releasedAt = 0;
        quint64 lastAt = 0;
    };
    static quint32 keyOf(const QKeyEvent* e)
    {
        return e->nativeScanCode() ? e->nativeScanCode() : (0x10000u | static_cast<quint32>(e->key() & 0xFFFF));
    }

    QHash<quint32, Hold> holds_;
    unsigned long long serial_ = 0;
    unsigned long long barrier_ = 0;
};

} // namespace

HeldKeys::HeldKeys() { KeyHoldTracker::instance(); }

void HeldKeys::snapshot()
{
    const KeyHoldTracker* t = KeyHoldTracker::instance();
    since_ = t ? t->holdsBegun() : 0;
}

bool HeldKeys::freshPress(const QKeyEvent* e) const
{
    const KeyHoldTracker* t = KeyHoldTracker::instance();
    return !t || t->holdOf(e) > std::max(since_, t->barrier());
}

void HeldKeys::barrier()
{
    if (KeyHoldTracker* t = KeyHoldTracker::instance())
        t->setBarrier();
}
