// E2Prom backup files as the restore reads them: any file the user picks.
// Input: the file's bytes.

#include "FuzzSupport.h"

#include "setup/E2Prom.h"

DUNAVELT_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Filas_E2P.clear();
    Texto_E2P.clear();
    QString dump;
    const std::vector<FilaE2P> rows = Lee_Filas_E2P(file, &dump);
    const bool complete = Filas_E2P_Completas(file);
    // Reading a file writes nothing of the device's image by itself.
    FUZZ_CHECK(Filas_E2P.empty() && Texto_E2P.isEmpty());

    // One row per data line, each line kept in the dump with its line break.
    const QStringList lines = dump.split(QStringLiteral("\r\n"));
    FUZZ_CHECK(static_cast<size_t>(lines.size()) == rows.size() + 1 && lines.last().isEmpty());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        FUZZ_CHECK(lines[i].startsWith(u':'));
    if (!complete)
        return 0;

    // The image the restore writes is the one it checked: the blocks 16, 32, 48 and 64,
    // each field the number the file holds.
    FUZZ_CHECK(rows.size() >= 4);
    for (size_t i = 0; i < 4; ++i) {
        const QStringList fields = lines[static_cast<qsizetype>(i)].mid(1).split(u' ');
        FUZZ_CHECK(fields.size() == 6);
        FUZZ_CHECK(rows[i][0] == 16 * (i + 1));
        for (qsizetype k = 0; k < 6; ++k) {
            bool ok = false;
            const int v = fields[k].toInt(&ok);
            FUZZ_CHECK(ok && v == rows[i][static_cast<size_t>(k)]);
        }
    }
    return 0;
}
