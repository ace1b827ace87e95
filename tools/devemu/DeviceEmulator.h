// Device emulator of the DUNAVELT eyepiece wheel and focuser, written from the device's side.
// It shares no code with src/: it is the checker of the program's frames, not a copy of them.
//
// The device has one serial line (9600 8N1) and a multiplexer that switches it between the
// wheel controller (channel 1, binary 4-byte frames) and the focuser controller (channel 4,
// text commands ":" code value "#"). The emulator opens a pseudo-terminal, publishes its slave
// as <portsDir>/COM<n> and plays the device on the caller's Qt event loop (no threads).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <random>

class QSocketNotifier;
class QTimer;

namespace devemu {

struct LogEntry {
    qint64 msecs;      // since start()
    char dir;          // 'R' received from the program, 'S' sent by the device
    int channel;       // the multiplexer channel at that moment (0 before any switch)
    QByteArray bytes;  // one read or one write
};

class DeviceEmulator : public QObject {
    Q_OBJECT
public:
    explicit DeviceEmulator(QObject* parent = nullptr);
    ~DeviceEmulator() override;  // closes the pty, removes the link

    // Opens a pseudo-terminal and publishes it as the symbolic link <portsDir>/COM<n> -> slave.
    bool start(const QString& portsDir, int comNumber);
    void stop();
    QString slavePath() const;
    QString linkPath() const;
    QString errorString() const;

    // ---- the line ----
    // The line's own time: each byte takes 1.04 ms on the wire in each direction (9600 baud,
    // 8N1), and every answer leaves the latency after its command was heard. On by default;
    // off, bytes pass at once.
    void setLineTime(bool on);
    bool lineTime() const;
    void setAnswerLatencyMs(int ms);               // default 0
    int answerLatencyMs() const;
    // The device restarts (a power cycle, a reset adapter): for offMs it hears and says nothing;
    // then its multiplexer is on the wheel channel. Answers under way are lost; the focuser
    // keeps its registers, as its E2Prom does; its motor and (unless kept) its training stop.
    void restart(int offMs = 0);
    // The serial adapter is pulled out: the port goes away (the program's open port sees a
    // hang-up, a new open fails) and nothing passes; the device itself runs on and keeps its
    // multiplexer channel. plugIn() publishes a new port under the same name.
    void unplug();
    bool plugIn();
    bool unplugged() const;
    bool poweredOff() const;
    int restarts() const;
    qint64 clockMs() const;                        // the clock of the log's times

    // ---- what the device heard and said ----
    QByteArray received() const;                   // every byte from the program, in order
    QList<LogEntry> log() const;
    void clearLog();                               // also clears received() and focuserCommands()
    QByteArray receivedOnChannel(int channel) const;
    QByteArray sentBytes() const;                  // every byte the device wrote, in order
    QStringList focuserCommands() const;           // complete focuser commands heard, e.g. ":GP#"
    int channel() const;                           // current multiplexer channel (0 before any switch)
    void setChannel(int channel);                  // put the multiplexer there without a frame

    // ---- wheel state ----
    void setPosition(int pos);                     // 0 = no position (start sequence not done)
    int position() const;                          // the position the wheel stands on (the target while moving)
    bool isMoving() const;
    void setNumPositions(int n);                   // 1..7, default 5
    int numPositions() const;
    void setTravelTimeMs(int ms);                  // time of a move or of the start sequence, default 300
    // A wheel that turns slot by slot: a move takes the slots it travels times ms (forward,
    // or backward with +128; a full turn at most), the start sequence a full turn. 0: every
    // move takes the travel time above.
    void setSlotTimeMs(int ms);
    // What the status and position answers name while the wheel turns: 0 (the default), or
    // the slot it stands on (the one it left until it reaches the next).
    void setReportStandingWhileTurning(bool on);
    int standingPosition() const;                  // the slot the wheel stands on now
    // The status frame at the end of the next move is held and written ms after the device
    // heard the move that follows: it comes while that move turns, or after its end.
    void delayNextMoveEndFrame(int msIntoNextMove);
    void setVersion(int v, int sub);               // raw bytes of answers 137 and 142, default 12 and 5
    void setStartAlarm(bool on);                   // status: alarm bit 7, bit 3 clear
    void setPositionAlarm(bool on);                // status: alarm bit 7, bit 3 set
    void setMuxAckEnabled(int channel, bool on);   // default on for every channel
    void setLed(int state);                        // 0/1
    int led() const;
    void setAutoMax(int state);
    int autoMax() const;
    void setHighLoad(int state);
    int highLoad() const;
    // Fine-adjust counters: side 10 = left (answer 138), 11 = right (answer 139); pos 0..7.
    void setFineAdjust(int side, int pos, int value);
    int fineAdjust(int side, int pos) const;
    // The status byte the device would send now (answer 134).
    int statusByte() const;

