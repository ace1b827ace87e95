// Whose answer is it: the journal of accepted focuser answers, revoked by bytes that no
// query awaits and committed by a quiet line (see FocuserLine.h).

#include "link/FocuserLine.h"

#include "link/Focuser.h"
#include "link/FocuserFields.h"
#include "link/frmComunicaciones.h"
#include "shared/Display.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "shared/Waits.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <map>
#include <string_view>
#include <vector>

namespace FocuserLine {
namespace {

// A line quiet this long after an anomaly takes the next query; a late answer that is
// longer on its way lands in a later query's window and is found out by the one after it.
constexpr qint64 kQuietMs = 150;
constexpr qint64 kMarginMs = 50;
// A line that is never quiet (noise) still gets its queries, untrusted, this often.
constexpr qint64 kSettleCapMs = 600;
// Answers later than this after the previous query are not told apart by the quiet alone.
constexpr qint64 kNeedCapMs = 2000;
// No anomaly for this long: the line is clean, and the suspect settings are asked again.
constexpr qint64 kCleanSpellMs = 1500;
// A journal held this long without a quiet line to prove it waits for one at a tick's start.
constexpr qint64 kProveEveryMs = 1500;
// The answer wait of the cycles: seven timer periods. A line seen answering later gets longer
// waits, up to this.
constexpr qint64 kBaseWaitMs = 7 * kTimerPeriodMs;
constexpr qint64 kSlowCapMs = 1000;

using namespace FocuserFields;

struct Entry {
    char letter;
    char digit;
    Values before;
    Values after;
    qint64 at;
    qint64 need;         // the quiet that proves it (see applied())
    qint64 took;         // from its query to it
    bool echo = false;   // the bytes of the answer just before, to another query
};

QElapsedTimer& clock()
{
    static QElapsedTimer c;
    if (!c.isValid())
        c.start();
    return c;
}
qint64 now() { return clock().elapsed(); }

qint64 g_lastByte = -1000000;
qint64 g_lastTimeout = -1000000;
qint64 g_lastQuerySent = 0;
bool g_lastTimedOut = false;       // the last query's wait ran out
qint64 g_prevQuerySent = 0;        // the query before the one awaited now
bool g_prevTimedOut = false;
bool g_episode = false;
std::vector<Entry> g_journal;
Values g_pendingBefore;
// Writes sent since the focuser last answered, and ticks in a row without any answer.
constexpr int kSilentTicks = 2;
std::vector<bool*> g_unconfirmedWrites;
// ... of which these went out while the line was unanswered, or had a wait run out or the line
// switched after them: the first answer after them does not show they were heard.
std::vector<bool*> g_doubtfulWrites;
// The focuser was found not listening and has not answered since: every silent query switches
// the line to it again, and waits no longer than a line that answers in time.
bool g_notListening = false;
// A doubtful write goes out again at most this often in a row: a line that never answers in
// time does not have it repeated for ever.
constexpr int kDoubtfulResends = 3;
std::map<bool*, int> g_resends;
int g_silentTicks = 0;
int g_queriesThisTick = 0;
int g_revocations = 0;
// Queries in a row whose wait ran out with not one byte on the line since they went out:
// a focuser this silent is not on the line (a restart put the multiplexer on the wheel).
constexpr int kSilentQueries = 3;
int g_silentQueries = 0;
// Training commands confirmed and not yet written, in the order confirmed: a start or stop
// confirmed again before the focuser answered after it is the same request; each store is a
// step of its own.
std::deque<int> g_trainingQueue;
std::deque<TrainingSent> g_stores;     // each queued store's slot and focus, in order
std::vector<TrainingSent> g_unheardTraining;   // written since the focuser last answered
std::deque<TrainingSent> g_toCheck;    // written before a silence: asked about first
size_t g_requeueAt = 0;                // where the next one not heard goes back in the queue
bool g_raiseTraining = false;
qint64 g_lastAnomaly = -1000000;
int g_anomalies = 0;
std::vector<std::pair<char, char>> g_askWhenClean;
qint64 g_slowMs = 0;          // the answer wait a late line was seen to need (0: the base wait)
quint64 g_answerSeq = 0;      // answers accepted so far
QByteArray g_lastAnswer;      // the bytes of the answer accepted last, until a copy of it came
bool g_lastAnswerAlone = false;   // ... taken with no older answer unproven
// Answers committed in the last clean spell: an anomaly soon after them casts doubt on them too
// (the last answer of a chain can come after the quiet that proved the chain).
std::vector<Entry> g_recent;
// The answer to the query before: a copy of it in the next query's wait, with that query's own
// answer lost, looks like a clean answer. Queries counted as they go out.
quint64 g_queryCount = 0;
QByteArray g_echoBytes;
int g_echoKey = -1;
quint64 g_echoQuery = 0;

// What the program knows of one setting the device can be asked.
struct Trust {
    bool owned = false;        // the user's change, not yet heard back from the device
    bool ownedWritten = false; // ... and its write went out after this many answers:
    quint64 ownedAt = 0;
    bool userRaised = false;   // the user passed through its box while it was proven
    bool proven = false;       // the value is the device's, by an answer no anomaly came near
    bool suspect = false;      // taken from an answer an anomaly came near
    Values trusted;            // what it held before the suspect answers
    bool hasBaseline = false;
    Values baseline;           // what the program itself last put there
    QByteArray echoed;         // suspect as a copy of the answer before: these bytes
};
std::map<int, Trust> g_trust;
int keyOf(char letter, char digit) { return (static_cast<uchar>(letter) << 8) | static_cast<uchar>(digit); }

Trust* trustOf(char letter, char digit)
{
    if (!isSetting(letter, digit))
        return nullptr;
    return &g_trust[keyOf(letter, digit)];
}

// How long the line must stay quiet before the journal can be trusted.
qint64 need()
{
    qint64 n = std::max(kQuietMs, g_slowMs);
    for (const Entry& e : g_journal)
        n = std::max(n, e.need);
    return std::min(n, kNeedCapMs);
}

qint64 quietFor() { return now() - std::max(g_lastByte, g_lastTimeout); }

void commit()
{
    const qint64 t = now();
    std::erase_if(g_recent, [t](const Entry& e) { return t - e.at >= kCleanSpellMs; });
    for (const Entry& e : g_journal) {
        // A late line's waits shrink again as its answers come sooner: answers proven only.
        // One taken by the query after its own comes soon after that query went out, and
        // would shrink the wait, and with it the proof, below what the line needs.
        if (g_slowMs > 0) {
            g_slowMs = std::max(e.took + e.took / 2 + 20, g_slowMs * 9 / 10);
            if (g_slowMs <= kBaseWaitMs)
                g_slowMs = 0;
        }
        Trust* tr = trustOf(e.letter, e.digit);
        if (!tr || tr->owned || read(e.letter, e.digit) != e.after)
            continue;
        tr->hasBaseline = true;
        tr->baseline = e.after;
        g_recent.push_back(e);
        if (g_lastAnomaly > e.at - kCleanSpellMs || e.echo) {
            if (!tr->suspect)
                tr->trusted = e.before;
            tr->suspect = true;
            tr->proven = false;
        } else {
            tr->suspect = false;
            tr->proven = true;
            tr->echoed.clear();
        }
    }
    // A user's value is the device's once the focuser answered after hearing it, and no write
    // of it is owed any more (a restart raises it again).
    if (!g_journal.empty()) {
        forEachSetting([](char l, char d) {
            Trust& tr = g_trust[keyOf(l, d)];
            const bool* w = writeFlag(l, d);
            if (tr.owned && tr.ownedWritten && g_answerSeq > tr.ownedAt && !(w && *w)) {
                tr.owned = false;
                tr.hasBaseline = true;
                tr.baseline = read(l, d);
            }
        });
    }
    g_journal.clear();
    g_episode = false;
}

// An anomaly after answers already committed: those taken less than a clean spell before it
// are suspect, asked again once the line is clean and not kept at close unless proven.
void doubtRecent()
{
    const qint64 t = now();
    for (const Entry& e : g_recent) {
        Trust* tr = trustOf(e.letter, e.digit);
        if (!tr || tr->owned || t - e.at >= kCleanSpellMs || read(e.letter, e.digit) != e.after)
            continue;
        if (!tr->suspect)
            tr->trusted = e.before;
        tr->suspect = true;
        tr->proven = false;
    }
    g_recent.clear();
}

void revoke()
{
    ++g_revocations;
    for (auto it = g_journal.rbegin(); it != g_journal.rend(); ++it) {
        Trust* tr = trustOf(it->letter, it->digit);
        // A value the user changed meanwhile stays as the user left it, and is not asked again.
        if (tr && tr->owned)
            continue;
        if (read(it->letter, it->digit) == it->after) {
            write(it->letter, it->digit, it->before);
            show(it->letter, it->digit);
        }
        if (tr) {
            tr->proven = false;
            tr->hasBaseline = true;
            tr->baseline = read(it->letter, it->digit);
        }
        if (bool* f = readFlag(it->letter, it->digit))
            *f = true;
    }
    g_journal.clear();
}

bool isMuxAck(const QByteArray& b)
{
    return b.size() == 4 && static_cast<uint8_t>(b[0]) == 0xA5 && static_cast<uint8_t>(b[1]) == 0x87;
}

// Bytes left waiting while no answer is awaited belong to no query.
void drain()
{
    if (!frmComunicaciones::loaded())
        return;
    SerialControl& port = frmComunicaciones::instance().MSCommDevice;
    if (!port.isOpen() || Pendiente_Focuser || port.inBufferCount() == 0)
        return;
    const QByteArray bytes = port.takeWaiting();
    if (bytes.isEmpty())
        return;
    display().traceAdd(Traza_Error_Focuser(bytes));
    stray(bytes);
}

// Hex digits and the end mark: an answer, not noise.
bool looksLikeAnswer(const QByteArray& b)
{
    if (b.size() < 3 || b.size() > 5 || !b.endsWith('#'))
        return false;
    for (qsizetype i = 0; i + 1 < b.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(b.at(i))))
            return false;
    return true;
}

// The focuser did not hear what went out since its last answer: the line is switched to it
// again by the next command, and those writes go out again once it listens.
void focuserNotListening()
{
    const bool first = !g_notListening;
    g_notListening = true;
    g_silentQueries = 0;
    g_silentTicks = 0;   // the silent ticks count again from this switch
    if (Canal_MUX == 4)
        Canal_MUX = 0;
    for (bool* f : g_unconfirmedWrites)
        *f = true;
    g_unconfirmedWrites.clear();
    g_doubtfulWrites.clear();
    // Training commands it may have heard: it is asked about them before any goes out again.
    g_toCheck.insert(g_toCheck.end(), g_unheardTraining.begin(), g_unheardTraining.end());
    g_unheardTraining.clear();
    if (!g_trainingQueue.empty())
        g_raiseTraining = true;   // at the tick's end: the cycle sending it may still lower its flag
    if (first)
        display().traceAdd(QStringLiteral("F:no answer: the line is switched to the focuser again"));
}

// Writes not yet answered after become doubtful: the device may not have heard them.
void doubtUnconfirmedWrites()
{
    for (bool* f : g_unconfirmedWrites)
        if (std::find(g_doubtfulWrites.begin(), g_doubtfulWrites.end(), f) == g_doubtfulWrites.end())
            g_doubtfulWrites.push_back(f);
}

// A store waits while it is the next command out.
void syncStore() { Estado_Focuser.TrainingStore = !g_trainingQueue.empty() && g_trainingQueue.front() == 5; }

// An unheard training command back in the queue: its flag rises for the next tick.
void raiseRequeuedTraining()
{
    if (!g_raiseTraining)
        return;
    g_raiseTraining = false;
    if (!g_trainingQueue.empty()) {
        FocuserSettings.Pendent_Set_Training = true;
        syncStore();
    }
}

void focuserListens()
{
    g_silentQueries = 0;
    g_notListening = false;
    // A write the line may have lost goes out again; the answer after that one shows it heard.
    for (bool* f : g_unconfirmedWrites)
        if (std::find(g_doubtfulWrites.begin(), g_doubtfulWrites.end(), f) == g_doubtfulWrites.end())
            g_resends.erase(f);
    for (bool* f : g_doubtfulWrites)
        if (++g_resends[f] <= kDoubtfulResends)
            *f = true;
    g_doubtfulWrites.clear();
    g_unconfirmedWrites.clear();
    // A store heard: what it stored is read back.
    for (const TrainingSent& t : g_unheardTraining)
        if (t.command == 5 && t.slot >= 1 && t.slot <= 15)
            FocuserSettings.Pendent_Get_FocusOffset[static_cast<size_t>(t.slot)] = true;
    g_unheardTraining.clear();
    g_silentTicks = 0;
}

// Bytes after a wait that ran out, before any other query went out: that query's answer,
// late, most likely. The next waits allow for as long.
void learnLateness()
{
    // Later than the longest wait allowed, or with no query of its own just before (one that
    // never went out times out too): nothing to learn.
    const qint64 late = now() - g_lastQuerySent;
    const qint64 wait = late + late / 2 + 20;
    if (late > kBaseWaitMs && wait <= kSlowCapMs && g_lastTimeout - g_lastQuerySent <= kBaseWaitMs + g_slowMs + 50)
        g_slowMs = std::max(g_slowMs, wait);
}

// The answer has the bytes of the answer to the query just before, another query of the same
// length: it may be that answer's copy, this query's own lost. It proves nothing until a read
// of its own in a separate wait agrees (the same bytes again are then the device's).
bool isEcho(char letter, char digit, const QByteArray& bytes)
{
    Trust* tr = trustOf(letter, digit);
    if (!tr || bytes.isEmpty())
        return false;
    if (!tr->echoed.isEmpty() && tr->echoed == bytes)
        return false;
    if (g_echoQuery + 1 != g_queryCount || g_echoKey == keyOf(letter, digit) || bytes != g_echoBytes)
        return false;
    tr->echoed = bytes;
    return true;
}

}  // namespace

