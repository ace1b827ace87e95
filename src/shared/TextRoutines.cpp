#include "shared/TextRoutines.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <deque>

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isSeparator(QChar c) { return c == u'.' || c == u','; }

// The shared filter: keeps digits and the first separator. negative, when given,
// is set by a "-" met while the kept text is still empty.
QString keepNumber(QString& text, bool* negative)
{
    QString kept;
    bool separatorKept = false;
    for (QChar c : std::as_const(text)) {
        if (isAsciiDigit(c)) {
            kept += c;
        } else if (isSeparator(c) && !separatorKept) {
            kept += c;
            separatorKept = true;
        } else if (negative && c == u'-' && kept.isEmpty()) {
            *negative = true;
        }
    }
    text = kept;
    return kept;
}

// 1-based position of ch in text, 0 when absent.
qsizetype position(const QString& text, QChar ch) { return text.indexOf(ch) + 1; }

} // namespace

QString Solo_Numeros(QString& text)
{
    return keepNumber(text, nullptr);
}

QString Solo_Numeros_Signo(QString& text)
{
    bool negative = false;
    const QString kept = keepNumber(text, &negative);
    return negative ? u'-' + kept : kept;
}

QString Normaliza_Decimal(QString text)
{
    qsizetype comma = position(text, u',');
    const qsizetype point = position(text, u'.');
    if (comma == 1) {
        text.prepend(u'0');
        ++comma;
    }
    if (point == 1)
        text.prepend(u'0');
    if (comma > 0)
        text[comma - 1] = u'.';

    qsizetype p = position(text, u'.');
    if (p == 0)
        return text;

    // The leading-zero test uses p as it stood before the removals of the same
    // pass; that is what leaves "00" from "000.000".
    const qsizetype passes = text.size();
    for (qsizetype i = 1; i <= passes; ++i) {
        if (p != 0 && !text.isEmpty() && (text.back() == u'0' || text.back() == u'.')) {
            text.chop(1);
            p = position(text, u'.');
        }
        if (i < p - 1 && !text.isEmpty() && text.front() == u'0')
            text.remove(0, 1);
    }
    return text;
}

std::optional<QString> Hex_a_Decimal(const QString& text)
{
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        std::uint32_t digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return QString::number(static_cast<std::int32_t>(value));
}

QString Potencia_Diez(int n)
{
    static const char* const steps[] = {"1", "10", "100", "1000", "10000"};
    if (n < 0 || n > 4)
        return QString();
    return QString::fromLatin1(steps[n]);
}

namespace {

// Tab keys wait here until a window has the focus to take them, in the order sent.
class KeyQueue : public QObject {
public:
    explicit KeyQueue(QObject* parent) : QObject(parent)
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { pump(); });
    }

    void add(bool backwards)
    {
        pending_.push_back(backwards);
        if (!timer_.isActive())
            timer_.start(0);
    }

    bool empty() const { return pending_.empty(); }

    void pump()
    {
        while (!pending_.empty()) {
            QWidget* target = focusTarget();
            if (!target) {
                // A window just shown may get the focus a moment later.
                if (++retries_ > kMaxRetries) {
                    pending_.clear();
                    retries_ = 0;
                    return;
                }
                timer_.start(kRetryMs);
                return;
            }
            retries_ = 0;
            const bool backwards = pending_.front();
            pending_.pop_front();
            sendTab(target, backwards);
        }
        timer_.stop();
    }

private:
    static constexpr int kRetryMs = 10;
    static constexpr int kMaxRetries = 50;

    // A modal window that is shown takes the keys even before the window system
    // has activated it, as the keys sent just before opening it are meant for it.
    static QWidget* focusTarget()
    {
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal->focusWidget();
        if (QWidget* w = QApplication::focusWidget())
            return w;
        if (QWidget* active = QApplication::activeWindow())
            return active->focusWidget();
        return nullptr;
    }

    static void sendTab(QWidget* target, bool backwards)
    {
        const auto key = backwards ? Qt::Key_Backtab : Qt::Key_Tab;
        const auto mods = backwards ? Qt::ShiftModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(target, &press);
        // The release goes where the focus went, as a typed key's would.
        QWidget* after = focusTarget();
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QCoreApplication::sendEvent(after ? after : target, &release);
    }

    std::deque<bool> pending_;
    int retries_ = 0;
    QTimer timer_;
};

KeyQueue* keyQueue()
{
    static QPointer<KeyQueue> queue;
    if (!queue) {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app)
            return nullptr;
        queue = new KeyQueue(app);
    }
    return queue;
}

} // namespace

void Envia_Teclas(const QString& keys, bool wait)
{
    bool backwards;
    if (keys.compare(u"{tab}", Qt::CaseInsensitive) == 0)
        backwards = false;
    else if (keys.compare(u"+{tab}", Qt::CaseInsensitive) == 0)
        backwards = true;
    else
        return;

    KeyQueue* queue = keyQueue();
    if (!queue)
        return;
    queue->add(backwards);
    if (!wait)
        return;
    queue->pump();
    while (!queue->empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool Existe_Fichero(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && !info.fileName().startsWith(u'.');
}
