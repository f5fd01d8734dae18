/* Numeric constants of the Win16 API.  Preprocessor definitions only, so that
 * the resource compiler can include this file as well as C++ code. */
#ifndef QUENDRIK_WINCONST_H
#define QUENDRIK_WINCONST_H

/* ---- window styles ---- */
#define WS_OVERLAPPED       0x00000000L
/* The named window styles sit in the upper 16 bits, which leaves the low word to the window's
   class. A control's own bits are or'ed into the same 32-bit value: WS_CHILD | ES_MULTILINE is
   0x40000004. */
#define WS_POPUP            0x80000000L
#define WS_CHILD            0x40000000L
#define WS_MINIMIZE         0x20000000L
#define WS_VISIBLE          0x10000000L
#define WS_DISABLED         0x08000000L
#define WS_CLIPSIBLINGS     0x04000000L
#define WS_CLIPCHILDREN     0x02000000L
#define WS_MAXIMIZE         0x01000000L
/* Two bits, the same as WS_BORDER | WS_DLGFRAME. A test for a caption has to compare both, (style
   & WS_CAPTION) == WS_CAPTION, since a window with a plain border also gives a nonzero result. */
#define WS_CAPTION          0x00C00000L
#define WS_BORDER           0x00800000L
#define WS_DLGFRAME         0x00400000L
#define WS_VSCROLL          0x00200000L
#define WS_HSCROLL          0x00100000L
#define WS_SYSMENU          0x00080000L
#define WS_THICKFRAME       0x00040000L
#define WS_GROUP            0x00020000L
#define WS_TABSTOP          0x00010000L
/* Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. The bit means a box in the
   caption on a framed window and keyboard grouping on a dialog control, so look at the kind of
   window before reading it. */
#define WS_MINIMIZEBOX      0x00020000L
#define WS_MAXIMIZEBOX      0x00010000L
/* Comes to 0x00CF0000. WS_OVERLAPPED adds nothing because it is zero, so no mask can test for it;
   an overlapped window is one with neither WS_POPUP nor WS_CHILD. */
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW      (WS_POPUP | WS_BORDER | WS_SYSMENU)

/* Extended styles are a 32-bit word of their own, reached through GWL_EXSTYLE. Their low bits
   would be read as class styles if they were or'ed into the ordinary style. */
#define WS_EX_DLGMODALFRAME  0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST        0x00000008L
#define WS_EX_ACCEPTFILES    0x00000010L
#define WS_EX_TRANSPARENT    0x00000020L

/* ---- class styles ---- */
#define CS_VREDRAW          0x0001
#define CS_HREDRAW          0x0002
#define CS_KEYCVTWINDOW     0x0004
#define CS_DBLCLKS          0x0008
#define CS_OWNDC            0x0020
#define CS_CLASSDC          0x0040
#define CS_PARENTDC         0x0080
#define CS_NOKEYCVT         0x0100
#define CS_NOCLOSE          0x0200
#define CS_SAVEBITS         0x0800
#define CS_BYTEALIGNCLIENT  0x1000
#define CS_BYTEALIGNWINDOW  0x2000
#define CS_GLOBALCLASS      0x4000

/* ---- dialog styles ---- */
#define DS_ABSALIGN         0x01L
#define DS_SYSMODAL         0x02L
#define DS_LOCALEDIT        0x20L
/* Changes the layout of a dialog template as well as its look: with this bit set, a point size and
   a face name follow the caption, and a parser that ignores it reads the controls from the wrong
   place. */
#define DS_SETFONT          0x40L
#define DS_MODALFRAME       0x80L
#define DS_NOIDLEMSG        0x100L

/* ---- edit styles ---- */
#define ES_LEFT             0x0000L
/* Alignment is a value in the two lowest bits, with ES_LEFT as zero. Mask with 0x0003 and compare;
   the edit styles from ES_MULTILINE on are separate bits. */
#define ES_CENTER           0x0001L
#define ES_RIGHT            0x0002L
#define ES_MULTILINE        0x0004L
#define ES_UPPERCASE        0x0008L
#define ES_LOWERCASE        0x0010L
#define ES_PASSWORD         0x0020L
#define ES_AUTOVSCROLL      0x0040L
#define ES_AUTOHSCROLL      0x0080L
#define ES_NOHIDESEL        0x0100L
#define ES_OEMCONVERT       0x0400L
#define ES_READONLY         0x0800L
#define ES_WANTRETURN       0x1000L

/* ---- button styles ---- */
#define BS_PUSHBUTTON       0x00L
/* Button kinds are numbers in the low four bits, not flags. BS_AUTOCHECKBOX (3) contains the bits
   of both BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2), so mask with 0x0F and compare for equality. */
#define BS_DEFPUSHBUTTON    0x01L
#define BS_CHECKBOX         0x02L
#define BS_AUTOCHECKBOX     0x03L
#define BS_RADIOBUTTON      0x04L
#define BS_3STATE           0x05L
#define BS_AUTO3STATE       0x06L
#define BS_GROUPBOX         0x07L
#define BS_USERBUTTON       0x08L
#define BS_AUTORADIOBUTTON  0x09L
#define BS_OWNERDRAW        0x0BL
/* A real flag, outside the four bits of the kind: BS_AUTORADIOBUTTON | BS_LEFTTEXT is 0x29, and
   masking with 0x0F gives back 0x09. */