    // ---- wheel faults (a code is the wheel code 1..14, 7 = multiplexer; for frames the device sends,
    //      the code of the frame is its answer code - 128, so the unasked 134 counts as code 6) ----
    void silenceCode(int code, int frames);        // the next N frames of this code are not heard (no effect, no answer)
    void delayCode(int code, int ms);              // every frame of this code is written ms late (0 = off)
    void corruptNextChecksum(int code);            // the next frame of this code carries a wrong checksum
    void loseFrames(int code, int frames);         // the next N frames of this code the device says are lost
    void splitNextAnswer(int code, int gapMs = 30);// the next frame of this code goes out in two writes
    void mergeNextAnswers(int code);               // the next frame of this code is held and written
                                                   // together with the device's following frame
    void sendUnasked(const QByteArray& bytes);     // written now, as they are
    void sendFrame(int code, int value);           // a good frame A5 code value cs, written now
    void clearFaults();

    // ---- focuser ----
    // Registers are named by their read command ("GP" position, "GN" target, "Gp0" MaxPosition,
    // "Gp1".."GpF" offsets, "Gb", "Gi", "Gj", "Gs", "GS", "GU", "Gu", "GH", "Gh", "Gr", "Gk",
    // "GW", "GV", "Gv", ...) or by the command that sets them ("SP", "SN", "F0".."FF", "Sb", ...,
    // "SD" speed, "SB" LED, "St" last training command). "GI" set to 0..255 makes the status answer
    // those two hex digits (e.g. 0x90 answers "90"); -1 goes back to the live moving/training state.
    void setFocuserRegister(const QString& code, int value);
    int focuserRegister(const QString& code) const;
    // kind: "silent" (no answer), "short" (one digit less), "late" (param = ms, default 500;
    // later answers wait behind it, as the focuser answers in order), "double" (a copy of the
    // answer param ms after it, default 20), "split" (the first two characters, then the rest
    // param ms later, default 100), "nohash" (no '#'; param > 0: that character instead),
    // "nonhex" (first character 'G'), "copynext" (a copy of the answer comes in place of the
    // next same-length query's answer, which is lost), "clear" (remove the faults of the code). Each applies to
    // the next answer of the command; count > 0 makes it apply to that many answers, -1 until
    // cleared (for "silent", "short" and "nonhex" without a count, a param > 1 is the count).
    // "Gp3" aims at one offset query, "Gp" at all of them, "*" at every answer.
    // "silent" only drops the answer.
    void focuserFault(const QString& code, const QString& kind, int param = 0, int count = 0);
    // Noise on the focuser channel: bytes written every everyMs for forMs (a bad contact),
    // whatever the focuser says meanwhile. forMs 0 stops it.
    void focuserNoise(const QByteArray& bytes, int everyMs, int forMs);
    bool focuserNoiseRunning() const;
    void setFocuserMoveTimeMs(int ms);             // an SN move takes this long, whatever its length
    void setFocuserMoveSpeed(int stepsPerSecond);  // an SN move runs at this speed (the default, 500)
    void setFocuserRunSpeed(int stepsPerSecond);   // speed of an FK run, default 500
    bool focuserMoving() const;
    bool trainingActive() const;
    int trainingDistance() const;                  // 0 NEAR, 1 FAR, 2 VERY FAR
    void setTraining(bool active, int distance = 0);
    void setTrainingLastPosition(int pos);         // the store at this wheel position ends a distance (default 5)
    // A focuser that keeps its training run across a restart (default: a restart ends it).
    void setTrainingKeptOnRestart(bool on);
    // A focuser that ends its run itself with the store that ends "VERY FAR" (default: it
    // waits for "St" 0).
    void setTrainingEndsItself(bool on);
    // Every store the focuser made, in order: the offset's slot and the position stored.
    QList<QPair<int, int>> trainingStores() const;
    void setFocuserMoving(bool moving);            // the moving bit of GI, without a move