void querySent()
{
    g_prevQuerySent = g_lastQuerySent;
    g_prevTimedOut = g_lastTimedOut;
    g_lastQuerySent = now();
    g_lastTimedOut = false;
    ++g_queriesThisTick;
    ++g_queryCount;
}

bool settle()
{
    commitIfQuiet();
    if (!g_episode)
        return true;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        drain();
        if (Saliendo || Focuser_No_Disponible() || Modo_Comunicacion != 2)
            return false;
        if (!g_journal.empty() && quietFor() >= need()) {
            commit();
            return true;
        }
        // A journal that a little more quiet proves is proven here: the episode ends, and the
        // queries after it need no quiet of their own.
        if (quietFor() >= kQuietMs && (g_journal.empty() || need() > kSettleCapMs))
            return true;   // else the journal waits for its proof at the start of a tick
        if (waited.elapsed() >= kSettleCapMs)
            return true;   // a line never quiet: the answer stays revocable
        Pausa(1);
        QCoreApplication::processEvents();
    }
}

void timedOut()
{
    doubtRecent();
    g_episode = true;
    g_lastAnomaly = now();
    ++g_anomalies;
    g_lastTimedOut = true;
    doubtUnconfirmedWrites();
    // Once found not listening, each silent query switches again: the device may come back
    // on the wheel channel just after a switch that it missed.
    // So does a late line's long wait run out without a byte: a late answer comes within it.
    // Not with a training command unheard: one heard but unanswered would go out twice.
    const bool silent = g_lastByte < g_lastQuerySent;
    const bool longWait = g_slowMs > 0 && now() - g_lastQuerySent >= g_slowMs && g_unheardTraining.empty();
    if (silent && ++g_silentQueries >= (g_notListening || longWait ? 1 : kSilentQueries) && Puerto_COM != 0)
        focuserNotListening();
    g_lastTimeout = now();
}

