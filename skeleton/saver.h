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
#define IDI_QUENDRIK                  100     /* icon */

#define STR_KEY_PROTECTED          1000    /* "PWProtected" */
#define STR_SETTINGS_FILE             1001    /* "control.ini" */
#define STR_SHARED_SECTION         1002    /* "ScreenSaver" */
#define STR_KEY_PASSWORD            1003    /* "Password" */
#define STR_MSG_MISMATCH         1004
#define STR_CAPTION_CHANGE            1005
#define STR_MSG_BAD_OLD            1006
#define STR_SECTION             1007    /* the saver's own settings section */
#define STR_MSG_NO_HELP        1008
#define STR_HELP_FILE            1009    /* "control.hlp" */

#define IDD_CHANGE_PASSWORD      2000
#define IDD_UNLOCK       2001
#define IDD_WRONG_PASSWORD     2002
#define IDD_CONFIGURE   2003

/* controls of the configuration dialog */
#define IDC_INTERVAL                101
#define IDC_PROTECTED          108
#define IDC_SET_PASSWORD          109
#define IDC_CONFIG_HELP                 110

/* controls of the password dialogs */
#define IDC_OLD_LABEL             100
#define IDC_NEW_LABEL             101
#define IDC_RETYPE_LABEL          102
#define IDC_PROMPT_LABEL              103
#define IDC_OLD_FIELD          104
#define IDC_NEW_FIELD          105
#define IDC_RETYPE_FIELD       106
#define IDC_PROMPT_FIELD             107
#define IDC_PROMPT_ICON               108
#define IDC_CHANGE_HELP               109

#define HELP_CTX_CHANGE  9000L

#ifndef RC_INVOKED

#include "windows.h"

/* A far pointer that the platform hands over in an lParam.  Where lParam
   has 32 bits the pointer lies below 2 GB, so widening it keeps it; where
   lParam is as wide as a pointer, nothing of it is cut. */
#define LPARAM_TO_PTR(type, l)  ((type)(uintptr_t)(l))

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

/* ---- the settings store (quendrik/settings.cpp): the names and messages
   of the string table, which every part reads, and the two settings ---- */
extern char szIsPassword[22];
extern char szIniFile[13];
extern char szScreenSaver[22];
extern char szPassword[16];
extern char szDifferentPW[255];
extern char szChangePW[30];
extern char szBadOldPW[255];
extern char szAppName[40];
extern char szNoHelpMemory[255];
extern char szHelpFile[13];
extern char szSpeedName[6];
extern char szName[40];

extern UINT  wElapse;           /* milliseconds between frames */
extern short bPassword;         /* password protection on */

void GetIniEntries(void);
void GetIniSettings(void);
void WriteProfileInt(LPCSTR szSection, LPCSTR szKey, short i);

/* ---- supplied by the saver itself ---- */
LRESULT ScreenSaverProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);            /* ordinal 1 */
BOOL    ScreenSaverConfigureDialog(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam); /* ordinal 2 */
BOOL    RegisterDialogClasses(HINSTANCE hInst);

/* ---- supplied by the password module ---- */
BOOL    fnGetPassword(HWND hWnd);

#endif /* RC_INVOKED */
#endif
