// The module's resources.  The resource script is compiled by a standard
// resource compiler into the 32-bit .res format and embedded in the
// executable; this file reads that format.  Each entry is a header
// {DataSize, HeaderSize, TYPE, NAME, DataVersion, MemoryFlags, LanguageId,
// Version, Characteristics} and its data, both DWORD aligned; TYPE and NAME
// are either 0xFFFF and a number or a zero-terminated UTF-16 name.
//
// The compiler writes text as UTF-16 (string tables are blocks of sixteen
// counted strings, block number id/16 + 1); the program sees the 8-bit
// ANSI character set, so LoadString converts.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kernel_internal.h"

namespace kernel {
namespace {

// A numeric id, or a name upper-cased as resource names are compared.
struct ResId {
    uint16_t id = 0;
    std::string name;  // empty for a numeric id
    bool operator==(const ResId&) const = default;
};

struct Entry {
    ResId type, name;
    ResourceData data;
};

uint16_t rd16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t rd32(const uint8_t* p)
{
    return rd16(p) | static_cast<uint32_t>(rd16(p + 2)) << 16;
}

char upper_ascii(uint16_t c)
{
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
}

// Reads a TYPE or NAME field at `at` (relative to the header that ends at
// `end`); false when it runs past the header.
bool read_id(const uint8_t* base, std::size_t& at, std::size_t end, ResId& out)
{
    if (at + 2 > end)
        return false;
    if (rd16(base + at) == 0xFFFF) {
        if (at + 4 > end)
            return false;
        out.id = rd16(base + at + 2);
        at += 4;
        return true;
    }
    for (;;) {
        if (at + 2 > end)
            return false;
        uint16_t c = rd16(base + at);
        at += 2;
        if (!c)
            return true;
        out.name.push_back(upper_ascii(c));
    }
}

// The entries of the embedded file.  A damaged file yields the entries up
// to the damage: a resource that cannot be read is simply not found.
std::vector<Entry> parse(const uint8_t* p, std::size_t size)
{
    std::vector<Entry> out;
    std::size_t off = 0;
    while (off + 8 <= size) {
        uint32_t data_size = rd32(p + off);
        uint32_t header_size = rd32(p + off + 4);
        if (header_size < 16 || header_size > size - off || data_size > size - off - header_size)
            break;
        Entry e;
        std::size_t at = off + 8, end = off + header_size;
        if (!read_id(p, at, end, e.type) || !read_id(p, at, end, e.name))
            break;
        e.data.data = p + off + header_size;
        e.data.size = data_size;
        // The leading empty entry (type 0) marks the file as 32-bit .res.
        if (!(e.type.name.empty() && e.type.id == 0))
            out.push_back(std::move(e));
        off += header_size + data_size;
        off = (off + 3) & ~std::size_t{3};
    }
    return out;
}

// Parsed once for the module that is loaded.
const std::vector<Entry>& entries()
{
    static const unsigned char* parsed = nullptr;
    static std::vector<Entry> all;
    const Module& m = loaded_module();
    if (m.resources != parsed) {
        parsed = m.resources;
        all = m.resources ? parse(m.resources, m.resources_size) : std::vector<Entry>{};
    }
    return all;
}

// "#123" names the number 123, as on the platform.
ResId to_id(LPCSTR p)
{
    ResId r;
    if (IS_INTRESOURCE(p)) {
        r.id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
        return r;
    }
    if (p[0] == '#' && p[1]) {
        unsigned v = 0;
        const char* d = p + 1;
        for (; *d >= '0' && *d <= '9' && v <= 0xFFFF; ++d)
            v = v * 10 + static_cast<unsigned>(*d - '0');
        if (!*d && v <= 0xFFFF) {
            r.id = static_cast<uint16_t>(v);
            return r;
        }
    }
    for (; *p; ++p)
        r.name.push_back(upper_ascii(static_cast<unsigned char>(*p)));
    return r;
}

bool own_module(HINSTANCE inst)
{
    return inst && (inst == task_instance() || inst == task_module());
}

// UTF-16 to the 8-bit ANSI set; what it lacks becomes '?'.
char to_ansi(uint16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    static const uint16_t k80[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    for (int i = 0; i < 32; ++i)
        if (k80[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}
}  // namespace

bool find_resource(HINSTANCE inst, LPCSTR type, LPCSTR name, ResourceData& out)
{
    if (!own_module(inst) || !type || !name)
        return false;
    ResId t = to_id(type), n = to_id(name);
    for (const Entry& e : entries()) {
        if (e.type == t && e.name == n) {
            out = e.data;
            return true;
        }
    }
    return false;
}
}  // namespace kernel

int WINAPI LoadString(HINSTANCE hInstance, UINT idResource, LPSTR lpszBuffer, int cbBuffer)
{
    if (!lpszBuffer || cbBuffer <= 0)
        return 0;
    lpszBuffer[0] = '\0';
    kernel::ResourceData block;
    if (!kernel::find_resource(hInstance, RT_STRING, MAKEINTRESOURCE(idResource / 16 + 1), block))
        return 0;
    const uint8_t* p = block.data;
    const uint8_t* end = block.data + block.size;
    for (unsigned i = 0; i < idResource % 16u; ++i) {
        if (end - p < 2)
            return 0;
        std::size_t len = kernel::rd16(p);
        if (static_cast<std::size_t>(end - p - 2) / 2 < len)
            return 0;
        p += 2 + 2 * len;
    }
    if (end - p < 2)
        return 0;
    std::size_t len = kernel::rd16(p);
    if (static_cast<std::size_t>(end - p - 2) / 2 < len)
        return 0;
    p += 2;
    int n = 0;
    for (; n < cbBuffer - 1 && static_cast<std::size_t>(n) < len; ++n)
        lpszBuffer[n] = kernel::to_ansi(kernel::rd16(p + 2 * n));
    lpszBuffer[n] = '\0';
    return n;
}
