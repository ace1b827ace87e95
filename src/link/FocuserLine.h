#pragma once
// Whose answer is it? Focuser replies carry no letter, so the link takes an answer as its
// query's only where nothing else can have sent it, and keeps each answer revocable until
// the line has stayed quiet long enough to prove it.
//
// - An anomaly (a query's wait ran out, bytes no query awaits, a malformed answer) starts an
//   episode: from then on every query waits for a quiet line before it goes out.
// - Every accepted answer is journaled with the value it replaced. Bytes that no query
//   awaits revoke the journal: the old values come back and their read flags rise again.
// - The journal is committed once the line has been quiet for longer than an answer to an
//   unanswered query could still be on its way relative to the journaled answers.
// - A setting whose value is not committed is not written to the device.

#include <QByteArray>
#include <QString>

namespace FocuserLine {

void querySent();                 // a query went out on the line
bool settle();                    // before a query: waits for a quiet line during an episode
void timedOut();                  // the wait of a written query ran out
void stray(const QByteArray& bytes);   // bytes that no query awaits, or not an answer
void bytesSeen();                 // any bytes on the focuser channel
void answered(char letter, char digit);   // before the answer of a query is applied
void applied(char letter, char digit);    // after: the values it set, to be revoked or kept
void commitIfQuiet();
// At the start of a poll tick after an anomaly: the quiet that proves the journal.
void proveBeforeTick();
bool provisional(char letter, char digit);   // the value of that read is not committed yet
void beforeSave();                // settings about to be kept: commit when quiet, else put back
void reset();                     // the port closed: nothing is in flight any more
void forgetAll();                 // the link unloaded: no journal, no episode, no counts

// A write flag lowered: raised again when the focuser turns out not to have listened.
void writeSent(bool& flag);
// The end of a poll tick: a focuser silent for a few ticks in a row has the line switched
// to it afresh (the device may have restarted on the wheel channel) and hears again the
// writes it missed.
void tickEnded();

// A training command ("St" 1, 0 or 5) written: kept, like the writes, until the focuser
// answers again, and written once more when it turns out not to have listened.
void trainingSent(int command);
// The command to write again (-1: none); the training sender takes it before its own choice.
int trainingToRepeat();

// Counts the revocations: an answer revoked during its own wait is no answer.
int revocations();

// For tests and the trace.
int journalSize();
bool inEpisode();

}  // namespace FocuserLine
