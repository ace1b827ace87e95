#pragma once
// Windows-1252, the single-byte text of the settings file and of names written on
// Windows machines.

#include <QByteArray>
#include <QString>

// Windows-1252 text, byte for byte (the five unassigned bytes map to U+0081 etc.).
QString decodeCp1252(const QByteArray& bytes);
QByteArray encodeCp1252(const QString& text);   // characters outside it become "?"
// The character has a byte of its own in Windows-1252 (and so survives the file).
bool fitsCp1252(QChar ch);
