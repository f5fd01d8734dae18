/*
 * settings.cpp - the names, messages and settings of the saver.
 *
 * The names and messages come from the string table into buffers of fixed
 * size; the interval and the protection flag live in control.ini and are
 * read afresh at every start.
 */
#include "windows.h"
#include "quendrik.h"

char szIsPassword[22];
char szIniFile[13];
char szScreenSaver[22];
char szPassword[16];
char szDifferentPW[255];
char szChangePW[30];
char szBadOldPW[255];
char szAppName[40];
char szNoHelpMemory[255];
char szHelpFile[13];
char szSpeedName[6] = "Speed";
char szName[40] = "Vorimble";

UINT  wElapse;
short bPassword;

#define DEFAULT_ELAPSE      50
#define DEFAULT_PASSWORD    0

/* The section name (STR_SECTION) is loaded once by WinMain. */
void GetIniEntries(void)
{
    LoadString(hMainInstance, STR_KEY_PROTECTED, szIsPassword, sizeof(szIsPassword));
    LoadString(hMainInstance, STR_SETTINGS_FILE, szIniFile, sizeof(szIniFile));
    LoadString(hMainInstance, STR_SHARED_SECTION, szScreenSaver, sizeof(szScreenSaver));
    LoadString(hMainInstance, STR_KEY_PASSWORD, szPassword, sizeof(szPassword));
    LoadString(hMainInstance, STR_MSG_MISMATCH, szDifferentPW, sizeof(szDifferentPW));
    LoadString(hMainInstance, STR_CAPTION_CHANGE, szChangePW, sizeof(szChangePW));
    LoadString(hMainInstance, STR_MSG_BAD_OLD, szBadOldPW, sizeof(szBadOldPW));
    LoadString(hMainInstance, STR_HELP_FILE, szHelpFile, sizeof(szHelpFile));
    LoadString(hMainInstance, STR_MSG_NO_HELP, szNoHelpMemory, sizeof(szNoHelpMemory));
}

void GetIniSettings(void)
{
    wElapse = GetPrivateProfileInt(szAppName, szSpeedName, DEFAULT_ELAPSE, szIniFile);
    bPassword = (short)GetPrivateProfileInt(szAppName, szIsPassword, DEFAULT_PASSWORD, szIniFile);
}

/* Written as the unsigned form of all 16 bits: never with a minus sign. */
void WriteProfileInt(LPCSTR szSection, LPCSTR szKey, short i)
{
    char achBuf[40];

    wsprintf(achBuf, "%u", (UINT)i);
    WritePrivateProfileString(szSection, szKey, achBuf, szIniFile);
}