void stray(const QByteArray& bytes)
{
    g_lastByte = now();
    g_silentQueries = 0;
    g_notListening = false;   // something on the focuser's channel answers
    if (isMuxAck(bytes))
        return;   // the multiplexer acknowledging the switch to the focuser
    // A second copy of the answer just taken, on a line with no wait run out since it was
    // last proven and nothing else unproven: the same bytes, whichever query they answer, so
    // nothing taken is wrong. With older answers unproven they may be the last query's own,
    // late, at the end of a chain of queries each taking the answer before its own.
    if (!g_episode && !Pendiente_Focuser && !g_lastAnswer.isEmpty() && bytes == g_lastAnswer
        && g_lastAnswerAlone && g_journal.size() <= 1) {
        g_lastAnswer.clear();
        return;
    }
    g_lastAnswer.clear();
    // An answer after a wait that ran out is that query's, late. So, most likely, is one after
    // a query that took an answer just after a wait ran out: that answer was the query's
    // before, and this one its own, as late (a line later than a query's wait and the quiet
    // after it together, where no answer ever comes before the next query goes out).
    if ((g_lastTimedOut || g_prevTimedOut) && looksLikeAnswer(bytes))
        learnLateness();
    revoke();
    doubtRecent();
    g_episode = true;
    g_lastAnomaly = now();
    ++g_anomalies;
}

