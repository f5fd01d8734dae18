// The Win16 API as this platform layer offers it: types, macros and the
// prototypes of KERNEL, USER and GDI.  The program includes nothing else.
//
// Sizes follow the 16-bit platform: handles, UINT, WPARAM and BOOL are 16 bits,
// LONG and LPARAM 32 bits.  A far pointer carried in an lParam must lie below
// 2 GiB (the executables are linked without PIE for that reason).
#ifndef QUENDRIK_WINDOWS_H
#define QUENDRIK_WINDOWS_H

#include <cstdint>
#include <cstddef>
#include "winconst.h"

#define FAR
#define NEAR
#define PASCAL
#define CDECL
#define WINAPI
#define CALLBACK
#define EXPORT
#define _export
// BOOL results count as true when they are nonzero, not only when they equal TRUE, so test them
// directly or against FALSE.
#define FALSE 0
#define TRUE 1
#ifndef NULL
// <cstddef> above already defines NULL, so this fallback normally does not take effect. Handles
// here are integers, so a null handle is simply 0.
#define NULL 0
#endif
#define VOID void

typedef unsigned char  BYTE;
typedef uint16_t       WORD;
typedef uint32_t       DWORD;
typedef uint16_t       UINT;
// Assigning a wider expression keeps only its low 16 bits: a flag test such as x & 0x10000 stored
// in a BOOL gives 0 even when the bit is set. Compare with 0 first.
typedef int16_t        BOOL;
// A fixed 32-bit type rather than long, which is 64 bits wide on LP64 hosts.
typedef int32_t        LONG;
typedef uint16_t       WPARAM;
// The type is signed, which is where the 2 GiB limit comes from: an address such as 0x80001000
// would turn negative here and sign-extend to 0xFFFFFFFF80001000 when cast back to a 64-bit
// pointer.
typedef int32_t        LPARAM;
typedef int32_t        LRESULT;
typedef char           CHAR;
typedef char*          PSTR;
typedef char*          NPSTR;
typedef char*          LPSTR;
typedef const char*    LPCSTR;
typedef void*          LPVOID;
typedef const void*    LPCVOID;
typedef BYTE*          LPBYTE;
typedef WORD*          LPWORD;
typedef DWORD*         LPDWORD;
// int remains the host's own type, as it also does in the prototypes below, so an LPINT must not
// point at an int16_t, WORD or BOOL variable.
typedef int*           LPINT;
typedef BOOL*          LPBOOL;
typedef DWORD          COLORREF;
typedef WORD           ATOM;

// All handle types are aliases of one integer type, so the compiler does not notice an HDC passed
// where an HWND belongs, and overloads cannot tell them apart.
typedef WORD HANDLE;
typedef WORD HWND;
typedef WORD HINSTANCE;
typedef WORD HMODULE;
typedef WORD HTASK;
typedef WORD HDC;
typedef WORD HGDIOBJ;
typedef WORD HBRUSH;
typedef WORD HPEN;
typedef WORD HFONT;
typedef WORD HBITMAP;
typedef WORD HRGN;
typedef WORD HPALETTE;
typedef WORD HICON;
typedef WORD HCURSOR;
typedef WORD HMENU;
typedef WORD HLOCAL;
typedef WORD HGLOBAL;
typedef WORD HRSRC;
typedef WORD GLOBALHANDLE;
typedef WORD LOCALHANDLE;

// Procedure types.  FARPROC is the generic far procedure; MakeProcInstance
// returns one that only the platform may call (it resolves the thunk).
typedef void (*FARPROC)(void);
// Unlike LONG, a procedure pointer has the host's full pointer width, so one passed through
// GetWindowLong or SetWindowLong must fit in 32 bits.
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// The result is only 16 bits wide, unlike that of a window procedure. It tells whether the message
// was handled, so a larger value returned here loses its upper half.
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT (*HOOKPROC)(int, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT, DWORD);

