// Turns the program's icon into the PNG that desktops show beside its menu
// entry: the largest image of an icon file (.ico, the format the resource
// compiler embeds), its colours from the image's own table, and its AND mask
// as transparency.
//
//   ico2png INPUT.ico OUTPUT.png [SIZE]
//
// With SIZE the PNG is SIZE x SIZE, resampled from the icon's image by
// nearest neighbour, so that its pixels stay sharp squares and no colour
// appears that the icon does not have: from the 32x32 image, 64, 128 and
// 256 are whole enlargements (2x, 4x, 8x), 16 takes every second pixel, and
// 22, 24 and 48 are the sizes no whole factor reaches, where some source
// pixels are repeated once more than others (48 from 32 at 1.5x: every
// second pixel doubled; that keeps every pixel of the 32x32 image, the
// pupils' crosses and the one-pixel outline, where 16 enlarged 3x would
// show the pixels 16 dropped as 3x3 blocks: pupils as squares, the crown's
// spike cut short).  Without SIZE the image is written as it is.
//
// Exits 0 with the PNG written, 1 with one line on stderr otherwise.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
// Reads a whole icon file into memory, picks the entry with the largest area, decodes its bitmap
// to RGBA and writes that as a PNG. main calls read_icon, which hands the chosen entry to decode,
// and then passes the filled Image to write_png. The reading steps return false and leave the
// reason in `why`, which main prints. The rows are turned top first while decoding, so the writer
// can take them in order.
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;   // w * h * 4, top row first
};

// Little-endian: the bytes 34 12 give 0x1234. The caller has to make sure that the bytes read lie
// inside the data.
uint32_t u16(const std::vector<uint8_t>& d, std::size_t at) { return d[at] | (d[at + 1] << 8); }
uint32_t u32(const std::vector<uint8_t>& d, std::size_t at) { return u16(d, at) | (u16(d, at + 2) << 16); }

// A device-independent bitmap as an icon holds it: the header's height
// counts the colour rows and the mask rows together; both are stored
// bottom row first, each row padded to four bytes.
bool decode(const std::vector<uint8_t>& d, std::size_t off, std::size_t size, Image& out, std::string& why)
{
    // The order matters: the header's own size is read only once 40 bytes are known to be there.
    if (off + size > d.size() || size < 40 || u32(d, off) < 40) {
        why = "the image lies outside the file or has no bitmap header";
        return false;
    }
    int w = static_cast<int32_t>(u32(d, off + 4));
    // A 32x32 icon stores 64 here. The signed cast makes a negative height show up as such, and
    // the range test below then refuses it.
    int h = static_cast<int32_t>(u32(d, off + 8)) / 2;
    int bpp = u16(d, off + 14);
    uint32_t compression = u32(d, off + 16);
    uint32_t used = u32(d, off + 32);
    if (w <= 0 || h <= 0 || w > 256 || h > 256 || compression != 0) {
        why = "only uncompressed images up to 256x256 are read";
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) {
        why = "unsupported bits per pixel: " + std::to_string(bpp);
        return false;
    }
    // A count of 0 means a full table, for example 16 entries at 4 bits. Above 8 bits the pixels
    // hold their colours themselves.
    std::size_t colours = bpp <= 8 ? (used ? used : 1u << bpp) : 0;
    std::size_t table = off + u32(d, off);
    // Rows are rounded up to whole 32-bit units: 20 pixels at 4 bits are 80 bits, so 12 bytes, and
    // their mask row takes 4.
    std::size_t xor_row = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
    std::size_t and_row = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
    std::size_t pixels = table + colours * 4;
    std::size_t mask = pixels + xor_row * h;
    // The mask comes last, so its end is the end of all the parts. The loops below index without
    // further checks and rely on this one.
    if (mask + and_row * h > off + size) {
        why = "the image is shorter than its header says";
        return false;
    }
    out.w = w;
    out.h = h;
    out.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = d.data() + pixels + xor_row * (h - 1 - y);
        const uint8_t* m = d.data() + mask + and_row * (h - 1 - y);
        for (int x = 0; x < w; ++x) {
            uint8_t r, g, b, a = 255;
            if (bpp <= 8) {
                unsigned bit = static_cast<unsigned>(x) * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 is bit 8, shifted
                // by 4 (the upper half of byte 1), and x = 3 is bit 12, shifted by 0.
                unsigned idx = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A table may be shorter than the pixel depth allows; an index past its end takes
                // entry 0 instead of reading pixel data as a colour.
                if (idx >= colours)
                    idx = 0;
                const uint8_t* q = d.data() + table + idx * 4;   // blue, green, red, reserved
                b = q[0], g = q[1], r = q[2];
            } else {
                const uint8_t* q = src + static_cast<std::size_t>(x) * (bpp / 8);
                b = q[0], g = q[1], r = q[2];
                if (bpp == 32)
                    a = q[3];
            }
            if ((m[x / 8] >> (7 - x % 8)) & 1)
                a = 0;               // a set mask bit lets the background through
            uint8_t* p = out.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    }
    return true;
}