void bytesSeen()
{
    g_lastByte = now();
    g_silentQueries = 0;
    g_notListening = false;
}

void answered(char letter, char digit) { g_pendingBefore = read(letter, digit); }

void applied(char letter, char digit, const QByteArray& bytes)
{
    // Whatever becomes of it, the next answer is compared with this one.
    const auto remember = qScopeGuard([&] {
        g_echoBytes = bytes;
        g_echoKey = keyOf(letter, digit);
        g_echoQuery = g_queryCount;
    });
    g_lastByte = now();
    ++g_answerSeq;
    g_lastAnswer = bytes;
    if (g_lastTimedOut)
        learnLateness();
    // The focuser listens: what was written before this answer reached it.
    focuserListens();
    g_lastAnswerAlone = g_journal.size() <= 1;
    // A user's value is never replaced by a read: the answer is not taken.
    if (const Trust* tr = trustOf(letter, digit); tr && tr->owned) {
        write(letter, digit, g_pendingBefore);
        show(letter, digit);
        return;
    }
    // Taken in the window of a query that followed one whose wait ran out, the answer may be
    // that one's, late; this query's own would then follow it as far apart as the two
    // queries were sent: a line quiet that long after it proves it.
    const qint64 t = now();
    const qint64 proof = g_prevTimedOut ? t - g_prevQuerySent + kMarginMs : kQuietMs;
    g_journal.push_back(Entry{letter, digit, g_pendingBefore, read(letter, digit), t, proof, t - g_lastQuerySent});
    // A possible copy that changes nothing held proves nothing new either: it is kept unasked.
    g_journal.back().echo = g_journal.back().before != g_journal.back().after && isEcho(letter, digit, bytes);
    g_lastAnswerAlone = g_journal.size() <= 1;
}

