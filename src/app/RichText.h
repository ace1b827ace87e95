#pragma once
// A reader for the rich text the viewer shows: paragraphs, line breaks, tabs,
// bold, italic, underline, font sizes, text colours and the character escapes.
// Tables, pictures and other embedded objects are left out; text of groups the
// reader does not know stays, as a rich-text reader of the time would show it.

#include <QByteArray>

class QTextDocument;

// True when data starts as rich text ("{\rtf"); then doc holds what it says.
// Anything else leaves doc untouched. Unbalanced groups end with the data.
bool Lee_Rtf(const QByteArray& data, QTextDocument* doc);
