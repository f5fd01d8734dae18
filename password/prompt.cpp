/*
 * prompt.cpp - the unlock prompt that stands between input and the end of a
 * protected saver.
 *
 * Each prompt allows one attempt: a wrong password shows a notice, and when
 * the notice goes the prompt goes too and the saver runs on until the next
 * input asks again.  While the prompt waits it refuses to be deactivated
 * and to give way to other tasks; while the notice is up it lets both
 * happen, so the notice can take over.
 *
 * A wrong password costs a pause of two seconds before the notice shows,
 * as logins make a failed attempt wait: the prompt is disabled meanwhile,
 * so keys and clicks reach none of its controls, while the modal loop goes
 * on dispatching the saver window's ticks.
 *
 * The typed password and the stored one are read into one global block,
 * page-locked so that it is never paged out, and wiped before it is freed
 * on every way out; without the block they go to the stack, and are wiped
 * there.
 */
#include "windows.h"
#include "password.h"

BOOL    bInvalidShowing = FALSE;   /* the notice runs from the prompt */
FARPROC lpInvalidProc;             /* its thunk while it runs */
BOOL    bInvalidClosing = FALSE;   /* a command has ended the notice */
BOOL    bPromptPausing = FALSE;    /* the pause after a wrong password runs */

#define PASSWORD_LIMIT  20
#define ID_PAUSE_TIMER  1

BOOL fnGetPassword(HWND hWnd)
{
    HINSTANCE hInst;
    FARPROC lpfnDlg;
    int iResult;

    hInst = (HINSTANCE)GetWindowWord(hWnd, GWW_HINSTANCE);
    /* Read at every request, so a change made meanwhile counts. */
    if (!GetPrivateProfileInt(szAppName, szIsPassword, 0, szIniFile))
        return TRUE;

    lpfnDlg = MakeProcInstance((FARPROC)DlgGetPassword, hInst);
    if (!lpfnDlg)
        return FALSE;
    iResult = DialogBox(hInst, MAKEINTRESOURCE(IDD_UNLOCK), hWnd, (DLGPROC)lpfnDlg);
    FreeProcInstance(lpfnDlg);
    return iResult == TRUE;
}

