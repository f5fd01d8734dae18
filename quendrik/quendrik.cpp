/*
 * quendrik.cpp - the saver window's own procedure.
 *
 * The window owns the palette of five red shades and the frame timer for as
 * long as it lives.  Everything except the background erase goes on to
 * DefScreenSaverProc, which decides when the saver ends.
 */
#include "windows.h"
#include "quendrik.h"

#define ID_TIMER        200
#define GLOW_SHADES     5
#define GLOW_RED_STEP   60

HPALETTE hpal;
UINT  wTimer;
RECT  screen_rect;
short r;
short b;
short iHasRealized;
short iCurRep;
short iCurRepAdd;
short iCurFace;

/* Entry i is red 60 i: entry 0 is the background's black, so the face
   vanishes at the bottom of the glow. */
static void CreateGlowPalette(void)
{
    HLOCAL hPalMem;
    LOGPALETTE *plgpl;
    short i;

    hPalMem = LocalAlloc(LMEM_FIXED, sizeof(LOGPALETTE) + GLOW_SHADES * sizeof(PALETTEENTRY));
    if (!hPalMem)
        return;     /* no palette: hpal stays 0 and frames paint without it */
    plgpl = (LOGPALETTE *)LocalLock(hPalMem);
    if (plgpl) {
        plgpl->palNumEntries = GLOW_SHADES;
        plgpl->palVersion = 0x300;
        for (i = 0; i < GLOW_SHADES; i++) {
            plgpl->palPalEntry[i].peRed = (BYTE)(GLOW_RED_STEP * i);
            plgpl->palPalEntry[i].peGreen = 0;
            plgpl->palPalEntry[i].peBlue = 0;
            plgpl->palPalEntry[i].peFlags = PC_RESERVED;
        }
        hpal = CreatePalette(plgpl);
    }
    LocalUnlock(hPalMem);
    LocalFree(hPalMem);
}

static void CreateSaver(HWND hWnd)
{
    GetIniEntries();
    GetIniSettings();
    CreateGlowPalette();

    iHasRealized = 0;
    iCurRep = 4;
    iCurRepAdd = -1;
    iCurFace = 0;

    srand((unsigned int)(WORD)time(NULL));
    /* No tick is handled before WM_CREATE returns, so the timer may start
       before the faces exist. */
    wTimer = SetTimer(hWnd, ID_TIMER, wElapse, NULL);

    GetClientRect(hWnd, &screen_rect);
    r = screen_rect.right;
    b = screen_rect.bottom;

    InitFace(&oldF);
    InitFace(&newF);
    InitMouth();
}

static void EraseSaver(HWND hWnd, HDC hDC)
{
    RECT rc;

    GetClientRect(hWnd, &rc);
    FillRect(hDC, &rc, (HBRUSH)GetStockObject(BLACK_BRUSH));
}

static void DestroySaver(HWND hWnd)
{
    if (hpal)
        DeleteObject(hpal);
    if (wTimer)
        KillTimer(hWnd, ID_TIMER);
}

LRESULT ScreenSaverProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        CreateSaver(hWnd);
        break;

    case WM_TIMER:
        MoveImage(hWnd);
        break;

    case WM_ERASEBKGND:
        EraseSaver(hWnd, (HDC)wParam);
        return 0;

    case WM_DESTROY:
        DestroySaver(hWnd);
        break;
    }
    return DefScreenSaverProc(hWnd, msg, wParam, lParam);
}

/* The configuration dialog needs no window class of its own. */
BOOL RegisterDialogClasses(HINSTANCE hInst)
{
    (void)hInst;
    return TRUE;
}
