// "Default.INI" as a user, an older version or a broken disk may have left it.
// Input: the file's bytes.

#include "FuzzSupport.h"

#include "app/SettingsFile.h"

#include <QRegularExpression>

namespace {

bool isFlag(int v) { return v == 0 || v == 1; }

// A text the reader stores: blanks trimmed, one line.
bool storedText(const QString& s)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    if (s.contains(u'\r') || s.contains(u'\n'))
        return false;
    return s.isEmpty() || (!blank(s.front()) && !blank(s.back()));
}

void checkRanges(const Configuracion& c)
{
    FUZZ_CHECK(c.Auto);
    FUZZ_CHECK(c.eF >= 0 && c.eF <= 4);
    FUZZ_CHECK(c.Speed >= 0 && c.Speed <= 3);
    // Indexes of the lists: two motor types, two wirings each, two reversals, five reset positions.
    FUZZ_CHECK(c.MotorType >= 0 && c.MotorType <= 1);
    FUZZ_CHECK(c.Wiring >= 0 && c.Wiring <= 1);
    FUZZ_CHECK(c.FocRevers >= 0 && c.FocRevers <= 1);
    FUZZ_CHECK(c.ResetPos >= 0 && c.ResetPos <= 4);
    FUZZ_CHECK(isFlag(c.Rvs) && isFlag(c.Led) && isFlag(c.miniControl) && isFlag(c.MirrorLock));
    FUZZ_CHECK(!c.windowLeft || *c.windowLeft >= 0);
    FUZZ_CHECK(!c.windowTop || *c.windowTop >= 0);
    for (const QString& n : c.Nombres)
        FUZZ_CHECK(storedText(n));
    for (size_t i = 1; i < c.FocusOffset.size(); ++i)
        FUZZ_CHECK(c.FocusOffset[i].isNull() || storedText(c.FocusOffset[i]));
}

// The lines before line n (1-based), as the file holds them: a line ends at CR LF, CR or LF.
QByteArray linesBefore(const QByteArray& file, int n)
{
    static const QRegularExpression end(QStringLiteral("\r\n|\r|\n"));
    const QString text = QString::fromLatin1(file);
    qsizetype at = 0;
    for (int line = 1; line < n; ++line) {
        const QRegularExpressionMatch m = end.match(text, at);
        FUZZ_CHECK(m.hasMatch());
        at = m.capturedEnd();
    }
    return file.left(at);
}

Configuracion withoutWindowEdges(Configuracion c)
{
    c.windowLeft.reset();
    c.windowTop.reset();
    return c;
}

}  // namespace

DUNAVELT_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Configuracion c;
    const ResultadoLectura r = Lee_Configuracion(file, c);
    FUZZ_CHECK(r.found);
    FUZZ_CHECK(r.complete == (r.failedLine == 0));
    checkRanges(c);

    // The line that stops the reading changes nothing: the lines before it alone give the same.
    if (!r.complete) {
        Configuracion before;
        const ResultadoLectura p = Lee_Configuracion(linesBefore(file, r.failedLine), before);
        FUZZ_CHECK(p.complete);
        FUZZ_CHECK(before == c);
    }

    // What the writer makes of it reads back whole and the same (the edges are always written).
    const QByteArray written = Escribe_Configuracion(c, QStringLiteral("1.11.43"));
    Configuracion back;
    const ResultadoLectura w = Lee_Configuracion(written, back);
    FUZZ_CHECK(w.complete && w.clean);
    // A file with control bytes is not used; what it held need not survive the writer whole.
    if (r.clean) {
        FUZZ_CHECK(withoutWindowEdges(back) == withoutWindowEdges(c));
        FUZZ_CHECK(Escribe_Configuracion(back, QStringLiteral("1.11.43")) == written);
    }
    return 0;
}
