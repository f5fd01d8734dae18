/*
 * config.cpp - the configuration dialog.
 *
 * The dialog shows the interval and the protection flag as they stand in
 * control.ini and writes both back only on OK.  The password itself is set
 * in the change-password dialog, which stores it at its own OK.
 */
#include "windows.h"
#include "quendrik.h"
#include "password.h"

HWND hSetPassword;
HWND hIDOK;

static char szHelpPlaceholder[] = "Insert your call to WinHelp() here.";

void DoHelp(HWND hDlg)
{
    MessageBox(hDlg, szHelpPlaceholder, szName, MB_OK);
}

static BOOL ConfigInit(HWND hDlg)
{
    GetIniEntries();
    GetIniSettings();
    SetDlgItemInt(hDlg, IDC_INTERVAL, wElapse, FALSE);
    SendDlgItemMessage(hDlg, IDC_PROTECTED, BM_SETCHECK, (WPARAM)bPassword, 0L);
    hSetPassword = GetDlgItem(hDlg, IDC_SET_PASSWORD);
    EnableWindow(hSetPassword, bPassword);
    hIDOK = GetDlgItem(hDlg, IDOK);
    return TRUE;    /* the focus goes to the interval */
}

static BOOL ConfigOK(HWND hDlg)
{
    BOOL fTranslated;

    /* Anything but an unsigned number that fits in 16 bits reads as 0. */
    wElapse = GetDlgItemInt(hDlg, IDC_INTERVAL, &fTranslated, FALSE);
    if (!fTranslated)
        wElapse = 0;
    bPassword = (short)IsDlgButtonChecked(hDlg, IDC_PROTECTED);
    WriteProfileInt(szAppName, szSpeedName, (short)wElapse);
    WriteProfileInt(szAppName, szIsPassword, bPassword);
    EndDialog(hDlg, TRUE);
    return TRUE;
}

static BOOL ConfigCancel(HWND hDlg)
{
    EndDialog(hDlg, FALSE);
    return TRUE;
}

static BOOL ConfigProtect(HWND hDlg)
{
    bPassword ^= 1;
    SendDlgItemMessage(hDlg, IDC_PROTECTED, BM_SETCHECK, (WPARAM)bPassword, 0L);
    EnableWindow(hSetPassword, bPassword);
    return FALSE;
}

static BOOL ConfigSetPassword(HWND hDlg)
{
    FARPROC lpfnDlg;

    lpfnDlg = MakeProcInstance((FARPROC)DlgChangePassword, hMainInstance);
    if (!lpfnDlg)
        return FALSE;
    DialogBox(hMainInstance, MAKEINTRESOURCE(IDD_CHANGE_PASSWORD), hDlg, (DLGPROC)lpfnDlg);
    FreeProcInstance(lpfnDlg);
    SendMessage(hDlg, WM_NEXTDLGCTL, (WPARAM)hIDOK, 1L);
    return FALSE;
}

static BOOL ConfigCommand(HWND hDlg, WPARAM wParam)
{
    switch (wParam) {
    case IDOK:
        return ConfigOK(hDlg);
    case IDCANCEL:
        return ConfigCancel(hDlg);
    case IDC_PROTECTED:
        return ConfigProtect(hDlg);
    case IDC_SET_PASSWORD:
        return ConfigSetPassword(hDlg);
    case IDC_CONFIG_HELP:
        DoHelp(hDlg);
        return FALSE;
    }
    return FALSE;
}

BOOL ScreenSaverConfigureDialog(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (msg) {
    case WM_INITDIALOG:
        return ConfigInit(hDlg);

    case WM_COMMAND:
        return ConfigCommand(hDlg, wParam);

    default:
        if (msg == MyHelpMessage)
            DoHelp(hDlg);
        return FALSE;
    }
}
