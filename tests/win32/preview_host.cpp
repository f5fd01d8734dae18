// A window of the test's own for "quendrik.scr /p HWND", as the Screen
// Saver Settings dialog hosts its preview: preview_host X Y W H STOPFILE
// shows a plain window whose client area is W x H at X,Y, prints its
// handle in decimal to stdout, and destroys it once STOPFILE exists.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

static const char* g_stop = nullptr;

static LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_TIMER:
        if (GetFileAttributesA(g_stop) != INVALID_FILE_ATTRIBUTES)
            DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    if (__argc < 6)
        return 2;
    const int x = std::atoi(__argv[1]), y = std::atoi(__argv[2]);
    const int w = std::atoi(__argv[3]), h = std::atoi(__argv[4]);
    g_stop = __argv[5];
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = hInstance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "PreviewHost";
    if (!RegisterClassA(&wc))
        return 3;
    HWND hwnd = CreateWindowExA(0, "PreviewHost", "Preview host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, w, h,
                                nullptr, nullptr, hInstance, nullptr);
    if (!hwnd)
        return 4;
    std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(hwnd)));
    std::fflush(stdout);
    SetTimer(hwnd, 1, 100, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