// The shift binds tighter than the OR, so only hi moves up: MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(lo, hi)   ((WORD)(((BYTE)(lo)) | ((WORD)((BYTE)(hi))) << 8))
// Both halves are cut to 16 bits before they are joined, so a negative low half cannot spill its
// sign into the high one: MAKELONG(-1, 2) is 0x0002FFFF.
#define MAKELONG(lo, hi)   ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)MAKELONG(lo, hi))
#define MAKELRESULT(lo, hi) ((LRESULT)MAKELONG(lo, hi))
// The result is unsigned. For signed coordinates cast it to int16_t first: an lParam of 0xFFFBFFF6
// yields 65526 and 65531, which become -10 and -5 only after that cast. A cast to the host's wider
// int would keep the large values.
#define LOWORD(l)          ((WORD)(DWORD)(l))
#define HIWORD(l)          ((WORD)(((DWORD)(l)) >> 16))
#define LOBYTE(w)          ((BYTE)(w))
#define HIBYTE(w)          ((BYTE)(((WORD)(w)) >> 8))
// Carries a 16-bit number in a string parameter. The result is not an address and must never be
// dereferenced, copied or compared as text.
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)((WORD)(i)))
#define MAKEINTATOM(i)     ((LPCSTR)(uintptr_t)((WORD)(i)))
// Tells numbers from real strings by the bits above the low 16. An address of 0x00401000 leaves
// 0x40 after the shift and is a string; a null pointer counts as a number.
#define IS_INTRESOURCE(p)  ((((uintptr_t)(p)) >> 16) == 0)
// Reinterprets the storage of l, so l must be a variable and not an expression. On a little-endian
// host the low word becomes x: 0x00140005 gives x = 5 and y = 20.
#define MAKEPOINT(l)       (*((POINT*)&(l)))

// Red sits in the lowest byte: RGB(255, 128, 0) is 0x000080FF. Each component is cut to 8 bits, so
// 256 wraps to 0 and callers must clamp first.
#define RGB(r, g, b)       ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
// The top byte marks how the colour is to be matched; here it asks for the closest entry of the
// logical palette, while PALETTEINDEX below names an entry directly.
#define PALETTERGB(r, g, b) (0x02000000UL | RGB(r, g, b))
#define PALETTEINDEX(i)    ((COLORREF)(0x01000000UL | (DWORD)(WORD)(i)))
#define GetRValue(rgb)     ((BYTE)(rgb))
#define GetGValue(rgb)     ((BYTE)(((WORD)(rgb)) >> 8))
// The cast to BYTE drops the top byte, so the three extractors also work on a PALETTERGB value. On
// a PALETTEINDEX value they return pieces of the index, not colours.
#define GetBValue(rgb)     ((BYTE)((rgb) >> 16))

// These are numbers in pointer form, so compare types by pointer value and not with lstrcmp.
#define RT_CURSOR          MAKEINTRESOURCE(1)
#define RT_BITMAP          MAKEINTRESOURCE(2)
#define RT_ICON            MAKEINTRESOURCE(3)
#define RT_MENU            MAKEINTRESOURCE(4)
#define RT_DIALOG          MAKEINTRESOURCE(5)
#define RT_STRING          MAKEINTRESOURCE(6)
#define RT_FONTDIR         MAKEINTRESOURCE(7)
#define RT_FONT            MAKEINTRESOURCE(8)
#define RT_ACCELERATOR     MAKEINTRESOURCE(9)
#define RT_RCDATA          MAKEINTRESOURCE(10)
// A group type is the single-image type plus 11: 1 becomes 12 for cursors and 3 becomes 14 for
// icons. The group entry lists the images from which one is picked.
#define RT_GROUP_CURSOR    MAKEINTRESOURCE(12)
#define RT_GROUP_ICON      MAKEINTRESOURCE(14)

#define HWND_TOP           ((HWND)0)
#define HWND_BOTTOM        ((HWND)1)
// As a 16-bit unsigned value this is 0xFFFF. Compare with the macro, since a bare -1 is an int and
// does not equal 65535.
#define HWND_TOPMOST       ((HWND)-1)
#define HWND_NOTOPMOST     ((HWND)-2)

// Two 16-bit halves make this exactly as large as an LPARAM, which MAKEPOINT relies on.
// Coordinates outside -32768 to 32767 do not survive being stored here.
typedef struct tagPOINT { int16_t x; int16_t y; } POINT, *PPOINT, *NPPOINT, *LPPOINT;
typedef struct tagSIZE { int16_t cx; int16_t cy; } SIZE, *LPSIZE;
// right and bottom lie just outside the area: left 10 and right 30 cover columns 10 to 29, a width
// of 20. A width above 32767 fits in int but not back in an int16_t.
typedef struct tagRECT { int16_t left; int16_t top; int16_t right; int16_t bottom; } RECT, *PRECT, *NPRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagMSG {
    // Zero for a message that belongs to no window, such as WM_QUIT.
    HWND   hwnd;
    UINT   message;
    WPARAM wParam;
    LPARAM lParam;
    // Milliseconds that wrap around, so compare two times by unsigned subtraction rather than with
    // less-than.
    DWORD  time;
    POINT  pt;
} MSG, *PMSG, *NPMSG, *LPMSG;