#define BS_LEFTTEXT         0x20L

/* ---- static styles ---- */
#define SS_LEFT             0x00L
/* Numbered kinds like those of the buttons, up to SS_LEFTNOWORDWRAP (0x0C). SS_NOPREFIX is a flag
   beside them, so 0x8C is SS_LEFTNOWORDWRAP with the prefix handling turned off. */
#define SS_CENTER           0x01L
#define SS_RIGHT            0x02L
#define SS_ICON             0x03L
#define SS_BLACKRECT        0x04L
#define SS_GRAYRECT         0x05L
#define SS_WHITERECT        0x06L
#define SS_BLACKFRAME       0x07L
#define SS_GRAYFRAME        0x08L
#define SS_WHITEFRAME       0x09L
#define SS_SIMPLE           0x0BL
#define SS_LEFTNOWORDWRAP   0x0CL
#define SS_NOPREFIX         0x80L

/* ---- dialog codes (WM_GETDLGCODE) ---- */
#define DLGC_WANTARROWS      0x0001
#define DLGC_WANTTAB         0x0002
#define DLGC_WANTALLKEYS     0x0004
/* The same bit as DLGC_WANTALLKEYS, so whoever reads the answer cannot tell the two apart. */
#define DLGC_WANTMESSAGE     0x0004
#define DLGC_HASSETSEL       0x0008
#define DLGC_DEFPUSHBUTTON   0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON     0x0040
#define DLGC_WANTCHARS       0x0080
#define DLGC_STATIC          0x0100
#define DLGC_BUTTON          0x2000

/* ---- messages ---- */
#define WM_NULL             0x0000
#define WM_CREATE           0x0001
#define WM_DESTROY          0x0002
#define WM_MOVE             0x0003
#define WM_SIZE             0x0005
#define WM_ACTIVATE         0x0006
#define WM_SETFOCUS         0x0007
#define WM_KILLFOCUS        0x0008
#define WM_ENABLE           0x000A
#define WM_SETREDRAW        0x000B
#define WM_SETTEXT          0x000C
#define WM_GETTEXT          0x000D
#define WM_GETTEXTLENGTH    0x000E
#define WM_PAINT            0x000F
#define WM_CLOSE            0x0010
#define WM_QUERYENDSESSION  0x0011
/* Ends a message loop: GetMessage returns zero when it fetches this one, so it does not reach a
   window procedure through the usual loop. */
#define WM_QUIT             0x0012
#define WM_QUERYOPEN        0x0013
#define WM_ERASEBKGND       0x0014
#define WM_SYSCOLORCHANGE   0x0015
#define WM_ENDSESSION       0x0016
#define WM_SHOWWINDOW       0x0018
#define WM_CTLCOLOR         0x0019
#define WM_ACTIVATEAPP      0x001C
#define WM_CANCELMODE       0x001F
#define WM_SETCURSOR        0x0020
#define WM_MOUSEACTIVATE    0x0021
#define WM_CHILDACTIVATE    0x0022
#define WM_GETMINMAXINFO    0x0024
#define WM_NEXTDLGCTL       0x0028
#define WM_DRAWITEM         0x002B
#define WM_SETFONT          0x0030
#define WM_GETFONT          0x0031
#define WM_QUERYDRAGICON    0x0037
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
/* The numbers do not give the order of arrival. WM_NCCREATE comes before WM_CREATE, and
   WM_NCDESTROY after WM_DESTROY, which makes WM_NCDESTROY the place to free what is kept for a
   window. */
#define WM_NCCREATE         0x0081
#define WM_NCDESTROY        0x0082
#define WM_NCCALCSIZE       0x0083
#define WM_NCHITTEST        0x0084
#define WM_NCPAINT          0x0085
#define WM_NCACTIVATE       0x0086
#define WM_GETDLGCODE       0x0087
/* A non-client mouse message is its client counterpart less 0x0160: WM_LBUTTONDOWN 0x0201 becomes
   WM_NCLBUTTONDOWN 0x00A1. The rest of the run, 0x00A6 to 0x00A9, is defined in the window manager
   section near the end. */
#define WM_NCMOUSEMOVE      0x00A0
#define WM_NCLBUTTONDOWN    0x00A1
#define WM_NCLBUTTONUP      0x00A2
#define WM_NCLBUTTONDBLCLK  0x00A3
#define WM_NCRBUTTONDOWN    0x00A4
#define WM_NCRBUTTONUP      0x00A5
/* WM_KEYFIRST and WM_KEYLAST are the inclusive bounds of a message filter for the keyboard.
   WM_KEYFIRST equals WM_KEYDOWN, so the two cannot both be case labels in one switch. */
#define WM_KEYFIRST         0x0100
#define WM_KEYDOWN          0x0100
#define WM_KEYUP            0x0101
#define WM_CHAR             0x0102
#define WM_DEADCHAR         0x0103
/* The system key messages are the plain ones plus 4, in the same order: WM_CHAR 0x0102 becomes
   WM_SYSCHAR 0x0106. */
