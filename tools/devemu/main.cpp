// devemu: the DUNAVELT device (multiplexer, eyepiece wheel, focuser) on a pseudo-terminal.
#include "DeviceEmulator.h"
#include "HidSocketServer.h"
#include "UsbDevice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

// Self-pipe for signals: the handler writes one byte to the write end [1], and a QSocketNotifier
// watches the read end [0], so the actual work runs in the event loop instead of in the handler.
// Both ends stay -1 unless pipe() succeeds.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it does nothing but a single write() to the pipe, a call POSIX allows
// inside a signal handler; SIGUSR1 becomes 'r' (restart) and every other signal 'q' (quit), and
// the result of write is ignored.
void onSignal(int sig) {
    const char c = sig == SIGUSR1 ? 'r' : 'q';
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Each byte becomes two uppercase hex digits joined by spaces, e.g. 0x0A 0xFF gives "0A FF"; empty
// input gives an empty string. The cast to unsigned char keeps bytes above 0x7F from printing as
// negative numbers.
QString hex(const QByteArray& bytes) {
    QStringList parts;
    for (char c : bytes) parts << QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

// Renders channel 4 bytes as text: printable ASCII 0x20 to 0x7E is kept, anything else becomes a
// lowercase \xNN escape, so "G" followed by a carriage return shows as "G\x0d".
QString printable(const QByteArray& bytes) {
    QString out;
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) out += QLatin1Char(c);
        else out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out;
}

}  // namespace

