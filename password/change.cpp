/*
 * change.cpp - the change-password dialog.
 *
 * With no password stored the user types the new one twice; with one stored
 * the old one must be typed first and match.  The mode is fixed when the
 * dialog opens.  A successful OK writes the encoded new password at once,
 * whatever the configuration dialog does afterwards.
 */
#include "windows.h"
#include "password.h"

static HWND hOldPassword;
static HWND hNewPassword;
static HWND hRetypePassword;
static HWND hOldLabel;
static HWND hNewLabel;
static HWND hRetypeLabel;
static HWND hOKButton;
static char szStoredPassword[PASSWORD_SIZE];   /* as stored when the dialog opened */
short bHelpStarted = 0;                        /* result of the latest help request */

#define PASSWORD_LIMIT  20

static void EnableNewFields(BOOL fEnable)
{
    EnableWindow(hNewPassword, fEnable);
    EnableWindow(hNewLabel, fEnable);
    EnableWindow(hRetypePassword, fEnable);
    EnableWindow(hRetypeLabel, fEnable);
}

static BOOL ChangeInit(HWND hDlg)
{
    hOldPassword = GetDlgItem(hDlg, IDC_OLD_FIELD);
    hNewPassword = GetDlgItem(hDlg, IDC_NEW_FIELD);
    hRetypePassword = GetDlgItem(hDlg, IDC_RETYPE_FIELD);
    hOKButton = GetDlgItem(hDlg, IDOK);
    hOldLabel = GetDlgItem(hDlg, IDC_OLD_LABEL);
    hNewLabel = GetDlgItem(hDlg, IDC_NEW_LABEL);
    hRetypeLabel = GetDlgItem(hDlg, IDC_RETYPE_LABEL);

    PostMessage(hOldPassword, EM_LIMITTEXT, PASSWORD_LIMIT, 0L);
    PostMessage(hNewPassword, EM_LIMITTEXT, PASSWORD_LIMIT, 0L);
    PostMessage(hRetypePassword, EM_LIMITTEXT, PASSWORD_LIMIT, 0L);

    GetPrivateProfileString(szScreenSaver, szPassword, "", szStoredPassword, sizeof(szStoredPassword), szIniFile);
    if (szStoredPassword[0]) {
        /* Change: the new fields wait for the old password. */
        EnableNewFields(FALSE);
        SetFocus(hOldPassword);
    } else {
        /* Set: nothing to verify, and Enter cancels until a new password is typed. */
        EnableWindow(hOldPassword, FALSE);
        EnableWindow(hOldLabel, FALSE);
        SendMessage(hDlg, DM_SETDEFID, IDCANCEL, 0L);
        EnableWindow(hOKButton, FALSE);
        SetFocus(hNewPassword);
    }
    return FALSE;   /* the focus is set */
}

/* The rules depend only on a field's current text, so it does not matter
   which notification runs them. */
static BOOL OldFieldRule(HWND hDlg)
{
    char szText[PASSWORD_SIZE];

    GetDlgItemText(hDlg, IDC_OLD_FIELD, szText, sizeof(szText));
    EnableNewFields(szText[0] != 0);
    return FALSE;
}

static BOOL NewFieldRule(HWND hDlg)
{
    char szText[PASSWORD_SIZE];
    BOOL fText;

    GetDlgItemText(hDlg, IDC_NEW_FIELD, szText, sizeof(szText));
    fText = szText[0] != 0;
    if (szStoredPassword[0]) {
        EnableWindow(hOKButton, TRUE);
    } else {
        SendMessage(hDlg, DM_SETDEFID, fText ? IDOK : IDCANCEL, 0L);
        EnableWindow(hOKButton, fText);
    }
    return FALSE;
}

static void QuitHelp(HWND hDlg)
{
    if (bHelpStarted)
        WinHelp(hDlg, szHelpFile, HELP_QUIT, 0L);
}

static BOOL ChangeOK(HWND hDlg)
{
    char szOld[PASSWORD_SIZE];
    char szNew[PASSWORD_SIZE];
    char szRetype[PASSWORD_SIZE];

    GetDlgItemText(hDlg, IDC_OLD_FIELD, szOld, sizeof(szOld));
    ConvertString(szOld);
    GetDlgItemText(hDlg, IDC_NEW_FIELD, szNew, sizeof(szNew));
    GetDlgItemText(hDlg, IDC_RETYPE_FIELD, szRetype, sizeof(szRetype));

    if (szStoredPassword[0] && lstrcmpi(szOld, szStoredPassword)) {
        MessageBox(hDlg, szBadOldPW, szChangePW, MB_OK | MB_ICONHAND);
        SetDlgItemText(hDlg, IDC_NEW_FIELD, "");
        SetDlgItemText(hDlg, IDC_RETYPE_FIELD, "");
        SetDlgItemText(hDlg, IDC_OLD_FIELD, "");
        SetFocus(hOldPassword);
        return FALSE;
    }
    if (lstrcmpi(szNew, szRetype)) {
        MessageBox(hDlg, szDifferentPW, szChangePW, MB_OK | MB_ICONHAND);
        SetDlgItemText(hDlg, IDC_NEW_FIELD, "");
        SetDlgItemText(hDlg, IDC_RETYPE_FIELD, "");
        SetFocus(hNewPassword);
        return FALSE;
    }

    /* EndDialog only marks the end; the password is stored before the
       dialog goes. */
    EndDialog(hDlg, TRUE);
    ConvertString(szNew);
    WritePrivateProfileString(szScreenSaver, szPassword, szNew, szIniFile);
    QuitHelp(hDlg);
    return TRUE;
}

static BOOL ChangeCancel(HWND hDlg)
{
    EndDialog(hDlg, FALSE);
    QuitHelp(hDlg);
    return FALSE;
}

static BOOL ChangeHelp(HWND hDlg)
{
    bHelpStarted = WinHelp(hDlg, szHelpFile, HELP_CONTEXT, HELP_CTX_CHANGE);
    if (!bHelpStarted)
        MessageBox(hDlg, szNoHelpMemory, szName, MB_OK);
    return FALSE;
}

static BOOL ChangeCommand(HWND hDlg, WPARAM wParam)
{
    switch (wParam) {
    case IDOK:
        return ChangeOK(hDlg);
    case IDCANCEL:
        return ChangeCancel(hDlg);
    case IDC_OLD_FIELD:
        return OldFieldRule(hDlg);
    case IDC_NEW_FIELD:
        return NewFieldRule(hDlg);
    case IDC_CHANGE_HELP:
        return ChangeHelp(hDlg);
    }
    return FALSE;
}

BOOL DlgChangePassword(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (msg) {
    case WM_INITDIALOG:
        return ChangeInit(hDlg);

    case WM_COMMAND:
        return ChangeCommand(hDlg, wParam);

    default:
        if (msg == MyHelpMessage)
            return ChangeHelp(hDlg);
        return FALSE;
    }
}
