// WinHelp and the platform's help viewer.
//
// The viewer is a top-level window of its own, not owned by the window that
// asked for help, so it stays up beside a modal dialog the way a separate
// help program would.  It shows one topic of a help file at a time; a new
// request replaces the topic, HELP_QUIT closes the window.
//
// Help files are text in the viewer's own format:
//   ; comment                   lines starting with ';' are skipped
//   @title TEXT                 the caption of the viewer window
//   @topic NUMBER TITLE         starts the topic with that context number
//   any other line              text of the current topic; lines are joined
//                               into paragraphs, an empty line ends one
// A file is looked for by its own name, whatever folder the caller wrote in
// front of it: beside the executable, then in ../share/quendrik from the
// executable's folder (where an install puts it), then in the settings
// folder.  When it is in none of them the viewer says so itself, naming the
// file and the folders, and WinHelp succeeds: help did start, and the
// caller's own message for a help that cannot start ("not enough memory")
// would send the user after the wrong fault.
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>
#include "user/user_internal.h"
#include "gdi/gdi_internal.h"
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"

namespace {

struct Topic {
    uint32_t context = 0;
    std::string title;
    std::string text;
};

struct HelpFile {
    std::string path;
    std::string title;
    std::vector<Topic> topics;
};

struct Viewer {
    HWND hwnd = 0;
    HelpFile file;
    Topic topic;
    HFONT title_font = 0;
    HFONT text_font = 0;
};
Viewer g_viewer;

const char kViewerClass[] = "HelpViewer";
constexpr int kMargin = 10;

// ---- the file --------------------------------------------------------------------

std::string trim(const std::string& s)
{
    std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool parse_help(std::istream& in, HelpFile& out)
{
    HelpFile f;
    Topic* cur = nullptr;
    bool paragraph_open = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == ';')
            continue;
        if (line.rfind("@title", 0) == 0) {
            f.title = trim(line.substr(6));
            continue;
        }
        if (line.rfind("@topic", 0) == 0) {
            std::istringstream ls(line.substr(6));
            unsigned long context = 0;
            if (!(ls >> context))
                return false;
            std::string title;
            std::getline(ls, title);
            f.topics.push_back(Topic{static_cast<uint32_t>(context), trim(title), {}});
            cur = &f.topics.back();
            paragraph_open = false;
            continue;
        }
        if (!cur)
            continue;
        std::string t = trim(line);
        if (t.empty()) {
            paragraph_open = false;
            continue;
        }
        if (paragraph_open)
            cur->text += ' ';
        else if (!cur->text.empty())
            cur->text += "\n\n";
        cur->text += t;
        paragraph_open = true;
    }
    if (f.topics.empty())
        return false;
    out = std::move(f);
    return true;
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The file's own name, without the folder the caller wrote in front of it.
std::string base_name(LPCSTR name)
{
    if (!name)
        return {};
    std::string base = name;
    std::size_t cut = base.find_last_of("/\\:");
    return cut == std::string::npos ? base : base.substr(cut + 1);
}

// Names compare as the platform's file system does, without regard to case.
bool load_help(const std::string& base, const std::string& exe, HelpFile& out, bool& seen)
{
    seen = false;
    for (const std::string& dir : user::help_folders(exe)) {
        for (const std::string& file : {base, lower(base)}) {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(dir + "/" + file, ec))
                continue;
            seen = true;
            std::ifstream in(dir + "/" + file);
            if (in && parse_help(in, out)) {
                out.path = dir + "/" + file;
                return true;
            }
        }
    }
    return false;
}

// What the viewer shows for a file it cannot find.
HelpFile missing_file(const std::string& base, const std::string& exe)
{
    HelpFile f;
    f.title = "Help";
    Topic t;
    t.title = "Help File Not Found";
    t.text = "The help file " + base + " cannot be found. Help looked for it in these folders:";
    for (const std::string& dir : user::help_folders(exe))
        t.text += "\n" + dir;
    t.text += "\n\nInstall " + base + " in one of them, then ask for help again.";
    f.topics.push_back(std::move(t));
    return f;
}

// ---- the window ------------------------------------------------------------------

void paint(HWND h)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(h, &ps);
    if (!hdc)
        return;
    RECT r;
    GetClientRect(h, &r);
    gdi::fill_rect(hdc, r, GetSysColor(COLOR_WINDOW));
    InflateRect(&r, -kMargin, -kMargin);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ old = SelectObject(hdc, g_viewer.title_font ? g_viewer.title_font : GetStockObject(SYSTEM_FONT));
    RECT tr = r;
    int th = DrawText(hdc, g_viewer.topic.title.c_str(), -1, &tr, DT_WORDBREAK | DT_NOPREFIX);
    r.top = int16_t(r.top + th + kMargin);
    SelectObject(hdc, g_viewer.text_font ? g_viewer.text_font : GetStockObject(SYSTEM_FONT));
    DrawText(hdc, g_viewer.topic.text.c_str(), -1, &r, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    if (old)
        SelectObject(hdc, old);
    EndPaint(h, &ps);
}

void drop_fonts()
{
    if (g_viewer.title_font)
        DeleteObject(g_viewer.title_font);
    if (g_viewer.text_font)
        DeleteObject(g_viewer.text_font);
    g_viewer.title_font = g_viewer.text_font = 0;
}

LRESULT WINAPI viewer_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT: paint(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE) {
            PostMessage(h, WM_CLOSE, 0, 0);
            return 0;
        }
        return DefWindowProc(h, msg, wp, lp);
    case WM_DESTROY:
        if (g_viewer.hwnd == h) {
            g_viewer.hwnd = 0;
            drop_fonts();
        }
        return 0;
    default: return DefWindowProc(h, msg, wp, lp);
    }
}