// Pointers and int have the host's size, so this is not the 16-bit memory layout. Clear the
// structure before filling it, because unset members would otherwise hold garbage.
typedef struct tagWNDCLASS {
    UINT      style;
    WNDPROC   lpfnWndProc;
    int       cbClsExtra;
    // A count of bytes, not of slots. Keeping two WORDs at offsets 0 and 2 with SetWindowWord
    // needs 4 here.
    int       cbWndExtra;
    HINSTANCE hInstance;
    HICON     hIcon;
    HCURSOR   hCursor;
    // Either a brush handle or a system colour index plus one; the added one keeps colour index 0
    // distinct from no brush.
    HBRUSH    hbrBackground;
    LPCSTR    lpszMenuName;
    LPCSTR    lpszClassName;
} WNDCLASS, *PWNDCLASS, *LPWNDCLASS;

typedef struct tagCREATESTRUCT {
    // The last argument of CreateWindow or CreateWindowEx arrives here, which lets a window
    // procedure receive its data during WM_CREATE.
    LPVOID    lpCreateParams;
    HINSTANCE hInstance;
    HMENU     hMenu;
    HWND      hwndParent;
    // Height comes before width and y before x, the reverse of the CreateWindow arguments, so
    // access these by name and not by position.
    int16_t   cy;
    int16_t   cx;
    int16_t   y;
    int16_t   x;
    LONG      style;
    LPCSTR    lpszName;
    LPCSTR    lpszClass;
    DWORD     dwExStyle;
} CREATESTRUCT, *LPCREATESTRUCT;

// BeginPaint fills this in and EndPaint needs the same structure back, so keep it unchanged
// between the two calls.
typedef struct tagPAINTSTRUCT {
    HDC  hdc;
    // Nonzero means the background has not been erased and the painting code must do it.
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagPALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY, *LPPALETTEENTRY;

// The array is declared with one entry but runs on for palNumEntries. Allocate sizeof(LOGPALETTE)
// plus (n - 1) entries: for 16 colours that is 8 + 15 * 4 = 68 bytes.
typedef struct tagLOGPALETTE {
    WORD         palVersion;
    WORD         palNumEntries;
    PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *NPLOGPALETTE, *LPLOGPALETTE;

typedef struct tagLOGBRUSH {
    UINT     lbStyle;
    COLORREF lbColor;
    // May carry a bitmap handle for a pattern brush. Handles above 32767 read as negative here, so
    // cast back to HBITMAP before use.
    int16_t  lbHatch;
} LOGBRUSH, *LPLOGBRUSH;

typedef struct tagLOGPEN {
    UINT     lopnStyle;
    // Only x holds the pen width; y is ignored.
    POINT    lopnWidth;
    COLORREF lopnColor;
} LOGPEN, *LPLOGPEN;

typedef struct tagTEXTMETRIC {
    // The height is ascent plus descent and already includes the internal leading. Line spacing is
    // this plus tmExternalLeading.
    int16_t tmHeight;
    int16_t tmAscent;
    int16_t tmDescent;
    int16_t tmInternalLeading;
    int16_t tmExternalLeading;
    int16_t tmAveCharWidth;
    int16_t tmMaxCharWidth;
    int16_t tmWeight;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
    int16_t tmOverhang;
    int16_t tmDigitizedAspectX;
    int16_t tmDigitizedAspectY;
} TEXTMETRIC, *LPTEXTMETRIC;

#define LF_FACESIZE 32
typedef struct tagLOGFONT {
    // A positive value asks for a cell height, a negative one for a character height without
    // internal leading, and 0 for a default size.
    int16_t lfHeight;
    int16_t lfWidth;
    int16_t lfEscapement;
    int16_t lfOrientation;
    int16_t lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // The terminator counts, so a face name has at most 31 characters.
    char lfFaceName[LF_FACESIZE];
} LOGFONT, *LPLOGFONT;

// ======================================================================
// KERNEL
// ======================================================================
int PASCAL WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow);

FARPROC WINAPI MakeProcInstance(FARPROC lpProc, HINSTANCE hInstance);
// Takes the pointer that MakeProcInstance returned, not the original procedure, so the caller must
// keep it until the platform no longer uses it.
void    WINAPI FreeProcInstance(FARPROC lpProc);
FARPROC WINAPI GetProcAddress(HINSTANCE hModule, LPCSTR lpszProcName);
HMODULE WINAPI GetModuleHandle(LPCSTR lpszModuleName);

// The size is 16 bits wide: a request for 70000 bytes would arrive as 4464. Larger blocks need
// GlobalAlloc, whose size is a DWORD.
HLOCAL  WINAPI LocalAlloc(UINT fuAllocFlags, UINT fuBytes);
HLOCAL  WINAPI LocalFree(HLOCAL hloc);
void*   WINAPI LocalLock(HLOCAL hloc);
BOOL    WINAPI LocalUnlock(HLOCAL hloc);
UINT    WINAPI LocalSize(HLOCAL hloc);

HGLOBAL WINAPI GlobalAlloc(UINT fuAlloc, DWORD cbAlloc);
// Returns 0 on failure while the old block stays valid, so store the result in a second variable
// before replacing the old handle. Lock again afterwards, as the block may have moved.
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hglb, DWORD cbNewSize, UINT fuAlloc);
HGLOBAL WINAPI GlobalFree(HGLOBAL hglb);
// Each lock needs a matching GlobalUnlock, and the pointer is to be used only between the two.
void*   WINAPI GlobalLock(HGLOBAL hglb);
BOOL    WINAPI GlobalUnlock(HGLOBAL hglb);
DWORD   WINAPI GlobalSize(HGLOBAL hglb);
UINT    WINAPI GlobalFlags(HGLOBAL hglb);
WORD    WINAPI GlobalPageLock(HGLOBAL hglb);
WORD    WINAPI GlobalPageUnlock(HGLOBAL hglb);