static void PromptInit(HWND hDlg)
{
    RECT rc;

    SendDlgItemMessage(hDlg, IDC_PROMPT_ICON, STM_SETICON,
                       (WPARAM)LoadIcon(0, MAKEINTRESOURCE(IDI_EXCLAMATION)), 0L);
    SetWindowText(hDlg, szName);

    GetWindowRect(hDlg, &rc);
    MoveWindow(hDlg,
               (short)(GetSystemMetrics(SM_CXSCREEN) / 2) + (short)((short)(rc.left - rc.right) / 2),
               (short)(GetSystemMetrics(SM_CYSCREEN) / 2) + (short)((short)(rc.top - rc.bottom) / 2),
               rc.right - rc.left, rc.bottom - rc.top, FALSE);

    bPromptPausing = FALSE;
    PostMessage(GetDlgItem(hDlg, IDC_PROMPT_FIELD), EM_LIMITTEXT, PASSWORD_LIMIT, 0L);
    ShowWindow(hDlg, SW_SHOWNORMAL);
    EnableMenuItem(GetSystemMenu(hDlg, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
}

static BOOL PromptCancel(HWND hDlg)
{
    GetSystemMenu(hDlg, TRUE);     /* back to the standard system menu */
    EndDialog(hDlg, FALSE);
    return FALSE;
}

static void ShowInvalidNotice(HWND hDlg, HINSTANCE hInst)
{
    bInvalidShowing = TRUE;
    lpInvalidProc = MakeProcInstance((FARPROC)DlgInvalidPassword, hInst);
    if (lpInvalidProc) {
        DialogBox(hInst, MAKEINTRESOURCE(IDD_WRONG_PASSWORD), hDlg, (DLGPROC)lpInvalidProc);
        FreeProcInstance(lpInvalidProc);
    }
    bInvalidShowing = FALSE;
}

/* Through a volatile pointer, so that the compiler keeps every store
   although nothing reads the bytes again. */
static void WipeBytes(LPSTR lpsz, int cb)
{
    volatile char FAR *lpc = (volatile char FAR *)lpsz;

    while (cb-- > 0)
        *lpc++ = 0;
}

static BOOL PasswordMatches(HWND hDlg)
{
    char szTyped[PASSWORD_SIZE];
    char szStored[PASSWORD_SIZE];
    HGLOBAL hMem;
    LPSTR lpBlock = NULL;
    LPSTR lpTyped = szTyped;
    LPSTR lpStored = szStored;
    BOOL bMatch;

    hMem = GlobalAlloc(GMEM_MOVEABLE, 2 * PASSWORD_SIZE);
    if (hMem) {
        lpBlock = (LPSTR)GlobalLock(hMem);
        if (lpBlock) {
            GlobalPageLock(hMem);   /* a refused page lock still serves */
            lpTyped = lpBlock;
            lpStored = lpBlock + PASSWORD_SIZE;
        } else {
            GlobalFree(hMem);
        }
    }

    GetDlgItemText(hDlg, IDC_PROMPT_FIELD, lpTyped, PASSWORD_SIZE);
    GetPrivateProfileString(szScreenSaver, szPassword, "", lpStored, PASSWORD_SIZE, szIniFile);
    ConvertString(lpTyped);
    bMatch = !lstrcmpi(lpStored, lpTyped);

    WipeBytes(lpTyped, PASSWORD_SIZE);
    WipeBytes(lpStored, PASSWORD_SIZE);
    if (lpBlock) {
        GlobalPageUnlock(hMem);
        GlobalUnlock(hMem);
        GlobalFree(hMem);
    }
    return bMatch;
}

static BOOL PromptRefuse(HWND hDlg, HINSTANCE hInst)
{
    ShowInvalidNotice(hDlg, hInst);
    return PromptCancel(hDlg);
}

/* The pause ends on the prompt's own timer; without a timer the notice
   comes at once. */
static BOOL PromptPause(HWND hDlg, HINSTANCE hInst)
{
    if (!SetTimer(hDlg, ID_PAUSE_TIMER, WRONG_PASSWORD_PAUSE, NULL))
        return PromptRefuse(hDlg, hInst);
    bPromptPausing = TRUE;
    EnableWindow(hDlg, FALSE);
    return TRUE;
}

static BOOL PromptPauseOver(HWND hDlg, HINSTANCE hInst)
{
    KillTimer(hDlg, ID_PAUSE_TIMER);
    bPromptPausing = FALSE;
    EnableWindow(hDlg, TRUE);
    return PromptRefuse(hDlg, hInst);
}

static BOOL PromptOK(HWND hDlg, HINSTANCE hInst)
{
    if (PasswordMatches(hDlg)) {
        EndDialog(hDlg, TRUE);
        return TRUE;
    }
    return PromptPause(hDlg, hInst);
}

static BOOL PromptCommand(HWND hDlg, WPARAM wParam, HINSTANCE hInst)
{
    /* A command that was on its way before the pause does nothing during it. */
    if (bPromptPausing)
        return TRUE;
    switch (wParam) {
    case IDOK:
        return PromptOK(hDlg, hInst);
    case IDCANCEL:
        return PromptCancel(hDlg);
    }
    return FALSE;
}

static BOOL PromptSysCommand(WPARAM wParam)
{
    switch (wParam) {
    case SC_NEXTWINDOW:
    case SC_PREVWINDOW:
        return !bInvalidShowing;
    case SC_CLOSE:
    case SC_TASKLIST:
    case SC_HOTKEY:
        return TRUE;
    }
    return FALSE;
}

BOOL DlgGetPassword(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HINSTANCE hInst = (HINSTANCE)GetWindowWord(hDlg, GWW_HINSTANCE);

    (void)lParam;
    switch (msg) {
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_NCACTIVATE:
        return wParam == 0 && !bInvalidShowing;

    case WM_INITDIALOG:
        PromptInit(hDlg);
        return TRUE;    /* the focus goes to the password field */

    case WM_COMMAND:
        return PromptCommand(hDlg, wParam, hInst);

    case WM_SYSCOMMAND:
        return PromptSysCommand(wParam);

    case WM_TIMER:
        if (wParam == ID_PAUSE_TIMER && bPromptPausing)
            return PromptPauseOver(hDlg, hInst);
        return FALSE;
    }
    return FALSE;
}

static BOOL NoticeSysCommand(WPARAM wParam)
{
    switch (wParam) {
    case SC_NEXTWINDOW:
    case SC_PREVWINDOW:
    case SC_TASKLIST:
    case SC_HOTKEY:
        return TRUE;
    }
    return FALSE;
}

static void NoticeInit(HWND hDlg)
{
    bInvalidClosing = FALSE;
    SendDlgItemMessage(hDlg, IDC_PROMPT_ICON, STM_SETICON, (WPARAM)LoadIcon(0, MAKEINTRESOURCE(IDI_HAND)), 0L);
    ShowWindow(hDlg, SW_SHOWNORMAL);
    SetWindowText(hDlg, szName);
}

BOOL DlgInvalidPassword(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (msg) {
    case WM_NCACTIVATE:
        return wParam == 0 && !bInvalidClosing;

    case WM_INITDIALOG:
        NoticeInit(hDlg);
        return TRUE;

    case WM_COMMAND:
        bInvalidClosing = TRUE;
        EndDialog(hDlg, TRUE);
        return TRUE;

    case WM_SYSCOMMAND:
        return NoticeSysCommand(wParam);
    }
    return FALSE;
}
