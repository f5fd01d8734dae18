/*
 * saver.h - what every part of the saver shares: the resource identifiers,
 * the globals of the start-up code and the procedures that the start-up code,
 * the animation, the settings and the password dialogs hand to each other.
 *
 * The identifiers are plain #defines outside the C++ part, so that the
 * resource script may include this file as well.
 */
#ifndef QUENDRIK_SAVER_H
#define QUENDRIK_SAVER_H

/* ---- resources ---- */
#define ID_APP                  100     /* icon */

#define IDS_ISPASSWORD          1000    /* "PWProtected" */
#define IDS_INIFILE             1001    /* "control.ini" */
#define IDS_SCREENSAVER         1002    /* "ScreenSaver" */
#define IDS_PASSWORD            1003    /* "Password" */
#define IDS_DIFFERENTPW         1004
#define IDS_CHANGEPW            1005
#define IDS_BADOLDPW            1006
#define IDS_APPNAME             1007    /* the saver's own settings section */
#define IDS_NOHELPMEMORY        1008
#define IDS_HELPFILE            1009    /* "control.hlp" */

#define DLG_CHANGEPASSWORD      2000
#define DLG_ENTERPASSWORD       2001
#define DLG_INVALIDPASSWORD     2002
#define DLG_SCRNSAVECONFIGURE   2003

/* controls of the configuration dialog */
#define ID_SPEED                101
#define ID_PWPROTECTED          108
#define ID_SETPASSWORD          109
#define ID_HELP                 110

/* controls of the password dialogs */
#define ID_OLDLABEL             100
#define ID_NEWLABEL             101
#define ID_RETYPELABEL          102
#define ID_PWLABEL              103
#define ID_OLDPASSWORD          104
#define ID_NEWPASSWORD          105
#define ID_RETYPEPASSWORD       106
#define ID_PASSWORD             107
#define ID_PWICON               108
#define ID_PWHELP               109

#define HELPCTX_CHANGEPASSWORD  9000L

#ifndef RC_INVOKED

#include "windows.h"

/* A far pointer that the platform hands over in an lParam. */
#define LPARAM_TO_PTR(type, l)  ((type)(uintptr_t)(DWORD)(l))

/* ---- start-up and mode dispatch ---- */
extern HINSTANCE hMainInstance;
extern HWND      hMainWindow;
extern UINT      MyHelpMessage;
extern FARPROC   fpMessageFilter;
extern FARPROC   fnNextMsgFilterHookFunc;

BOOL AppInit(HINSTANCE hInst, HINSTANCE hPrev);
BOOL DoConfigureDialog(HINSTANCE hInst, BOOL fOwned);

/* ---- the saver window's default behaviour ---- */
LRESULT DefScreenSaverProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

/* ---- the help-key filter (exported, ordinal 7) ---- */
LRESULT HelpMessageFilterHookFunction(int nCode, WPARAM wParam, LPARAM lParam);

/* ---- supplied by the saver itself ---- */
LRESULT ScreenSaverProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);            /* ordinal 1 */
BOOL    ScreenSaverConfigureDialog(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam); /* ordinal 2 */
BOOL    RegisterDialogClasses(HINSTANCE hInst);

/* ---- supplied by the password module ---- */
BOOL    fnGetPassword(HWND hWnd);

#endif /* RC_INVOKED */
#endif
