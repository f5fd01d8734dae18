// The sdl driver: the screen framebuffer shown on the user's desktop.
//
// Each top-level window of the platform becomes a borderless SDL window at
// its screen rectangle, showing that part of the framebuffer (the platform
// draws its own frames and captions).  A visible window that covers the whole
// screen changes that: one full-screen window then shows the whole
// framebuffer, and whatever lies above it (a prompt over the saver) is
// simply part of the picture.  That window stays above all others and, when
// asked to, grabs keyboard and pointer so that no other program sees input
// while the saver runs.  Without a window manager (Xvfb in the end-to-end
// tests) nothing arranges windows for us, so every window is positioned and
// raised explicitly.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>

#include "display/drivers.h"
#include "display/sdl/sdl_x11.h"

namespace display {
namespace {

// SDL, and the many libraries it brings (sound servers, codecs, desktop
// buses), are loaded when this driver is chosen, not when the program
// starts: a saver on another driver keeps none of them in memory.
#define QUENDRIK_SDL_FUNCTIONS(X)                                                                                      \
    X(SDL_ConvertPixels)                                                                                               \
    X(SDL_CreateSystemCursor)                                                                                          \
    X(SDL_CreateWindow)                                                                                                \
    X(SDL_DestroyWindow)                                                                                               \
    X(SDL_FreeCursor)                                                                                                  \
    X(SDL_GetCurrentVideoDriver)                                                                                       \
    X(SDL_GetDesktopDisplayMode)                                                                                       \
    X(SDL_GetError)                                                                                                    \
    X(SDL_GetGlobalMouseState)                                                                                         \
    X(SDL_GetNumVideoDrivers)                                                                                          \
    X(SDL_GetTicks)                                                                                                    \
    X(SDL_GetVideoDriver)                                                                                              \
    X(SDL_GetWindowFromID)                                                                                             \
    X(SDL_GetWindowKeyboardGrab)                                                                                       \
    X(SDL_GetWindowMouseGrab)                                                                                          \
    X(SDL_GetWindowPosition)                                                                                           \
    X(SDL_GetWindowSurface)                                                                                            \
    X(SDL_InitSubSystem)                                                                                               \
    X(SDL_LockSurface)                                                                                                 \
    X(SDL_PollEvent)                                                                                                   \
    X(SDL_QuitSubSystem)                                                                                               \
    X(SDL_RaiseWindow)                                                                                                 \
    X(SDL_SetCursor)                                                                                                   \
    X(SDL_SetHint)                                                                                                     \
    X(SDL_SetWindowAlwaysOnTop)                                                                                        \
    X(SDL_SetWindowInputFocus)                                                                                         \
    X(SDL_SetWindowKeyboardGrab)                                                                                       \
    X(SDL_SetWindowModalFor)                                                                                           \
    X(SDL_SetWindowMouseGrab)                                                                                          \
    X(SDL_SetWindowPosition)                                                                                           \
    X(SDL_SetWindowSize)                                                                                               \
    X(SDL_ShowCursor)                                                                                                  \
    X(SDL_StopTextInput)                                                                                               \
    X(SDL_UnlockSurface)                                                                                               \
    X(SDL_UpdateWindowSurfaceRects)                                                                                    \
    X(SDL_WaitEventTimeout)                                                                                            \
    X(SDL_WarpMouseGlobal)

struct SdlApi {
#define QUENDRIK_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    QUENDRIK_SDL_FUNCTIONS(QUENDRIK_SDL_MEMBER)
#undef QUENDRIK_SDL_MEMBER
};
SdlApi g_api;
bool g_api_loaded = false;

const SdlApi& sdl()
{
    return g_api;
}

bool load_sdl(std::string& why)
{
    if (g_api_loaded)
        return true;
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = dlerror();
        why = std::string("cannot load SDL: ") + (e ? e : "libSDL2-2.0.so.0 is missing");
        return false;
    }
#define QUENDRIK_SDL_LOAD(name)                                                                                        \
    g_api.name = reinterpret_cast<decltype(g_api.name)>(dlsym(lib, #name));                                            \
    if (!g_api.name) {                                                                                                 \
        why = "cannot load SDL: it lacks " #name;                                                                      \
        return false;                                                                                                  \
    }
    QUENDRIK_SDL_FUNCTIONS(QUENDRIK_SDL_LOAD)
#undef QUENDRIK_SDL_LOAD
    g_api_loaded = true;
    return true;
}
}  // namespace
namespace {

// The platform's window handles start at 1, so 0 names the full-screen window.
constexpr uint16_t kFullScreen = 0;

struct KeyMap {
    SDL_Scancode sc;
    uint8_t vk;
    uint16_t scan;  // PC set 1; 0x100 marks an extended key
};

// By position on the keyboard.  Letters and digits are taken from the key's
// symbol instead where it has one, so that the layout the user chose decides.
constexpr KeyMap kKeys[] = {
    {SDL_SCANCODE_A, 'A', 0x1E},
    {SDL_SCANCODE_B, 'B', 0x30},
    {SDL_SCANCODE_C, 'C', 0x2E},
    {SDL_SCANCODE_D, 'D', 0x20},
    {SDL_SCANCODE_E, 'E', 0x12},
    {SDL_SCANCODE_F, 'F', 0x21},
    {SDL_SCANCODE_G, 'G', 0x22},
    {SDL_SCANCODE_H, 'H', 0x23},
    {SDL_SCANCODE_I, 'I', 0x17},
    {SDL_SCANCODE_J, 'J', 0x24},
    {SDL_SCANCODE_K, 'K', 0x25},
    {SDL_SCANCODE_L, 'L', 0x26},
    {SDL_SCANCODE_M, 'M', 0x32},
    {SDL_SCANCODE_N, 'N', 0x31},
    {SDL_SCANCODE_O, 'O', 0x18},
    {SDL_SCANCODE_P, 'P', 0x19},
    {SDL_SCANCODE_Q, 'Q', 0x10},
    {SDL_SCANCODE_R, 'R', 0x13},
    {SDL_SCANCODE_S, 'S', 0x1F},
    {SDL_SCANCODE_T, 'T', 0x14},
    {SDL_SCANCODE_U, 'U', 0x16},
    {SDL_SCANCODE_V, 'V', 0x2F},
    {SDL_SCANCODE_W, 'W', 0x11},
    {SDL_SCANCODE_X, 'X', 0x2D},
    {SDL_SCANCODE_Y, 'Y', 0x15},
    {SDL_SCANCODE_Z, 'Z', 0x2C},
    {SDL_SCANCODE_1, '1', 0x02},
    {SDL_SCANCODE_2, '2', 0x03},
    {SDL_SCANCODE_3, '3', 0x04},
    {SDL_SCANCODE_4, '4', 0x05},
    {SDL_SCANCODE_5, '5', 0x06},
    {SDL_SCANCODE_6, '6', 0x07},
    {SDL_SCANCODE_7, '7', 0x08},
    {SDL_SCANCODE_8, '8', 0x09},
    {SDL_SCANCODE_9, '9', 0x0A},
    {SDL_SCANCODE_0, '0', 0x0B},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39},
    {SDL_SCANCODE_SEMICOLON, 0xBA, 0x27},
    {SDL_SCANCODE_EQUALS, 0xBB, 0x0D},
    {SDL_SCANCODE_COMMA, 0xBC, 0x33},
    {SDL_SCANCODE_MINUS, 0xBD, 0x0C},
    {SDL_SCANCODE_PERIOD, 0xBE, 0x34},
    {SDL_SCANCODE_SLASH, 0xBF, 0x35},
    {SDL_SCANCODE_GRAVE, 0xC0, 0x29},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, 0x1A},
    {SDL_SCANCODE_BACKSLASH, 0xDC, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0xDC, 0x2B},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 0x1B},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, 0x28},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0x56},
    {SDL_SCANCODE_F1, VK_F1, 0x3B},
    {SDL_SCANCODE_F2, VK_F2, 0x3C},
    {SDL_SCANCODE_F3, VK_F3, 0x3D},
    {SDL_SCANCODE_F4, VK_F4, 0x3E},
    {SDL_SCANCODE_F5, VK_F5, 0x3F},
    {SDL_SCANCODE_F6, VK_F6, 0x40},
    {SDL_SCANCODE_F7, VK_F7, 0x41},
    {SDL_SCANCODE_F8, VK_F8, 0x42},
    {SDL_SCANCODE_F9, VK_F9, 0x43},
    {SDL_SCANCODE_F10, VK_F10, 0x44},
    {SDL_SCANCODE_F11, VK_F11, 0x57},
    {SDL_SCANCODE_F12, VK_F12, 0x58},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x137},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x152},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x153},
    {SDL_SCANCODE_HOME, VK_HOME, 0x147},
    {SDL_SCANCODE_END, VK_END, 0x14F},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x149},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x151},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x14B},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x14D},
    {SDL_SCANCODE_UP, VK_UP, 0x148},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x150},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x11D},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38},
    {SDL_SCANCODE_RALT, VK_MENU, 0x138},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x135},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x11C},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0 + 0, 0x52},
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, 0x4F},
    {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, 0x50},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, 0x51},
    {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, 0x4B},
    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x4C},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, 0x4D},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, 0x47},
    {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, 0x48},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, 0x49},
};