int     WINAPI LoadString(HINSTANCE hInstance, UINT idResource, LPSTR lpszBuffer, int cbBuffer);

// The result is unsigned and 16 bits wide, so a default of -1 comes back as 65535. Cast to int16_t
// where negative settings are meaningful.
UINT    WINAPI GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault);
int     WINAPI GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault, LPSTR lpszReturnBuffer, int cbReturnBuffer);
// A null string deletes the entry, and a null entry deletes the whole section.
BOOL    WINAPI WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString);
UINT    WINAPI GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault, LPCSTR lpszFilename);
int     WINAPI GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault, LPSTR lpszReturnBuffer, int cbReturnBuffer, LPCSTR lpszFilename);
BOOL    WINAPI WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString, LPCSTR lpszFilename);

int     WINAPI lstrcmp(LPCSTR lpsz1, LPCSTR lpsz2);
int     WINAPI lstrcmpi(LPCSTR lpsz1, LPCSTR lpsz2);
LPSTR   WINAPI lstrcpy(LPSTR lpszString1, LPCSTR lpszString2);
LPSTR   WINAPI lstrcat(LPSTR lpszString1, LPCSTR lpszString2);
int     WINAPI lstrlen(LPCSTR lpszString);
LPSTR   WINAPI AnsiUpper(LPSTR lpszString);
LPSTR   WINAPI AnsiLower(LPSTR lpszString);
BOOL    WINAPI IsCharAlpha(char ch);
BOOL    WINAPI IsCharUpper(char ch);
BOOL    WINAPI IsCharLower(char ch);
// There is no buffer size, so the buffer must hold the longest possible result. The variable
// arguments are not converted to the type the format expects.
int     CDECL  wsprintf(LPSTR lpszOutput, LPCSTR lpszFormat, ...);

// Wraps after about 49.7 days. Unsigned subtraction stays right across the wrap: 0x00000010 -
// 0xFFFFFFF0 is 0x20, or 32 ms.
DWORD   WINAPI GetTickCount(void);
DWORD   WINAPI GetCurrentTime(void);

// C runtime of the 16-bit compilers, linked into the program in place of the
// host's: rand() is the linear congruential generator those compilers had,
// time() honours the fixed clock that tests may set.
extern "C" {
// C linkage keeps these names unmangled, so calls to them link to the replacements described
// above.
int  rand(void) noexcept;
void srand(unsigned int seed) noexcept;
long time(long* timer) noexcept;
int  abs(int n) noexcept;
}

// ======================================================================
// USER
// ======================================================================
ATOM    WINAPI RegisterClass(const WNDCLASS* lpwc);
BOOL    WINAPI UnregisterClass(LPCSTR lpszClassName, HINSTANCE hinst);
BOOL    WINAPI GetClassInfo(HINSTANCE hinst, LPCSTR lpszClassName, WNDCLASS* lpwc);
// WM_CREATE is delivered before this returns, so a variable meant to receive the handle is not yet
// set while that message runs. For a child window hmenu holds the control id.
HWND    WINAPI CreateWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y, int nWidth, int nHeight,
                            HWND hwndParent, HMENU hmenu, HINSTANCE hinst, void* lpvCreateParams);
