/*
 * password.h - the screen-saver password: its stored encoding, the unlock
 * prompt and the change-password dialog.
 */
#ifndef QUENDRIK_PASSWORD_H
#define QUENDRIK_PASSWORD_H

#include "windows.h"
#include "saver.h"

#define PASSWORD_SIZE   21      /* 20 characters and the terminating zero */
#define WRONG_PASSWORD_PAUSE 2000   /* milliseconds before the notice of a wrong one */

/* ---- encoding ---- */
void ConvertString(LPSTR psz);
void Encrypt(LPSTR lpsz);
BOOL TwiddleBits(LPSTR pc, short k);

/* ---- unlock prompt ---- */
extern BOOL    bInvalidShowing;
extern FARPROC lpInvalidProc;
extern BOOL    bInvalidClosing;
extern BOOL    bPromptPausing;

BOOL DlgGetPassword(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);       /* ordinal 5 */
BOOL DlgInvalidPassword(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);   /* ordinal 6 */

/* ---- change-password dialog ---- */
extern short bHelpStarted;

BOOL DlgChangePassword(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);    /* ordinal 4 */

#endif