// The keypad without Num Lock moves the cursor, as the keys printed beside
// the digits say.
uint8_t keypad_without_numlock(SDL_Scancode sc)
{
    switch (sc) {
    case SDL_SCANCODE_KP_0: return VK_INSERT;
    case SDL_SCANCODE_KP_1: return VK_END;
    case SDL_SCANCODE_KP_2: return VK_DOWN;
    case SDL_SCANCODE_KP_3: return VK_NEXT;
    case SDL_SCANCODE_KP_4: return VK_LEFT;
    case SDL_SCANCODE_KP_5: return VK_CLEAR;
    case SDL_SCANCODE_KP_6: return VK_RIGHT;
    case SDL_SCANCODE_KP_7: return VK_HOME;
    case SDL_SCANCODE_KP_8: return VK_UP;
    case SDL_SCANCODE_KP_9: return VK_PRIOR;
    case SDL_SCANCODE_KP_PERIOD: return VK_DELETE;
    default: return 0;
    }
}

bool key_code(const SDL_Keysym& k, uint16_t& vk, uint16_t& scan)
{
    const KeyMap* m =
        std::find_if(std::begin(kKeys), std::end(kKeys), [&](const KeyMap& e) { return e.sc == k.scancode; });
    if (m == std::end(kKeys))
        return false;
    vk = m->vk;
    scan = m->scan;
    if (k.sym >= 'a' && k.sym <= 'z')
        vk = static_cast<uint16_t>(k.sym - 'a' + 'A');
    else if (k.sym >= '0' && k.sym <= '9' && !(m->vk >= VK_NUMPAD0 && m->vk <= VK_NUMPAD9))
        vk = static_cast<uint16_t>(k.sym);
    if (!(k.mod & KMOD_NUM))
        if (uint8_t nav = keypad_without_numlock(k.scancode))
            vk = nav;
    return true;
}

