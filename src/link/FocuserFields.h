#pragma once
// Which field of the program's state each focuser answer sets, and the flags that ask for it
// or write it: a query's letter and digit ("Gp3" is 'p', '3') name the setting.

#include <QString>
#include <array>
#include <string_view>

namespace FocuserFields {

// What one answer sets: a number, a text, or the status answer's five fields.
struct Values {
    long num = 0;
    QString text;
    std::array<long, 5> status{};
    bool operator==(const Values&) const = default;
};

// The offset slot a digit names ('0' the maximum position, '1'-'F' the offsets), else -1.
int offsetIndex(char digit);
// The field a read of this letter sets, as a number (nullptr: not a number).
long* numField(char letter, char digit);
int* intField(char letter);
QString* textField(char letter, char digit);
Values read(char letter, char digit);
void write(char letter, char digit, const Values& v);
bool* readFlag(char letter, char digit);
bool* writeFlag(char letter, char digit);
// The settings a user can change and the device can be asked: their writes are the ledger's.
bool isSetting(char letter, char digit);
template <typename F>
void forEachSetting(F f)
{
    for (char l : std::string_view("bijsSUuHhrk"))
        f(l, '\0');
    for (char d : std::string_view("0123456789ABCDEF"))
        f('p', d);
}
// Shows a value put back where the read cycle shows it.
void show(char letter, char digit);

}  // namespace FocuserFields