#define WM_SYSKEYDOWN       0x0104
#define WM_SYSKEYUP         0x0105
#define WM_SYSCHAR          0x0106
#define WM_SYSDEADCHAR      0x0107
#define WM_KEYLAST          0x0108
#define WM_INITDIALOG       0x0110
#define WM_COMMAND          0x0111
#define WM_SYSCOMMAND       0x0112
#define WM_TIMER            0x0113
#define WM_HSCROLL          0x0114
#define WM_VSCROLL          0x0115
#define WM_INITMENU         0x0116
#define WM_INITMENUPOPUP    0x0117
#define WM_MENUSELECT       0x011F
#define WM_MENUCHAR         0x0120
#define WM_ENTERIDLE        0x0121
#define WM_MOUSEFIRST       0x0200
#define WM_MOUSEMOVE        0x0200
#define WM_LBUTTONDOWN      0x0201
#define WM_LBUTTONUP        0x0202
/* Sent to windows whose class has CS_DBLCLKS; others get a second WM_LBUTTONDOWN. A button's three
   messages are consecutive, so WM_RBUTTONDOWN is WM_LBUTTONDOWN plus 3. */
#define WM_LBUTTONDBLCLK    0x0203
#define WM_RBUTTONDOWN      0x0204
#define WM_RBUTTONUP        0x0205
#define WM_RBUTTONDBLCLK    0x0206
#define WM_MBUTTONDOWN      0x0207
#define WM_MBUTTONUP        0x0208
#define WM_MBUTTONDBLCLK    0x0209
#define WM_MOUSELAST        0x0209
#define WM_PARENTNOTIFY     0x0210
#define WM_ENTERMENULOOP    0x0211
#define WM_EXITMENULOOP     0x0212
#define WM_QUERYNEWPALETTE  0x030F
#define WM_PALETTEISCHANGING 0x0310
#define WM_PALETTECHANGED   0x0311
/* Base of the numbers private to a window class. The control messages below are counted from it
   and overlap: EM_GETSEL, BM_GETCHECK, STM_SETICON and DM_GETDEFID are all 0x0400, so such a
   number has a meaning only together with the class of the receiving window. */
#define WM_USER             0x0400

/* edit control messages */
#define EM_GETSEL           (WM_USER+0)
#define EM_SETSEL           (WM_USER+1)
#define EM_GETRECT          (WM_USER+2)
#define EM_SETRECT          (WM_USER+3)
#define EM_SETRECTNP        (WM_USER+4)
#define EM_LINESCROLL       (WM_USER+6)
#define EM_GETMODIFY        (WM_USER+8)
#define EM_SETMODIFY        (WM_USER+9)
#define EM_GETLINECOUNT     (WM_USER+10)
#define EM_LINEINDEX        (WM_USER+11)
#define EM_LINELENGTH       (WM_USER+17)
#define EM_REPLACESEL       (WM_USER+18)
#define EM_GETLINE          (WM_USER+20)
#define EM_LIMITTEXT        (WM_USER+21)
#define EM_CANUNDO          (WM_USER+22)
#define EM_UNDO             (WM_USER+23)
#define EM_SETPASSWORDCHAR  (WM_USER+28)
#define EM_EMPTYUNDOBUFFER  (WM_USER+29)
#define EM_SETREADONLY      (WM_USER+31)
#define EM_GETPASSWORDCHAR  (WM_USER+36)

/* button control messages */
#define BM_GETCHECK         (WM_USER+0)
/* The same number, 0x0401, as EM_SETSEL. Sent to a control of another class it is not rejected as
   unknown but may be carried out as something else. */
#define BM_SETCHECK         (WM_USER+1)
#define BM_GETSTATE         (WM_USER+2)
#define BM_SETSTATE         (WM_USER+3)
#define BM_SETSTYLE         (WM_USER+4)

/* static control messages */
#define STM_SETICON         (WM_USER+0)
#define STM_GETICON         (WM_USER+1)

/* dialog manager messages */
#define DM_GETDEFID         (WM_USER+0)
#define DM_SETDEFID         (WM_USER+1)
/* Not a message: it stands in the high word of the answer to DM_GETDEFID when the dialog has a
   default button, with the button's id in the low word. It tells a real id from an answer of zero. */
#define DC_HASDEFID         0x534B

/* notification codes */
#define EN_SETFOCUS         0x0100
/* Notifications reach the parent in the high word of lParam of WM_COMMAND. The edit codes start at
   0x0100 and so stay clear of the button codes 0 to 5. */
#define EN_KILLFOCUS        0x0200
#define EN_CHANGE           0x0300
#define EN_UPDATE           0x0400
#define EN_ERRSPACE         0x0500
#define EN_MAXTEXT          0x0501
#define EN_HSCROLL          0x0601
#define EN_VSCROLL          0x0602
/* Zero, which is also the high word a menu choice gives. To tell a click from a menu choice, look
   at the low word of lParam, which holds the control's handle and is zero for a menu. */
#define BN_CLICKED          0
#define BN_PAINT            1
#define BN_HILITE           2
#define BN_UNHILITE         3
#define BN_DISABLE          4
#define BN_DOUBLECLICKED    5

/* ---- system commands ---- */
#define SC_SIZE             0xF000
/* System commands are 0x10 apart because the system uses the low four bits of wParam itself. Mask
   before comparing: 0xF012 & 0xFFF0 is 0xF010, SC_MOVE. */
