#pragma once
// The one place that decides whether a focuser answer is trusted and whether a write may go
// out. The cycles, the configuration panel and the training ask it; none decides for itself.
// What it keeps true, for any lateness, loss, doubling or splitting of answers:
//
// 1. The device hears no write the user did not make. A setting is written only when the user
//    changed it (a typed value, a choice, a preset tied to that choice), or when the user passed
//    through a box whose value is proven the device's own. A flag raised by the program (the
//    settings file at load, a value shown from the device) is held while the setting is not
//    proven and dropped once it is: the device already holds what it reported.
// 2. A value the user changed is the user's until the device has answered after hearing it:
//    no read, late answer or taking back replaces it, and taking back does not ask it again.
// 3. Replies carry no letter, so an answer is taken as its query's only where nothing else can
//    have sent it. Every accepted answer is journaled with the value it replaced; bytes that no
//    query awaits, or a malformed answer, take the journal back (values restored, read flags
//    raised). The journal is committed once the line has been quiet for longer than an answer
//    to an unanswered query could still be on its way; bytes waiting unread, also in the
//    driver, are no quiet. A second copy of the last answer is harmless only when nothing else
//    was unproven as it was taken.
// 4. A committed answer is proven only when no anomaly (a wait run out, stray bytes) came near
//    it, before or after: an anomaly soon after a commit makes the answers it proved suspect
//    (a chain's last answer can come after the quiet that proved the chain). Once the line
//    has been clean for a spell the suspect settings are asked again. At close a value not
//    proven goes back to what it was before the doubtful answers, so "Default.INI" never
//    keeps another setting's value.
// 5. A training command goes out as the question the user answered asked it, and a store
//    stores the eyepiece and distance its question showed, at the focus it was answered at:
//    it goes out before any read of the tick, and the eyepiece keys and the keypad wait
//    until the device has heard it. It reaches the device once: commands written before the
//    focuser fell silent are asked about (its status, each store's slot) before any goes
//    out again. Every store's slot is read back, and every offset when a run ends.
// 6. A line whose answers come late gets answer waits as long as it was seen to need, so it
//    stays usable; the waits shrink again only as proven answers come sooner. A clean line
//    waits exactly as before.
// 7. No value is proven by an answer the line could have faked. An answer with the bytes of the
//    answer to the query just before (another query of the same length) may be that answer's
//    copy with its own lost: when it changes the value held it is kept as suspect and asked
//    again, and proven only when a read of its own in a separate wait agrees. Only equal
//    neighbours that change a value cost a second read.
// 8. A write is confirmed by the device only: by an answer to a later query with no wait run
//    out and no switch of the line between the write and that answer. A write followed by a
//    wait run out or a switch (the device off, back on the wheel channel, a wheel command) goes
//    out again once the focuser answers, at most three times in a row.
// 9. A box the user is in is never written by a read: the value is held and shown when the
//    focus leaves without typing; typing there replaces the box's text, never joins it.
// 10. Every wait ends: a handler that opens a message window (the position reset's question, a
//    box's notice) and comes inside a tick, a cycle, an answer wait or a parser runs once that
//    has ended, so the window's own wait never holds the poll.
// 11. A device that stops answering is switched to again at once after a long (late line's) wait
//    without a byte, else after three silent queries, and then after every silent one; a query
//    after a silent one waits as on a line that answers in time.
//
// After an anomaly an episode starts: every query first waits for a quiet line.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace FocuserLine {

void querySent();                 // a query went out on the line
bool settle();                    // before a query: waits for a quiet line during an episode
void timedOut();                  // the wait of a written query ran out
void stray(const QByteArray& bytes);   // bytes that no query awaits, or not an answer
void bytesSeen();                 // any bytes on the focuser channel
void answered(char letter, char digit);   // before the answer of a query is applied
// After: the values it set, to be revoked or kept; bytes: the answer as it came.
void applied(char letter, char digit, const QByteArray& bytes = {});
void commitIfQuiet();
// At the start of a poll tick after an anomaly, or with a journal held long: the quiet that
// proves it.
void proveBeforeTick();

// --- writes (invariants 1 and 2) ---
enum class Write { Send, Wait, Drop };
// Whether the raised write flag of the setting read by letter and digit may go out now;
// Drop: lower it unsent.
Write mayWrite(char letter, char digit);
// The write of that setting went out on the line.
void written(char letter, char digit);
// The user changed the setting (typed, chose, or a preset of a choice).
void userChanged(char letter, char digit);
// The focus left the setting's box: true when its write flag is to rise (the user changed the
// value, or it is proven the device's own).
bool userLeft(char letter, char digit);
// The program showed or set the value itself (the settings file, a clamp of a shown value).
void programSet(char letter, char digit);
// The settings file is loaded: nothing is proven, nothing is the user's yet.
void settingsLoaded();
bool owned(char letter, char digit);
bool proven(char letter, char digit);

// --- training (invariant 5) ---
void confirmTraining(int command);   // "Yes" to a training question: 1 start, 0 stop, 5 store
int trainingCommand();               // what the next "St" sends

// --- answer waits (invariant 6) ---
// True while a written query's answer may still be awaited beyond the base wait.
bool keepWaiting();
qint64 answerWaitMs();               // 0 on a line that answers in time
void beforeSave();                // settings about to be kept: commit when quiet, else put back
void reset();                     // the port closed: nothing is in flight any more
void forgetAll();                 // the link unloaded: no journal, no episode, no counts

// A write flag lowered: raised again when the focuser turns out not to have listened.
void writeSent(bool& flag);
// The multiplexer was switched: writes not yet answered after may not have been heard.
void lineSwitched();
// The end of a poll tick: a focuser silent for a few ticks in a row has the line switched
// to it afresh (the device may have restarted on the wheel channel) and hears again the
// writes it missed.
void tickEnded();

// A training command ("St" 1, 0 or 5) written: kept, like the writes, until the focuser
// answers again, and written once more, before any confirmed since, when it turns out not to
// have listened.
void trainingSent(int command);
// The next training command is given up unsent.
void trainingDropped();
// A confirmed training command still waits to be written.
bool trainingQueued();
// The slot the next command stores into, as its question showed it; 0 when it is no store.
int storeSlot();
// A confirmed store the device has not been heard to hear: the eyepiece keys and the keypad
// wait (a turn or a focus now would change what it stores).
bool storeUnheard();
// A training command written before the focuser fell silent, which it may have heard.
struct TrainingSent {
    int command = -1;
    int slot = 0;         // a store's slot and the focus it stores
    long position = 0;
};
bool trainingToCheck();
TrainingSent trainingChecking();   // the oldest
// Not heard: back in the queue, before any confirmed since.
void trainingChecked(bool heard);

// Anomalies so far (waits run out, stray bytes).
int anomalies();
// The setting is read again once the line has been clean for a spell.
void askWhenClean(char letter, char digit);

// Counts the revocations: an answer revoked during its own wait is no answer.
int revocations();

// For tests and the trace.
int journalSize();
bool inEpisode();
int suspects();

}  // namespace FocuserLine
