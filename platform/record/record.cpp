// Recording: with QUENDRIK_RECORD=DIR every timer tick that reached a window
// leaves the screen as DIR/000001.png, DIR/000002.png, ...  The saver draws
// one frame a tick, so the files are its animation frame by frame.  Speed
// matters more than size here, hence the low compression level.
//
// libpng is loaded at the first PNG written, so that a saver that records
// nothing keeps it (and zlib) out of its memory.
#include <dlfcn.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "record/record.h"

namespace display {
namespace {
// Turns framebuffers into numbered PNG files. record_frame asks recording, which reads the
// environment and makes the directory on its first call, then builds the path and passes the
// pixels to write_png; that one checks its arguments, has load_png fill the table of libpng
// functions, and lets write_rows do the encoding. The recording state in g_rec lasts until
// record_restart, while the libpng table and load result last as long as the process. A failed
// write switches recording off.
struct Recorder {
    bool checked = false;
    bool active = false;
    std::string dir;
    unsigned frame = 0;
};
Recorder g_rec;

// The one list of libpng functions in use, expanded once into the members of PngApi and once into
// the dlsym lookups. A new libpng call needs its name here, and then goes through g_png.
#define QUENDRIK_PNG_FUNCTIONS(X)                                                                                      \
    X(png_create_info_struct)                                                                                          \
    X(png_create_write_struct)                                                                                         \
    X(png_destroy_write_struct)                                                                                        \
    X(png_init_io)                                                                                                     \
    X(png_set_IHDR)                                                                                                    \
    X(png_set_compression_level)                                                                                       \
    X(png_set_filter)                                                                                                  \
    X(png_set_longjmp_fn)                                                                                              \
    X(png_write_end)                                                                                                   \
    X(png_write_info)                                                                                                  \
    X(png_write_row)

struct PngApi {
#define QUENDRIK_PNG_MEMBER(name) decltype(&::name) name = nullptr;
    QUENDRIK_PNG_FUNCTIONS(QUENDRIK_PNG_MEMBER)
#undef QUENDRIK_PNG_MEMBER
};
PngApi g_png;

// Loads libpng once; false, and one line on stderr, when it cannot be had.
bool load_png()
{
    static int state = 0;  // 0 not tried, 1 loaded, -1 failed
    if (state)
        return state > 0;
    // Set to failed before the first attempt, so each early return below leaves it so: later calls
    // return false at once and the message is printed once.
    state = -1;
    void* lib = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = dlerror();
        std::fprintf(stderr, "quendrik: cannot load libpng (%s); no PNG is written\n",
                     e ? e : "libpng16.so.16 is missing");
        return false;
    }
    bool ok = true;
// The member name is also the symbol name, and ok stays false once a lookup has failed.
#define QUENDRIK_PNG_LOAD(name)                                                                                        \
    g_png.name = reinterpret_cast<decltype(g_png.name)>(dlsym(lib, #name));                                            \
    ok = ok && g_png.name;
    QUENDRIK_PNG_FUNCTIONS(QUENDRIK_PNG_LOAD)
#undef QUENDRIK_PNG_LOAD
    if (!ok) {
        std::fprintf(stderr, "quendrik: cannot load libpng (a function is missing); no PNG is written\n");
        // The pointers found so far would dangle after dlclose, so they are cleared first.
        g_png = PngApi{};
        dlclose(lib);
        return false;
    }
    state = 1;
    return true;
}

bool write_rows(FILE* f, const uint32_t* pixels, int w, int h, int stride)
{
    png_structp png = g_png.png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = g_png.png_create_info_struct(png);
    if (!info) {
        g_png.png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Built before setjmp: a libpng error jumps back into this function, and the return there
    // still frees the buffer.
    std::vector<png_byte> row(static_cast<std::size_t>(w) * 3);
    // libpng reports errors from the calls below by longjmp to this point, where setjmp then
    // returns nonzero. The function is called through the table because the usual png_jmpbuf macro
    // would need libpng at link time.
    if (setjmp(*g_png.png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
        g_png.png_destroy_write_struct(&png, &info);
        return false;
    }
    g_png.png_init_io(png, f);
    g_png.png_set_compression_level(png, 1);
    g_png.png_set_filter(png, 0, PNG_FILTER_NONE);
    g_png.png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                       PNG_FILTER_TYPE_DEFAULT);
    g_png.png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        // The stride counts pixels, not bytes: with a stride of 4, row 2 starts at pixel 8 even if
        // w is 3.
        const uint32_t* src = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            // The casts keep the low byte: 0x00112233 gives 0x11, 0x22, 0x33, and the top byte is
            // dropped.
            row[x * 3 + 0] = static_cast<png_byte>(src[x] >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(src[x]);
        }
        g_png.png_write_row(png, row.data());
    }
    g_png.png_write_end(png, info);
    g_png.png_destroy_write_struct(&png, &info);
    return true;
}
}  // namespace

bool write_png(const std::string& path, const uint32_t* pixels, int w, int h, int stride)
{
    // A PNG cannot hold an image without pixels.
    if (w <= 0 || h <= 0 || stride < w || !pixels || !load_png())
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = write_rows(f, pixels, w, h, stride);
    // fclose comes first in the expression so that the file is closed even after a failed write;
    // its own result counts because buffered data may only reach the disk here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

void record_restart()
{
    g_rec = Recorder{};
}

bool recording()
{
    if (!g_rec.checked) {
        // Set before the outcome is known, so an unset or empty variable, or a directory that
        // cannot be made, is not tried again until record_restart.
        g_rec.checked = true;
        const char* dir = std::getenv("QUENDRIK_RECORD");
        if (dir && *dir) {
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            if (ec)
                std::fprintf(stderr, "quendrik: cannot record into %s: %s\n", dir, ec.message().c_str());
            else {
                g_rec.active = true;
                g_rec.dir = dir;
            }
        }
    }
    return g_rec.active;
}

void record_frame(const uint32_t* pixels, int w, int h, int stride)
{
    if (!recording() || w <= 0 || h <= 0)
        return;
    char name[32];
    // The counter holds the frames already written, so 0 gives /000001.png. Six digits are a
    // minimum width, and larger numbers still fit the buffer.
    std::snprintf(name, sizeof name, "/%06u.png", g_rec.frame + 1);
    std::string path = g_rec.dir + name;
    if (!write_png(path, pixels, w, h, stride)) {
        // One line, then no more attempts: a full disk should not flood stderr.
        std::fprintf(stderr, "quendrik: cannot write %s: %s; recording stopped\n", path.c_str(), std::strerror(errno));
        g_rec.active = false;
        return;
    }
    // Counted only after a successful write, so the numbers have no gaps.
    ++g_rec.frame;
}
}  // namespace display
