#pragma once
// What the fuzz targets share: the application the link needs without a window or a
// device, a display that checks what a decoder asks of the window, a snapshot of the
// state the decoders write, and a reader that cuts an input into pieces.

#include "shared/Display.h"
#include "shared/FocuserState.h"
#include "shared/State.h"

#include <QByteArray>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>

// A broken promise: the message, then abort(), which libFuzzer reports as a crash.
[[noreturn]] void fuzzFailed(const char* what, const char* file, int line);
#define FUZZ_CHECK(cond) ((cond) ? void(0) : fuzzFailed(#cond, __FILE__, __LINE__))

// Once per run: a QCoreApplication, so the link's timers and waits work as in the program,
// and a zero timer that ends every pause at the next pass of the event loop. Pausa itself
// runs unchanged, nested event loop and all; only its wait for the timer is cut short.
void startFuzzApplication();

// libFuzzer's start hook, for the targets that run the link.
#define DUNAVELT_FUZZ_INITIALIZE()                                                                 \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                             \
    {                                                                                              \
        startFuzzApplication();                                                                    \
        return 0;                                                                                  \
    }

// The link's state as at start, before each input (the same input must do the same).
void resetLinkState();

// Everything the decoders of device answers may write, to compare before and after.
struct LinkState {
    EstadoWheel wheel;
    std::array<bool, 15> pendienteWheel{};
    bool pendienteMux = false;
    bool pendienteFocuser = false;
    bool errorComunicacion = false;
    EstadoFocuser focuser;
    BloqueFocuser settings;
    std::array<QString, 16> focusOffset;
    int contadorReposo = 0;
    QString versionMajor;
    QString versionMinor;
    bool lecturaCompleta = false;
    bool sliderOrigenPendiente = false;
    QByteArray ultimoComando;

    static LinkState now();
    bool operator==(const LinkState&) const = default;
};

// The main window as the decoders see it: keeps the trace list, and fails on a request for
// an element the window does not have (a label, a list entry, a check box value, a line).
class CheckingDisplay : public StatusDisplay {
public:
    CheckingDisplay() { setDisplay(this); }
    ~CheckingDisplay() override { setDisplay(nullptr); }
    CheckingDisplay(const CheckingDisplay&) = delete;
    CheckingDisplay& operator=(const CheckingDisplay&) = delete;

    QStringList trace;

    void setStatusWheel(int code) override;
    void HighlightTargetButton(int position) override;
    void setComboEnfoque(int flag) override;
    void setCheck(Check box, int value) override;
    void setListIndex(List list, int element, int index) override;
    void setCaption(Caption control, int index, const QString& text) override;

    void traceAdd(const QString& line) override { trace << line; }
    int traceCount() const override { return static_cast<int>(trace.size()); }
    QString traceLine(int index) const override;
    void traceSetLine(int index, const QString& line) override;
    void traceRemove(int index) override;
};

// Cuts an input into pieces; past the end every piece is empty.
class Pieces {
public:
    Pieces(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return pos_ >= size_; }
    uint8_t byte() { return atEnd() ? 0 : data_[pos_++]; }
    QByteArray bytes(size_t n);
    // A length byte, then that many bytes (fewer at the end of the input).
    QByteArray counted(size_t max) { return bytes(byte() % (max + 1)); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A value left as it was or moved into [lo, hi].
template <typename T>
bool keptOrIn(T before, T after, long lo, long hi)
{
    return after == before || (after >= lo && after <= hi);
}
