#include "platform/FileLists.h"

#include "platform/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString textoDeError(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// One entry of a folder: its name as the file system holds it, as text, and its type as
// the folder tells it (DT_UNKNOWN where the file system does not).
struct FolderEntry {
    QByteArray name;
    QString shown;
    unsigned char type = DT_UNKNOWN;
};

// The entries of a folder without "." and ".." and without hidden ones, that keep(entry)
// takes, in the lists' order. A large folder is read once and each name decoded once.
template <typename Keep>
QList<FolderEntry> entriesOf(const QByteArray& folder, Keep keep)
{
    QList<FolderEntry> out;
    if (DIR* d = opendir(folder.constData())) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            FolderEntry entry{QByteArray(e->d_name), QString(), e->d_type};
            entry.shown = Nombre_Visible(entry.name);
            if (keep(entry))
                out << std::move(entry);
        }
        closedir(d);
    }
    // Two names that read alike keep one order, by their bytes.
    std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) {
        const int byText = a.shown.compare(b.shown, Qt::CaseInsensitive);
        return byText != 0 ? byText < 0 : a.name < b.name;
    });
    return out;
}

// The entry is of that kind (S_IFDIR, S_IFREG), a link by what it points to. The folder's
// own word is taken where it gives one: a stat of every name is most of a large folder's cost.
bool entryIs(const QByteArray& folder, const FolderEntry& e, mode_t kind)
{
    if (e.type != DT_UNKNOWN && e.type != DT_LNK)
        return (kind == S_IFDIR && e.type == DT_DIR) || (kind == S_IFREG && e.type == DT_REG);
    struct stat st{};
    return ::stat(joinLocal(folder, e.name).constData(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// The parent folder of an absolute path; "/" stays "/".
QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray cleanLocal(const QByteArray& path)
{
    QByteArray p = path;
    if (!p.startsWith('/')) {
        char buf[PATH_MAX];
        if (::getcwd(buf, sizeof buf))
            p = joinLocal(QByteArray(buf), p);
    }
    QList<QByteArray> parts;
    for (const QByteArray& part : p.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    return '/' + parts.join('/');
}

} // namespace

QByteArray joinLocal(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The system's text for why a folder cannot be read, empty when it can.
QString folderReadError(const QByteArray& folder)
{
    DIR* d = opendir(folder.constData());
    if (!d)
        return textoDeError(errno);
    closedir(d);
    return QString();
}

// A normal file: folders and hidden files do not count.
bool isListedFile(const QByteArray& folder, const QByteArray& name)
{
    struct stat st{};
    return !name.startsWith('.') && ::stat(joinLocal(folder, name).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString Nombre_Visible(const QByteArray& name)
{
    const QString utf8 = QString::fromUtf8(name);
    return utf8.toUtf8() == name ? utf8 : decodeCp1252(name);
}

// --- keys with access keys ---

AccessKeyButton::AccessKeyButton(QWidget* parent, const QString& caption) : KeyButton(parent)
{
    setAccessCaption(caption);
}

void AccessKeyButton::setAccessCaption(const QString& caption)
{
    accessCaption_ = caption;
    QString shown;
    keyAt_ = -1;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) {
            ++i;
            if (caption[i] != u'&' && keyAt_ < 0)
                keyAt_ = static_cast<int>(shown.size());
        }
        shown += caption[i];
    }
    setCaption(shown);
    update();
}

QChar AccessKeyButton::accessKey() const
{
    return keyAt_ >= 0 && keyAt_ < caption().size() ? caption().at(keyAt_).toUpper() : QChar();
}

void AccessKeyButton::paintEvent(QPaintEvent* e)
{
    KeyButton::paintEvent(e);
    if (keyAt_ < 0 || keyAt_ >= caption().size())
        return;
    // The access key underlined where the key's caption is drawn, centred on one line.
    const QFontMetrics fm(font());
    const QRect area = rect().adjusted(2, 2, -2, -2).translated(isDown() ? 1 : 0, isDown() ? 1 : 0);
    const QRect text = fm.boundingRect(area, Qt::AlignCenter, caption());
    if (text.width() > area.width())
        return;
    const int x = text.left() + fm.horizontalAdvance(caption().left(keyAt_));
    const int y = text.top() + fm.ascent() + fm.underlinePos();
    QColor fore = vbColor(captionColor());
    if (!isEnabled()) {
        const QColor back = vbColor(backColor());
        fore = QColor((fore.red() + back.red()) / 2, (fore.green() + back.green()) / 2, (fore.blue() + back.blue()) / 2);
    }
    QPainter p(this);
    p.setPen(QPen(fore, std::max(1, fm.lineWidth())));
    p.drawLine(x, y, x + fm.horizontalAdvance(caption().at(keyAt_)) - 1, y);
}

// --- folder list ---

DirListBox::DirListBox(QWidget* parent) : VbListBox(parent) {}

QString DirListBox::entryPath(int row) const
{
    return Nombre_Visible(entryLocalPath(row));
}

QByteArray DirListBox::entryLocalPath(int row) const
{
    const QListWidgetItem* it = item(row);
    return it ? it->data(Qt::UserRole).toByteArray() : QByteArray();
}

bool DirListBox::setPath(const QString& folder, QString* why)
{
    return setLocalPath(QFile::encodeName(folder), why);
}

bool DirListBox::setLocalPath(const QByteArray& folder, QString* why)
{
    struct stat st{};
    const int found = folder.isEmpty() ? -1 : ::stat(folder.constData(), &st);
    if (found != 0 || !S_ISDIR(st.st_mode)) {
        if (why)
            *why = folder.isEmpty() ? QString() : textoDeError(found != 0 ? errno : ENOTDIR);
        return false;
    }
    const QString error = folderReadError(folder);
    if (!error.isEmpty()) {
        if (why)
            *why = error;
        return false;
    }
    // A folder that can be listed but not entered would show its files as none.
    if (::faccessat(AT_FDCWD, folder.constData(), X_OK, AT_EACCESS) != 0) {
        if (why)
            *why = textoDeError(errno);
        return false;
    }
    const QByteArray target = cleanLocal(folder);
    const bool changed = target != local_;
    local_ = target;
    clear();
    // Ancestors from the root down, then the folder, then its sub-folders one level in.
    QList<QByteArray> chain;
    for (QByteArray d = local_;; d = parentOf(d)) {
        chain.prepend(d);
        if (d == "/")
            break;
    }
    int depth = 0;
    for (const QByteArray& p : chain) {
        const QByteArray name = p == "/" ? p : p.mid(p.lastIndexOf('/') + 1);
        auto* it = new QListWidgetItem(QString(depth * 2, u' ') + Nombre_Visible(name), this);
        it->setData(Qt::UserRole, p);
        ++depth;
    }
    const int current = count() - 1;
    const QString indent(depth * 2, u' ');
    for (const FolderEntry& s : entriesOf(local_, [this](const FolderEntry& e) { return entryIs(local_, e, S_IFDIR); })) {
        auto* it = new QListWidgetItem(indent + s.shown);
        it->setData(Qt::UserRole, joinLocal(local_, s.name));
        addItem(it);
    }
    setListIndex(current);
    if (changed && change_)
        change_();
    return true;
}

void DirListBox::mousePressEvent(QMouseEvent* e)
{
    VbListBox::mousePressEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    const QListWidgetItem* it = itemAt(e->position().toPoint());
    if (!it)
        return;
    const QByteArray folder = it->data(Qt::UserRole).toByteArray();
    QString why;
    if (!setLocalPath(folder, &why)) {
        // The open folder stays selected: the press changed nothing.
        setListIndex(-1);
        for (int i = 0; i < count(); ++i)
            if (entryLocalPath(i) == local_)
                setListIndex(i);
        if (refused_)
            refused_(Nombre_Visible(folder), why);
    }
}

// --- file list ---

FileListBox::FileListBox(QWidget* parent) : VbListBox(parent)
{
    // A folder of many thousand files is shown at once and laid out while it is shown:
    // each line's size is measured, and all at once that holds the window for long.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
}

QString FileListBox::fileName(int row) const
{
    const QListWidgetItem* it = item(row);
    return it ? it->text() : QString();
}

QByteArray FileListBox::localFileName(int row) const
{
    return row >= 0 && row < names_.size() && row < count() ? names_.at(row) : QByteArray();
}

void FileListBox::refresh()
{
    clear();
    names_.clear();
    if (folder_.isEmpty() || pattern_.isEmpty())
        return;
    // "*.*" is every file, also one without a dot in its name; names match in any letter case.
    const QString p = pattern_ == QLatin1String("*.*") ? QStringLiteral("*") : pattern_;
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(p),
                                   QRegularExpression::CaseInsensitiveOption);
    const QList<FolderEntry> files = entriesOf(folder_, [&](const FolderEntry& e) {
        return match.match(e.shown).hasMatch() && entryIs(folder_, e, S_IFREG);
    });
    QStringList shown;
    shown.reserve(files.size());
    names_.reserve(files.size());
    for (const FolderEntry& e : files) {
        shown << e.shown;
        names_ << e.name;
    }
    // In one insertion: a line at a time costs the view a layout pass each.
    addItems(shown);
}

void FileListBox::setFolder(const QString& folder)
{
    setLocalFolder(QFile::encodeName(folder));
}

void FileListBox::setLocalFolder(const QByteArray& folder)
{
    folder_ = folder;
    refresh();
    if (pathChange_)
        pathChange_();
}

void FileListBox::setPattern(const QString& pattern)
{
    pattern_ = pattern;
    refresh();
    if (patternChange_)
        patternChange_();
}

// --- drive list ---

DriveListBox::DriveListBox(QWidget* parent) : VbComboBox(parent)
{
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    std::sort(volumes.begin(), volumes.end(),
              [](const QStorageInfo& a, const QStorageInfo& b) { return a.rootPath() < b.rootPath(); });
    for (const QStorageInfo& v : volumes) {
        if (!v.isValid())
            continue;
        const QString label = v.name().isEmpty() ? v.rootPath() : v.rootPath() + QStringLiteral(" [") + v.name() + u']';
        addItem(label, v.rootPath());
    }
}

QString DriveListBox::drive() const
{
    return currentData().toString();
}

void DriveListBox::showDriveOf(const QString& folder)
{
    const QString root = QStorageInfo(folder).rootPath();
    int i = findData(root);
    if (i < 0 && !root.isEmpty()) {
        addItem(root, root);
        i = count() - 1;
    }
    setCurrentIndex(i);
}
