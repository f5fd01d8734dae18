// Dialog items by identifier: finding them, their text and numbers, check
// states and messages to them.
#include <new>
#include <string>
#include "user/dialog_internal.h"

namespace {
// Reaches a dialog's child windows through their identifiers. GetDlgItem walks the children, and
// the text, number, check and message calls look the control up through it before using ordinary
// window text or SendMessage; GetDlgCtrlID goes the other way. An identifier without a match is no
// error: setters do nothing and getters give 0. Numbers travel as text, written by wsprintf and
// read back by parse_item_int.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The number a control shows: optional blanks, an optional minus sign when
// signed, decimal digits, optional blanks; nothing else.  Unsigned numbers
// go up to 65535, signed ones from -32768 to 32767.
bool parse_item_int(const std::string& s, bool is_signed, long& value)
{
    std::size_t i = 0, n = s.size();
    while (i < n && is_blank(s[i]))
        ++i;
    bool negative = false;
    if (is_signed && i < n && s[i] == '-') {
        negative = true;
        ++i;
    }
    std::size_t digits = 0;
    long v = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
        v = v * 10 + (s[i] - '0');
        // Tested after each digit, so v gets no higher than 655359 and a long run of digits cannot
        // overflow.
        if (v > 65535)
            return false;
    }
    while (i < n && is_blank(s[i]))
        ++i;
    // Fails for no digits ("", "-") and for leftovers ("12a", "1 2").
    if (!digits || i != n)
        return false;
    if (negative)
        v = -v;
    // The sign is already applied: "-32768" passes, while a signed "32768" does not.
    if (is_signed ? (v < -32768 || v > 32767) : v > 65535)
        return false;
    value = v;
    return true;
}
}  // namespace

HWND WINAPI GetDlgItem(HWND hwndDlg, int idControl)
{
    // Compared as 16 bits, so -1 finds a control stored as 0xFFFF. Among duplicates the first
    // sibling wins.
    WORD id = static_cast<WORD>(idControl);
    for (HWND c = GetWindow(hwndDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetWindowWord(c, GWW_ID) == id)
            return c;
    return 0;
}

int WINAPI GetDlgCtrlID(HWND hwnd)
{
    return IsWindow(hwnd) ? GetWindowWord(hwnd, GWW_ID) : 0;
}

void WINAPI SetDlgItemText(HWND hwndDlg, int idControl, LPCSTR lpsz)
{
    if (HWND c = GetDlgItem(hwndDlg, idControl))
        SetWindowText(c, lpsz);
}

int WINAPI GetDlgItemText(HWND hwndDlg, int idControl, LPSTR lpsz, int cbMax)
{
    HWND c = GetDlgItem(hwndDlg, idControl);
    if (!c) {
        if (lpsz && cbMax > 0)
            lpsz[0] = '\0';
        return 0;
    }
    return GetWindowText(c, lpsz, cbMax);
}

void WINAPI SetDlgItemInt(HWND hwndDlg, int idControl, UINT uValue, BOOL fSigned)
{
    char buf[8];
    // The int16_t step gives the number its sign: 0xFFFF is written as "-1".
    if (fSigned)
        wsprintf(buf, "%d", static_cast<int>(static_cast<int16_t>(uValue)));
    else
        wsprintf(buf, "%u", static_cast<unsigned>(uValue));
    SetDlgItemText(hwndDlg, idControl, buf);
}

UINT WINAPI GetDlgItemInt(HWND hwndDlg, int idControl, BOOL* lpfTranslated, BOOL fSigned)
{
    // Cleared first so that the early returns report failure; a result of 0 alone could also be a
    // control showing 0.
    if (lpfTranslated)
        *lpfTranslated = FALSE;
    HWND c = GetDlgItem(hwndDlg, idControl);
    if (!c)
        return 0;
    long value = 0;
    try {
        int n = GetWindowTextLength(c);
        // One byte more than the text, for the terminator; the resize below cuts the string to
        // what was copied.
        std::string text(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
        int got = GetWindowText(c, text.data(), n + 1);
        text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
        if (!parse_item_int(text, fSigned != 0, value))
            return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (lpfTranslated)
        *lpfTranslated = TRUE;
    return static_cast<UINT>(value);
}

LRESULT WINAPI SendDlgItemMessage(HWND hwndDlg, int idDlgItem, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(hwndDlg, idDlgItem);
    return c ? SendMessage(c, uMsg, wParam, lParam) : 0;
}

void WINAPI CheckDlgButton(HWND hwndDlg, int idButton, UINT uCheck)
{
    SendDlgItemMessage(hwndDlg, idButton, BM_SETCHECK, uCheck, 0);
}

UINT WINAPI IsDlgButtonChecked(HWND hwndDlg, int idButton)
{
    return static_cast<UINT>(SendDlgItemMessage(hwndDlg, idButton, BM_GETCHECK, 0, 0));
}