#define SC_MOVE             0xF010
#define SC_MINIMIZE         0xF020
#define SC_MAXIMIZE         0xF030
#define SC_NEXTWINDOW       0xF040
#define SC_PREVWINDOW       0xF050
#define SC_CLOSE            0xF060
#define SC_VSCROLL          0xF070
#define SC_HSCROLL          0xF080
#define SC_MOUSEMENU        0xF090
#define SC_KEYMENU          0xF100
#define SC_ARRANGE          0xF110
#define SC_RESTORE          0xF120
#define SC_TASKLIST         0xF130
#define SC_SCREENSAVE       0xF140
#define SC_HOTKEY           0xF150

/* ---- menus ---- */
#define MF_INSERT           0x0000
#define MF_CHANGE           0x0080
#define MF_APPEND           0x0100
#define MF_DELETE           0x0200
#define MF_REMOVE           0x1000
/* Zero, like MF_INSERT, MF_ENABLED, MF_UNCHECKED and MF_STRING: the meaning when the opposing bits
   are clear. Test for MF_BYPOSITION instead, since an and with zero is false whatever the flags
   hold. */
#define MF_BYCOMMAND        0x0000
#define MF_BYPOSITION       0x0400
#define MF_SEPARATOR        0x0800
#define MF_ENABLED          0x0000
#define MF_GRAYED           0x0001
#define MF_DISABLED         0x0002
#define MF_UNCHECKED        0x0000
#define MF_CHECKED          0x0008
#define MF_STRING           0x0000
#define MF_POPUP            0x0010
/* The same bit as MF_CHANGE. It is a highlight in an item's state and an operation in a ChangeMenu
   call, so the two sets of flags must not be mixed. */
#define MF_HILITE           0x0080
#define MF_SYSMENU          0x2000

/* ---- message boxes ---- */
#define MB_OK               0x0000
/* A message box style packs one value into each hexadecimal digit: buttons, icon, default button,
   modality. MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x0124; read a digit by masking it and
   comparing. */
#define MB_OKCANCEL         0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL      0x0003
#define MB_YESNO            0x0004
#define MB_RETRYCANCEL      0x0005
#define MB_ICONHAND         0x0010
#define MB_ICONSTOP         MB_ICONHAND
#define MB_ICONQUESTION     0x0020
/* Has the bits of both MB_ICONHAND and MB_ICONQUESTION, so a single-bit test for either of them
   would take this icon for it. Mask with 0x00F0 first. */
#define MB_ICONEXCLAMATION  0x0030
#define MB_ICONASTERISK     0x0040
#define MB_ICONINFORMATION  MB_ICONASTERISK
#define MB_DEFBUTTON1       0x0000
#define MB_DEFBUTTON2       0x0100
#define MB_DEFBUTTON3       0x0200
#define MB_APPLMODAL        0x0000
#define MB_SYSTEMMODAL      0x1000
#define MB_TASKMODAL        0x2000

/* The button ids start at 1, which leaves zero free for a message box that could not be made. */
#define IDOK                1
#define IDCANCEL            2
#define IDABORT             3
#define IDRETRY             4
#define IDIGNORE            5
#define IDYES               6
#define IDNO                7
/* An id shared by controls that no code looks up, so it may occur many times in one dialog. In
   spite of the prefix it has nothing to do with the cursors below. */
#define IDC_STATIC          (-1)

/* ---- stock icons and cursors (MAKEINTRESOURCE values) ---- */
#define IDI_APPLICATION     32512
#define IDI_HAND            32513
#define IDI_QUESTION        32514
#define IDI_EXCLAMATION     32515
#define IDI_ASTERISK        32516
/* Cursors and icons reuse the same numbers: 32512 is both IDC_ARROW and IDI_APPLICATION. A lookup
   needs the resource type as well as the number. */
#define IDC_ARROW           32512
#define IDC_IBEAM           32513
#define IDC_WAIT            32514
#define IDC_CROSS           32515
#define IDC_UPARROW         32516
#define IDC_SIZE            32640
#define IDC_ICON            32641

/* ---- system metrics ---- */
#define SM_CXSCREEN         0
#define SM_CYSCREEN         1
#define SM_CXVSCROLL        2
#define SM_CYHSCROLL        3
#define SM_CYCAPTION        4
#define SM_CXBORDER         5
#define SM_CYBORDER         6
#define SM_CXDLGFRAME       7
#define SM_CYDLGFRAME       8
#define SM_CYVTHUMB         9
#define SM_CXHTHUMB         10
#define SM_CXICON           11
#define SM_CYICON           12
#define SM_CXCURSOR         13
#define SM_CYCURSOR         14
#define SM_CYMENU           15
#define SM_CXFULLSCREEN     16
#define SM_CYFULLSCREEN     17
#define SM_CYKANJIWINDOW    18
#define SM_MOUSEPRESENT     19
#define SM_CYVSCROLL        20
#define SM_CXHSCROLL        21
#define SM_DEBUG            22
#define SM_SWAPBUTTON       23
#define SM_CXMIN            28
#define SM_CYMIN            29
#define SM_CXSIZE           30
#define SM_CYSIZE           31
#define SM_CXFRAME          32
#define SM_CYFRAME          33
#define SM_CXMINTRACK       34
#define SM_CYMINTRACK       35
#define SM_CXDOUBLECLK      36
#define SM_CYDOUBLECLK      37
#define SM_CXICONSPACING    38
#define SM_CYICONSPACING    39
#define SM_MENUDROPALIGNMENT 40
#define SM_PENWINDOWS       41
#define SM_DBCSENABLED      42
/* One more than the highest index, SM_DBCSENABLED (42), and so the size of a table indexed by
   these values. It has to grow with any index added; 24 to 27 have no name here but still take up
   places. */