HWND    WINAPI CreateWindowEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                              int nWidth, int nHeight, HWND hwndParent, HMENU hmenu, HINSTANCE hinst, void* lpvCreateParams);
BOOL    WINAPI DestroyWindow(HWND hwnd);
BOOL    WINAPI IsWindow(HWND hwnd);
BOOL    WINAPI IsWindowVisible(HWND hwnd);
BOOL    WINAPI IsWindowEnabled(HWND hwnd);
BOOL    WINAPI IsChild(HWND hwndParent, HWND hwnd);
BOOL    WINAPI ShowWindow(HWND hwnd, int nCmdShow);
BOOL    WINAPI EnableWindow(HWND hwnd, BOOL fEnable);
// A child's position is relative to its parent's client area, whereas GetWindowRect reports screen
// coordinates; convert with ScreenToClient in between.
void    WINAPI MoveWindow(HWND hwnd, int nLeft, int nTop, int nWidth, int nHeight, BOOL fRepaint);
BOOL    WINAPI SetWindowPos(HWND hwnd, HWND hwndInsertAfter, int x, int y, int cx, int cy, UINT fuFlags);
void    WINAPI BringWindowToTop(HWND hwnd);
void    WINAPI GetWindowRect(HWND hwnd, RECT* lprc);
void    WINAPI GetClientRect(HWND hwnd, RECT* lprc);
void    WINAPI ClientToScreen(HWND hwnd, POINT* lppt);
void    WINAPI ScreenToClient(HWND hwnd, POINT* lppt);
HWND    WINAPI WindowFromPoint(POINT pt);
HWND    WINAPI GetParent(HWND hwnd);
HWND    WINAPI SetParent(HWND hwndChild, HWND hwndNewParent);
HWND    WINAPI GetWindow(HWND hwnd, UINT fuRel);
HWND    WINAPI GetDesktopWindow(void);
void    WINAPI SetWindowText(HWND hwnd, LPCSTR lpsz);
int     WINAPI GetWindowText(HWND hwnd, LPSTR lpsz, int cbMax);
int     WINAPI GetWindowTextLength(HWND hwnd);
// Offsets count bytes: those from 0 up address the cbWndExtra area, negative ones name built-in
// values.
WORD    WINAPI GetWindowWord(HWND hwnd, int nOffset);
WORD    WINAPI SetWindowWord(HWND hwnd, int nOffset, WORD nVal);
LONG    WINAPI GetWindowLong(HWND hwnd, int nOffset);
LONG    WINAPI SetWindowLong(HWND hwnd, int nOffset, LONG nVal);
WORD    WINAPI GetClassWord(HWND hwnd, int nOffset);
LONG    WINAPI GetClassLong(HWND hwnd, int nOffset);
int     WINAPI GetClassName(HWND hwnd, LPSTR lpszClassName, int cchClassName);

// Changes the class, and so affects every window of it, not just hwnd.
WORD    WINAPI SetClassWord(HWND hwnd, int nOffset, WORD nVal);

// What WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED point to.
typedef struct tagWINDOWPOS {
    HWND    hwnd;
    HWND    hwndInsertAfter;
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
    // When these flags suppress moving or sizing, the matching position or size members above are
    // to be ignored.
    UINT    flags;
} WINDOWPOS, *LPWINDOWPOS;