// Checks the options, configures the serial emulator and the USB device from them, wires both logs
// to stdout and runs the event loop until a signal asks to quit. Bad options exit with 2, a
// transport that fails to start with 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("devemu"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Emulates the DUNAVELT device on a pseudo-terminal: the multiplexer (channel 1 wheel,\n"
        "channel 4 focuser), the eyepiece wheel's binary frames and the focuser's text commands.\n"
        "The terminal is published as the symbolic link DIR/COM<N>; point the program at it with\n"
        "DUNAVELT_PORTS=DIR and choose COM<N>. Every byte heard (R) and sent (S) is printed with\n"
        "its time in seconds and the multiplexer channel; channel 4 also shows the text.\n"
        "With --hid-socket PATH the device is also reachable over USB HID on that Unix socket;\n"
        "start the program with DUNAVELT_HID_SOCKET=PATH and choose _USB_. Each USB report\n"
        "heard (U>) and answered (U<) is printed in hexadecimal.\n"
        "The line plays its own time (1.04 ms a byte each way at 9600 baud) unless --instant.\n"
        "SIGUSR1 restarts the device: its multiplexer comes back on the wheel channel.\n"
        "Runs until interrupted (Ctrl+C)."));
    parser.addHelpOption();
    QCommandLineOption portsOpt(QStringLiteral("ports"), QStringLiteral("Folder for the COM<N> link (created if missing)."),
                                QStringLiteral("DIR"));
    QCommandLineOption comOpt(QStringLiteral("com"), QStringLiteral("Port number N: the link is DIR/COM<N> (1 to 80)."),
                              QStringLiteral("N"));
    QCommandLineOption travelOpt(QStringLiteral("travel"),
                                 QStringLiteral("Time of a wheel move or reset in ms (default 300)."), QStringLiteral("MS"),
                                 QStringLiteral("300"));
    QCommandLineOption slotOpt(QStringLiteral("slot"),
                               QStringLiteral("The wheel turns slot by slot, MS a slot: a move takes the slots it travels\n"
                                              "(forward, backward when reversed), a reset a full turn."),
                               QStringLiteral("MS"));
    QCommandLineOption standingOpt(QStringLiteral("report-slot"),
                                   QStringLiteral("While the wheel turns its status names the slot it stands on, not 0."));
    QCommandLineOption positionsOpt(QStringLiteral("positions"),
                                    QStringLiteral("Number of wheel positions the device reports, 1 to 7 (default 5)."),
                                    QStringLiteral("N"), QStringLiteral("5"));
    QCommandLineOption hidOpt(QStringLiteral("hid-socket"),
                              QStringLiteral("Also play the USB HID device on this Unix socket path."),
                              QStringLiteral("PATH"));
    QCommandLineOption latencyOpt(QStringLiteral("latency"),
                                  QStringLiteral("Answer latency in ms, after the command was heard (default 0)."),
                                  QStringLiteral("MS"), QStringLiteral("0"));
    QCommandLineOption instantOpt(QStringLiteral("instant"), QStringLiteral("Bytes pass at once, not at the line's rate."));
    QCommandLineOption lateOpt(QStringLiteral("late"), QStringLiteral("Every focuser answer comes MS late."),
                               QStringLiteral("MS"));
    QCommandLineOption doubleOpt(QStringLiteral("double"),
                                 QStringLiteral("Every focuser answer is said twice, the copy MS after it."),
                                 QStringLiteral("MS"));
    QCommandLineOption splitOpt(QStringLiteral("split"),
                                QStringLiteral("Every focuser answer comes in two parts, the tail MS after the head."),
                                QStringLiteral("MS"));
    QCommandLineOption faultsOpt(QStringLiteral("faults"),
                                 QStringLiteral("Play the seeded fault schedule SEED: answers late (spread, drift, bursts or\n"
                                                "one in N much later), lost, doubled, split, copied over the next answer;\n"
                                                "noise; restarts; wheel frames\n"
                                                "lost or garbled. The same seed gives the same mix."),
                                 QStringLiteral("SEED"));
    QCommandLineOption faultsForOpt(QStringLiteral("faults-for"),
                                    QStringLiteral("End the fault schedule after MS; the line is clean from then on."),
                                    QStringLiteral("MS"));
    parser.addOptions({portsOpt, comOpt, travelOpt, slotOpt, standingOpt, positionsOpt, hidOpt, latencyOpt, instantOpt, lateOpt, doubleOpt,
                       splitOpt, faultsOpt, faultsForOpt});
    // process() prints help and exits for --help, and exits with an error on unknown options.
    parser.process(app);

    QTextStream err(stderr);
    // The two serial options must come together, and without them --hid-socket is required, so at
    // least one transport is always set up.
    const bool serial = parser.isSet(portsOpt) || parser.isSet(comOpt);
    if (serial && (!parser.isSet(portsOpt) || !parser.isSet(comOpt))) {
        err << "devemu: --ports DIR and --com N go together (see --help)\n";
        return 2;
    }
    if (!serial && !parser.isSet(hidOpt)) {
        err << "devemu: give --ports DIR and --com N, or --hid-socket PATH, or both (see --help)\n";
        return 2;
    }
    bool ok = false;
    // com is only parsed in serial mode; otherwise it is 1 and ok stays false, which the check
    // below ignores because serial is false.
    const int com = serial ? parser.value(comOpt).toInt(&ok) : 1;
    if (serial && (!ok || com < 1 || com > 80)) {
        err << "devemu: --com must be a number from 1 to 80\n";
        return 2;
    }
    // travel always has a value because the option defaults to "300"; positions and latency
    // likewise have defaults.
    const int travel = parser.value(travelOpt).toInt(&ok);
    if (!ok || travel < 0) {
        err << "devemu: --travel must be a number of milliseconds\n";
        return 2;
    }
    // slot stays 0 when --slot is absent, and ok is checked only when the option is set, since
    // otherwise it still holds the previous result.
    const int slot = parser.isSet(slotOpt) ? parser.value(slotOpt).toInt(&ok) : 0;
    if (parser.isSet(slotOpt) && (!ok || slot < 0)) {
        err << "devemu: --slot must be a number of milliseconds\n";
        return 2;
    }
    const int positions = parser.value(positionsOpt).toInt(&ok);
    if (!ok || positions < 1 || positions > 7) {
        err << "devemu: --positions must be 1 to 7\n";
        return 2;
    }

    const int latency = parser.value(latencyOpt).toInt(&ok);
    if (!ok || latency < 0) {
        err << "devemu: --latency must be a number of milliseconds\n";
        return 2;
    }

    devemu::DeviceEmulator emu;
    emu.setTravelTimeMs(travel);
    emu.setSlotTimeMs(slot);
    emu.setReportStandingWhileTurning(parser.isSet(standingOpt));
    emu.setNumPositions(positions);
    emu.setAnswerLatencyMs(latency);
    emu.setLineTime(!parser.isSet(instantOpt));
    // The three focuser fault options share one validation loop; each pair holds the option and
    // its kind name, so "--late 40" calls focuserFault("*", "late", 40, -1). Several may be given
    // together, each adding its own call.
    for (const auto& [opt, kind] : {std::pair{&lateOpt, "late"}, std::pair{&doubleOpt, "double"},
                                    std::pair{&splitOpt, "split"}}) {
        if (!parser.isSet(*opt))
            continue;
        const int ms = parser.value(*opt).toInt(&ok);
        if (!ok || ms < 0) {
            err << "devemu: --" << kind << " must be a number of milliseconds\n";
            return 2;
        }
        emu.focuserFault(QStringLiteral("*"), QString::fromLatin1(kind), ms, -1);
    }

    QTextStream out(stdout);
    // -1 means no fault schedule; the seed is an unsigned int, so any accepted seed fits in qint64
    // as a value of at least 0, which keeps the later test unambiguous.
    qint64 faultSeed = -1;
    int faultsForMs = -1;
    if (parser.isSet(faultsOpt)) {
        const uint seed = parser.value(faultsOpt).toUInt(&ok);
        if (!ok) {
            err << "devemu: --faults must be a number (the seed)\n";
            return 2;
        }
        int forMs = -1;
        if (parser.isSet(faultsForOpt)) {
            forMs = parser.value(faultsForOpt).toInt(&ok);
            // Zero is refused as well as negatives; forMs stays -1 when --faults-for is absent.
            if (!ok || forMs <= 0) {
                err << "devemu: --faults-for must be a number of milliseconds\n";
                return 2;
            }
        }
        faultSeed = seed;
        faultsForMs = forMs;
    } else if (parser.isSet(faultsForOpt)) {
        err << "devemu: --faults-for needs --faults SEED\n";
        return 2;
    }
    // Each entry prints the time in seconds with three decimals, right-aligned in ten columns,
    // then the direction letter, channel and hex bytes: msecs 1234, dir 'R', channel 1, bytes 0x5A
    // gives "     1.234 R ch1 5A". Channel 4 lines also get the quoted text. Connected before
    // start() so entries logged during start are printed too.
    QObject::connect(&emu, &devemu::DeviceEmulator::logged, &app, [&out](const devemu::LogEntry& e) {
        out << QStringLiteral("%1 %2 ch%3 %4").arg(double(e.msecs) / 1000.0, 10, 'f', 3).arg(QLatin1Char(e.dir)).arg(e.channel).arg(hex(e.bytes));
        if (e.channel == 4) out << "  \"" << printable(e.bytes) << '"';
        out << Qt::endl;
    });

    if (serial) {
        if (!emu.start(parser.value(portsOpt), com)) {
            err << "devemu: " << emu.errorString() << '\n';
            return 1;
        }
        out << "devemu: " << emu.linkPath() << " -> " << emu.slavePath() << Qt::endl;
    }
    // Fault lines are stamped with emu.clockMs() read at print time, not with a time carried by
    // the signal.
    QObject::connect(&emu, &devemu::DeviceEmulator::faultPlayed, &app, [&out, &emu](const QString& what) {
        out << QStringLiteral("%1 F %2").arg(double(emu.clockMs()) / 1000.0, 10, 'f', 3).arg(what) << Qt::endl;
    });
    // The schedule is set only after faultPlayed is connected, so every fault it plays is printed.
    if (faultSeed >= 0) {
        emu.setFaultSchedule(quint32(faultSeed), faultsForMs);
        out << "devemu: faults " << emu.faultScheduleMix() << Qt::endl;
    }

    // The USB device is always built and gets travel and positions, but not slot, latency or
    // faults; it is only served when --hid-socket is given.
    devemu::UsbDevice usb;
    usb.setTravelTimeMs(travel);
    usb.setNumPositions(positions);
    devemu::HidSocketServer hid(usb);
    QTimer usbLog;
    // Number of USB log entries already printed; each timer tick prints only the entries past it.
    int usbLogged = 0;
    if (parser.isSet(hidOpt)) {
        if (!hid.start(parser.value(hidOpt))) {
            err << "devemu: " << hid.errorString() << '\n';
            return 1;
        }
        out << "devemu: USB HID device on " << parser.value(hidOpt) << Qt::endl;
        // The socket device answers on its own thread; its log is printed from here.
        QObject::connect(&usbLog, &QTimer::timeout, &app, [&] {
            const QList<devemu::UsbLogEntry> log = usb.log();
            for (; usbLogged < log.size(); ++usbLogged) {
                const devemu::UsbLogEntry& e = log[usbLogged];
                out << QStringLiteral("%1 U> %2").arg(double(e.msecs) / 1000.0, 10, 'f', 3).arg(hex(e.report)) << Qt::endl;
                out << QStringLiteral("%1 U< %2").arg(double(e.msecs) / 1000.0, 10, 'f', 3)
                           .arg(e.answer.isEmpty() ? QStringLiteral("(no answer)") : hex(e.answer))
                    << Qt::endl;
            }
        });
        usbLog.start(50);
    }

    // If pipe() fails no handlers are installed, so Ctrl+C keeps its default action and ends the
    // process without the stop calls below.
    if (::pipe(g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        // One byte is read per activation; c starts as 'q', so a failed read leads to quitting.
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&emu, &out] {
            char c = 'q';
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
            if (c == 'r') {
                emu.restart();
                out << "devemu: restarted, multiplexer on the wheel channel" << Qt::endl;
                return;
            }
            QCoreApplication::quit();
        });
        // Handlers are installed only once the notifier exists, so a signal never writes to a pipe
        // nobody watches.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGUSR1, onSignal);
    }
    // After the loop ends, the HID server and then the emulator are stopped before the objects
    // they use are destroyed.
    const int rc = app.exec();
    hid.stop();
    emu.stop();
    return rc;
}
