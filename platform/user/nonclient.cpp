// The non-client area: frames, the caption and its system-menu box, hit
// testing, and moving a window by its caption.
//
// Frames, from the outside in:
//   WS_BORDER                        one line in the window-frame colour;
//   modal (WS_EX_DLGMODALFRAME, or WS_DLGFRAME without WS_BORDER) and
//   WS_THICKFRAME                    a line, a band of SM_CXDLGFRAME (or
//                                    SM_CXFRAME) pixels in the active or
//                                    inactive border colour, and a line.
// A caption (WS_CAPTION) takes SM_CYCAPTION pixels below the frame: the bar
// itself and a line that divides it from the client area.  The bar is navy
// with white bold text when the window is active and white with black text
// when not; the system-menu box at its left is a grey square with a white
// bar and its shadow, divided from the title by a line.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "user/user_core.h"

namespace user {
static int frame_width(Frame f);         // pixels from the window edge to the inner line
static RECT caption_rect(const Wnd* w);  // window coordinates; empty without caption
namespace {

// WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; a plain nonzero test
// would give every bordered window a caption.
bool has_caption(DWORD style)
{
    return (style & WS_CAPTION) == WS_CAPTION;
}

int caption_height()
{
    return GetSystemMetrics(SM_CYCAPTION);
}

// The window without its frame, in window coordinates: the rectangle is first moved so that the
// window's top left corner is (0, 0), which is what painting through the window DC expects.
RECT inner_rect(const Wnd* w)
{
    int f = frame_width(frame_of(w->style, w->exstyle));
    RECT r = offset_rect(w->rect, -w->rect.left, -w->rect.top);
    return make_rect(r.left + f, r.top + f, r.right - f, r.bottom - f);
}

// Draws a one-pixel outline just inside r. Right and bottom are exclusive, hence the - 1 on those
// two sides.
void frame_line(HDC hdc, const RECT& r, int color)
{
    fill_sys(hdc, make_rect(r.left, r.top, r.right, r.top + 1), color);
    fill_sys(hdc, make_rect(r.left, r.bottom - 1, r.right, r.bottom), color);
    fill_sys(hdc, make_rect(r.left, r.top, r.left + 1, r.bottom), color);
    fill_sys(hdc, make_rect(r.right - 1, r.top, r.right, r.bottom), color);
}

// The pixels used here must add up to frame_width, or the frame would overlap the caption and
// client area or leave a gap. With a band of 4, the outer line is pixel 0, the band pixels 1 to 4
// and the inner line pixel 5: 6 in all.
void paint_border(HDC hdc, const Wnd* w, bool active)
{
    Frame f = frame_of(w->style, w->exstyle);
    RECT r = offset_rect(w->rect, -w->rect.left, -w->rect.top);
    if (f == Frame::None)
        return;
    frame_line(hdc, r, COLOR_WINDOWFRAME);
    if (f == Frame::Border)
        return;
    int band = f == Frame::Thick ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
    int color = active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER;
    RECT in = make_rect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
    fill_sys(hdc, make_rect(in.left, in.top, in.right, in.top + band), color);
    fill_sys(hdc, make_rect(in.left, in.bottom - band, in.right, in.bottom), color);
    // The side bands stop short of the corners, which the top and bottom bands have already
    // filled.
    fill_sys(hdc, make_rect(in.left, in.top + band, in.left + band, in.bottom - band), color);
    fill_sys(hdc, make_rect(in.right - band, in.top + band, in.right, in.bottom - band), color);
    frame_line(hdc, make_rect(in.left + band, in.top + band, in.right - band, in.bottom - band), COLOR_WINDOWFRAME);
}

void paint_sysmenu_box(HDC hdc, const RECT& box)
{
    fill_sys(hdc, box, COLOR_BTNFACE);
    // The bar stands for the space bar that opens the menu.
    int bw = std::max(4, (box.right - box.left) - 8);
    int bx = box.left + ((box.right - box.left) - bw) / 2;
    int by = box.top + ((box.bottom - box.top) - 3) / 2;
    // The shadow goes first, one pixel right and down, so that the white bar covers all but its
    // right and bottom edges. In a box 19 wide the bar is 11 wide and starts 4 pixels in.
    fill_sys(hdc, make_rect(bx + 1, by + 1, bx + bw + 1, by + 4), COLOR_BTNTEXT);
    fill_sys(hdc, make_rect(bx, by, bx + bw, by + 3), COLOR_BTNHIGHLIGHT);
    // The dividing line lies one column outside the box, so whatever is drawn beside the box has
    // to start at box.right + 1.
    fill_sys(hdc, make_rect(box.right, box.top, box.right + 1, box.bottom), COLOR_WINDOWFRAME);
}

void paint_title(HDC hdc, const Wnd* w, RECT area, bool active)
{
    if (w->text.empty() || rect_empty(area))
        return;
    HGDIOBJ old_font = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    int len = static_cast<int>(std::min<size_t>(w->text.size(), 255));
    DWORD ext = GetTextExtent(hdc, w->text.c_str(), len);
    int tw = LOWORD(ext), th = HIWORD(ext);
    // A title wider than the bar starts at its left edge instead of at a negative offset, so its
    // beginning stays readable and the clip cuts off the end.
    int x = area.left + std::max(0, ((area.right - area.left) - tw) / 2);
    int y = area.top + ((area.bottom - area.top) - th) / 2;
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    IntersectClipRect(hdc, area.left, area.top, area.right, area.bottom);
    TextOut(hdc, x, y, w->text.c_str(), len);
    // A null region removes the clip set above, so later drawing in this DC is not confined to the
    // title.
    SelectClipRgn(hdc, 0);
    if (old_font)
        SelectObject(hdc, old_font);
}

void paint_caption(HDC hdc, const Wnd* w, bool active)
{
    RECT cap = caption_rect(w);
    if (rect_empty(cap))
        return;
    fill_sys(hdc, cap, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    // This line is the last of the SM_CYCAPTION rows; caption_rect leaves it out, so it is drawn
    // just below the bar.
    fill_sys(hdc, make_rect(cap.left, cap.bottom, cap.right, cap.bottom + 1), COLOR_WINDOWFRAME);
    RECT title = cap;
    RECT box = sysmenu_rect(w);
    if (!rect_empty(box)) {
        paint_sysmenu_box(hdc, box);
        title.left = static_cast<int16_t>(box.right + 1);
    }
    paint_title(hdc, w, title, active);
}
}  // namespace

// The order of the tests decides when styles are combined: the extended modal style beats
// WS_THICKFRAME, which beats the rest. The WS_CAPTION mask picks out WS_DLGFRAME without
// WS_BORDER, so a window with a full caption and no other frame style gets the single-line border.
Frame frame_of(DWORD style, DWORD exstyle)
{
    if (exstyle & WS_EX_DLGMODALFRAME)
        return Frame::Modal;
    if (style & WS_THICKFRAME)
        return Frame::Thick;
    if ((style & WS_CAPTION) == WS_DLGFRAME)
        return Frame::Modal;
    if (style & WS_BORDER)
        return Frame::Border;
    return Frame::None;
}

bool has_modal_frame(const Wnd* w)
{
    return w && frame_of(w->style, w->exstyle) == Frame::Modal;
}

static int frame_width(Frame f)
{
    switch (f) {
    case Frame::None: return 0;
    case Frame::Border: return GetSystemMetrics(SM_CXBORDER);
    case Frame::Modal: return 2 * GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXDLGFRAME);
    case Frame::Thick: return 2 * GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXFRAME);
    }
    return 0;
}

