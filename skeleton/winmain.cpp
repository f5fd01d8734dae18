/*
 * winmain.cpp - start-up and mode dispatch.
 *
 * The command line picks the mode: "/s", "-s" or "s" runs the saver window
 * until input closes it; "/c", "-c" or "c" shows the configuration dialog
 * owned by the active window; anything else shows it without an owner.  The
 * whole text is compared, so a switch followed by anything matches nothing.
 */
#include "windows.h"
#include "saver.h"

HINSTANCE hMainInstance;
HWND      hMainWindow;
UINT      MyHelpMessage;
FARPROC   fpMessageFilter;
FARPROC   fnNextMsgFilterHookFunc;

/* The pen extensions' sign-on entry: flags word, TRUE to sign on. */
typedef void (*REGISTERPENAPP)(WORD wFlags, BOOL fRegister);

static char szClassName[] = "WindowsScreenSaverClass";

static void CallPenApp(FARPROC lpfnPen, BOOL fRegister)
{
    if (lpfnPen)
        ((REGISTERPENAPP)lpfnPen)(1, fRegister);
}

static int RunSaver(HINSTANCE hInst, HINSTANCE hPrev)
{
    MSG msg;

    if (!AppInit(hInst, hPrev))
        return 0;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return msg.wParam;
}

int PASCAL WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow)
{
    FARPROC lpfnPen;
    int iResult;

    (void)nCmdShow;
    hMainInstance = hInstance;

    lpfnPen = GetProcAddress((HINSTANCE)GetSystemMetrics(SM_PENWINDOWS), "RegisterPenApp");
    CallPenApp(lpfnPen, TRUE);

    LoadString(hInstance, STR_SECTION, szAppName, sizeof(szAppName));

    MyHelpMessage = RegisterWindowMessage(szAppName);
    if (MyHelpMessage) {
        fpMessageFilter = MakeProcInstance((FARPROC)HelpMessageFilterHookFunction, hMainInstance);
        fnNextMsgFilterHookFunc = SetWindowsHook(WH_MSGFILTER, fpMessageFilter);
    }

    if (!lstrcmpi(lpszCmdLine, "/s") || !lstrcmpi(lpszCmdLine, "-s") || !lstrcmpi(lpszCmdLine, "s"))
        iResult = RunSaver(hInstance, hPrevInstance);
    else if (!lstrcmpi(lpszCmdLine, "/c") || !lstrcmpi(lpszCmdLine, "-c") || !lstrcmpi(lpszCmdLine, "c"))
        iResult = DoConfigureDialog(hInstance, TRUE);
    else
        iResult = DoConfigureDialog(hInstance, FALSE);

    CallPenApp(lpfnPen, FALSE);

    if (MyHelpMessage) {
        UnhookWindowsHook(WH_MSGFILTER, fpMessageFilter);
        FreeProcInstance(fpMessageFilter);
    }
    return iResult;
}

BOOL AppInit(HINSTANCE hInst, HINSTANCE hPrev)
{
    WNDCLASS cls;

    /* One saver at a time: a second start in saver mode shows nothing. */
    if (hPrev)
        return FALSE;

    cls.style         = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS;
    cls.lpfnWndProc   = ScreenSaverProc;
    cls.cbClsExtra    = 0;
    cls.cbWndExtra    = 0;
    cls.hInstance     = hInst;
    cls.hIcon         = LoadIcon(hInst, MAKEINTRESOURCE(IDI_QUENDRIK));
    cls.hCursor       = 0;      /* the saver shows no cursor */
    cls.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    cls.lpszMenuName  = NULL;
    cls.lpszClassName = szClassName;
    if (!RegisterClass(&cls))
        return FALSE;

    /* WS_VISIBLE shows the window; its procedure sees WM_CREATE before the
       handle is stored. */
    hMainWindow = CreateWindowEx(WS_EX_TOPMOST, szClassName, "", WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                 0, 0, hInst, NULL);
    return hMainWindow != 0;
}

BOOL DoConfigureDialog(HINSTANCE hInst, BOOL fOwned)
{
    FARPROC lpfnDlg;
    HWND hOwner;

    lpfnDlg = MakeProcInstance((FARPROC)ScreenSaverConfigureDialog, hInst);
    if (!lpfnDlg)
        return FALSE;

    hOwner = fOwned ? GetActiveWindow() : 0;
    if (RegisterDialogClasses(hInst)) {
        hMainWindow = 0;
        DialogBox(hInst, MAKEINTRESOURCE(IDD_CONFIGURE), hOwner, (DLGPROC)lpfnDlg);
    }
    FreeProcInstance(lpfnDlg);
    return TRUE;
}