LRESULT WINAPI DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Use this to reach a replaced window procedure instead of calling the saved pointer, which need
// not be directly callable.
LRESULT WINAPI CallWindowProc(WNDPROC wndprcPrev, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so anything lParam points to must outlive the caller's
// frame. SendMessage waits for the result.
BOOL    WINAPI PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void    WINAPI PostQuitMessage(int nExitCode);
// Returns 0 for WM_QUIT, which ends the message loop. PeekMessage gives no such sign, so loops
// built on it must check for WM_QUIT themselves.
BOOL    WINAPI GetMessage(MSG* lpmsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax);
BOOL    WINAPI PeekMessage(MSG* lpmsg, HWND hwnd, UINT uFilterFirst, UINT uFilterLast, UINT fuRemove);
BOOL    WINAPI TranslateMessage(const MSG* lpmsg);
LONG    WINAPI DispatchMessage(const MSG* lpmsg);
BOOL    WINAPI WaitMessage(void);
UINT    WINAPI RegisterWindowMessage(LPCSTR lpsz);
DWORD   WINAPI GetMessagePos(void);
LONG    WINAPI GetMessageTime(void);
BOOL    WINAPI InSendMessage(void);

// The timeout is 16 bits wide, at most 65535 ms; 100000 would become 34464. Without a window, the
// returned id is the one KillTimer needs.
UINT    WINAPI SetTimer(HWND hwnd, UINT idTimer, UINT uTimeout, TIMERPROC tmprc);
BOOL    WINAPI KillTimer(HWND hwnd, UINT idTimer);

HWND    WINAPI SetFocus(HWND hwnd);
HWND    WINAPI GetFocus(void);
HWND    WINAPI SetActiveWindow(HWND hwnd);
HWND    WINAPI GetActiveWindow(void);
HWND    WINAPI SetCapture(HWND hwnd);
void    WINAPI ReleaseCapture(void);
HWND    WINAPI GetCapture(void);
// The key is down when bit 0x8000 is set; mask that bit, as the sign of the wider host int need
// not reflect it.
int     WINAPI GetKeyState(int vkey);
int     WINAPI GetAsyncKeyState(int vkey);

HCURSOR WINAPI SetCursor(HCURSOR hcur);
HCURSOR WINAPI LoadCursor(HINSTANCE hinst, LPCSTR lpszCursor);
void    WINAPI GetCursorPos(POINT* lppt);
void    WINAPI SetCursorPos(int x, int y);
// Adjusts a counter rather than a switch, so each hide needs one matching show.
int     WINAPI ShowCursor(BOOL fShow);
void    WINAPI ClipCursor(const RECT* lprc);
HICON   WINAPI LoadIcon(HINSTANCE hinst, LPCSTR lpszIcon);
BOOL    WINAPI DrawIcon(HDC hdc, int x, int y, HICON hicon);
BOOL    WINAPI DestroyIcon(HICON hicon);

// The caret is shared, so create it on gaining the focus and destroy it on losing it.
void    WINAPI CreateCaret(HWND hwnd, HBITMAP hbmp, int nWidth, int nHeight);
void    WINAPI DestroyCaret(void);
void    WINAPI ShowCaret(HWND hwnd);
void    WINAPI HideCaret(HWND hwnd);
void    WINAPI SetCaretPos(int x, int y);
void    WINAPI GetCaretPos(POINT* lppt);
void    WINAPI SetCaretBlinkTime(UINT uMSeconds);
UINT    WINAPI GetCaretBlinkTime(void);

int     WINAPI GetSystemMetrics(int nIndex);
DWORD   WINAPI GetSysColor(int nIndex);
void    WINAPI MessageBeep(UINT uAlert);

FARPROC WINAPI SetWindowsHook(int idHook, FARPROC lpfn);
BOOL    WINAPI UnhookWindowsHook(int idHook, FARPROC lpfn);
// Takes the address of the pointer SetWindowsHook returned, which is how the hook chain continues.
LRESULT WINAPI DefHookProc(int code, WPARAM wParam, LPARAM lParam, FARPROC* lplpfnNextHook);
BOOL    WINAPI CallMsgFilter(MSG* lpmsg, int nCode);

// Give the result back with ReleaseDC; one from BeginPaint goes to EndPaint instead.
HDC     WINAPI GetDC(HWND hwnd);
HDC     WINAPI GetWindowDC(HWND hwnd);
int     WINAPI ReleaseDC(HWND hwnd, HDC hdc);
HDC     WINAPI BeginPaint(HWND hwnd, PAINTSTRUCT* lpps);
void    WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* lpps);
void    WINAPI InvalidateRect(HWND hwnd, const RECT* lprc, BOOL fErase);
void    WINAPI InvalidateRgn(HWND hwnd, HRGN hrgn, BOOL fErase);
void    WINAPI ValidateRect(HWND hwnd, const RECT* lprc);
void    WINAPI UpdateWindow(HWND hwnd);
BOOL    WINAPI GetUpdateRect(HWND hwnd, RECT* lprc, BOOL fErase);
int     WINAPI FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr);
int     WINAPI FrameRect(HDC hdc, const RECT* lprc, HBRUSH hbr);
void    WINAPI InvertRect(HDC hdc, const RECT* lprc);
void    WINAPI DrawFocusRect(HDC hdc, const RECT* lprc);
int     WINAPI DrawText(HDC hdc, LPCSTR lpsz, int cb, RECT* lprc, UINT fuFormat);
BOOL    WINAPI GrayString(HDC hdc, HBRUSH hbr, FARPROC gsprc, LPARAM lParam, int cch, int x, int y, int cx, int cy);