bool same_rect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct Shown {
    SDL_Window* win = nullptr;
    TopWindow top{};
    // Positions we asked for whose echo may still be on its way: a window
    // dragged by its caption moves faster than the display answers.
    std::vector<POINT> asked;
};

class Sdl final : public Driver {
public:
    ~Sdl() override
    {
        for (auto& [id, s] : shown_)
            sdl().SDL_DestroyWindow(s.win);
        for (SDL_Cursor* c : cursors_)
            if (c)
                sdl().SDL_FreeCursor(c);
        if (opened_)
            sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool open() override
    {
        // QUENDRIK_SCREEN is the headless driver's: a screen smaller than
        // the desktop would grab all input while leaving the desktop in view.
        std::string why;
        bool ok = load_sdl(why);
        if (ok) {
            // A full-screen window that iconifies when it loses the focus would
            // uncover the desktop the moment a dialog of ours comes up.
            sdl().SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
            sdl().SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
            sdl().SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
            sdl().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            // SDL's own handlers would make SIGTERM and SIGINT a quit that
            // nobody can tell from a window's close, and the process would
            // not die of them in the end.
            sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            catch_ending_signals();
            ok = init_video(why);
        }
        if (!ok) {
            const char* display = std::getenv("DISPLAY");
            if (!display || !*display)
                std::fprintf(stderr, "quendrik: cannot open the display (DISPLAY is not set): %s\n", why.c_str());
            else
                std::fprintf(stderr, "quendrik: cannot open the display %s: %s\n", display, why.c_str());
            return false;
        }
        SDL_DisplayMode mode;
        if (sdl().SDL_GetDesktopDisplayMode(0, &mode) != 0) {
            std::fprintf(stderr, "quendrik: cannot read the size of the display: %s\n", sdl().SDL_GetError());
            return false;
        }
        desktop_w_ = mode.w;
        desktop_h_ = mode.h;
        w_ = static_cast<int16_t>(std::clamp(mode.w, 0, 8192));
        h_ = static_cast<int16_t>(std::clamp(mode.h, 0, 8192));
        sdl().SDL_StopTextInput();
        return true;
    }

    int16_t width() const override { return w_; }
    int16_t height() const override { return h_; }
    uint32_t now() override { return sdl().SDL_GetTicks(); }

    // Left to itself SDL falls back to back ends that show nothing to
    // anyone (an off-screen surface); a saver there would lock input on a
    // screen nobody sees, so only real displays are tried unless the user
    // named a back end.
    bool init_video(std::string& why)
    {
        if (const char* chosen = std::getenv("SDL_VIDEODRIVER"); chosen && *chosen) {
            if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
                return opened_ = true;
            why = sdl().SDL_GetError();
            return false;
        }
        for (int i = 0; i < sdl().SDL_GetNumVideoDrivers(); ++i) {
            std::string name = sdl().SDL_GetVideoDriver(i);
            if (name == "offscreen" || name == "dummy" || name == "evdev")
                continue;
            // Without a runtime directory there is no compositor to reach, and
            // asking anyway leaves a stray complaint on stderr.
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            if (name == "wayland" && (!runtime || !*runtime))
                continue;
            sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
            if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
                return opened_ = true;
            if (why.empty())
                why = sdl().SDL_GetError();
        }
        if (why.empty())
            why = "no display back end is available";
        return false;
    }

    bool wait(uint32_t deadline, Event& ev) override
    {
        for (;;) {
            if (!pending_.empty()) {
                ev = pending_.front();
                pending_.pop_front();
                return true;
            }
            if (take_ending_signal()) {
                push(EventKind::Quit, now());
                continue;
            }
            SDL_Event e;
            if (sdl().SDL_PollEvent(&e)) {
                translate(e);
                continue;
            }
            uint32_t t = now();
            if (deadline != UINT32_MAX && t >= deadline)
                return false;
            int timeout = deadline == UINT32_MAX ? -1 : static_cast<int>(std::min<uint32_t>(deadline - t, INT_MAX));
            if (void* x = x11_connection())
                sdl_x11::wait(x, timeout, ending_signal_fd());
            else if (sdl().SDL_WaitEventTimeout(&e, timeout))
                translate(e);
        }
    }

    void present(const uint32_t* pixels, int stride, const std::vector<RECT>& rects) override
    {
        pixels_ = pixels;
        stride_ = stride;
        for (auto& [id, s] : shown_)
            blit(s, pixels, stride, rects);
    }

    void place(const std::vector<TopWindow>& windows) override
    {
        std::vector<TopWindow> want = wanted(windows);
        for (auto it = shown_.begin(); it != shown_.end();) {
            bool keep = std::any_of(want.begin(), want.end(), [&](const TopWindow& t) { return t.id == it->first; });
            if (keep) {
                ++it;
                continue;
            }
            sdl().SDL_DestroyWindow(it->second.win);
            it = shown_.erase(it);
        }
        std::vector<uint16_t> created;
        for (const TopWindow& t : want) {
            auto it = shown_.find(t.id);
            if (it == shown_.end()) {
                if (create(t))
                    created.push_back(t.id);
                continue;
            }
            update(it->second, t);
        }
        // A window manager keeps a modal window above its owner from now on.
        for (const TopWindow& t : want)
            if (t.owner && std::count(created.begin(), created.end(), t.id))
                if (auto o = shown_.find(t.owner); o != shown_.end())
                    sdl().SDL_SetWindowModalFor(shown_[t.id].win, o->second.win);
        bool order_changed = !created.empty();
        std::vector<uint16_t> order;
        for (const TopWindow& t : want)
            if (shown_.count(t.id))
                order.push_back(t.id);
        if (order_changed || order != order_) {
            // Bottom first, so that the top window is raised last and keeps the focus.
            for (auto it = order.rbegin(); it != order.rend(); ++it)
                sdl().SDL_RaiseWindow(shown_[*it].win);
            // With nobody to hand out the keyboard, it would follow the pointer.
            if (!order.empty() && !window_manager())
                sdl().SDL_SetWindowInputFocus(shown_[order.front()].win);
            order_ = order;
        }
        for (const TopWindow& t : want)
            if (auto it = shown_.find(t.id); it != shown_.end())
                apply_grab(it->second);
    }

    void warp_pointer(int16_t x, int16_t y) override { sdl().SDL_WarpMouseGlobal(x, y); }

    void set_cursor(Cursor c) override
    {
        if (c == Cursor::None) {
            sdl().SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        static const SDL_SystemCursor kShapes[] = {SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_ARROW,
                                                   SDL_SYSTEM_CURSOR_IBEAM,     SDL_SYSTEM_CURSOR_WAIT,
                                                   SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_SIZEALL};
        std::size_t i = static_cast<std::size_t>(c);
        if (i >= std::size(kShapes))
            i = static_cast<std::size_t>(Cursor::Arrow);
        if (!cursors_[i])
            cursors_[i] = sdl().SDL_CreateSystemCursor(kShapes[i]);
        if (cursors_[i])
            sdl().SDL_SetCursor(cursors_[i]);
        sdl().SDL_ShowCursor(SDL_ENABLE);
    }

    POINT pointer() override
    {
        int x = 0, y = 0;
        sdl().SDL_GetGlobalMouseState(&x, &y);
        return POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    }

private:
    // What should be on the desktop for this list of platform windows.
    std::vector<TopWindow> wanted(const std::vector<TopWindow>& windows) const
    {
        TopWindow full;
        if (!full_screen_stand_in(windows, w_, h_, full))
            return windows;
        return {full};
    }

    bool create(const TopWindow& t)
    {
        int w = std::max(1, t.rect.right - t.rect.left), h = std::max(1, t.rect.bottom - t.rect.top);
        Uint32 flags = SDL_WINDOW_BORDERLESS;
        if (t.topmost)
            flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (t.owner)
            flags |= SDL_WINDOW_SKIP_TASKBAR;
        // A window manager keeps panels above ordinary windows, even
        // top-most ones, unless the window asks to be full screen.
        if (t.id == kFullScreen && w == desktop_w_ && h == desktop_h_ && window_manager())
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_Window* win = sdl().SDL_CreateWindow("Quendrik", t.rect.left, t.rect.top, w, h, flags);
        if (!win) {
            std::fprintf(stderr, "quendrik: cannot show a window: %s\n", sdl().SDL_GetError());
            return false;
        }
        Shown& s = shown_[t.id];
        s.win = win;
        s.top = t;
        refresh(s);
        return true;
    }

    void update(Shown& s, const TopWindow& t)
    {
        const RECT& o = s.top.rect;
        if (o.left != t.rect.left || o.top != t.rect.top) {
            sdl().SDL_SetWindowPosition(s.win, t.rect.left, t.rect.top);
            if (s.asked.size() >= 64)
                s.asked.erase(s.asked.begin());
            s.asked.push_back(POINT{t.rect.left, t.rect.top});
        }
        bool resized = o.right - o.left != t.rect.right - t.rect.left || o.bottom - o.top != t.rect.bottom - t.rect.top;
        if (resized)
            sdl().SDL_SetWindowSize(s.win, std::max(1, t.rect.right - t.rect.left),
                                    std::max(1, t.rect.bottom - t.rect.top));
        if (s.top.topmost != t.topmost)
            sdl().SDL_SetWindowAlwaysOnTop(s.win, t.topmost ? SDL_TRUE : SDL_FALSE);
        bool moved = !same_rect(o, t.rect);
        s.top = t;
        if (moved)
            refresh(s);
    }

    void apply_grab(Shown& s)
    {
        SDL_bool g = s.top.grab ? SDL_TRUE : SDL_FALSE;
        if (sdl().SDL_GetWindowKeyboardGrab(s.win) != g)
            sdl().SDL_SetWindowKeyboardGrab(s.win, g);
        if (sdl().SDL_GetWindowMouseGrab(s.win) != g)
            sdl().SDL_SetWindowMouseGrab(s.win, g);
    }

    // On X11 the driver waits on SDL's connection itself.  An event that
    // comes in while SDL waits makes SDL wake itself with a message to its
    // newest window, sent over a second connection of its own; the server
    // keeps no order between two connections, so when that event makes us
    // destroy the window the message may find it gone, and Xlib ends the
    // program for the error.  Without windows SDL's wait sends nothing, so
    // it serves until the first window tells us the connection.
    void* x11_connection()
    {
        if (!x11_ && !x11_checked_ && !shown_.empty()) {
            x11_checked_ = true;
            x11_ = sdl_x11::connection(shown_.begin()->second.win);
        }
        return x11_;
    }

    // Is there a window manager on this display?  Asked once, through the
    // property that compliant window managers set on the root window.
    bool window_manager()
    {
        if (wm_checked_)
            return wm_;
        wm_checked_ = true;
        const char* driver = sdl().SDL_GetCurrentVideoDriver();
        // Only X11 can run without one; other desktops always arrange windows.
        if (!driver || std::string(driver) != "x11") {
            wm_ = true;
            return wm_;
        }
        wm_ = x11_has_window_manager();
        return wm_;
    }

    static bool x11_has_window_manager();

    void refresh(Shown& s)
    {
        // Before the first present there is nothing to show yet; the Expose
        // that follows a new window brings the first frame.
        if (!pixels_)
            return;
        blit(s, pixels_, stride_, {s.top.rect});
    }

    void blit(Shown& s, const uint32_t* pixels, int stride, const std::vector<RECT>& rects)
    {
        SDL_Surface* surf = sdl().SDL_GetWindowSurface(s.win);
        if (!surf || !pixels)
            return;
        const RECT& wr = s.top.rect;
        std::vector<SDL_Rect> done;
        if (SDL_MUSTLOCK(surf) && sdl().SDL_LockSurface(surf) != 0)
            return;
        for (const RECT& r : rects) {
            int l = std::max<int>({r.left, wr.left, 0}), t = std::max<int>({r.top, wr.top, 0});
            int rr = std::min<int>({r.right, wr.right, w_, wr.left + surf->w});
            int b = std::min<int>({r.bottom, wr.bottom, h_, wr.top + surf->h});
            if (l >= rr || t >= b)
                continue;
            SDL_Rect local{l - wr.left, t - wr.top, rr - l, b - t};
            const uint32_t* src = pixels + static_cast<std::ptrdiff_t>(t) * stride + l;
            uint8_t* dst =
                static_cast<uint8_t*>(surf->pixels) + local.y * surf->pitch + local.x * surf->format->BytesPerPixel;
            sdl().SDL_ConvertPixels(local.w, local.h, SDL_PIXELFORMAT_RGB888, src, stride * 4, surf->format->format,
                                    dst, surf->pitch);
            done.push_back(local);
        }
        if (SDL_MUSTLOCK(surf))
            sdl().SDL_UnlockSurface(surf);
        if (!done.empty())
            sdl().SDL_UpdateWindowSurfaceRects(s.win, done.data(), static_cast<int>(done.size()));
    }

    Shown* by_sdl_id(Uint32 id)
    {
        SDL_Window* w = sdl().SDL_GetWindowFromID(id);
        for (auto& [k, s] : shown_)
            if (s.win == w)
                return &s;
        return nullptr;
    }

    void push(EventKind kind, uint32_t time)
    {
        Event ev{};
        ev.kind = kind;
        ev.time = time;
        pending_.push_back(ev);
    }

    void pointer_event(EventKind kind, Uint32 window, Uint32 time, int x, int y, uint8_t button = 0)
    {
        Shown* s = by_sdl_id(window);
        int wx = 0, wy = 0;
        if (s)
            sdl().SDL_GetWindowPosition(s->win, &wx, &wy);
        push(kind, time);
        pending_.back().x = static_cast<int16_t>(wx + x);
        pending_.back().y = static_cast<int16_t>(wy + y);
        pending_.back().button = button;
    }

    void window_event(const SDL_WindowEvent& w)
    {
        Shown* s = by_sdl_id(w.windowID);
        switch (w.event) {
        case SDL_WINDOWEVENT_CLOSE:
            push(EventKind::Quit, w.timestamp);
            if (s)
                pending_.back().window = s->top.id;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (s)
                refresh(*s);
            push(EventKind::Expose, w.timestamp);
            break;
        case SDL_WINDOWEVENT_MOVED:
            // Our own moves come back too; only a window manager's is news.
            if (!s || s->top.id == kFullScreen)
                break;
            if (auto echo = std::find_if(s->asked.begin(), s->asked.end(),
                                         [&](const POINT& p) { return p.x == w.data1 && p.y == w.data2; });
                echo != s->asked.end()) {
                s->asked.erase(s->asked.begin(), echo + 1);
                break;
            }
            s->asked.clear();
            if (w.data1 != s->top.rect.left || w.data2 != s->top.rect.top) {
                RECT& r = s->top.rect;
                r.right = static_cast<int16_t>(r.right - r.left + w.data1);
                r.bottom = static_cast<int16_t>(r.bottom - r.top + w.data2);
                r.left = static_cast<int16_t>(w.data1);
                r.top = static_cast<int16_t>(w.data2);
                push(EventKind::WindowMoved, w.timestamp);
                pending_.back().window = s->top.id;
                pending_.back().x = r.left;
                pending_.back().y = r.top;
            }
            break;
        default: break;
        }
    }

    void translate(const SDL_Event& e)
    {
        switch (e.type) {
        case SDL_QUIT: push(EventKind::Quit, e.quit.timestamp); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            uint16_t vk, scan;
            if (!key_code(e.key.keysym, vk, scan))
                break;
            push(e.type == SDL_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp, e.key.timestamp);
            pending_.back().vk = vk;
            pending_.back().scan = scan;
            break;
        }
        case SDL_MOUSEMOTION:
            pointer_event(EventKind::Move, e.motion.windowID, e.motion.timestamp, e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            uint8_t b = e.button.button == SDL_BUTTON_LEFT ? 0
                : e.button.button == SDL_BUTTON_RIGHT      ? 1
                : e.button.button == SDL_BUTTON_MIDDLE     ? 2
                                                           : 255;
            if (b == 255)
                break;
            pointer_event(e.type == SDL_MOUSEBUTTONDOWN ? EventKind::ButtonDown : EventKind::ButtonUp,
                          e.button.windowID, e.button.timestamp, e.button.x, e.button.y, b);
            break;
        }
        case SDL_WINDOWEVENT: window_event(e.window); break;
        default: break;
        }
    }

    bool opened_ = false;
    int16_t w_ = 0, h_ = 0;
    int desktop_w_ = 0, desktop_h_ = 0;
    bool wm_checked_ = false, wm_ = false;
    bool x11_checked_ = false;
    void* x11_ = nullptr;  // SDL's X connection, once a window has shown it
    std::map<uint16_t, Shown> shown_;
    std::vector<uint16_t> order_;
    std::deque<Event> pending_;
    SDL_Cursor* cursors_[6] = {};
    const uint32_t* pixels_ = nullptr;  // the framebuffer of the last present
    int stride_ = 0;
};
// SDL keeps its connection to itself, so this asks over a short-lived one
// of ours; the library is loaded the way SDL loads it, at run time.  Only the
// few entry points needed are declared here, with Xlib's types spelled out.
bool Sdl::x11_has_window_manager()
{
    using XDisplay = void;
    using XID = unsigned long;
    using OpenFn = XDisplay* (*)(const char*);
    using CloseFn = int (*)(XDisplay*);
    using RootFn = XID (*)(XDisplay*);
    using AtomFn = XID (*)(XDisplay*, const char*, int);
    using PropFn =
        int (*)(XDisplay*, XID, XID, long, long, int, XID, XID*, int*, unsigned long*, unsigned long*, unsigned char**);
    using FreeFn = int (*)(void*);
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return true;
    auto open_display = reinterpret_cast<OpenFn>(dlsym(lib, "XOpenDisplay"));
    auto close_display = reinterpret_cast<CloseFn>(dlsym(lib, "XCloseDisplay"));
    auto root_window = reinterpret_cast<RootFn>(dlsym(lib, "XDefaultRootWindow"));
    auto intern_atom = reinterpret_cast<AtomFn>(dlsym(lib, "XInternAtom"));
    auto get_property = reinterpret_cast<PropFn>(dlsym(lib, "XGetWindowProperty"));
    auto free_data = reinterpret_cast<FreeFn>(dlsym(lib, "XFree"));
    bool found = true;
    if (open_display && close_display && root_window && intern_atom && get_property && free_data) {
        if (XDisplay* d = open_display(nullptr)) {
            constexpr int kTrue = 1, kFalse = 0, kSuccess = 0;
            constexpr XID kAnyPropertyType = 0, kNone = 0;
            XID check = intern_atom(d, "_NET_SUPPORTING_WM_CHECK", kTrue);
            found = false;
            if (check != kNone) {
                XID type;
                int format;
                unsigned long count, rest;
                unsigned char* data = nullptr;
                if (get_property(d, root_window(d), check, 0, 1, kFalse, kAnyPropertyType, &type, &format, &count,
                                 &rest, &data) == kSuccess) {
                    found = count > 0;
                    if (data)
                        free_data(data);
                }
            }
            close_display(d);
        }
    }
    dlclose(lib);
    return found;
}
}  // namespace

std::unique_ptr<Driver> make_sdl()
{
    return std::make_unique<Sdl>();
}
}  // namespace display
