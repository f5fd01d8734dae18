// The frame recorder and the fixed clock, read from the same variables as
// the platform's: QUENDRIK_RECORD names a folder, into which every timer
// tick writes the saver window as it stands, read back through GDI, as
// 000001.bmp, 000002.bmp, ... (24-bit BMP: the build links no image
// library); QUENDRIK_CLOCK, a whole number of seconds since 1970, is the
// fixed answer of time(), so that the random faces repeat.
#include <cstdio>
#include <vector>

#include "win32/layer.h"

namespace {

struct Recorder {
    bool checked = false;
    bool active = false;
    std::string folder;
    unsigned frame = 0;
};
Recorder g_rec;

bool start_recording()
{
    if (!g_rec.checked) {
        g_rec.checked = true;
        g_rec.folder = win32::environment("QUENDRIK_RECORD");
        if (!g_rec.folder.empty()) {
            CreateDirectoryA(g_rec.folder.c_str(), nullptr);
            DWORD attributes = GetFileAttributesA(g_rec.folder.c_str());
            g_rec.active = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        }
    }
    return g_rec.active;
}

void put16(std::vector<unsigned char>& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, unsigned v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A bottom-up 24-bit BMP of top-down 0x00RRGGBB pixels.
std::vector<unsigned char> bmp_of(const unsigned* px, int w, int h)
{
    const unsigned row = (static_cast<unsigned>(w) * 3 + 3) & ~3u;
    const unsigned size = 54 + row * static_cast<unsigned>(h);
    std::vector<unsigned char> out;
    out.reserve(size);
    out.push_back('B'), out.push_back('M');
    put32(out, size), put32(out, 0), put32(out, 54);
    put32(out, 40), put32(out, static_cast<unsigned>(w)), put32(out, static_cast<unsigned>(h));
    put16(out, 1), put16(out, 24), put32(out, 0), put32(out, row * static_cast<unsigned>(h));
    put32(out, 2835), put32(out, 2835), put32(out, 0), put32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const unsigned* p = px + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x) {
            out.push_back(static_cast<unsigned char>(p[x]));
            out.push_back(static_cast<unsigned char>(p[x] >> 8));
            out.push_back(static_cast<unsigned char>(p[x] >> 16));
        }
        for (unsigned pad = static_cast<unsigned>(w) * 3; pad < row; ++pad)
            out.push_back(0);
    }
    return out;
}

// The window's client area through a 32-bit DIB section.
bool read_back(HWND hwnd, std::vector<unsigned>& px, int& w, int& h)
{
    RECT rc{};
    GetClientRect(hwnd, &rc);
    w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0)
        return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC window = GetDC(hwnd);
    HDC memory = CreateCompatibleDC(window);
    HBITMAP dib = CreateDIBSection(window, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = memory && dib && bits;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, dib);
        ok = BitBlt(memory, 0, 0, w, h, window, 0, 0, SRCCOPY) != 0;
        GdiFlush();
        if (ok) {
            const auto* p = static_cast<const unsigned*>(bits);
            px.assign(p, p + static_cast<size_t>(w) * static_cast<size_t>(h));
            for (unsigned& v : px)
                v &= 0x00FFFFFF;
        }
        SelectObject(memory, old);
    }
    if (dib)
        DeleteObject(dib);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(hwnd, window);
    return ok;
}

}  // namespace

namespace win32 {

void record_frame(HWND hwnd)
{
    if (!start_recording())
        return;
    std::vector<unsigned> px;
    int w = 0, h = 0;
    if (!read_back(hwnd, px, w, h))
        return;
    char name[32];
    std::snprintf(name, sizeof name, "\\%06u.bmp", g_rec.frame + 1);
    const std::string path = g_rec.folder + name;
    const std::vector<unsigned char> bmp = bmp_of(px.data(), w, h);
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    bool ok = f != INVALID_HANDLE_VALUE &&
        WriteFile(f, bmp.data(), static_cast<DWORD>(bmp.size()), &written, nullptr) && written == bmp.size();
    if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
    if (!ok) {
        // One failure stops the recording, so a full disk costs one try.
        DeleteFileA(path.c_str());
        g_rec.active = false;
        return;
    }
    ++g_rec.frame;
}

}  // namespace win32

namespace {

// Seconds since 1970 when QUENDRIK_CLOCK holds a whole number of them, -1
// otherwise (the calendar is used then).
long long fixed_clock()
{
    static const long long clock = [] {
        const std::string v = win32::environment("QUENDRIK_CLOCK");
        if (v.empty() || v.size() > 18)
            return -1LL;
        long long n = 0;
        for (char c : v) {
            if (c < '0' || c > '9')
                return -1LL;
            n = n * 10 + (c - '0');
        }
        return n;
    }();
    return clock;
}

}  // namespace

extern "C" time_t __cdecl time(time_t* ptime)
{
    long long now = fixed_clock();
    if (now < 0) {
        FILETIME ft{};
        GetSystemTimeAsFileTime(&ft);
        const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        now = static_cast<long long>((ticks - 116444736000000000ULL) / 10000000ULL);
    }
    if (ptime)
        *ptime = static_cast<time_t>(now);
    return static_cast<time_t>(now);
}