    // ---- the seeded fault schedule (FaultSchedule.cpp) ----
    // One seed chooses a mix of every fault a poor line and a restarting device give, and
    // draws each answer's fate from it: focuser answers late by a seeded spread, a drift,
    // bursts or one in N much later; lost; doubled with any gap; split with the tail up to
    // 400 ms on (after the next query); noise bursts between answers on either channel
    // (bytes that are never a hexadecimal digit, '#', ':' or a frame header); restarts at
    // any moment, off for up to 1.5 s; wheel frames lost or garbled. The same seed gives
    // the same mix and the same sequence of draws. forMs > 0: the faults end that long
    // from now and the line is clean again (answers already under way still come).
    void setFaultSchedule(quint32 seed, int forMs = -1);
    void clearFaultSchedule();
    bool faultScheduleActive() const;
    QString faultScheduleMix() const;              // what the seed chose, one line
    QStringList faultLog() const;                  // "<ms> <what>" for every fault played

    // ---- test helpers ----
    // Runs the event loop until received() holds at least n bytes or the timeout passes.
    bool waitForReceived(int n, int timeoutMs);
    // Runs the event loop until sentBytes() holds at least n bytes or the timeout passes.
    bool waitForSent(int n, int timeoutMs);
    // Runs the event loop for ms milliseconds.
    static void runFor(int ms);

    // Builds a good frame A5 code value cs (the device's own frame maker).
    static QByteArray frame(int code, int value);

signals:
    void bytesReceived(const QByteArray& bytes);
    void bytesSent(const QByteArray& bytes);
    void logged(const devemu::LogEntry& entry);
    void faultPlayed(const QString& what);         // one line of faultLog()

private:
    struct Outgoing { int code; QByteArray bytes; };  // code -1: raw bytes, not faulted

    struct TimedByte { qint64 dueUs; char c; };

    void onReadable();
    void onWritable();
    void hear(const QByteArray& chunk);            // bytes as the device hears them
    void toMaster(const QByteArray& bytes);        // bytes as they reach the program
    void lineTick();
    void scheduleLine();
    qint64 nowUs() const;
    // f runs ms from now, unless the device restarts meanwhile or is off then.
    void later(int ms, const std::function<void()>& f);
    void handleByte(char c);
    void flushRxSegment();
    void processWheelBuffer();
    void handleWheelFrame(int code, int value);
    void handleMux(int value);
    void processFocuserByte(char c);
    void handleFocuserCommand(const QByteArray& text);
    void answerFocuser(const QString& code, const QByteArray& digits);
    void emitFrame(int code, int value);           // the device sends a frame (faults applied)
    void emitBytes(int code, const QByteArray& bytes);
    void writeRaw(const QByteArray& bytes);
    void addLog(char dir, int channel, const QByteArray& bytes);
    void moveFinished();
    void startMove(int target, int dir, bool fullTurn);
    bool openLine(const QString& portsDir, int comNumber);
    void focuserTick();
    void noiseTick();
    void startFocuserMotion();
    void advanceFocuserMove(qint64 now);
    int wheelPosForFocuser() const;
    void trainingCommand(int value);             // "St"
    void trainingStore(int wheelPos);
    static QString canonicalRegister(const QString& code);
    // The schedule's draws: false when the answer is lost.
    bool scheduleFocuserAnswer(const QString& code, int& late, int& doubleMs, int& splitMs);
    bool scheduleCopyNext();   // this answer's copy is to take the next same-length answer's place
    bool scheduleWheelFrame(int code, QByteArray& frame);
    void scheduleNoise();
    void scheduleRestart();
    void noteFault(const QString& what);

    int m_master = -1;
    int m_slaveKeep = -1;
    QString m_slavePath;
    QString m_linkPath;
    QString m_error;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_txPending;
    QElapsedTimer m_clock;

    // line
    bool m_lineTime = true;
    int m_latencyMs = 0;
    std::deque<TimedByte> m_rxLine;   // from the program, not yet heard
    std::deque<TimedByte> m_txLine;   // said by the device, not yet at the program
    qint64 m_rxFreeUs = 0;
    qint64 m_txFreeUs = 0;
    QTimer* m_lineTimer = nullptr;
    quint64 m_epoch = 0;
    qint64 m_offUntilMs = -1;
    int m_restarts = 0;
    qint64 m_focAnswerFreeMs = 0;     // the focuser's last answer scheduled ends then

