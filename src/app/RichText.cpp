/*
 * Reads rich-text bytes into a QTextDocument through one text cursor. Reader walks the bytes once,
 * keeping a stack of GroupState copies: each "{" pushes a copy of the current state and each "}"
 * pops it, so formatting set inside a group ends with it. Characters gather in run_ while their
 * look stays the same, and flush writes them as one piece with one character format. Colour-table
 * entries collect in colours_ and are picked later by the \cf index.
 */
#include "app/RichText.h"

#include <QColor>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVector>
#include <cctype>

namespace {

struct GroupState {
    bool bold = false, italic = false, underline = false;
    int halfPoints = 24;   // \fs: font size in half points
    int colour = 0;        // \cf: index into the colour table, 0 = automatic
    int skipAfterUnicode = 1;
    bool skip = false;     // inside a destination that holds no text to show
    bool colourTable = false;
};

// Only asked for the first word of a group, so "{\info ...}" is hidden, but a stray \info in
// running text is not.
bool isSkippedDestination(const QByteArray& w)
{
    static const char* const kNames[] = {"fonttbl", "stylesheet", "info", "pict", "object", "header", "footer",
                                         "headerl", "headerr", "headerf", "footerl", "footerr", "footerf",
                                         "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator",
                                         "themedata", "colorschememapping", "datastore", "latentstyles", "filetbl",
                                         "xmlnstbl", "fldinst", "bkmkstart", "bkmkend"};
    for (const char* n : kNames)
        if (w == n)
            return true;
    return false;
}

class Reader {
public:
    Reader(const QByteArray& d, QTextDocument* doc) : data_(d), cursor_(doc) {}

    void run()
    {
        stack_.push_back(GroupState{});
        int skipChars = 0;   // characters standing in for the last \u
        const int n = int(data_.size());
        for (int i = 0; i < n;) {
            const char c = data_[i];
            if (c == '{') {
                ++i;
                // Past kMaxDepth levels a "{" pushes nothing and only counts in overflow_. The
                // matching "}" lowers that count before any real state is popped, so the stack
                // stays bounded and the nesting still lines up.
                if (stack_.size() < kMaxDepth)
                    stack_.push_back(stack_.back());
                else
                    ++overflow_;
                newGroup_ = true;
                continue;
            }
            if (c == '}') {
                ++i;
                if (overflow_ > 0)
                    --overflow_;
                else if (stack_.size() > 1)
                    stack_.pop_back();
                newGroup_ = false;
                continue;
            }
            // Raw line breaks in the data are not text; paragraphs come only from \par or an
            // escaped break.
            if (c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            if (c != '\\') {
                ++i;
                if (skipChars > 0) {
                    --skipChars;
                    continue;
                }
                text(QChar(QLatin1Char(c)));
                newGroup_ = false;
                continue;
            }
            // A control symbol or word.
            ++i;
            if (i >= n)
                break;
            const char s = data_[i];
            if (!std::isalpha(static_cast<unsigned char>(s))) {
                ++i;
                const bool wasNew = newGroup_;
                newGroup_ = false;
                // \'hh gives the byte with those two hex digits as a Latin-1 character; for
                // example, \'e9 gives U+00E9. The two places are passed over even when they are
                // not hex.
                if (s == '\'') {
                    bool ok = false;
                    const int v = data_.mid(i, 2).toInt(&ok, 16);
                    i += 2;
                    if (skipChars > 0)
                        --skipChars;
                    else if (ok)
                        text(QChar(QLatin1Char(static_cast<char>(v))));
                } else if (s == '*') {
                    // \* hides the group only when it opens it, as in "{\*\foo ...}".
                    if (wasNew)
                        stack_.back().skip = true;
                } else if (s == '~') {
                    text(QChar(0xA0));
                } else if (s == '_') {
                    text(QChar(u'-'));
                } else if (s == '\r' || s == '\n') {
                    paragraph();
                } else if (s == '\\' || s == '{' || s == '}') {
                    text(QChar(QLatin1Char(s)));
                }
                continue;
            }
            int start = i;
            while (i < n && std::isalpha(static_cast<unsigned char>(data_[i])))
                ++i;
            const QByteArray word = data_.mid(start, i - start);
            bool hasParam = false;
            long param = 0;
            // The parameter is an optional sign and digits, cut at ten characters. A lone "-"
            // fails toLong and leaves no parameter.
            if (i < n && (data_[i] == '-' || std::isdigit(static_cast<unsigned char>(data_[i])))) {
                start = i;
                ++i;
                while (i < n && i - start < 10 && std::isdigit(static_cast<unsigned char>(data_[i])))
                    ++i;
                param = data_.mid(start, i - start).toLong(&hasParam);
            }
            if (i < n && data_[i] == ' ')
                ++i;
            const bool wasNew = newGroup_;
            newGroup_ = false;
            if (word == "u" && hasParam) {
                text(QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param)));
                skipChars = stack_.back().skipAfterUnicode;
                continue;
            }
            controlWord(word, hasParam, static_cast<int>(param), wasNew);
        }
        flush();
    }

private:
    static constexpr qsizetype kMaxDepth = 200;

