#include "platform/HeldKeys.h"

#include <QCoreApplication>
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
    // The hold the key of this press belongs to (0: none seen).
    unsigned long long holdOf(const QKeyEvent* e) const { return holds_.value(keyOf(e)).serial; }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        // A key event goes up the parents it is not taken by: it counts once.
        if (k == last_ && k->type() == lastType_ && k->timestamp() == lastTime_)
            return false;
        last_ = k;
        lastType_ = k->type();
        lastTime_ = k->timestamp();
        Hold& h = holds_[keyOf(k)];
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
        const bool sameHold = h.serial != 0 && (k->isAutoRepeat() ||
                                                (h.releasePending ? k->timestamp() == h.releasedAt
                                                                  : k->timestamp() != 0));
        if (!sameHold)
            h.serial = ++serial_;
        h.releasePending = false;
        return false;
    }

private:
    explicit KeyHoldTracker(QObject* parent) : QObject(parent) {}

    struct Hold {
        unsigned long long serial = 0;
        bool releasePending = false;
        quint64 releasedAt = 0;
    };
    static quint32 keyOf(const QKeyEvent* e)
    {
        return e->nativeScanCode() ? e->nativeScanCode() : (0x10000u | static_cast<quint32>(e->key() & 0xFFFF));
    }

    QHash<quint32, Hold> holds_;
    unsigned long long serial_ = 0;
    const QKeyEvent* last_ = nullptr;
    QEvent::Type lastType_ = QEvent::None;
    quint64 lastTime_ = 0;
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
    return !t || t->holdOf(e) > since_;
}
