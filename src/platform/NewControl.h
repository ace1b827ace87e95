#pragma once
// Controls made as the windows make them: named, in the windows' 8.25 pt font.

#include "platform/Controls.h"

#include <QString>

class QWidget;

// A key: a push button (bold caption, Enter clicks it) or a key drawn on a check box.
KeyButton* newKey(QWidget* parent, const QString& name, const QString& caption, bool pushButton);
CaptionFrame* newFrame(QWidget* parent, const QString& name, const QString& caption = QString());
VbLabel* newLabel(QWidget* parent, const QString& name, const QString& caption = QString());
VbCheckBox* newCheck(QWidget* parent, const QString& name, const QString& caption = QString());
VbComboBox* newList(QWidget* parent, const QString& name);
