// The letter case of the 8-bit ANSI character set, written once.  Every
// comparison without case in the platform (lstrcmpi, profile sections and
// keys, class names, dialog and menu mnemonics) and AnsiUpper/AnsiLower use
// these, so a name that one of them finds, all of them find.
#pragma once
#include <string_view>

namespace kernel {
unsigned char ansi_upper(unsigned char c);
unsigned char ansi_lower(unsigned char c);
inline char ansi_upper(char c)
{
    return static_cast<char>(ansi_upper(static_cast<unsigned char>(c)));
}
// Same length, and the same letters once both are upper-cased.
bool ansi_same(std::string_view a, std::string_view b);
}  // namespace kernel