#define SM_CMETRICS         43

/* ---- window words ---- */
#define GWL_WNDPROC         (-4)
/* Negative offsets reach the system's own data of a window, while offsets from zero up reach the
   extra bytes its class asked for. GWL_ values are read as 32 bits and GWW_ values as 16:
   GWL_WNDPROC covers -4 to -1, and GWW_HINSTANCE the two bytes below. */
#define GWW_HINSTANCE       (-6)
#define GWW_HWNDPARENT      (-8)
#define GWW_ID              (-12)
#define GWL_STYLE           (-16)
#define GWL_EXSTYLE         (-20)
/* Class offsets are a separate numbering that overlaps the window one: -12 is GCW_HCURSOR for a
   class and GWW_ID for a window. Use them with the class word and long functions. */
#define GCW_HBRBACKGROUND   (-10)
#define GCW_HCURSOR         (-12)
#define GCW_HICON           (-14)
#define GCL_WNDPROC         (-24)
#define GCW_STYLE           (-26)
/* Offsets into the extra bytes of a dialog window, three consecutive 32-bit slots at 0, 4 and 8. A
   dialog class with fewer than 12 extra bytes has no room for DWL_USER. */
#define DWL_MSGRESULT       0
#define DWL_DLGPROC         4
#define DWL_USER            8

#define GW_HWNDFIRST        0
#define GW_HWNDLAST         1
#define GW_HWNDNEXT         2
#define GW_HWNDPREV         3
#define GW_OWNER            4
#define GW_CHILD            5

/* ---- hooks ---- */
#define WH_MSGFILTER        (-1)
/* Hook numbers begin at -1 with WH_MSGFILTER, so a table indexed by them needs an offset of one:
   WH_MSGFILTER goes to slot 0 and WH_MOUSE (7) to slot 8. */
#define WH_JOURNALRECORD    0
#define WH_JOURNALPLAYBACK  1
#define WH_KEYBOARD         2
#define WH_GETMESSAGE       3
#define WH_CALLWNDPROC      4
#define WH_CBT              5
#define WH_SYSMSGFILTER     6
#define WH_MOUSE            7
#define MSGF_DIALOGBOX      0
#define MSGF_MESSAGEBOX     1
#define MSGF_MENU           2
#define MSGF_MOVE           3
#define MSGF_SIZE           4
#define MSGF_SCROLLBAR      5
#define MSGF_NEXTWINDOW     6

/* ---- ShowWindow, SetWindowPos ---- */
#define SW_HIDE             0
/* Show commands are numbers, not bits, and some have two names: SW_NORMAL is SW_SHOWNORMAL (1),
   SW_MAXIMIZE is SW_SHOWMAXIMIZED (3). A switch can list one name of such a pair. */
#define SW_SHOWNORMAL       1
#define SW_NORMAL           1
#define SW_SHOWMINIMIZED    2
#define SW_SHOWMAXIMIZED    3
#define SW_MAXIMIZE         3
#define SW_SHOWNOACTIVATE   4
#define SW_SHOW             5
#define SW_MINIMIZE         6
#define SW_SHOWMINNOACTIVE  7
#define SW_SHOWNA           8
#define SW_RESTORE          9

/* The NO flags suppress an action, so flags of zero move, size, reorder and activate the window at
   once. To change the frame alone, pass SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER (0x0007) and
   SWP_FRAMECHANGED, adding SWP_NOACTIVATE to leave the activation as it is. */
#define SWP_NOSIZE          0x0001
#define SWP_NOMOVE          0x0002
#define SWP_NOZORDER        0x0004
#define SWP_NOREDRAW        0x0008
#define SWP_NOACTIVATE      0x0010
#define SWP_FRAMECHANGED    0x0020
#define SWP_SHOWWINDOW      0x0040
#define SWP_HIDEWINDOW      0x0080
#define SWP_NOOWNERZORDER   0x0200

/* Zero is the one value that means losing activation, so a nonzero test covers activation by click
   and by other means. */
#define WA_INACTIVE         0
#define WA_ACTIVE           1
#define WA_CLICKACTIVE      2

/* ---- hit-test codes ---- */
#define HTERROR             (-2)
/* Hit codes are signed. As a 16-bit word this is 0xFFFF, which has to be sign-extended before it
   compares equal to -1. It passes the search on to a window beneath. */
#define HTTRANSPARENT       (-1)
#define HTNOWHERE           0
#define HTCLIENT            1
#define HTCAPTION           2
#define HTSYSMENU           3
#define HTGROWBOX           4
#define HTMENU              5
#define HTHSCROLL           6
#define HTVSCROLL           7
#define HTMINBUTTON         8
#define HTMAXBUTTON         9
#define HTBORDER            18

