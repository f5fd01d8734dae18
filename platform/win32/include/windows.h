// The API header of the Windows build.  The program is written against the
// 16-bit API and includes nothing but "windows.h"; this one is the host's
// own (MinGW-w64's, reached by #include_next) with what the 16-bit header
// has and the 32-bit one spells otherwise, so that the program keeps its
// 16-bit spellings.  The definitions live in the layer's sources.
#ifndef QUENDRIK_WIN32_WINDOWS_H
#define QUENDRIK_WIN32_WINDOWS_H

#include_next <windows.h>
#include <stdlib.h>  // rand, srand and abs, which the 16-bit header declared

#include "win16.h"

// The program's WinMain is called by the layer's, which answers the
// previous instance and the switches Windows adds.
#define WinMain Win16WinMain

// Window words that Win32 made pointer-sized: the offsets keep their 16-bit
// names and GetWindowWord returns them whole.
#define GWW_HINSTANCE GWLP_HINSTANCE
#define GWW_HWNDPARENT GWLP_HWNDPARENT
#define GetWindowWord Win16GetWindowWord

// Stock icon ids are plain numbers, which the program makes resources of.
#undef IDI_HAND
#undef IDI_EXCLAMATION
#define IDI_HAND 32513
#define IDI_EXCLAMATION 32515

// Procedures that see messages in the 16-bit packing.
#undef RegisterClass
#undef CreateWindowEx
#undef DialogBox
#undef DefWindowProc
#define RegisterClass Win16RegisterClass
#define CreateWindowEx Win16CreateWindowEx
#define DialogBox Win16DialogBox
#define DefWindowProc Win16DefWindowProc
#define GetActiveWindow Win16GetActiveWindow

#undef SetWindowsHook
#undef DefHookProc
#define SetWindowsHook Win16SetWindowsHook
#define UnhookWindowsHook Win16UnhookWindowsHook
#define DefHookProc Win16DefHookProc

#define GlobalPageLock Win16GlobalPageLock
#define GlobalPageUnlock Win16GlobalPageUnlock

#undef GetPrivateProfileInt
#undef GetPrivateProfileString
#undef WritePrivateProfileString
#define GetPrivateProfileInt Win16GetPrivateProfileInt
#define GetPrivateProfileString Win16GetPrivateProfileString
#define WritePrivateProfileString Win16WritePrivateProfileString

#endif