bool read_icon(const std::string& path, Image& out, std::string& why)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        why = "cannot read " + path;
        return false;
    }
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 6 || u16(d, 0) != 0 || u16(d, 2) != 1 || u16(d, 4) == 0) {
        why = path + " is not an icon file";
        return false;
    }
    // The header check guarantees at least one entry, and its area beats -1, so `best` always ends
    // up below n.
    std::size_t n = u16(d, 4), best = n;
    int best_area = -1;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t e = 6 + 16 * i;
        if (e + 16 > d.size()) {
            why = path + ": the directory is cut short";
            return false;
        }
        // Each side is a single byte, in which 0 stands for 256.
        int w = d[e] ? d[e] : 256, h = d[e + 1] ? d[e + 1] : 256;
        // The strict comparison keeps the first of several entries of equal size; colour depth
        // plays no part.
        if (w * h > best_area) {
            best_area = w * h;
            best = i;
        }
    }
    std::size_t e = 6 + 16 * best;
    if (!decode(d, u32(d, e + 12), u32(d, e + 8), out, why)) {
        why = path + ": " + why;
        return false;
    }
    return true;
}

// Nearest neighbour.  A whole reduction (32 to 16) takes the first pixel of
// each block, rows and columns 0, 2, 4, ...: those are the ones that hold
// the eyes' yellow pupils, which the odd ones lose.  Any other size samples
// each target pixel's centre, source pixel floor((x + 1/2) * w / size),
// which for whole enlargements is the same block of the same pixel and for
// 22 and 24 keeps the nose apart from the mouth (the first-pixel rule joins
// them at 22).
int source_pixel(int x, int from, int size)
{
    if (size < from && from % size == 0)
        return x * (from / size);
    return (2 * x + 1) * from / (2 * size);
}

Image resample(const Image& src, int size)
{
    Image out;
    out.w = out.h = size;
    out.rgba.resize(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        int sy = source_pixel(y, src.h, size);
        for (int x = 0; x < size; ++x) {
            int sx = source_pixel(x, src.w, size);
            const uint8_t* p = src.rgba.data() + (static_cast<std::size_t>(sy) * src.w + sx) * 4;
            std::copy(p, p + 4, out.rgba.data() + (static_cast<std::size_t>(y) * size + x) * 4);
        }
    }
    return out;
}

bool write_png(const std::string& path, const Image& img)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // With no error handlers given, libpng reports an error by jumping back here, and setjmp then
    // returns nonzero. The writing branch creates no object with a destructor, so the jump skips
    // no cleanup.
    if (ok && setjmp(png_jmpbuf(png)))
        ok = false;
    else if (ok) {
        png_init_io(png, f);
        png_set_IHDR(png, info, img.w, img.h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < img.h; ++y)
            png_write_row(png, img.rgba.data() + static_cast<std::size_t>(y) * img.w * 4);
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    // fclose stands first so that it runs even after a failure, and an error while flushing the
    // last bytes also counts. A partly written file is then removed.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}
}  // namespace

int main(int argc, char** argv)
{
    int size = 0;
    if (argc == 4) {
        char* end = nullptr;
        long n = std::strtol(argv[3], &end, 10);
        if (*argv[3] == '\0' || *end != '\0' || n < 1 || n > 1024) {
            std::fprintf(stderr, "ico2png: the size must be a number from 1 to 1024, not %s\n", argv[3]);
            return 1;
        }
        size = static_cast<int>(n);
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: ico2png INPUT.ico OUTPUT.png [SIZE]\n");
        return 1;
    }
    Image img;
    std::string why;
    if (!read_icon(argv[1], img, why)) {
        std::fprintf(stderr, "ico2png: %s\n", why.c_str());
        return 1;
    }
    if (size)
        img = resample(img, size);
    if (!write_png(argv[2], img)) {
        std::fprintf(stderr, "ico2png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