/* ---- PeekMessage ---- */
#define PM_NOREMOVE         0x0000
#define PM_REMOVE           0x0001
#define PM_NOYIELD          0x0002

/* ---- RedrawWindow-style flags used by InvalidateRect helpers ---- */
#define RDW_INVALIDATE      0x0001
#define RDW_ERASE           0x0004

/* ---- virtual keys ---- */
#define VK_LBUTTON          0x01
/* Mouse buttons have key codes too, so key state calls work for them. These are plain numbers:
   0x03 is VK_CANCEL, not the left and right buttons together. */
#define VK_RBUTTON          0x02
#define VK_CANCEL           0x03
#define VK_MBUTTON          0x04
#define VK_BACK             0x08
#define VK_TAB              0x09
#define VK_CLEAR            0x0C
#define VK_RETURN           0x0D
#define VK_SHIFT            0x10
#define VK_CONTROL          0x11
#define VK_MENU             0x12
#define VK_PAUSE            0x13
#define VK_CAPITAL          0x14
#define VK_ESCAPE           0x1B
#define VK_SPACE            0x20
#define VK_PRIOR            0x21
#define VK_NEXT             0x22
#define VK_END              0x23
#define VK_HOME             0x24
#define VK_LEFT             0x25
#define VK_UP               0x26
#define VK_RIGHT            0x27
#define VK_DOWN             0x28
#define VK_SELECT           0x29
#define VK_PRINT            0x2A
#define VK_EXECUTE          0x2B
#define VK_SNAPSHOT         0x2C
#define VK_INSERT           0x2D
#define VK_DELETE           0x2E
#define VK_HELP             0x2F
/* The keypad digits run on without a gap to VK_NUMPAD9, so the digit is the code less VK_NUMPAD0:
   0x65 is 5. */
#define VK_NUMPAD0          0x60
#define VK_NUMPAD9          0x69
#define VK_MULTIPLY         0x6A
#define VK_ADD              0x6B
#define VK_SEPARATOR        0x6C
#define VK_SUBTRACT         0x6D
#define VK_DECIMAL          0x6E
#define VK_DIVIDE           0x6F
/* Function keys are consecutive: key n is VK_F1 + n - 1, so F10 is 0x70 + 9, or 0x79. */
#define VK_F1               0x70
#define VK_F2               0x71
#define VK_F3               0x72
#define VK_F4               0x73
#define VK_F5               0x74
#define VK_F6               0x75
#define VK_F7               0x76
#define VK_F8               0x77
#define VK_F9               0x78
#define VK_F10              0x79
#define VK_F11              0x7A
#define VK_F12              0x7B
#define VK_NUMLOCK          0x90
#define VK_SCROLL           0x91

/* Bits for the wParam of mouse messages, unlike the VK_ numbers: the middle button is 0x0010 here
   and 0x04 as a key code. */
#define MK_LBUTTON          0x0001
#define MK_RBUTTON          0x0002
#define MK_SHIFT            0x0004
#define MK_CONTROL          0x0008
#define MK_MBUTTON          0x0010

/* ---- GDI ---- */
#define ERROR               0
/* An empty region is a successful result and differs from ERROR, which is zero. A plain nonzero
   test therefore tells whether the call worked, not whether there is anything to draw. */
#define NULLREGION          1
#define SIMPLEREGION        2
#define COMPLEXREGION       3
#define RGN_AND             1
#define RGN_OR              2
#define RGN_XOR             3
#define RGN_DIFF            4
#define RGN_COPY            5
#define ALTERNATE           1
#define WINDING             2

#define WHITE_BRUSH         0
#define LTGRAY_BRUSH        1
#define GRAY_BRUSH          2
#define DKGRAY_BRUSH        3
#define BLACK_BRUSH         4
#define NULL_BRUSH          5
#define HOLLOW_BRUSH        NULL_BRUSH
#define WHITE_PEN           6
#define BLACK_PEN           7
#define NULL_PEN            8
#define OEM_FIXED_FONT      10
#define ANSI_FIXED_FONT     11
#define ANSI_VAR_FONT       12
#define SYSTEM_FONT         13
#define DEVICE_DEFAULT_FONT 14
/* A palette in the middle of the font numbers: fonts are 10 to 14 and 16. Code that sorts stock
   objects by range has to take 15 out. */
#define DEFAULT_PALETTE     15
#define SYSTEM_FIXED_FONT   16

#define PC_RESERVED         0x01
#define PC_EXPLICIT         0x02
#define PC_NOCOLLAPSE       0x04

#define TRANSPARENT         1
#define OPAQUE              2

#define PS_SOLID            0
#define PS_DASH             1
#define PS_DOT              2
#define PS_NULL             5

/* A drawing mode less one is a truth table of four bits, where the bit number is pen * 2 +
   destination. R2_XORPEN is 7, and 6 is binary 0110: set where pen and destination differ.
   R2_COPYPEN gives 12, binary 1100: set wherever the pen is. */
#define R2_BLACK            1
#define R2_NOT              6
#define R2_XORPEN           7
#define R2_COPYPEN          13
#define R2_WHITE            16

