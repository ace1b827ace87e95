/*
 * Reads and writes the settings file, a CP1252 text of "Key: value" lines. Lee_Configuracion
 * decodes the bytes, splits them into lines and hands each line with a colon to applyLine.
 * applyLine parses the value by its key, with strict or lenient number readers, and clamps list
 * choices against ListasConfiguracion. Reading stops at the first bad value and reports its line.
 * Escribe_Configuracion writes a header and then every key in a fixed order, in forms the reader
 * takes back.
 */
#include "app/SettingsFile.h"

#include "platform/VbNumber.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Only spaces and tabs are trimmed, not other white space.
QString trimBlanks(const QString& s)
{
    int b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// A decimal number and nothing else but blanks around it.
std::optional<double> strictNumber(const QString& text)
{
    // Matches "12", "-3.5", ".5" and "1e3", but not "0x10", "1,5" or an empty text. Values that do
    // not give a finite double are refused as well.
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = trimBlanks(text);
    if (!re.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

template <typename T>
std::optional<T> roundInto(double v)
{
    // Results outside T's range are refused rather than wrapped; for example, 40000 fails for
    // int16_t.
    const double r = roundHalfEven(v);
    if (r < static_cast<double>(std::numeric_limits<T>::min()) || r > static_cast<double>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(r);
}

template <typename T>
std::optional<T> integer(const QString& text)
{
    const auto v = strictNumber(text);
    return v ? roundInto<T>(*v) : std::nullopt;
}

// Takes "true" or "false" in any case, or any number, where nonzero means true: "2" gives true,
// "0.0" gives false.
std::optional<bool> trueFalse(const QString& text)
{
    const QString t = trimBlanks(text);
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    const auto v = strictNumber(t);
    if (!v)
        return std::nullopt;
    return *v != 0;
}

// Only exactly 1 gives 1; "2" or "-1" gives 0, and a text that is not a number fails.
std::optional<int> flag(const QString& text)
{
    const auto v = strictNumber(text);
    if (!v)
        return std::nullopt;
    return *v == 1 ? 1 : 0;
}

// The number at the start of the text; 0 when there is none.
template <typename T>
std::optional<T> lenient(const QString& text)
{
    // Blanks before the number are skipped and anything after it is ignored: "  2x" gives 2, and
    // "abc" gives 0.
    static const QRegularExpression re(QStringLiteral("^[ \\t]*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const auto m = re.match(text);
    double v = 0;
    if (m.hasMatch()) {
        bool ok = false;
        v = m.captured(1).toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return std::nullopt;
    }
    return roundInto<T>(v);
}

template <typename T>
T clampTo(T v, int last)
{
    // The upper bound is applied first, so a negative last (a list with no entries gives -1) still
    // ends at 0. For example, clampTo(5, 3) is 3 and clampTo(-2, 3) is 0.
    if (v > last)
        v = static_cast<T>(last);
    if (v < 0)
        v = 0;
    return v;
}

// One line of the file applied to c; false for a bad value.
bool applyLine(const QString& key, const QString& value, Configuracion& c, const ListasConfiguracion& lists,
               ResultadoLectura& r)
{
    // Each setter leaves the target unchanged when the value does not parse and returns false,
    // which stops the whole read.
    auto set16 = [&value](int16_t& target) {
        const auto v = integer<int16_t>(value);
        if (v)
            target = *v;
        return v.has_value();
    };
    auto set32 = [&value](int32_t& target) {
        const auto v = integer<int32_t>(value);
        if (v)
            target = *v;
        return v.has_value();
    };
    auto setBool = [&value](bool& target) {
        const auto v = trueFalse(value);
        if (v)
            target = *v;
        return v.has_value();
    };
    auto setFlag = [&value](int& target) {
        const auto v = flag(value);
        if (v)
            target = *v;
        return v.has_value();
    };
    // Slots 0 and 1 are the vertical edges, 2 and 3 the horizontal ones; an even slot is the left
    // edge, an odd slot the top. The live window position follows only the edges of the current
    // Orienta, with negatives raised to 0. Orienta must therefore come before the edges, as the
    // writer puts it.
    auto edge = [&](int slot, bool vertical) {
        if (!set32(c.Posicion_Ventana[static_cast<size_t>(slot)]))
            return false;
        if (c.Orienta == vertical) {
            const int32_t e = std::max<int32_t>(c.Posicion_Ventana[static_cast<size_t>(slot)], 0);
            (slot % 2 == 0 ? c.windowLeft : c.windowTop) = e;
        }
        return true;
    };

    if (key == QLatin1String("COM"))
        return set16(c.COM);
    if (key == QLatin1String("Setup"))
        return setBool(c.Setup);
    if (key == QLatin1String("Auto"))
        return true;   // every start is automatic
    if (key == QLatin1String("Rvs"))
        return setFlag(c.Rvs);
    if (key == QLatin1String("Led"))
        return setFlag(c.Led);
    if (key == QLatin1String("Orienta"))
        return setBool(c.Orienta);
    if (key == QLatin1String("SVL"))
        return edge(0, true);
    if (key == QLatin1String("SVT"))
        return edge(1, true);
    if (key == QLatin1String("SHL"))
        return edge(2, false);
    if (key == QLatin1String("SHT"))
        return edge(3, false);
    // FON, FOF and FOVF map to FocusOffset[base + n]: FON1 is 1, FOF1 is 6 and FOVF5 is 15. Index
    // 0 is never set here.
    for (int n = 1; n <= 5; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        if (key == QStringLiteral("F%1").arg(n)) {
            c.Nombres[i] = trimBlanks(value);
            return true;
        }
        if (key == QStringLiteral("E%1").arg(n))
            return setBool(c.Habilitada[i]);
        const struct { const char* prefix; int base; } offsets[] = {{"FON", 0}, {"FOF", 5}, {"FOVF", 10}};
        for (const auto& o : offsets)
            if (key == QLatin1String(o.prefix) + QString::number(n)) {
                c.FocusOffset[static_cast<size_t>(o.base + n)] = trimBlanks(value);
                return true;
            }
    }
    if (key == QLatin1String("eF")) {
        if (!set32(c.eF))
            return false;
        c.eF = clampTo(c.eF, 4);
        return true;
    }
    if (key == QLatin1String("Speed")) {
        // Read leniently, so "2 fast" is accepted; the result is then clamped to 0–3.
        const auto v = lenient<int16_t>(value);
        if (!v)
            return false;
        c.Speed = clampTo(*v, 3);
        return true;
    }
    if (key == QLatin1String("miniControl"))
        return setFlag(c.miniControl);
    if (key == QLatin1String("Backlash"))
        return set16(c.Backlash);
    if (key == QLatin1String("Inertia"))
        return set16(c.Inertia);
    if (key == QLatin1String("InertiaFromSteps"))
        return set16(c.InertiaFromSteps);
    if (key == QLatin1String("MinSpeed"))
        return set16(c.MinSpeed);
    if (key == QLatin1String("MaxSpeed"))
        return set16(c.MaxSpeed);
    if (key == QLatin1String("MotorType")) {
        const auto v = lenient<int32_t>(value);
        if (!v)
            return false;
        // Clamped to the motor-type list, and each such line is counted in r.motorTypeLines.
        c.MotorType = clampTo(*v, lists.motorTypes - 1);
        ++r.motorTypeLines;
        return true;
    }
    if (key == QLatin1String("Wiring")) {
        if (!set32(c.Wiring))
            return false;
        // Clamped against the wiring list of the MotorType already read, and only for types 0 and
        // 1; the writer puts MotorType first.
        if (c.MotorType == 0 || c.MotorType == 1)
            c.Wiring = clampTo(c.Wiring, lists.wirings[static_cast<size_t>(c.MotorType)] - 1);
        return true;
    }
    if (key == QLatin1String("FocRevers")) {
        if (!set16(c.FocRevers))
            return false;
        c.FocRevers = clampTo(c.FocRevers, lists.focRevers - 1);
        return true;
    }
    if (key == QLatin1String("PowerMoving"))
        return set16(c.PowerMoving);
    if (key == QLatin1String("PowerStopped"))
        return set16(c.PowerStopped);
    if (key == QLatin1String("MaxPosition"))
        return set32(c.MaxPosition);
    if (key == QLatin1String("ResetPos")) {
        if (!set16(c.ResetPos))
            return false;
        c.ResetPos = clampTo(c.ResetPos, lists.resetPos - 1);
        return true;
    }
    if (key == QLatin1String("MirrorLock"))
        return setFlag(c.MirrorLock);
    if (key == QLatin1String("ScanPort")) {
        int v = 0;
        if (!setFlag(v))
            return false;
        // Only the value 1 turns scanning on. The writer puts this key only when scanning is off,
        // so a file without it leaves c.NoScanPort as it was.
        c.NoScanPort = v != 1;
        return true;
    }
    // Keys this reader does not know are skipped without failing.
    return true;   // no key of this file: skipped
}

bool isKey(const QString& key)
{
    // The same names applyLine acts on, so keys counts only lines this program recognises.
    static const QStringList keys = [] {
        QStringList k{"COM", "Setup", "Auto", "Rvs", "Led", "Orienta", "SVL", "SVT", "SHL", "SHT", "eF", "Speed",
                      "miniControl", "Backlash", "Inertia", "InertiaFromSteps", "MinSpeed", "MaxSpeed", "MotorType",
                      "Wiring", "FocRevers", "PowerMoving", "PowerStopped", "MaxPosition", "ResetPos", "MirrorLock",
                      "ScanPort"};
        for (int n = 1; n <= 5; ++n)
            for (const char* p : {"F", "E", "FON", "FOF", "FOVF"})
                k << QLatin1String(p) + QString::number(n);
        return k;
    }();
    return keys.contains(key);
}

// Text as written: only what the reader takes back as it was (a line break would start
// another line, a control byte makes the file one the reader does not trust).
QString oneLine(const QString& s)
{
    // Drops control characters other than tab; for example, "a\nb" is written as "ab".
    QString out;
    out.reserve(s.size());
    for (QChar ch : s)
        if ((ch.unicode() >= 0x20 && ch.unicode() != 0x7F) || ch == u'\t')
            out += ch;
    return out;
}

int16_t fit16(long long v)
{
    // Saturates instead of wrapping: 70000 becomes 32767.
    return static_cast<int16_t>(std::clamp<long long>(v, std::numeric_limits<int16_t>::min(),
                                                      std::numeric_limits<int16_t>::max()));
}

} // namespace

bool storableChar(QChar ch)
{
    const char16_t u = ch.unicode();
    // Printable, outside the C1 control range, and representable in CP1252.
    return u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0) && fitsCp1252(ch);
}

ResultadoLectura Lee_Configuracion(const QByteArray& file, Configuracion& c, const ListasConfiguracion& lists)
{
    ResultadoLectura r;
    r.found = true;
    // A byte-order mark left by an editor is no part of the first line.
    const QByteArray body = file.startsWith("\xEF\xBB\xBF") ? file.mid(3) : file;
    bool binary = false;
    for (char ch : body) {
        const auto b = static_cast<uint8_t>(ch);
        // Control bytes other than CR, LF and tab, or DEL, mark the file as binary. It is still
        // read, but r.clean ends false.
        binary = binary || (b < 0x20 && b != '\r' && b != '\n' && b != '\t') || b == 0x7F;
    }
    int keys = 0;
    const QString text = decodeCp1252(body);
    int line = 0;
    qsizetype at = 0;
    // CR, LF or CR LF each end a line; LF followed by CR gives an empty line between them.
    while (at < text.size()) {
        qsizetype end = at;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QString l = text.mid(at, end - at);
        at = end;
        if (at < text.size() && text[at] == u'\r')
            ++at;
        if (at < text.size() && text[at] == u'\n' && (at == end || at == end + 1))
            ++at;
        ++line;
        // Lines without a colon, or starting with one, are skipped.
        const qsizetype colon = l.indexOf(u':');
        if (colon <= 0)
            continue;
        // The values applied before the bad line stay in c, and r.complete stays false.
        if (!applyLine(l.left(colon), l.mid(colon + 1), c, lists, r)) {
            r.failedLine = line;
            return r;
        }
        keys += isKey(l.left(colon)) ? 1 : 0;
    }
    r.complete = true;
    r.keys = keys;
    // UTF-16, a binary file, or text holding no setting at all: not this program's file.
    r.clean = !binary && (keys > 0 || body.trimmed().isEmpty());
    return r;
}

QByteArray Escribe_Configuracion(const Configuracion& c, const QString& version)
{
    QString out;
    // Lines end in CR LF, and every value passes through oneLine so that it reads back as one
    // line.
    auto put = [&out](const QString& key, const QString& value) {
        out += key + QStringLiteral(": ") + oneLine(value) + QStringLiteral("\r\n");
    };
    auto num = [](long long v) { return QString::number(v); };
    // b writes 1 or 0 from a bool, while f writes 1 only for exactly 1, matching what flag() reads
    // back.
    auto b = [](bool v) { return QString::number(v ? 1 : 0); };
    auto f = [](int v) { return QString::number(v == 1 ? 1 : 0); };

    // The header has no colon before the version, so the reader skips it as long as version holds
    // none.
    out += QStringLiteral("DUNAVELT REMOTE CONTROL v") + version + QStringLiteral("\r\n");
    put(QStringLiteral("COM"), num(fit16(c.COM)));
    put(QStringLiteral("Setup"), b(c.Setup));
    put(QStringLiteral("Auto"), b(c.Auto));
    put(QStringLiteral("Rvs"), f(c.Rvs));
    put(QStringLiteral("Led"), f(c.Led));
    put(QStringLiteral("Orienta"), b(c.Orienta));
    const char* edges[4] = {"SVL", "SVT", "SHL", "SHT"};
    for (int i = 0; i < 4; ++i)
        put(QLatin1String(edges[i]), num(c.Posicion_Ventana[static_cast<size_t>(i)]));
    for (int n = 1; n <= 5; ++n)
        // The reader trims a name's blanks: once control bytes are left out, so must the writer.
        put(QStringLiteral("F%1").arg(n), trimBlanks(oneLine(c.Nombres[static_cast<size_t>(n - 1)])));
    for (int n = 1; n <= 5; ++n)
        put(QStringLiteral("E%1").arg(n), b(c.Habilitada[static_cast<size_t>(n - 1)]));
    put(QStringLiteral("eF"), num(c.eF));
    put(QStringLiteral("Speed"), num(c.Speed));
    const struct { const char* prefix; int base; } offsets[] = {{"FON", 0}, {"FOF", 5}, {"FOVF", 10}};
    for (const auto& o : offsets)
        for (int n = 1; n <= 5; ++n)
            put(QLatin1String(o.prefix) + QString::number(n), c.FocusOffset[static_cast<size_t>(o.base + n)]);
    put(QStringLiteral("miniControl"), f(c.miniControl));
    put(QStringLiteral("Backlash"), num(c.Backlash));
    put(QStringLiteral("Inertia"), num(c.Inertia));
    put(QStringLiteral("InertiaFromSteps"), num(c.InertiaFromSteps));
    put(QStringLiteral("MinSpeed"), num(c.MinSpeed));
    put(QStringLiteral("MaxSpeed"), num(c.MaxSpeed));
    put(QStringLiteral("MotorType"), num(c.MotorType));
    put(QStringLiteral("Wiring"), num(c.Wiring));
    put(QStringLiteral("FocRevers"), num(c.FocRevers));
    put(QStringLiteral("PowerMoving"), num(c.PowerMoving));
    put(QStringLiteral("PowerStopped"), num(c.PowerStopped));
    put(QStringLiteral("MaxPosition"), num(c.MaxPosition));
    put(QStringLiteral("ResetPos"), num(c.ResetPos));
    put(QStringLiteral("MirrorLock"), f(c.MirrorLock));
    if (c.NoScanPort)
        put(QStringLiteral("ScanPort"), QStringLiteral("0"));
    // The final empty line has no colon and is skipped on reading.
    out += QStringLiteral("\r\n");
    return encodeCp1252(out);
}