void proveBeforeTick()
{
    if (g_journal.empty())
        return;
    if (!g_episode && now() - g_journal.front().at < kProveEveryMs)
        return;
    QElapsedTimer waited;
    waited.start();
    while (!g_journal.empty() && quietFor() < need() && waited.elapsed() < need() + kQuietMs) {
        drain();
        if (Saliendo || Focuser_No_Disponible())
            return;
        Pausa(1);
        QCoreApplication::processEvents();
    }
    commitIfQuiet();
}

void commitIfQuiet()
{
    // Bytes that came after a command with no answer raise no receive event: unread, they
    // would pass for a quiet line.
    drain();
    if (!g_journal.empty() && quietFor() >= need())
        commit();
}

Write mayWrite(char letter, char digit)
{
    Trust* tr = trustOf(letter, digit);
    if (!tr)
        return Write::Send;
    if (tr->owned)
        return Write::Send;
    if (tr->proven && tr->userRaised && tr->hasBaseline && read(letter, digit) == tr->baseline)
        return Write::Send;
    tr->userRaised = false;
    // Raised by the program: what the device reported needs no writing back; what it has not
    // proven it holds is never written.
    return tr->proven ? Write::Drop : Write::Wait;
}

void written(char letter, char digit)
{
    Trust* tr = trustOf(letter, digit);
    if (!tr)
        return;
    tr->userRaised = false;
    if (tr->owned) {
        tr->ownedWritten = true;
        tr->ownedAt = g_answerSeq;
    }
}

void userChanged(char letter, char digit)
{
    Trust* tr = trustOf(letter, digit);
    if (!tr)
        return;
    tr->owned = true;
    tr->ownedWritten = false;
    g_resends.erase(writeFlag(letter, digit));
    tr->userRaised = false;
    tr->suspect = false;
    tr->proven = false;
}

bool userLeft(char letter, char digit)
{
    Trust* tr = trustOf(letter, digit);
    if (!tr)
        return false;
    if (!tr->hasBaseline || read(letter, digit) != tr->baseline) {
        userChanged(letter, digit);
        return true;
    }
    if (tr->owned)
        return true;
    if (tr->proven) {
        tr->userRaised = true;
        return true;
    }
    return false;
}

void programSet(char letter, char digit)
{
    Trust* tr = trustOf(letter, digit);
    if (!tr || tr->owned)
        return;
    tr->hasBaseline = true;
    tr->baseline = read(letter, digit);
    // A box clamps what it is shown (another setting's answer can be out of its range): the
    // answer's entry holds what the program kept of it, so taking back and proving still apply.
    for (auto it = g_journal.rbegin(); it != g_journal.rend(); ++it)
        if (it->letter == letter && it->digit == digit) {
            it->after = tr->baseline;
            break;
        }
}