    void controlWord(const QByteArray& w, bool hasParam, int p, bool groupStart)
    {
        GroupState& g = stack_.back();
        // A word without a parameter, or with a nonzero one, switches on: \b and \b1 set bold, and
        // \b0 clears it.
        const bool on = !hasParam || p != 0;
        if (groupStart && isSkippedDestination(w)) {
            g.skip = true;
        } else if (w == "colortbl") {
            g.colourTable = true;
            g.skip = true;
            pendingColour_ = QColor();
        } else if (g.colourTable && (w == "red" || w == "green" || w == "blue")) {
            // An entry's first colour word starts it from black; each component is then clamped to
            // 0–255.
            if (!pendingColour_.isValid())
                pendingColour_ = QColor(0, 0, 0);
            const int v = qBound(0, p, 255);
            if (w == "red")
                pendingColour_.setRed(v);
            else if (w == "green")
                pendingColour_.setGreen(v);
            else
                pendingColour_.setBlue(v);
        } else if (w == "par") {
            paragraph();
        } else if (w == "line") {
            text(QChar(QChar::LineSeparator));
        } else if (w == "tab") {
            text(QChar(u'\t'));
        } else if (w == "b") {
            setFormat([&] { g.bold = on; });
        } else if (w == "i") {
            setFormat([&] { g.italic = on; });
        } else if (w == "ul") {
            setFormat([&] { g.underline = on; });
        } else if (w == "ulnone") {
            setFormat([&] { g.underline = false; });
        } else if (w == "plain") {
            setFormat([&] { g.bold = g.italic = g.underline = false; g.halfPoints = 24; g.colour = 0; });
        } else if (w == "fs" && hasParam) {
            // Sizes are kept in half points and clamped to 2–3200, that is, 1 to 1600 points.
            setFormat([&] { g.halfPoints = qBound(2, p, 3200); });
        } else if (w == "cf" && hasParam) {
            setFormat([&] { g.colour = p; });
        } else if (w == "uc" && hasParam) {
            g.skipAfterUnicode = qBound(0, p, 10);
        } else if (w == "emdash") {
            text(QChar(0x2014));
        } else if (w == "endash") {
            text(QChar(0x2013));
        } else if (w == "bullet") {
            text(QChar(0x2022));
        } else if (w == "lquote") {
            text(QChar(0x2018));
        } else if (w == "rquote") {
            text(QChar(0x2019));
        } else if (w == "ldblquote") {
            text(QChar(0x201C));
        } else if (w == "rdblquote") {
            text(QChar(0x201D));
        }
    }

    // The pending run is written before the state changes, so text already gathered keeps the look
    // it had.
    template <class F>
    void setFormat(F change)
    {
        flush();
        change();
    }

    void text(QChar ch)
    {
        const GroupState& g = stack_.back();
        if (g.colourTable) {
            // Entries end with ";"; an entry without colour words is the automatic colour.
            if (ch == u';') {
                colours_.push_back(pendingColour_);
                pendingColour_ = QColor();
            }
            return;
        }
        if (g.skip)
            return;
        // A new run takes a snapshot of the look. A character with another look first writes the
        // current run out.
        if (run_.isEmpty())
            runState_ = g;
        else if (!sameLook(runState_, g)) {
            flush();
            runState_ = g;
        }
        run_ += ch;
    }

    void paragraph()
    {
        if (stack_.back().skip)
            return;
        flush();
        cursor_.insertBlock();
    }

    static bool sameLook(const GroupState& a, const GroupState& b)
    {
        return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.halfPoints == b.halfPoints
            && a.colour == b.colour;
    }

    void flush()
    {
        if (run_.isEmpty())
            return;
        QTextCharFormat f;
        f.setFontWeight(runState_.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(runState_.italic);
        f.setFontUnderline(runState_.underline);
        f.setFontPointSize(runState_.halfPoints / 2.0);
        // Colour 0, an index past the table, or an entry with no colour words leaves the
        // foreground at its default.
        if (runState_.colour > 0 && runState_.colour < colours_.size() && colours_[runState_.colour].isValid())
            f.setForeground(colours_[runState_.colour]);
        cursor_.insertText(run_, f);
        run_.clear();
    }

    // Held by reference, so the Reader must not outlive the bytes it reads; in Lee_Rtf it is a
    // temporary.
    const QByteArray& data_;
    QTextCursor cursor_;
    QVector<GroupState> stack_;
    QVector<QColor> colours_;
    QColor pendingColour_;
    QString run_;
    GroupState runState_;
    int overflow_ = 0;
    // True right after a "{" until the next token, so \* and destination words can tell that they
    // open the group.
    bool newGroup_ = false;
};

} // namespace

bool Lee_Rtf(const QByteArray& data, QTextDocument* doc)
{
    // Checked before the clear, so data that is not rich text leaves doc as it was.
    if (!data.startsWith("{\\rtf"))
        return false;
    doc->clear();
    Reader(data, doc).run();
    return true;
}