// Gives the client area in the same coordinates as window. With a modal frame of 6 and a caption
// of 20, a window (0, 0, 200, 100) has the client area (6, 26, 194, 94).
RECT client_from_window(const RECT& window, DWORD style, DWORD exstyle)
{
    int f = frame_width(frame_of(style, exstyle));
    RECT r = make_rect(window.left + f, window.top + f, window.right - f, window.bottom - f);
    if (has_caption(style))
        r.top = static_cast<int16_t>(r.top + caption_height());
    // A window too small for its frame and caption gets an empty client area, not an inverted one.
    // With the same frame and caption, a height of 10 gives top 26 and bottom 4, and bottom is
    // raised to 26.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

static RECT caption_rect(const Wnd* w)
{
    if (!w || !has_caption(w->style))
        return make_rect(0, 0, 0, 0);
    RECT in = inner_rect(w);
    // One row less than the caption height, which leaves room for the dividing line; in a very low
    // window the bar ends at the inner edge of the frame.
    return make_rect(in.left, in.top, in.right, std::min<int>(in.bottom, in.top + caption_height() - 1));
}

RECT sysmenu_rect(const Wnd* w)
{
    RECT cap = caption_rect(w);
    if (rect_empty(cap) || !(w->style & WS_SYSMENU))
        return make_rect(0, 0, 0, 0);
    // The box is a square as high as the bar, cut off at the bar's right end if the window is too
    // narrow.
    int side = cap.bottom - cap.top;
    return make_rect(cap.left, cap.top, std::min<int>(cap.right, cap.left + side), cap.bottom);
}

// The part of the bar to the right of the system-menu box, in window coordinates; all zeros when
// there is no caption or the box takes up the whole bar.
RECT drag_rect(const Wnd* w)
{
    RECT cap = caption_rect(w);
    RECT menu = sysmenu_rect(w);
    if (!rect_empty(menu))
        cap.left = menu.right;
    return rect_empty(cap) ? make_rect(0, 0, 0, 0) : cap;
}

// pt is in the coordinates of w->rect and w->client, while the caption rectangles are relative to
// the window, so it is converted before they are tested. The box is tested before the caption that
// contains it. What remains, including the line under the caption, counts as border.
int hit_test(const Wnd* w, POINT pt)
{
    if (!w || !in_rect(w->rect, pt))
        return HTNOWHERE;
    if (in_rect(w->client, pt))
        return HTCLIENT;
    POINT local{static_cast<int16_t>(pt.x - w->rect.left), static_cast<int16_t>(pt.y - w->rect.top)};
    if (in_rect(sysmenu_rect(w), local))
        return HTSYSMENU;
    if (in_rect(caption_rect(w), local))
        return HTCAPTION;
    return HTBORDER;
}

void paint_frame(HWND h, bool active)
{
    Wnd* w = wnd(h);
    if (!w || !visible(w) || (frame_of(w->style, w->exstyle) == Frame::None && !has_caption(w->style)))
        return;
    HDC hdc = GetWindowDC(h);
    if (!hdc)
        return;
    paint_border(hdc, w, active);
    paint_caption(hdc, w, active);
    ReleaseDC(h, hdc);
}

// Runs its own message loop until the move ends, so it returns only then. Other messages are still
// dispatched, and their handlers may destroy the window; that is why the loop looks h up again on
// each round and does not use w.
void move_loop(HWND h, bool by_mouse)
{
    Wnd* w = wnd(h);
    if (!w)
        return;
    RECT start = w->rect;
    RECT parent_client = w->parent ? wnd(w->parent)->client : make_rect(0, 0, 0, 0);
    POINT grab = cursor_pos();
    if (!by_mouse) {
        // From the keyboard the cursor is put on the caption and follows
        // the window as the arrows move it.
        RECT cap = caption_rect(w);
        RECT area = rect_empty(cap) ? offset_rect(w->rect, -w->rect.left, -w->rect.top) : cap;
        grab = POINT{static_cast<int16_t>(w->rect.left + (area.left + area.right) / 2),
                     static_cast<int16_t>(w->rect.top + (area.top + area.bottom) / 2)};
        // The cursor starts at the grab point, so the first arrow key moves the window by just its
        // 8 pixels and does not make it jump.
        SetCursorPos(grab.x, grab.y);
    } else if (!key_down(VK_LBUTTON)) {
        return;
    }
    SetCapture(h);
    // Places the window by the cursor's distance from grab, always measured from the starting
    // position, so rounding or skipped moves cannot add up. Grabbed at x 150 with its left edge at
    // 100, a top-level window goes to 120 when the cursor is at 170. A child's position is
    // relative to its parent's client area, which is therefore subtracted.
    auto place_at = [&](POINT p) {
        int nx = start.left - parent_client.left + (p.x - grab.x);
        int ny = start.top - parent_client.top + (p.y - grab.y);
        SetWindowPos(h, 0, nx, ny, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    bool done = false;
    while (!done && wnd(h)) {
        MSG m;
        if (!GetMessage(&m, 0, 0, 0)) {
            // GetMessage has cleared the quit flag by taking WM_QUIT, so it is set again with the
            // same exit code for the loop outside to end too.
            PostQuitMessage(m.wParam);
            break;
        }
        if (CallMsgFilter(&m, MSGF_MOVE))
            continue;
        switch (m.message) {
        case WM_MOUSEMOVE: place_at(m.pt); break;
        case WM_LBUTTONUP:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // A button press ends the move in either mode, but a release only ends a mouse drag;
            // during a keyboard move it is ignored.
            if (m.message != WM_LBUTTONUP || by_mouse)
                done = true;
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            POINT p = cursor_pos();
            switch (m.wParam) {
            case VK_RETURN: done = true; break;
            case VK_ESCAPE:
                // At the grab point the distance is zero, which puts the window back where it
                // started.
                place_at(grab);
                done = true;
                break;
            case VK_LEFT: p.x = static_cast<int16_t>(p.x - 8); break;
            case VK_RIGHT: p.x = static_cast<int16_t>(p.x + 8); break;
            case VK_UP: p.y = static_cast<int16_t>(p.y - 8); break;
            case VK_DOWN: p.y = static_cast<int16_t>(p.y + 8); break;
            default: break;
            }
            if (!done && (p.x != cursor_pos().x || p.y != cursor_pos().y)) {
                SetCursorPos(p.x, p.y);
                // The cursor is read back so that the window follows where it really is, even if
                // it did not reach p.
                place_at(cursor_pos());
            }
            break;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_CHAR:
        case WM_SYSCHAR:
        case WM_RBUTTONUP:
        case WM_LBUTTONDBLCLK:
        // These are swallowed, so that no window acts on keys or clicks that belong to the move.
        case WM_NCMOUSEMOVE: break;
        default:
            TranslateMessage(&m);
            DispatchMessage(&m);
            break;
        }
    }
    // The capture is released only if this window still holds it; a handler may have given it to
    // another window in the meantime.
    if (GetCapture() == h)
        ReleaseCapture();
}
}  // namespace user