void settingsLoaded()
{
    g_trust.clear();
    forEachSetting([](char l, char d) { programSet(l, d); });
}

bool owned(char letter, char digit)
{
    const Trust* tr = trustOf(letter, digit);
    return tr && tr->owned;
}

bool proven(char letter, char digit)
{
    const Trust* tr = trustOf(letter, digit);
    return tr && tr->proven;
}

void confirmTraining(int command)
{
    BloqueFocuser& s = FocuserSettings;
    // A start or stop asked again before the focuser answered after the last one is that one.
    const int last = !g_trainingQueue.empty() ? g_trainingQueue.back()
                     : !g_unheardTraining.empty() ? g_unheardTraining.back().command : -1;
    if (command == 5 || command != last)
        g_trainingQueue.push_back(command);
    if (command == 5) {
        // The eyepiece and distance the question showed, and the focus it was answered at.
        const int slot = static_cast<int>(Estado_Wheel.StatusWheel - 10 + 5 * Estado_Focuser.TrainingEnfoque);
        g_stores.push_back({5, atRest(Estado_Wheel.StatusWheel) && slot >= 1 && slot <= 15 ? slot : 0,
                            Estado_Focuser.FocuserPosition});
    }
    if (!g_trainingQueue.empty())
        s.Pendent_Set_Training = true;
    s.trainingRequestCommand = command;
    syncStore();
}

bool trainingQueued() { return !g_trainingQueue.empty(); }

int storeSlot()
{
    return !g_trainingQueue.empty() && g_trainingQueue.front() == 5 && !g_stores.empty() ? g_stores.front().slot : 0;
}

bool storeUnheard()
{
    const auto store = [](const TrainingSent& t) { return t.command == 5; };
    return !g_stores.empty() || std::any_of(g_unheardTraining.begin(), g_unheardTraining.end(), store)
           || std::any_of(g_toCheck.begin(), g_toCheck.end(), store);
}

bool trainingToCheck() { return !g_toCheck.empty(); }
TrainingSent trainingChecking() { return g_toCheck.empty() ? TrainingSent{} : g_toCheck.front(); }

void trainingChecked(bool heard)
{
    if (g_toCheck.empty())
        return;
    const TrainingSent t = g_toCheck.front();
    g_toCheck.pop_front();
    if (!heard) {
        g_requeueAt = std::min(g_requeueAt, g_trainingQueue.size());
        const auto at = g_trainingQueue.begin() + static_cast<std::ptrdiff_t>(g_requeueAt);
        // A start or stop confirmed again meanwhile is the same request.
        if (t.command == 5 || at == g_trainingQueue.end() || *at != t.command) {
            if (t.command == 5) {
                const auto stores = std::count(g_trainingQueue.begin(), at, 5);
                g_stores.insert(g_stores.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(stores, g_stores.size())), t);
            }
            g_trainingQueue.insert(at, t.command);
        }
        ++g_requeueAt;
        FocuserSettings.Pendent_Set_Training = true;
    }
    if (g_toCheck.empty())
        g_requeueAt = 0;
    syncStore();
}

int trainingCommand()
{
    if (!g_trainingQueue.empty())
        return g_trainingQueue.front();
    const int c = FocuserSettings.trainingRequestCommand;
    if (c == 0 || c == 1 || c == 5)
        return c;
    const EstadoFocuser& e = Estado_Focuser;
    return e.TrainingStore ? 5 : e.TrainingActive ? 0 : 1;
}

// A query after a silent one waits as on a line that answers in time: a device that is off or
// on the wheel channel answers no sooner for a longer wait, and its return is seen sooner.
bool keepWaiting() { return g_slowMs > 0 && g_silentQueries == 0 && !g_notListening && now() - g_lastQuerySent < g_slowMs; }
qint64 answerWaitMs() { return g_slowMs; }