    // log
    QByteArray m_received;
    QByteArray m_sent;
    QList<LogEntry> m_log;
    QStringList m_focuserCommands;
    QByteArray m_rxSegment;
    int m_rxSegmentChannel = 0;
    qint64 m_rxSegmentMs = 0;
    qint64 m_rxSegmentLastMs = 0;
    QTimer* m_segmentTimer = nullptr;

    // multiplexer
    int m_channel = 0;
    QMap<int, bool> m_muxAck;
    QByteArray m_wheelBuf;
    qint64 m_wheelBufTime = 0;
    QByteArray m_muxWatch;     // channel 4: a possible multiplexer frame being collected
    QByteArray m_focBuf;       // channel 4: the focuser command being collected
    bool m_focInCommand = false;

    // wheel
    int m_pos = 1;
    int m_target = 0;
    bool m_moving = false;
    bool m_resetting = false;
    int m_numPos = 5;
    int m_travelMs = 300;
    int m_slotMs = 0;
    bool m_reportStanding = false;
    int m_moveFrom = 1;
    int m_moveDir = 1;            // +1 forward, -1 backward
    qint64 m_moveStartMs = 0;
    int m_delayNextEndMs = 0;
    int m_heldEnd = -1;           // the held status byte, -1 none
    QString m_portsDir;
    int m_comNumber = 0;
    bool m_unplugged = false;
    int m_version = 12;
    int m_subVersion = 5;
    bool m_startAlarm = false;
    bool m_positionAlarm = false;
    int m_led = 0;
    int m_autoMax = 0;
    int m_highLoad = 0;
    int m_fineL[8] = {};
    int m_fineR[8] = {};
    QTimer* m_moveTimer = nullptr;

    // wheel faults
    QHash<int, int> m_silence;
    QHash<int, int> m_delay;
    QHash<int, bool> m_corrupt;
    QHash<int, int> m_lose;
    QHash<int, int> m_split;
    QHash<int, bool> m_merge;
    QByteArray m_heldForMerge;

    // focuser
    QMap<QString, int> m_reg;
    struct FocFault { QString kind; int count; int param; };
    QHash<QString, QList<FocFault>> m_focFaults;
    QByteArray m_copyNext;       // an answer whose copy takes the next same-length query's place
    qsizetype m_copyNextDigits = 0;
    int m_focMoveMs = 300;
    int m_focRunSpeed = 500;
    int m_focMoveSpeed = 500;    // steps per second of an SN move; 0: the move takes m_focMoveMs
    int m_focRun = 0;            // FK direction running: 0 none, 1 out (+), 2 in (-)
    bool m_focMoving = false;
    bool m_focMovingForced = false;
    int m_focMoveFrom = 0;
    qint64 m_focMoveStart = 0;
    qint64 m_focLastTick = 0;
    double m_focRunAcc = 0;
    QTimer* m_focTimer = nullptr;
    QTimer* m_noiseTimer = nullptr;
    QByteArray m_noise;
    qint64 m_noiseEnd = 0;
    bool m_training = false;
    int m_trainingDistance = 0;
    int m_trainingLastPos = 5;
    bool m_trainingKeptOnRestart = false;
    bool m_trainingEndsItself = false;
    QList<QPair<int, int>> m_trainingStores;

    // fault schedule
    struct FaultMix {
        int lateMode = 0;        // 0 spread, 1 drift, 2 bursts, 3 one in N
        int lateMaxMs = 0;
        int oneInN = 0;
        int muchLaterMs = 0;
        double pLost = 0, pDouble = 0, pSplit = 0;
        int noiseEveryMs = 0;    // mean gap between noise bursts (0: none)
        int restartEveryMs = 0;  // mean gap between restarts (0: none)
        double pWheelLost = 0, pWheelGarbled = 0;
        double pCopyNext = 0;    // an answer copied into the next same-length query's place
    };
    bool m_schedOn = false;
    quint32 m_schedSeed = 0;
    qint64 m_schedStartMs = 0;
    qint64 m_schedEndMs = -1;
    FaultMix m_mix;
    std::mt19937 m_rng;
    std::mt19937 m_copyRng;      // the copies' own draws: the other faults of a seed stay as they were
    QTimer* m_schedNoiseTimer = nullptr;
    QTimer* m_schedRestartTimer = nullptr;
    QStringList m_faultLog;
};

}  // namespace devemu