WNDCLASS viewer_class()
{
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = viewer_proc;
    wc.lpszClassName = kViewerClass;
    return wc;
}
const user::SystemClass s_viewer_class(viewer_class());

Topic missing_topic(uint32_t context)
{
    Topic t;
    t.context = context;
    t.title = "Help Topic Does Not Exist";
    t.text = "The help file has no topic for this request. The application may use a different version of "
             "the help file.";
    return t;
}

// The viewer is as tall as the topic needs, within the screen.
void fit_to_topic(HWND v)
{
    RECT wr, cr;
    GetWindowRect(v, &wr);
    GetClientRect(v, &cr);
    int frame = (wr.bottom - wr.top) - cr.bottom;
    int width = cr.right - 2 * kMargin;
    HDC hdc = GetDC(0);
    if (!hdc)
        return;
    RECT title{0, 0, int16_t(width), 0}, body{0, 0, int16_t(width), 0};
    HGDIOBJ old = SelectObject(hdc, g_viewer.title_font ? g_viewer.title_font : GetStockObject(SYSTEM_FONT));
    DrawText(hdc, g_viewer.topic.title.c_str(), -1, &title, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(hdc, g_viewer.text_font ? g_viewer.text_font : GetStockObject(SYSTEM_FONT));
    DrawText(hdc, g_viewer.topic.text.c_str(), -1, &body, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    if (old)
        SelectObject(hdc, old);
    ReleaseDC(0, hdc);
    int h = frame + 4 * kMargin + title.bottom + body.bottom;
    h = std::min(h, GetSystemMetrics(SM_CYSCREEN) - wr.top - kMargin);
    MoveWindow(v, wr.left, wr.top, wr.right - wr.left, h, TRUE);
}

bool show(HelpFile&& file, const Topic& topic)
{
    std::string caption = file.title.empty() ? std::string("Help") : file.title;
    if (!g_viewer.hwnd) {
        int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        int w = std::min(460, sw - 2 * kMargin), h = std::min(200, sh - 2 * kMargin);
        HWND v = CreateWindow(kViewerClass, caption.c_str(), WS_OVERLAPPEDWINDOW, sw - w - kMargin, kMargin * 2, w, h,
                              0, 0, kernel::task_instance(), nullptr);
        if (!v)
            return false;
        g_viewer.hwnd = v;
        g_viewer.title_font = CreateFont(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Helv");
        g_viewer.text_font = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Helv");
    } else {
        SetWindowText(g_viewer.hwnd, caption.c_str());
    }
    g_viewer.file = std::move(file);
    g_viewer.topic = topic;
    fit_to_topic(g_viewer.hwnd);
    InvalidateRect(g_viewer.hwnd, nullptr, TRUE);
    ShowWindow(g_viewer.hwnd, SW_SHOWNORMAL);
    UpdateWindow(g_viewer.hwnd);
    return true;
}

BOOL show_topic(LPCSTR name, UINT command, DWORD data)
{
    if (kernel::should_fail(kernel::Fault::WinHelp))
        return FALSE;
    std::string base = base_name(name);
    if (base.empty())
        return FALSE;
    std::string exe = user::executable_folder();
    HelpFile file;
    bool seen = false;
    if (!load_help(base, exe, file, seen)) {
        if (seen)
            return FALSE;  // there, but no help file the viewer can read
        file = missing_file(base, exe);
        Topic message = file.topics.front();
        return show(std::move(file), message) ? TRUE : FALSE;
    }
    Topic topic = missing_topic(data);
    if (command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP) {
        auto it =
            std::find_if(file.topics.begin(), file.topics.end(), [&](const Topic& t) { return t.context == data; });
        if (it != file.topics.end())
            topic = *it;
    } else {
        topic = file.topics.front();
    }
    return show(std::move(file), topic) ? TRUE : FALSE;
}
}  // namespace

namespace user {
std::string executable_folder()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string p(buf, static_cast<std::size_t>(n));
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash == 0 ? 1 : slash);
}

std::vector<std::string> help_folders(const std::string& exe_folder)
{
    std::vector<std::string> dirs;
    if (!exe_folder.empty()) {
        dirs.push_back(exe_folder);
        dirs.push_back((std::filesystem::path(exe_folder) / ".." / "share" / "quendrik").lexically_normal().string());
    }
    std::string settings = kernel::windows_dir();
    if (!settings.empty())
        dirs.push_back(settings);
    return dirs;
}

std::string help_file_path(LPCSTR name, const std::string& exe_folder)
{
    HelpFile f;
    bool seen;
    return load_help(base_name(name), exe_folder, f, seen) ? f.path : std::string();
}

std::string help_viewer_text()
{
    if (!g_viewer.hwnd)
        return {};
    return g_viewer.topic.title + "\n" + g_viewer.topic.text;
}
}  // namespace user

BOOL WINAPI WinHelp(HWND, LPCSTR lpszHelpFile, UINT fuCommand, DWORD dwData)
{
    try {
        switch (fuCommand) {
        case HELP_QUIT:
            if (g_viewer.hwnd)
                DestroyWindow(g_viewer.hwnd);
            return TRUE;
        case HELP_CONTEXT:
        case HELP_CONTEXTPOPUP:
        case HELP_INDEX: return show_topic(lpszHelpFile, fuCommand, dwData);
        default: return FALSE;
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}