void beforeSave()
{
    // The poll is over; the answers still unproven get the quiet that proves them.
    if (frmComunicaciones::loaded())
        frmComunicaciones::instance().TimerFocuser.setEnabled(false);
    QElapsedTimer waited;
    waited.start();
    while (!g_journal.empty() && quietFor() < need() && waited.elapsed() < need() + kQuietMs) {
        drain();
        Pausa(1);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    drain();
    if (!g_journal.empty()) {
        if (quietFor() >= need())
            commit();
        else
            revoke();
    }
    // What only doubtful answers gave goes back to what it was before them.
    forEachSetting([](char l, char d) {
        Trust& tr = g_trust[keyOf(l, d)];
        if (tr.suspect && !tr.owned) {
            write(l, d, tr.trusted);
            tr.suspect = false;
        }
    });
}

void reset()
{
    revoke();
    g_episode = false;
    g_lastTimedOut = g_prevTimedOut = false;
    g_unconfirmedWrites.clear();
    g_doubtfulWrites.clear();
    g_notListening = false;
    g_silentTicks = 0;
    g_silentQueries = 0;
}

void forgetAll()
{
    g_journal.clear();
    g_recent.clear();
    g_trust.clear();
    g_slowMs = 0;
    g_lastAnomaly = -1000000;
    g_episode = false;
    g_lastTimedOut = g_prevTimedOut = false;
    g_lastByte = g_lastTimeout = -1000000;
    g_lastAnswer.clear();
    g_unconfirmedWrites.clear();
    g_doubtfulWrites.clear();
    g_notListening = false;
    g_silentTicks = 0;
    g_queriesThisTick = 0;
    g_silentQueries = 0;
    g_trainingQueue.clear();
    g_stores.clear();
    g_unheardTraining.clear();
    g_toCheck.clear();
    g_requeueAt = 0;
    g_raiseTraining = false;
    g_askWhenClean.clear();
    g_echoBytes.clear();
    g_echoKey = -1;
}

// A write the device missed is followed, before any answer, by a wait run out (it is off, or
// back on the wheel channel) or by a switch of the line (a wheel command): either makes it
// doubtful.
void writeSent(bool& flag) { g_unconfirmedWrites.push_back(&flag); }

void lineSwitched() { doubtUnconfirmedWrites(); }

void trainingSent(int command)
{
    TrainingSent sent{command, 0, 0};
    if (!g_trainingQueue.empty() && g_trainingQueue.front() == command) {
        g_trainingQueue.pop_front();
        if (command == 5 && !g_stores.empty()) {
            sent = g_stores.front();
            g_stores.pop_front();
        }
    }
    g_unheardTraining.push_back(sent);
    syncStore();
}

void trainingDropped()
{
    if (!g_trainingQueue.empty()) {
        if (g_trainingQueue.front() == 5 && !g_stores.empty())
            g_stores.pop_front();
        g_trainingQueue.pop_front();
    }
    syncStore();
}

void tickEnded()
{
    raiseRequeuedTraining();
    const bool asked = g_queriesThisTick > 0;
    g_queriesThisTick = 0;
    // A clean spell: what doubtful answers gave is asked again, on a line proven quiet.
    if (now() - g_lastAnomaly >= kCleanSpellMs) {
        forEachSetting([](char l, char d) {
            const Trust& tr = g_trust[keyOf(l, d)];
            // Not while its answer asked again waits for its proof.
            const bool reread = std::any_of(g_journal.begin(), g_journal.end(),
                                            [l, d](const Entry& e) { return e.letter == l && e.digit == d; });
            if (tr.suspect && !tr.owned && !reread)
                if (bool* f = readFlag(l, d))
                    *f = true;
        });
        for (const auto& [l, d] : g_askWhenClean)
            if (bool* f = readFlag(l, d))
                *f = true;
        g_askWhenClean.clear();
    }
    if (!asked || Puerto_COM == 0)
        return;
    if (!Estado_Focuser.FocuserSinRespuesta) {
        g_silentTicks = 0;
        return;
    }
    if (++g_silentTicks < kSilentTicks)
        return;
    // The device may have restarted with its multiplexer on the wheel: switch again, and
    // write again what went out while nobody listened.
    g_silentTicks = 0;
    focuserNotListening();
    raiseRequeuedTraining();
}

int revocations() { return g_revocations; }
int anomalies() { return g_anomalies; }
void askWhenClean(char letter, char digit) { g_askWhenClean.emplace_back(letter, digit); }

int journalSize() { return static_cast<int>(g_journal.size()); }
bool inEpisode() { return g_episode; }
int suspects()
{
    int n = 0;
    for (const auto& [k, tr] : g_trust)
        n += tr.suspect ? 1 : 0;
    return n;
}

}  // namespace FocuserLine
