/*
 * defproc.cpp - the saver window's default behaviour.
 *
 * Any key, a mouse button, or a cursor that has wandered more than three
 * pixels (horizontal plus vertical) from where it was first seen asks to end
 * the saver.  The request goes through the unlock prompt, which runs a modal
 * loop that re-enters this procedure; bClosing keeps those nested messages
 * from asking a second time.
 */
#include "windows.h"
#include "saver.h"

static BOOL  bCursorCaptured = FALSE;  /* ptCursorStart holds the reference */
static POINT ptCursorStart;            /* where the cursor was first seen */
static BOOL  bClosing = FALSE;         /* a close request is up or granted */

#define CURSOR_SLACK    3

static LRESULT CloseRequest(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (bClosing)
        return 0;
    bClosing = TRUE;
    if (fnGetPassword(hMainWindow)) {
        PostMessage(hWnd, WM_CLOSE, 0, 0L);
    } else {
        bClosing = FALSE;
        SetFocus(hWnd);
        /* After a refused movement the next one starts from where the
           cursor is then; after a key or a button the old reference stays. */
        if (msg == WM_MOUSEMOVE)
            bCursorCaptured = FALSE;
    }
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

static LRESULT CursorTest(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    POINT pt;
    short iDistance;

    if (!bCursorCaptured) {
        GetCursorPos(&ptCursorStart);
        bCursorCaptured = TRUE;
        return DefWindowProc(hWnd, msg, wParam, lParam);
    }
    GetCursorPos(&pt);
    iDistance = (short)(abs((short)(pt.x - ptCursorStart.x)) + abs((short)(pt.y - ptCursorStart.y)));
    if (iDistance > CURSOR_SLACK)
        return CloseRequest(hWnd, msg, wParam, lParam);
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

/* A button press moves the cursor by a pixel, so that the platform sees the
   pointer move and does not start a screen saver again at once. */
static void NudgeCursor(void)
{
    POINT pt, ptNow;

    GetCursorPos(&pt);
    pt.x++;
    pt.y++;
    SetCursorPos(pt.x, pt.y);
    GetCursorPos(&ptNow);
    if (ptNow.x != pt.x && ptNow.y != pt.y)
        pt.x -= 2;
    pt.y -= 2;
    SetCursorPos(pt.x, pt.y);
}

static LRESULT ActivateChange(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (wParam == 0)
        return CursorTest(hWnd, msg, wParam, lParam);
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

static LRESULT SystemCommand(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (wParam == SC_SCREENSAVE || wParam == SC_CLOSE)
        return 0;
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

LRESULT DefScreenSaverProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_DESTROY:
        PostQuitMessage(0);
        break;

    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
        return ActivateChange(hWnd, msg, wParam, lParam);

    case WM_SETCURSOR:
        SetCursor(0);
        break;

    case WM_NCACTIVATE:
        /* The saver never shows itself inactive unless it is closing. */
        if (wParam == 0 && !bClosing)
            return 0;
        break;

    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        return CloseRequest(hWnd, msg, wParam, lParam);

    case WM_SYSCOMMAND:
        return SystemCommand(hWnd, msg, wParam, lParam);

    case WM_MOUSEMOVE:
        return CursorTest(hWnd, msg, wParam, lParam);

    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        NudgeCursor();
        return CloseRequest(hWnd, msg, wParam, lParam);
    }
    return DefWindowProc(hWnd, msg, wParam, lParam);
}
