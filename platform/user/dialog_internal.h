// What the dialog manager's files (dialog, defdlg, dlgitem, msgbox) and the
// control classes share beyond the public API.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "windows.h"

namespace user {

// ---- templates ------------------------------------------------------------
// A dialog template as the dialog manager works with it, whatever it was read
// from: the compiled resource, or one that MessageBox lays out itself.
struct DlgItemTemplate {
    uint32_t style = 0;
    uint32_t exstyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;   // "-1" in a script arrives as 0xFFFF
    std::string cls;   // "Button", "Edit", "Static", ... or a private class
    std::string text;  // an ordinal reads "#n"
};

struct DlgTemplate {
    uint32_t style = 0;
    uint32_t exstyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;  // empty: none; an ordinal reads "#n"
    std::string cls;   // empty: the dialog class
    std::string title;
    bool has_font = false;  // DS_SETFONT
    uint16_t point_size = 0;
    std::string face;
    bool pixels = false;  // positions and sizes are pixels, not dialog units
    std::vector<DlgItemTemplate> items;
};

// Reads the compiled form of a DIALOG statement (16-bit characters widened
// to 8-bit text).  False, with `out` left empty, for a truncated or
// malformed template.
bool parse_dialog_template(const uint8_t* data, std::size_t size, DlgTemplate& out);

// The class of dialog windows (the default for templates naming none).
extern const char kDialogClass[];

// Base units: pixels per 4 horizontal and per 8 vertical dialog units.
struct BaseUnits {
    int16_t cx = 0, cy = 0;
};

// Makes the dialog window and its controls, sends WM_INITDIALOG and applies
// its focus rule; shows the dialog when the template says WS_VISIBLE.
// Returns 0 (nothing left behind) when any part cannot be made.
// A modal dialog disables its owner from before WM_INITDIALOG on.
HWND create_dialog(HINSTANCE inst, const DlgTemplate& t, HWND owner, DLGPROC proc, LPARAM param, bool modal = false);
// The modal loop of DialogBox and MessageBox: shows the dialog, runs until
// EndDialog, enables the owner again and destroys the dialog.
int run_modal(HWND dlg, HWND owner);

// ---- per-dialog state (defdlg.cpp) ---------------------------------------
struct DialogState {
    HFONT font = 0;         // the template's font, 0 for the system font
    bool own_font = false;  // created for this dialog, deleted with it
    BaseUnits units;
    uint16_t defid = 0;  // the registered default push button
    bool has_defid = false;
    bool ended = false;  // EndDialog was called
    int result = 0;
    HWND focus_save = 0;      // the control to give the focus back to on activation
    HWND disabled_owner = 0;  // the owner a modal dialog disabled, to enable at its end
};
DialogState* dialog_state(HWND dlg);         // nullptr for a window that is no dialog
DialogState* attach_dialog_state(HWND dlg);  // makes it when missing; nullptr without memory

// Moves the focus to a control the way the keyboard does: an edit control
// gets its whole text selected, and the default push button look follows.
void dlg_set_focus(HWND dlg, HWND ctl);

// ---- controls ----------------------------------------------------------------
// The dialog the control sits in (its parent), for notifications.
inline void notify_parent(HWND ctl, WORD code)
{
    HWND parent = GetParent(ctl);
    if (parent)
        SendMessage(parent, WM_COMMAND, GetDlgCtrlID(ctl), MAKELONG(ctl, code));
}
int dlg_code(HWND ctl);  // WM_GETDLGCODE

// Whether a key is the mnemonic of a text (dialog controls, menu items):
// the letter after a single '&' ("&&" is a literal ampersand), matched
// without case by the ANSI rule of kernel/ansi.h.
bool mnemonic_is(const char* text, char key);
}  // namespace user
