/*
 * helphook.cpp - the F1 message filter.
 *
 * In a modal dialog an F1 key-down goes to the focused control, which has no
 * use for it.  The filter catches it in the dialog's loop and posts the
 * registered help message to the dialog itself instead.
 */
#include "windows.h"
#include "saver.h"

/* The nearest window up the parent chain that is not a child window: the
   dialog, for a key pressed on any of its controls however deeply nested. */
static HWND HelpTarget(HWND hWnd)
{
    HWND hParent;

    while (hWnd && (GetWindowLong(hWnd, GWL_STYLE) & WS_CHILD)) {
        hParent = (HWND)GetWindowWord(hWnd, GWW_HWNDPARENT);
        if (!hParent)
            break;
        hWnd = hParent;
    }
    return hWnd;
}

LRESULT HelpMessageFilterHookFunction(int nCode, WPARAM wParam, LPARAM lParam)
{
    LPMSG lpMsg;
    HWND hTarget;

    if (nCode < 0)
        return DefHookProc(nCode, wParam, lParam, &fnNextMsgFilterHookFunc);
    /* Menus, scroll bars, moving and sizing: not ours, and nobody else's. */
    if (nCode != MSGF_DIALOGBOX)
        return 0;

    lpMsg = LPARAM_TO_PTR(LPMSG, lParam);
    if (lpMsg->message != WM_KEYDOWN || lpMsg->wParam != VK_F1)
        return DefHookProc(nCode, wParam, lParam, &fnNextMsgFilterHookFunc);

    /* A key-down without a window has nobody to ask for help; it is
       consumed all the same. */
    hTarget = HelpTarget(lpMsg->hwnd);
    if (hTarget)
        PostMessage(hTarget, MyHelpMessage, 0, 0L);
    return 1;
}