void    WINAPI SetRect(RECT* lprc, int nLeft, int nTop, int nRight, int nBottom);
void    WINAPI SetRectEmpty(RECT* lprc);
void    WINAPI CopyRect(RECT* lprcDst, const RECT* lprcSrc);
BOOL    WINAPI IsRectEmpty(const RECT* lprc);
BOOL    WINAPI PtInRect(const RECT* lprc, POINT pt);
void    WINAPI OffsetRect(RECT* lprc, int x, int y);
void    WINAPI InflateRect(RECT* lprc, int xAmt, int yAmt);
BOOL    WINAPI IntersectRect(RECT* lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
BOOL    WINAPI UnionRect(RECT* lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
BOOL    WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2);

// Dialogs
int     WINAPI DialogBox(HINSTANCE hinst, LPCSTR lpszDlgTemp, HWND hwndOwner, DLGPROC dlgprc);
int     WINAPI DialogBoxParam(HINSTANCE hinst, LPCSTR lpszDlgTemp, HWND hwndOwner, DLGPROC dlgprc, LPARAM lParamInit);
// Returns at once, unlike DialogBox. The message loop must pass messages through IsDialogMessage,
// and the dialog is closed with DestroyWindow, not EndDialog.
HWND    WINAPI CreateDialog(HINSTANCE hinst, LPCSTR lpszDlgTemp, HWND hwndOwner, DLGPROC dlgprc);
void    WINAPI EndDialog(HWND hwndDlg, int nResult);
LRESULT WINAPI DefDlgProc(HWND hwndDlg, UINT msg, WPARAM wParam, LPARAM lParam);
// When this returns nonzero the message has been processed and must not be translated or
// dispatched again.
BOOL    WINAPI IsDialogMessage(HWND hwndDlg, MSG* lpmsg);
HWND    WINAPI GetDlgItem(HWND hwndDlg, int idControl);
int     WINAPI GetDlgCtrlID(HWND hwnd);
void    WINAPI SetDlgItemText(HWND hwndDlg, int idControl, LPCSTR lpsz);
int     WINAPI GetDlgItemText(HWND hwndDlg, int idControl, LPSTR lpsz, int cbMax);
void    WINAPI SetDlgItemInt(HWND hwndDlg, int idControl, UINT uValue, BOOL fSigned);
// Signed input also returns as UINT: -5 arrives as 65531 and needs a cast to int16_t. A result of
// 0 is ambiguous unless lpfTranslated is checked.
UINT    WINAPI GetDlgItemInt(HWND hwndDlg, int idControl, BOOL* lpfTranslated, BOOL fSigned);
LRESULT WINAPI SendDlgItemMessage(HWND hwndDlg, int idDlgItem, UINT uMsg, WPARAM wParam, LPARAM lParam);
void    WINAPI CheckDlgButton(HWND hwndDlg, int idButton, UINT uCheck);
UINT    WINAPI IsDlgButtonChecked(HWND hwndDlg, int idButton);
HWND    WINAPI GetNextDlgTabItem(HWND hwndDlg, HWND hwndCtrl, BOOL fPrevious);
HWND    WINAPI GetNextDlgGroupItem(HWND hwndDlg, HWND hwndCtrl, BOOL fPrevious);
void    WINAPI MapDialogRect(HWND hwndDlg, RECT* lprc);
// The low word is the width unit and the high word the height unit. Dialog x scales by width / 4
// and y by height / 8: with a width unit of 8, x = 40 becomes 80 pixels.
DWORD   WINAPI GetDialogBaseUnits(void);
int     WINAPI MessageBox(HWND hwndParent, LPCSTR lpszText, LPCSTR lpszTitle, UINT fuStyle);

// Menus
HMENU   WINAPI GetSystemMenu(HWND hwnd, BOOL fRevert);
BOOL    WINAPI EnableMenuItem(HMENU hmenu, UINT idEnableItem, UINT uEnable);
// A missing item gives all bits set, 65535 in this type, so compare with (UINT)-1.
UINT    WINAPI GetMenuState(HMENU hmenu, UINT idItem, UINT fuFlags);
int     WINAPI GetMenuItemCount(HMENU hmenu);
UINT    WINAPI GetMenuItemID(HMENU hmenu, int pos);

// Help
BOOL    WINAPI WinHelp(HWND hwnd, LPCSTR lpszHelpFile, UINT fuCommand, DWORD dwData);

// ======================================================================
// GDI
// ======================================================================
HGDIOBJ WINAPI GetStockObject(int fnObject);
// Returns the object that was selected before. Select it back before deleting the new one, since
// an object must not be deleted while a DC uses it.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ hgdiobj);
BOOL    WINAPI DeleteObject(HGDIOBJ hgdiobj);
int     WINAPI GetObject(HGDIOBJ hgdiobj, int cbBuffer, void* lpvObject);
HDC     WINAPI CreateCompatibleDC(HDC hdc);
BOOL    WINAPI DeleteDC(HDC hdc);
int     WINAPI SaveDC(HDC hdc);
BOOL    WINAPI RestoreDC(HDC hdc, int nSavedDC);

HBRUSH  WINAPI CreateSolidBrush(COLORREF clrref);
HBRUSH  WINAPI CreateBrushIndirect(const LOGBRUSH* lplb);
HPEN    WINAPI CreatePen(int fnPenStyle, int nWidth, COLORREF clrref);

HRGN    WINAPI CreateRectRgn(int nLeftRect, int nTopRect, int nRightRect, int nBottomRect);
HRGN    WINAPI CreateRectRgnIndirect(const RECT* lprc);
HRGN    WINAPI CreateEllipticRgn(int nLeftRect, int nTopRect, int nRightRect, int nBottomRect);
HRGN    WINAPI CreateEllipticRgnIndirect(const RECT* lprc);
HRGN    WINAPI CreatePolygonRgn(const POINT* lppt, int cPoints, int fnPolyFillMode);
// hrgnDest must already be a valid region; its old contents are replaced.
int     WINAPI CombineRgn(HRGN hrgnDest, HRGN hrgnSrc1, HRGN hrgnSrc2, int fnCombineMode);
BOOL    WINAPI EqualRgn(HRGN hrgnSrc1, HRGN hrgnSrc2);
int     WINAPI OffsetRgn(HRGN hrgn, int nXOffset, int nYOffset);
void    WINAPI SetRectRgn(HRGN hrgn, int nLeftRect, int nTopRect, int nRightRect, int nBottomRect);
int     WINAPI GetRgnBox(HRGN hrgn, RECT* lprc);
BOOL    WINAPI PtInRegion(HRGN hrgn, int nXPos, int nYPos);
BOOL    WINAPI RectInRegion(HRGN hrgn, const RECT* lprc);
BOOL    WINAPI PaintRgn(HDC hdc, HRGN hrgn);
BOOL    WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);
BOOL    WINAPI FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int nWidth, int nHeight);
BOOL    WINAPI InvertRgn(HDC hdc, HRGN hrgn);
int     WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
int     WINAPI GetClipBox(HDC hdc, RECT* lprc);
int     WINAPI IntersectClipRect(HDC hdc, int nLeft, int nTop, int nRight, int nBottom);
int     WINAPI ExcludeClipRect(HDC hdc, int nLeft, int nTop, int nRight, int nBottom);

