/*
 * Builds the file viewer dialog and fills it from one path. The constructor lays out the labels,
 * text box, wrap check box and button in twips, centres the window and calls Form_Load. Form_Load
 * fills in the header, shows the window, then reads at most kMaxBytes of the file. It tries rich
 * text first, then UTF-8, then one byte per character. Texto_Tamano formats the sizes shown, and
 * Muestra runs a viewer for Fichero_Visor modally.
 */
#include "app/frmVisor_Texto.h"

#include "app/RichText.h"
#include "shared/State.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QTextEdit>
#include <cmath>

namespace {
// Sizes in twips; kBoxWidth also sets the wrap width in chkAjuste_Click.
constexpr int kViewerWidth = 6315, kViewerHeight = 5580;
constexpr int kBoxWidth = 6015;

// Creates a label owned by parent, names it and places it in twips.
QLabel* label(QWidget* parent, const char* name, const QString& text, int l, int t, int w, int h)
{
    auto* lb = new QLabel(text, parent);
    lb->setObjectName(QLatin1String(name));
    placeTwips(lb, l, t, w, h);
    return lb;
}

// UTF-8 when the bytes are valid UTF-8, else one byte per character. The first bytes of a
// longer file may end inside a character: that character is left out, not taken as an error.
QString decode(const QByteArray& bytes, bool cut)
{
    QStringDecoder utf8(QStringDecoder::Utf8, cut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(bytes);
    // Latin-1 turns every byte into one character, so this fallback cannot fail.
    return utf8.hasError() ? QString::fromLatin1(bytes) : s;
}
} // namespace

QString Texto_Tamano(qint64 n, const QLocale& loc)
{
    float value = static_cast<float>(n);
    QString unit = QStringLiteral("Bytes");
    // The limits are strict, so exactly 1024 bytes stays in Bytes. With a Spanish locale, 1536
    // gives value 1.5, tenths 15 and "1,5 KB  (1.536 Bytes)", while 2048 gives tenths 20 and "2 KB
    // (2.048 Bytes)".
    if (n > 1024) {
        value = static_cast<float>(n) / 1024.0f;
        unit = QStringLiteral("KB");
        // There is no unit above MB, so a very large file shows a large MB figure.
        if (value > 1024.0f) {
            value /= 1024.0f;
            unit = QStringLiteral("MB");
        }
    }
    // One decimal at most, halves away from zero; a whole value has no separator.
    const double tenths = std::floor(static_cast<double>(value) * 10.0 + 0.5);
    const double rounded = tenths / 10.0;
    QString text = std::fmod(tenths, 10.0) == 0.0 ? loc.toString(static_cast<qint64>(rounded))
                                                  : loc.toString(rounded, 'f', 1);
    text += u' ' + unit;
    if (n > 1024)
        text += QStringLiteral("  (") + loc.toString(n) + QStringLiteral(" Bytes)");
    return text;
}

frmVisor_Texto::frmVisor_Texto(const QString& path, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmVisor_Texto"));
    setWindowTitle(QStringLiteral("TEV7788 - Visor de Texto"));
    setWindowModality(Qt::ApplicationModal);
    setFont(vbFont(8.25));   // the windows' font; Liberation Sans has Arial's metrics
    setFixedSize(twipsToPixels(kViewerWidth), twipsToPixels(kViewerHeight));

    label(this, "lblArchivo", QStringLiteral("Archivo :"), 150, 150, 900, 255);
    lblNomFich = label(this, "lblNomFich", QString(), 1020, 150, 5145, 255);
    label(this, "lblTamano", QStringLiteral("Tamaño :"), 150, 510, 900, 255);
    lblTam = label(this, "lblTam", QString(), 1020, 510, 2175, 255);
    label(this, "lblFechaTitulo", QStringLiteral("Fecha :"), 3420, 510, 900, 255);
    lblFecha = label(this, "lblFecha", QString(), 4350, 510, 1815, 255);
    lblFecha->setAlignment(Qt::AlignCenter);
    // The three value labels are disabled and filled with the window colour.
    for (QLabel* l : {lblNomFich, lblTam, lblFecha}) {
        l->setEnabled(false);
        l->setAutoFillBackground(true);
        l->setBackgroundRole(QPalette::Window);
    }

    rtbFile = new QTextEdit(this);
    rtbFile->setObjectName(QStringLiteral("rtbFile"));
    rtbFile->setReadOnly(true);
    rtbFile->setAcceptRichText(true);
    placeTwips(rtbFile, 150, 930, kBoxWidth, 4065);

    chkAjuste = new VbCheckBox(this, QStringLiteral("Ajuste de línea."));
    chkAjuste->setObjectName(QStringLiteral("chkAjuste"));
    placeTwips(chkAjuste, 150, 5145, 2400, 285);
    chkAjuste->onClick([this] { chkAjuste_Click(); });

    btnAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    btnAceptar->setObjectName(QStringLiteral("btnAceptar"));
    placeTwips(btnAceptar, 4950, 5085, 1215, 375);
    btnAceptar->setDefault(true);
    btnAceptar->setAutoDefault(true);
    connect(btnAceptar, &QPushButton::clicked, this, &QDialog::accept);

    // Without a primary screen the window keeps the position Qt gives it.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
    Form_Load(path);
}

void frmVisor_Texto::Form_Load(const QString& path)
{
    const QFileInfo info(path);
    // A path ending in a separator, or an empty path, has no file name.
    lblNomFich->setText(info.fileName().isEmpty() ? QStringLiteral("-") : info.fileName());
    // What cannot be read shows "-"; the viewer never fails.
    const bool readable = info.isFile();
    lblTam->setText(readable ? Texto_Tamano(info.size()) : QStringLiteral("-"));
    // Not every file system keeps a creation time; the last change is the nearest it has.
    QDateTime when = info.birthTime();
    if (!when.isValid())
        when = info.lastModified();
    lblFecha->setText(readable && when.isValid() ? QLocale().toString(when, QLocale::ShortFormat) : QStringLiteral("-"));
    // The header is shown and painted before the file is read, so it is visible during the read.
    show();
    repaint();

    rtbFile->clear();
    rtbFile->setTextColor(Qt::black);
    rtbFile->setLineWrapMode(QTextEdit::NoWrap);
    QFile f(path);
    if (readable && f.open(QIODevice::ReadOnly)) {
        // Asking for one byte past the limit shows whether the file is longer without checking its
        // size.
        const QByteArray bytes = f.read(kMaxBytes + 1);
        const bool cut = bytes.size() > kMaxBytes;
        const QByteArray shown = cut ? bytes.left(kMaxBytes) : bytes;
        // Lee_Rtf fills the document when the bytes read as rich text; on false they are shown as
        // plain text.
        if (!Lee_Rtf(shown, rtbFile->document()))
            rtbFile->setPlainText(decode(shown, cut));
        if (cut) {
            QTextCursor c(rtbFile->document());
            c.movePosition(QTextCursor::End);
            c.insertBlock();
            // section(' ', 0, 1) keeps the first two words. For example, Texto_Tamano(65536) gives
            // "64 KB  (65.536 Bytes)", which becomes "64 KB".
            c.insertText(QStringLiteral("--- Only the first ") + Texto_Tamano(kMaxBytes).section(u' ', 0, 1)
                         + QStringLiteral(" of this file are shown. ---"));
        }
        // Opens the view at the top, not after the appended note.
        rtbFile->moveCursor(QTextCursor::Start);
    }
    repaint();
}

void frmVisor_Texto::chkAjuste_Click()
{
    // Only 1 and 0 change the mode; any other value leaves it as it is.
    if (chkAjuste->value() == 1) {
        rtbFile->setLineWrapMode(QTextEdit::FixedPixelWidth);
        // Lines wrap at a fixed width 365 twips narrower than the box.
        rtbFile->setLineWrapColumnOrWidth(twipsToPixels(kBoxWidth - 365));
    } else if (chkAjuste->value() == 0) {
        rtbFile->setLineWrapMode(QTextEdit::NoWrap);
    }
}

void frmVisor_Texto::Muestra(QWidget* parent)
{
    // The viewer lives on the stack and is destroyed when exec returns.
    frmVisor_Texto v(Fichero_Visor, parent);
    v.exec();
}
