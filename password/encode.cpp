/*
 * encode.cpp - the stored form of the screen-saver password.
 *
 * All screen savers share one stored password, so its encoding is a fixed
 * format: the upper-cased text, run through two passes of exclusive-or
 * steps.  Each step is kept only if it yields a byte that a profile file can
 * hold as plain text (no control characters, no '=', '[' or ']'), so the
 * encoded text is as long as the typed one and never holds a zero byte.
 * Nothing ever decodes it: a typed password is right when its encoding
 * matches.
 */
#include "windows.h"
#include "password.h"

#define PASSES      2
#define TWIDDLE_KEY 0x2A

static BOOL IsStorable(BYTE t)
{
    if (t <= 0x20)
        return FALSE;
    if (t <= 0x7E)
        return t != '=' && t != '[' && t != ']';
    if (t <= 0x90)
        return FALSE;
    if (t <= 0x92)
        return TRUE;
    if (t <= 0x9F)
        return FALSE;
    return TRUE;
}

BOOL TwiddleBits(LPSTR pc, short k)
{
    BYTE t = (BYTE)((BYTE)*pc ^ (BYTE)k);

    if (!IsStorable(t))
        return FALSE;
    *pc = (char)t;
    return TRUE;
}

/* One position of a pass: the first position of a pass mixes in the length
   and the key, every other one the length, its own position and the byte
   just visited. */
static void EncodeAt(LPSTR lpsz, short n, short i, short iPrev)
{
    char c = lpsz[i];

    TwiddleBits(&c, n);
    if (iPrev < 0) {
        TwiddleBits(&c, TWIDDLE_KEY);
    } else {
        TwiddleBits(&c, i);
        TwiddleBits(&c, (BYTE)lpsz[iPrev]);
    }
    lpsz[i] = c;
}

void Encrypt(LPSTR lpsz)
{
    short n = (short)lstrlen(lpsz);
    short iPasses = n < PASSES ? n : PASSES;
    short i;

    if (iPasses >= 1) {
        for (i = 0; i < n; i++)
            EncodeAt(lpsz, n, i, (short)(i - 1));
    }
    if (iPasses >= 2) {
        for (i = (short)(n - 1); i >= 0; i--)
            EncodeAt(lpsz, n, i, (short)(i == n - 1 ? -1 : i + 1));
    }
}

void ConvertString(LPSTR psz)
{
    AnsiUpper(psz);
    Encrypt(psz);
}