#define R2_NOTMERGEPEN      2
#define R2_MASKNOTPEN       3
#define R2_NOTCOPYPEN       4
#define R2_MASKPENNOT       5
#define R2_NOTMASKPEN       8
#define R2_MASKPEN          9
#define R2_NOTXORPEN        10
#define R2_NOP              11
#define R2_MERGENOTPEN      12
#define R2_MERGEPENNOT      14
#define R2_MERGEPEN         15

/* brush styles (LOGBRUSH lbStyle) */
#define BS_SOLID            0
/* Brush styles share the BS_ prefix and the low numbers with the button styles: this is 1, as
   BS_DEFPUSHBUTTON is. The compiler will not notice a mix-up. */
#define BS_NULL             1
#define BS_HOLLOW           BS_NULL

#define CLR_INVALID         0xFFFFFFFFL

/* GetDeviceCaps */
#define DRIVERVERSION       0
#define TECHNOLOGY          2
#define HORZSIZE            4
#define VERTSIZE            6
#define HORZRES             8
#define VERTRES             10
/* Colour depth is BITSPIXEL times PLANES: a display with 1 bit per pixel on 4 planes has 16
   colours, so neither value is enough alone. */
#define BITSPIXEL           12
#define PLANES              14
#define NUMBRUSHES          16
#define NUMPENS             18
#define NUMFONTS            22
#define NUMCOLORS           24
#define ASPECTX             40
#define ASPECTY             42
#define ASPECTXY            44
#define RASTERCAPS          38
#define LOGPIXELSX          88
#define LOGPIXELSY          90
#define SIZEPALETTE         104
#define NUMRESERVED         106
#define COLORRES            108
/* A value that TECHNOLOGY reports, not a text flag, although it has the prefix and the value of
   DT_CENTER. */
#define DT_RASDISPLAY       1
#define RC_BITBLT           0x0001
#define RC_PALETTE          0x0100

/* The third byte is a truth table of eight bits, where the bit number is pattern * 4 + source * 2
   + destination. SRCCOPY has 0xCC, binary 11001100, set wherever the source is; PATINVERT has
   0x5A, set where pattern and destination differ. */
#define SRCCOPY             0x00CC0020L
#define PATCOPY             0x00F00021L
#define PATINVERT           0x005A0049L
#define DSTINVERT           0x00550009L
#define BLACKNESS           0x00000042L
#define WHITENESS           0x00FF0062L

#define DT_TOP              0x0000
#define DT_LEFT             0x0000
#define DT_CENTER           0x0001
#define DT_RIGHT            0x0002
/* Vertical placement, here and in DT_BOTTOM, takes effect together with DT_SINGLELINE; text of
   several lines starts at the top. */
#define DT_VCENTER          0x0004
#define DT_BOTTOM           0x0008
#define DT_WORDBREAK        0x0010
#define DT_SINGLELINE       0x0020
#define DT_EXPANDTABS       0x0040
/* Makes the high byte of the flags a tab width, the same bits as DT_NOCLIP, DT_EXTERNALLEADING,
   DT_CALCRECT and DT_NOPREFIX. Those four cannot be combined with it. */
#define DT_TABSTOP          0x0080
#define DT_NOCLIP           0x0100
#define DT_EXTERNALLEADING  0x0200
#define DT_CALCRECT         0x0400
#define DT_NOPREFIX         0x0800

#define FW_NORMAL           400
#define FW_BOLD             700

/* fonts */
#define FW_DONTCARE         0
#define FW_THIN             100
#define FW_EXTRALIGHT       200
#define FW_LIGHT            300
#define FW_REGULAR          400
#define FW_MEDIUM           500
#define FW_SEMIBOLD         600
#define FW_DEMIBOLD         600
#define FW_EXTRABOLD        800
#define FW_HEAVY            900
#define ANSI_CHARSET        0
#define DEFAULT_CHARSET     1
#define SYMBOL_CHARSET      2
#define OEM_CHARSET         255
#define OUT_DEFAULT_PRECIS  0
#define OUT_STRING_PRECIS   1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS   3
#define OUT_TT_PRECIS       4
#define OUT_DEVICE_PRECIS   5
#define OUT_RASTER_PRECIS   6
#define OUT_TT_ONLY_PRECIS  7
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS  2
#define DEFAULT_QUALITY     0
#define DRAFT_QUALITY       1
#define PROOF_QUALITY       2
#define DEFAULT_PITCH       0
/* Pitch takes the low bits and the FF_ family the high four bits of one byte: VARIABLE_PITCH |
   FF_SWISS is 0x22. Families are numbers in their field, so mask with 0xF0 and compare. */
#define FIXED_PITCH         1
#define VARIABLE_PITCH      2
#define FF_DONTCARE         0x00
#define FF_ROMAN            0x10
#define FF_SWISS            0x20
#define FF_MODERN           0x30
#define FF_SCRIPT           0x40
#define FF_DECORATIVE       0x50
/* Has the value of FIXED_PITCH but the opposite sense, so the pitch bits of a requested font
   cannot be copied into the metrics of a real one. */
#define TMPF_FIXED_PITCH    0x01   /* set for VARIABLE pitch, as the platform has it */
#define TMPF_VECTOR         0x02
#define TMPF_TRUETYPE       0x04
#define TMPF_DEVICE         0x08

/* system colours */
#define COLOR_SCROLLBAR         0
/* A window class may name a system colour as its background by index plus one, so that zero still
   means no brush: COLOR_WINDOW + 1 is 6. */
