// How many pixels change from one shown frame to the next: reads the frames
// a headless run recorded (000001.png, 000002.png, ... in a folder) and
// prints "frames=N changed=C", C the pixels that differ between each frame
// and the one before it, the first frame against a black screen, summed;
// with FIRST, only from frame FIRST on (the frames before it are read for
// the one before FIRST), so that the count covers the frames a run on a
// display was watched for.
//
//   frame_diff FOLDER [FIRST]
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
bool read_png(const std::string& path, std::vector<uint32_t>& pixels, png_uint_32& w, png_uint_32& h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    w = image.width;
    h = image.height;
    pixels.assign(static_cast<size_t>(w) * h, 0);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER [FIRST]\n", argv[0]);
        return 2;
    }
    const int first = argc == 3 ? std::atoi(argv[2]) : 1;
    std::vector<uint32_t> previous, current;
    png_uint_32 w = 0, h = 0;
    long long changed = 0;
    int frames = 0;
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", i);
        if (!read_png(std::string(argv[1]) + name, current, w, h))
            break;
        if (previous.size() != current.size())
            previous.assign(current.size(), 0xFF000000u);
        if (i >= first) {
            for (size_t p = 0; p < current.size(); ++p)
                changed += (current[p] & 0xFFFFFF) != (previous[p] & 0xFFFFFF);
            ++frames;
        }
        previous.swap(current);
    }
    if (frames == 0) {
        std::fprintf(stderr, "%s: no frames in %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("frames=%d changed=%lld\n", frames, changed);
    return 0;
}