HPALETTE WINAPI CreatePalette(const LOGPALETTE* lplgpl);
HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hpal, BOOL fPalBack);
// Maps the palette last chosen with SelectPalette onto the device, so it has to follow that call.
UINT     WINAPI RealizePalette(HDC hdc);
UINT     WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, PALETTEENTRY* lppe);
COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF clrref);

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF clrref);
COLORREF WINAPI GetTextColor(HDC hdc);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF clrref);
COLORREF WINAPI GetBkColor(HDC hdc);
int      WINAPI SetBkMode(HDC hdc, int fnBkMode);
int      WINAPI GetBkMode(HDC hdc);
int      WINAPI SetROP2(HDC hdc, int fnDrawMode);
COLORREF WINAPI SetPixel(HDC hdc, int nXPos, int nYPos, COLORREF clrref);
COLORREF WINAPI GetPixel(HDC hdc, int nXPos, int nYPos);
// Takes a width and a height, whereas Rectangle and Ellipse take the right and bottom edges.
BOOL     WINAPI PatBlt(HDC hdc, int nLeftRect, int nTopRect, int nwidth, int nheight, DWORD fdwRop);
DWORD    WINAPI MoveTo(HDC hdc, int nXPos, int nYPos);
// Draws from the current position up to, but not including, the end point, then makes that point
// the current position.
BOOL     WINAPI LineTo(HDC hdc, int nXEnd, int nYEnd);
BOOL     WINAPI Rectangle(HDC hdc, int nLeftRect, int nTopRect, int nRightRect, int nBottomRect);
BOOL     WINAPI Polygon(HDC hdc, const POINT* lppt, int cPoints);
BOOL     WINAPI Ellipse(HDC hdc, int nLeftRect, int nTopRect, int nRightRect, int nBottomRect);

HFONT    WINAPI CreateFontIndirect(const LOGFONT* lplf);
HFONT    WINAPI CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int fnWeight, BYTE fbItalic,
                           BYTE fbUnderline, BYTE fbStrikeOut, BYTE fbCharSet, BYTE fbOutputPrecision,
                           BYTE fbClipPrecision, BYTE fbQuality, BYTE fbPitchAndFamily, LPCSTR lpszFace);
BOOL     WINAPI TextOut(HDC hdc, int nXStart, int nYStart, LPCSTR lpszString, int cbString);
BOOL     WINAPI ExtTextOut(HDC hdc, int nXStart, int nYStart, UINT fuOptions, const RECT* lprc, LPCSTR lpszString,
                           UINT cbString, int* lpDx);
// Packs the width in the low word and the height in the high word.
DWORD    WINAPI GetTextExtent(HDC hdc, LPCSTR lpszString, int cbString);
BOOL     WINAPI GetTextMetrics(HDC hdc, TEXTMETRIC* lptm);
int      WINAPI GetDeviceCaps(HDC hdc, int iCapability);

// Options for ExtTextOut, both relating to its rectangle: this one fills it with the background
// colour, the next clips the text to it. They can be combined with OR.
#define ETO_OPAQUE  0x0002
#define ETO_CLIPPED 0x0004

#endif
