#pragma once
// The file dialog's controls: a key with an access key, and the folder, file and drive
// lists, which hold names as the file system does (bytes) and show them as text.

#include "platform/KeyButton.h"
#include "platform/Lists.h"

#include <QByteArray>
#include <QString>
#include <functional>

// Folder + "/" + name, without doubling a "/" the folder ends with.
QByteArray joinLocal(const QByteArray& folder, const QByteArray& name);
// The system's text for why a folder cannot be read, empty when it can.
QString folderReadError(const QByteArray& folder);
// A normal file: folders and hidden files do not count.
bool isListedFile(const QByteArray& folder, const QByteArray& name);

// A name as the file system holds it, as text: UTF-8, else its bytes read as Windows-1252
// (such names mostly come from Windows machines).
QString Nombre_Visible(const QByteArray& name);

// A key of the dialog whose caption marks its access key with "&": the letter is drawn
// underlined, and Alt with that letter presses the key.
class AccessKeyButton : public KeyButton {
    Q_OBJECT
public:
    explicit AccessKeyButton(QWidget* parent, const QString& caption);
    void setAccessCaption(const QString& caption);
    QString accessCaption() const { return accessCaption_; }
    QChar accessKey() const;   // upper case; null when the caption marks none

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString accessCaption_;
    int keyAt_ = -1;   // index of the access key in the text shown
};

// The folder list: the open folder's ancestors, the folder itself, then its sub-folders.
// A press on an entry opens that folder.
class DirListBox : public VbListBox {
    Q_OBJECT
public:
    explicit DirListBox(QWidget* parent = nullptr);
    QString path() const { return Nombre_Visible(local_); }
    QByteArray localPath() const { return local_; }
    // Opens folder (runs Change when it differs); false when it is not a readable folder,
    // with the system's reason in *why.
    bool setPath(const QString& folder, QString* why = nullptr);
    bool setLocalPath(const QByteArray& folder, QString* why = nullptr);
    QString entryPath(int row) const;
    QByteArray entryLocalPath(int row) const;
    void onChange(std::function<void()> h) { change_ = std::move(h); }
    // A pressed folder that cannot be opened: its path and the system's reason.
    void onRefused(std::function<void(const QString&, const QString&)> h) { refused_ = std::move(h); }

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    QByteArray local_;
    std::function<void()> change_;
    std::function<void(const QString&, const QString&)> refused_;
};

// The file list: the regular, not hidden files of one folder matching one pattern.
class FileListBox : public VbListBox {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);
    void setFolder(const QString& folder);    // runs the folder-change handler
    void setLocalFolder(const QByteArray& folder);
    void setPattern(const QString& pattern);  // runs the pattern-change handler
    QString folder() const { return Nombre_Visible(folder_); }
    QByteArray localFolder() const { return folder_; }
    QString pattern() const { return pattern_; }
    QString fileName(int row) const;
    QByteArray localFileName(int row) const;
    void onPathChange(std::function<void()> h) { pathChange_ = std::move(h); }
    void onPatternChange(std::function<void()> h) { patternChange_ = std::move(h); }

private:
    void refresh();
    QByteArray folder_;
    QString pattern_;
    QList<QByteArray> names_;   // each row's name as the file system holds it
    std::function<void()> pathChange_, patternChange_;
};

// The drive list: the mounted volumes, by their mount point.
class DriveListBox : public VbComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent = nullptr);
    QString drive() const;                    // the chosen mount point
    void showDriveOf(const QString& folder);  // selects the volume holding folder, without Change
};