#define COLOR_BACKGROUND        1
#define COLOR_ACTIVECAPTION     2
#define COLOR_INACTIVECAPTION   3
#define COLOR_MENU              4
#define COLOR_WINDOW            5
#define COLOR_WINDOWFRAME       6
#define COLOR_MENUTEXT          7
#define COLOR_WINDOWTEXT        8
#define COLOR_CAPTIONTEXT       9
#define COLOR_ACTIVEBORDER      10
#define COLOR_INACTIVEBORDER    11
#define COLOR_APPWORKSPACE      12
#define COLOR_HIGHLIGHT         13
#define COLOR_HIGHLIGHTTEXT     14
#define COLOR_BTNFACE           15
#define COLOR_BTNSHADOW         16
#define COLOR_GRAYTEXT          17
#define COLOR_BTNTEXT           18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT      20

/* ---- kernel ---- */
#define LMEM_FIXED          0x0000
#define LMEM_MOVEABLE       0x0002
#define LMEM_NOCOMPACT      0x0010
#define LMEM_NODISCARD      0x0020
#define LMEM_ZEROINIT       0x0040
#define LMEM_MODIFY         0x0080
/* Four bits, where GMEM_DISCARDABLE is the single bit 0x0100. The local and global flags agree in
   their low byte but are not interchangeable above it. */
#define LMEM_DISCARDABLE    0x0F00
#define LHND                (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR                (LMEM_FIXED | LMEM_ZEROINIT)
#define NONZEROLHND         LMEM_MOVEABLE
#define NONZEROLPTR         LMEM_FIXED

#define GMEM_FIXED          0x0000
#define GMEM_MOVEABLE       0x0002
#define GMEM_NOCOMPACT      0x0010
#define GMEM_NODISCARD      0x0020
#define GMEM_ZEROINIT       0x0040
#define GMEM_MODIFY         0x0080
#define GMEM_DISCARDABLE    0x0100
#define GMEM_NOT_BANKED     0x1000
#define GMEM_LOWER          GMEM_NOT_BANKED
#define GMEM_SHARE          0x2000
#define GMEM_DDESHARE       0x2000
/* The same bit as GMEM_DISCARDED below. Passed to an allocation it asks for notice of discarding;
   in what GlobalFlags returns it says that the block's contents are gone. */
#define GMEM_NOTIFY         0x4000
#define GHND                (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR                (GMEM_FIXED | GMEM_ZEROINIT)
/* what GlobalFlags reports besides the lock count */
#define GMEM_DISCARDED      0x4000
/* Masks the lock count out of the low byte: from 0x0102 it leaves 2 locks, and the remaining
   0x0100 is GMEM_DISCARDABLE. */
#define GMEM_LOCKCOUNT      0x00FF

/* ---- help ---- */
#define HELP_CONTEXT        0x0001
#define HELP_QUIT           0x0002
#define HELP_INDEX          0x0003
#define HELP_CONTENTS       0x0003
#define HELP_HELPONHELP     0x0004
#define HELP_SETINDEX       0x0005
#define HELP_SETCONTENTS    0x0005
#define HELP_CONTEXTPOPUP   0x0008
#define HELP_KEY            0x0101

/* ---- window manager (user core) ---- */
#define CW_USEDEFAULT       ((int16_t)0x8000)
/* These three continue the class offsets given with the window words. They too overlap window
   offsets: -16 is also GWL_STYLE and -20 also GWL_EXSTYLE. */
#define GCW_HMODULE         (-16)
#define GCW_CBWNDEXTRA      (-18)
#define GCW_CBCLSEXTRA      (-20)
#define MA_ACTIVATE         1
#define MA_ACTIVATEANDEAT   2
#define MA_NOACTIVATE       3
#define MA_NOACTIVATEANDEAT 4
#define SIZE_RESTORED       0
/* WM_CTLCOLOR is one message for all kinds of control; this kind number comes in the high word of
   its lParam, with the window handle in the low word. */
#define CTLCOLOR_MSGBOX     0
#define CTLCOLOR_EDIT       1
#define CTLCOLOR_LISTBOX    2
#define CTLCOLOR_BTN        3
#define CTLCOLOR_DLG        4
#define CTLCOLOR_SCROLLBAR  5
#define CTLCOLOR_STATIC     6
#define WM_NCMBUTTONDOWN    0x00A7
#define WM_NCMBUTTONUP      0x00A8
#define WM_NCMBUTTONDBLCLK  0x00A9
#define WM_NCRBUTTONDBLCLK  0x00A6
/* Punctuation keys. The codes are not one run: they go from 0xBA to 0xC0 and on from 0xDB, and the
   character a numbered one gives depends on the keyboard layout. */
#define VK_OEM_1            0xBA
#define VK_OEM_PLUS         0xBB
#define VK_OEM_COMMA        0xBC
#define VK_OEM_MINUS        0xBD
#define VK_OEM_PERIOD       0xBE
#define VK_OEM_2            0xBF
#define VK_OEM_3            0xC0
#define VK_OEM_4            0xDB
#define VK_OEM_5            0xDC
#define VK_OEM_6            0xDD
#define VK_OEM_7            0xDE

#endif
