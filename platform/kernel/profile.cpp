// Profile files: the sectioned "name=value" text files (control.ini, win.ini
// and private ones) that programs keep their settings in.
//
// The file is read afresh on every call, so two programs that share a file
// (a saver and the Control Panel) always see each other's writes, and a
// "flush" has nothing to do.  What was read is kept for one case only: a
// file that is there but cannot be read (a mode that shuts the user out, no
// descriptor left, a failing disk) answers with the last contents this
// process read or wrote of it.  The functions cannot report a fault, and
// the defaults are the wrong answer to one: they would turn a saver's
// password protection off.  Without such contents the defaults stand.  A
// missing file is no fault; it means the defaults.
//
// How a file is read
//  - Lines end at LF; a CR right before the LF belongs to the line ending.
//    Any other byte (a lone CR, NUL, bytes 0x80-0xFF) is ordinary text.
//  - Blanks are spaces and tabs.  A line whose first non-blank byte is ';' is
//    a comment.  A line whose first non-blank byte is '[' is a section header:
//    it ends the section before it, and it names the text up to the first ']'
//    with blanks around it removed.  A header without ']' names nothing; the
//    lines after it belong to no section anyone can ask for.
//  - Any other line that holds '=' is a key line: the name is the text before
//    the first '=', the value the text after it, both without the blanks
//    around them.  A line without '=' or with an empty name holds no key.
//    Lines before the first header belong to no section.
//  - Names compare without regard to case: a-z match A-Z, and the accented
//    letters 0xE0-0xFE (except 0xF7) match 0xC0-0xDE, as in the platform's
//    character set.  Names passed in are taken without their outer blanks.
//  - A name or value is read up to its first NUL byte, as a caller of a
//    zero-terminated string would see it.
//  - The first section of a name and, in it, the first key of a name win;
//    later duplicates are kept in the file but never read.
//  - Values are taken as they stand.  Quotes are not stripped: an encoded
//    password is an arbitrary run of bytes that may begin and end with '"',
//    and it must read back exactly as it was written.
//
// GetPrivateProfileString
//  - Copies at most cbReturnBuffer-1 bytes and a zero, and returns the number
//    of bytes copied without the zero.  A missing file, section or key gives
//    the default (NULL means ""), with its trailing blanks removed.
//  - Entry NULL lists the key names of the section in file order, each with a
//    zero, then one more zero.  Section NULL lists the section names the same
//    way.  The count returned includes the names' zeros but not the final one.
//    When the list does not fit, the last name that is started is cut so that
//    the buffer ends with two zeros, and cbReturnBuffer-2 is returned.  A
//    missing file or section lists nothing (two zeros, result 0).
//
// GetPrivateProfileInt
//  - Missing file, section or key, or a value that is empty or blanks only:
//    the default, as a 16-bit value.
//  - Otherwise the value is read as the platform's 32-bit reader reads it,
//    and its low 16 bits are the result: leading blanks are skipped, then
//    one optional sign; "0x" (lower case only) and hexadecimal digits, or
//    else decimal digits (a leading 0 is no octal); reading stops at the
//    first other character, and the number wraps modulo 2^32.  A value
//    without digits gives 0: "12abc" is 12, "0X10" 0, "-5" 65531, "70000"
//    4464.
//
// WritePrivateProfileString(section, entry, value, file)
//  - Section NULL: nothing is held back, so the flush returns TRUE at once.
//  - Entry NULL removes every section of that name, each from its header up
//    to the next header.  Value NULL removes every key line of that name in
//    the section.  Removing what is not there succeeds and writes nothing.
//  - Otherwise the first key of that name gets the new value (the line keeps
//    its bytes up to the '=' and the blanks after it, and its line ending),
//    or a "name=value" line is added after the section's last key line
//    (after the header when it has none), or a new section is added at the
//    end of the file, after a blank line unless the file is empty or already
//    ends with one.  A last line without an ending gets one first.
//  - Every other byte of the file stays as it was.  New lines take the
//    file's dominant ending (CRLF when CRLF lines outnumber LF lines), LF in
//    a new file.
//  - A name or value that cannot be written so that it reads back as the
//    same thing fails: a line break anywhere, ']' in a section name, '=' in
//    an entry name, or an entry name that is empty or starts with ';' or '['.
//  - A file that is read-only (no write permission for anyone, or none for
//    the caller) is not written: the call fails and the file stays as it
//    is, as the platform's write into a read-only file fails.
//  - The new file is written beside the old one, synced and renamed over
//    it, so a failure at any step leaves the old file whole.  The copy has
//    no name until it is complete (below), so a writer killed midway leaves
//    no partial copy.  A new file is readable by its owner only; a replaced
//    file keeps its mode (and its owner, when the super-user writes).
//    Missing folders are made 0700.
//
// File names
//  - A name without '/' lies in the profile folder, and is looked up there
//    without regard to ASCII case (CONTROL.INI finds control.ini; when
//    several spellings exist, the exact one, else the first in byte order).
//    A new file gets the name in lower case.  A name with '/' is a path and
//    is used as given.  A symbolic link is followed to its end when writing:
//    the link stays, and the file it names takes the text (a dangling link
//    gets that file made).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>
#include <vector>
#include "kernel/ansi.h"
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"
#include "windows.h"

namespace {
constexpr size_t npos = std::string::npos;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string_view upto_nul(std::string_view s)
{
    size_t z = s.find('\0');
    return z == npos ? s : s.substr(0, z);
}

bool same_name(std::string_view a, std::string_view b)
{
    return kernel::ansi_same(a, b);
}

bool same_ascii_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lc = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lc(a[i]) != lc(b[i]))
            return false;
    }
    return true;
}

// ---- the parsed file

enum class Kind {
    Blank,
    Comment,
    Header,
    Key,
    Other
};

struct Line {
    size_t begin = 0, end = 0, next = 0;  // content [begin,end); ending [end,next)
    Kind kind = Kind::Other;
    bool named = false;            // a header with its ']'
    std::string_view name, value;  // header name, or key name and value
    size_t value_at = 0;           // offset of the value (after '=' and blanks)
};

struct Profile {
    std::string text;
    std::vector<Line> lines;

    void parse();
    size_t find_section(std::string_view name) const;
    size_t section_end(size_t header) const;
    size_t find_key(size_t header, std::string_view key) const;
    const char* dominant_ending() const;
};

Line classify(std::string_view text, size_t begin, size_t end, size_t next)
{
    Line l;
    l.begin = begin;
    l.end = end;
    l.next = next;
    std::string_view content = text.substr(begin, end - begin);
    size_t p = 0;
    while (p < content.size() && is_blank(content[p]))
        ++p;
    if (p == content.size()) {
        l.kind = Kind::Blank;
        return l;
    }
    if (content[p] == ';') {
        l.kind = Kind::Comment;
        return l;
    }
    if (content[p] == '[') {
        l.kind = Kind::Header;
        size_t close = content.find(']', p + 1);
        if (close != npos) {
            l.named = true;
            l.name = upto_nul(trim(content.substr(p + 1, close - p - 1)));
        }
        return l;
    }
    size_t eq = content.find('=');
    if (eq == npos)
        return l;
    std::string_view name = upto_nul(trim(content.substr(0, eq)));
    if (name.empty())
        return l;
    l.kind = Kind::Key;
    l.name = name;
    size_t v = eq + 1;
    while (v < content.size() && is_blank(content[v]))
        ++v;
    l.value_at = begin + v;
    l.value = upto_nul(trim(content.substr(v)));
    return l;
}

void Profile::parse()
{
    lines.clear();
    std::string_view t = text;
    size_t pos = 0;
    while (pos < t.size()) {
        size_t lf = t.find('\n', pos);
        size_t end, next;
        if (lf == npos) {
            end = next = t.size();
        } else {
            next = lf + 1;
            end = (lf > pos && t[lf - 1] == '\r') ? lf - 1 : lf;
        }
        lines.push_back(classify(t, pos, end, next));
        pos = next;
    }
}

size_t Profile::find_section(std::string_view name) const
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Kind::Header && lines[i].named && same_name(lines[i].name, name))
            return i;
    return npos;
}

size_t Profile::section_end(size_t header) const
{
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Kind::Header)
        ++i;
    return i;
}

size_t Profile::find_key(size_t header, std::string_view key) const
{
    for (size_t i = header + 1, e = section_end(header); i < e; ++i)
        if (lines[i].kind == Kind::Key && same_name(lines[i].name, key))
            return i;
    return npos;
}

const char* Profile::dominant_ending() const
{
    size_t crlf = 0, lf = 0;
    for (const Line& l : lines) {
        if (l.next - l.end == 2)
            ++crlf;
        else if (l.next - l.end == 1)
            ++lf;
    }
    return crlf > lf ? "\r\n" : "\n";
}

// ---- finding and reading the file

std::string lower_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

enum class Load {
    Missing,
    Read,
    Error
};

// "No such file" as opposed to a file that is there but out of reach.
bool missing_errno(int e)
{
    return e == ENOENT || e == ENOTDIR;
}

// Where a profile name leads.  `key` is what the file is remembered under:
// one key for every spelling of a bare name, so that a lookup that cannot
// list the folder still finds what was last read of the file.
struct Place {
    std::string path;  // "" when the name stands for no file
    std::string key;
    Load state = Load::Read;  // Error: the folder could not be searched
};

Place locate(LPCSTR name)
{
    Place pl;
    std::string dir = kernel::windows_dir();
    if (!name || !*name || (!std::strchr(name, '/') && dir.empty())) {
        pl.state = Load::Error;
        return pl;
    }
    std::string n = name;
    if (n.find('/') != npos) {
        pl.path = pl.key = n;
        return pl;
    }
    pl.key = dir + "/" + lower_ascii(n);
    std::string exact = dir + "/" + n;
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0 || !missing_errno(errno)) {
        pl.path = exact;
        return pl;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) {
        pl.path = pl.key;
        if (!missing_errno(errno))
            pl.state = Load::Error;
        return pl;
    }
    std::string found;
    while (const dirent* e = readdir(d)) {
        std::string_view en = e->d_name;
        if (same_ascii_name(en, n) && (found.empty() || en < std::string_view(found)))
            found = en;
    }
    closedir(d);
    pl.path = dir + "/" + (found.empty() ? lower_ascii(n) : found);
    return pl;
}

// Reads a whole regular file.  A FIFO or device is refused without blocking
// on it, and a file too large for memory is an error, not a crash.
Load load_file(const std::string& path, std::string& out)
{
    out.clear();
    if (path.empty())
        return Load::Error;
    int fd = -1;
    if (kernel::should_fail(kernel::Fault::ProfileOpen))
        errno = EMFILE;
    else
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return missing_errno(errno) ? Load::Missing : Load::Error;
    struct stat st;
    Load result = Load::Read;
    try {
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            result = Load::Error;
        } else {
            out.reserve(static_cast<size_t>(st.st_size));
            char buf[65536];
            for (;;) {
                ssize_t n = -1;
                if (kernel::should_fail(kernel::Fault::ProfileRead))
                    errno = EIO;
                else
                    n = read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    result = Load::Error;
                    break;
                }
                if (n == 0)
                    break;
                out.append(buf, static_cast<size_t>(n));
            }
        }
    } catch (...) {
        result = Load::Error;
    }
    close(fd);
    if (result != Load::Read)
        out.clear();
    return result;
}

// The last contents this process read (or wrote) of each file, by key.
std::map<std::string, std::string>& last_contents()
{
    static std::map<std::string, std::string> last;
    return last;
}

// What a reader sees of a profile file.  A file that is there but cannot be
// read (no permission, no descriptor left, a failing disk) answers with the
// contents this process last read of it: the functions have no way to
// report the fault, and the defaults would be plainly wrong answers, the
// worst of them a password protection that reads as off.  A missing file is
// no fault; it means the defaults, and what was read before is forgotten.
bool load_profile(LPCSTR file, Profile& p)
{
    try {
        Place pl = locate(file);
        Load l = pl.state == Load::Error ? Load::Error : load_file(pl.path, p.text);
        auto& last = last_contents();
        if (l == Load::Read) {
            if (!pl.key.empty())
                last[pl.key] = p.text;
        } else if (l == Load::Missing) {
            last.erase(pl.key);
            return false;
        } else {
            auto it = last.find(pl.key);
            if (pl.key.empty() || it == last.end())
                return false;
            p.text = it->second;
        }
        p.parse();
        return true;
    } catch (...) {
        p.text.clear();
        p.lines.clear();
        return false;
    }
}

// ---- writing the file
//
// The new text goes into a copy beside the file, which is then renamed over
// it: a failure at any step leaves the old file whole.  The copy is made
// without a name (O_TMPFILE) and gets one only for the rename, so a process
// killed while writing leaves nothing behind but its own unnamed inode,
// which the file system frees.  Only a kill between naming and renaming,
// two system calls apart, leaves a complete copy under its private name.
// Where the file system makes no unnamed files the copy is named from the
// start.  Either way the writer holds a lock on the copy while it lives,
// and every write first removes the copies whose writer is gone.

bool make_dirs(const std::string& dir)
{
    if (dir.empty())
        return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = dir.find_last_of('/');
    if (slash != npos && slash > 0 && !make_dirs(dir.substr(0, slash)))
        return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool write_all(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool read_link(const std::string& path, std::string& target)
{
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) < buf.size()) {
            target.assign(buf.data(), static_cast<size_t>(n));
            return true;
        }
        if (buf.size() >= 65536)
            return false;
        buf.resize(buf.size() * 2);
    }
}

// The file a write changes.  A symbolic link is followed to its end, so the
// link stays a link and the file it names takes the text; a dangling link
// gets the file it names.
struct Target {
    std::string path;
    bool existed = false;
    struct stat st { };
};

bool resolve_target(std::string path, Target& t)
{
    for (int hops = 0; hops < 40; ++hops) {
        if (lstat(path.c_str(), &t.st) != 0) {
            if (!missing_errno(errno))
                return false;
            t.path = path;
            t.existed = false;
            return true;
        }
        if (!S_ISLNK(t.st.st_mode)) {
            t.path = path;
            t.existed = true;
            return true;
        }
        std::string to;
        if (!read_link(path, to) || to.empty())
            return false;
        size_t slash = path.find_last_of('/');
        path = (to[0] == '/' || slash == npos) ? to : path.substr(0, slash + 1) + to;
    }
    return false;  // a loop of links
}

// A file nobody may write, or one the caller may not write, is left alone:
// the platform writes a profile in place, which a read-only file refuses.
bool read_only(const Target& t)
{
    if ((t.st.st_mode & 0222) == 0)
        return true;
    return faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0;
}

constexpr char kCopyMark[] = ".quendrik-";
constexpr size_t kRandomLetters = 6;

std::string copy_prefix(const std::string& base)
{
    return "." + base.substr(0, 200) + kCopyMark;
}

bool is_copy_name(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + kRandomLetters || name.substr(0, prefix.size()) != prefix)
        return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

std::string random_letters()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    unsigned char r[kRandomLetters];
    if (getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
        struct timespec ts { };
        clock_gettime(CLOCK_MONOTONIC, &ts);
        unsigned long long x =
            static_cast<unsigned long long>(ts.tv_nsec) ^ (static_cast<unsigned long long>(getpid()) << 20) ^ ++counter;
        for (unsigned char& b : r) {
            b = static_cast<unsigned char>(x);
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            x ^= x >> 29;
        }
    }
    std::string s;
    for (unsigned char b : r)
        s += kLetters[b % (sizeof kLetters - 1)];
    return s;
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string name_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == npos ? path : path.substr(slash + 1);
}

// Removes the copies of `base` whose writer is gone: the lock a live writer
// holds on its copy keeps it.
void remove_stale_copies(const std::string& dir, const std::string& base)
{
    std::string prefix = copy_prefix(base);
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (is_copy_name(e->d_name, prefix))
            names.emplace_back(e->d_name);
    closedir(d);
    for (const std::string& n : names) {
        std::string path = dir + "/" + n;
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            unlink(path.c_str());
        close(fd);
    }
}

// The copy's text, owner, mode and data on disk.
bool fill_copy(int fd, const Target& t, const std::string& content)
{
    if (t.existed && (t.st.st_uid != geteuid() || t.st.st_gid != getegid()))
        (void)!fchown(fd, t.st.st_uid, t.st.st_gid);  // keeps the owner when the super-user writes
    return fchmod(fd, t.existed ? (t.st.st_mode & 07777) : 0600) == 0 && write_all(fd, content) && fsync(fd) == 0;
}

struct Copy {
    int fd = -1;
    std::string name;  // the path the copy is renamed from
};

// A copy made without a name and named only once it is complete.
bool unnamed_copy(const std::string& dir, const std::string& base, const Target& t, const std::string& content, Copy& c)
{
    if (kernel::should_fail(kernel::Fault::ProfileUnnamedTemp))
        return false;
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX) != 0 || !fill_copy(fd, t, content)) {
        close(fd);
        return false;
    }
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = dir + "/" + copy_prefix(base) + random_letters();
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno != EEXIST && linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
            c.fd = fd;
            c.name = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    close(fd);
    return false;
}

bool named_copy(const std::string& dir, const std::string& base, const Target& t, const std::string& content, Copy& c)
{
    std::string name = dir + "/" + copy_prefix(base) + "XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX) != 0 || !fill_copy(fd, t, content)) {
        unlink(name.c_str());
        close(fd);
        return false;
    }
    c.fd = fd;
    c.name = name;
    return true;
}

// Replaces the file by `content` in one rename.
bool replace_file(const Target& t, const std::string& content)
{
    std::string dir = folder_of(t.path), base = name_of(t.path);
    if (!make_dirs(dir))
        return false;

    Copy c;
    if (!unnamed_copy(dir, base, t, content, c) && !named_copy(dir, base, t, content, c))
        return false;
    bool ok = !kernel::should_fail(kernel::Fault::ProfileRename) && rename(c.name.c_str(), t.path.c_str()) == 0;
    if (!ok)
        unlink(c.name.c_str());
    close(c.fd);
    if (!ok)
        return false;
    // The rename is only durable once the folder itself is on disk.
    if (int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

bool has_line_break(std::string_view s)
{
    return s.find_first_of("\r\n") != npos;
}

bool writable_section(std::string_view s)
{
    return !has_line_break(s) && s.find(']') == npos;
}

bool writable_key(std::string_view k)
{
    return !k.empty() && k[0] != ';' && k[0] != '[' && !has_line_break(k) && k.find('=') == npos;
}

// Text edits on the file; each returns false when the file stays unchanged.
bool remove_sections(Profile& p, std::string_view section)
{
    std::string out;
    size_t kept = 0;
    bool changed = false;
    for (size_t h = p.find_section(section); h != npos;) {
        size_t e = p.section_end(h);
        out.append(p.text, kept, p.lines[h].begin - kept);
        kept = e < p.lines.size() ? p.lines[e].begin : p.text.size();
        changed = true;
        h = npos;
        for (size_t i = e; i < p.lines.size(); ++i)
            if (p.lines[i].kind == Kind::Header && p.lines[i].named && same_name(p.lines[i].name, section)) {
                h = i;
                break;
            }
    }
    if (!changed)
        return false;
    out.append(p.text, kept, npos);
    p.text.swap(out);
    return true;
}

bool remove_keys(Profile& p, std::string_view section, std::string_view key)
{
    size_t h = p.find_section(section);
    if (h == npos)
        return false;
    std::string out;
    size_t kept = 0;
    bool changed = false;
    for (size_t i = h + 1, e = p.section_end(h); i < e; ++i) {
        if (p.lines[i].kind != Kind::Key || !same_name(p.lines[i].name, key))
            continue;
        out.append(p.text, kept, p.lines[i].begin - kept);
        kept = p.lines[i].next;
        changed = true;
    }
    if (!changed)
        return false;
    out.append(p.text, kept, npos);
    p.text.swap(out);
    return true;
}

bool set_key(Profile& p, std::string_view section, std::string_view key, std::string_view value)
{
    const std::string eol = p.dominant_ending();
    size_t h = p.find_section(section);
    if (h == npos) {
        std::string add;
        if (!p.lines.empty()) {
            const Line& last = p.lines.back();
            if (last.next == last.end)
                add += eol;
            if (last.kind != Kind::Blank)
                add += eol;
        }
        add.append("[").append(section).append("]").append(eol);
        add.append(key).append("=").append(value).append(eol);
        p.text += add;
        return true;
    }
    if (size_t k = p.find_key(h, key); k != npos) {
        const Line& l = p.lines[k];
        if (std::string_view(p.text).substr(l.value_at, l.end - l.value_at) == value)
            return false;
        p.text.replace(l.value_at, l.end - l.value_at, value);
        return true;
    }
    size_t after = h;
    for (size_t i = h + 1, e = p.section_end(h); i < e; ++i)
        if (p.lines[i].kind == Kind::Key)
            after = i;
    const Line& l = p.lines[after];
    std::string add;
    if (l.next == l.end)
        add += eol;
    add.append(key).append("=").append(value).append(eol);
    p.text.insert(l.next, add);
    return true;
}

// ---- copying results out

int copy_string(std::string_view s, LPSTR buf, int cb)
{
    size_t n = std::min(s.size(), static_cast<size_t>(cb - 1));
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

int copy_list(const std::vector<std::string_view>& names, LPSTR buf, int cb)
{
    if (cb < 2) {
        buf[0] = '\0';
        return 0;
    }
    size_t room = static_cast<size_t>(cb);
    size_t pos = 0;
    for (std::string_view n : names) {
        if (pos + n.size() + 2 > room) {
            // The zero of the name before may already sit at room-2.
            size_t fit = pos + 2 <= room ? room - 2 - pos : 0;
            std::memcpy(buf + pos, n.data(), fit);
            buf[room - 2] = buf[room - 1] = '\0';
            return cb - 2;
        }
        std::memcpy(buf + pos, n.data(), n.size());
        pos += n.size();
        buf[pos++] = '\0';
    }
    buf[pos] = '\0';
    if (pos == 0)
        buf[1] = '\0';
    return static_cast<int>(pos);
}

std::vector<std::string_view> section_names(const Profile& p)
{
    std::vector<std::string_view> v;
    for (const Line& l : p.lines)
        if (l.kind == Kind::Header && l.named && !l.name.empty())
            v.push_back(l.name);
    return v;
}

std::vector<std::string_view> key_names(const Profile& p, std::string_view section)
{
    std::vector<std::string_view> v;
    size_t h = p.find_section(section);
    if (h == npos)
        return v;
    for (size_t i = h + 1, e = p.section_end(h); i < e; ++i)
        if (p.lines[i].kind == Kind::Key)
            v.push_back(p.lines[i].name);
    return v;
}

// The value of a key, or false when file, section or key is missing.
bool find_value(const Profile& p, std::string_view section, std::string_view key, std::string_view& value)
{
    size_t h = p.find_section(section);
    if (h == npos)
        return false;
    size_t k = p.find_key(h, key);
    if (k == npos)
        return false;
    value = p.lines[k].value;
    return true;
}

std::string_view default_text(LPCSTR def)
{
    std::string_view d = def ? def : "";
    while (!d.empty() && is_blank(d.back()))
        d.remove_suffix(1);
    return d;
}

// The platform's integer reader on a value: blanks, an optional sign, then
// "0x" and hexadecimal digits or else decimal digits, up to the first other
// character, in 32 bits that wrap; the caller gets the low 16 of them.
UINT profile_number(std::string_view v, UINT def)
{
    size_t i = 0;
    while (i < v.size() && is_blank(v[i]))
        ++i;
    if (i == v.size())
        return def;
    bool negative = v[i] == '-';
    if (v[i] == '-' || v[i] == '+')
        ++i;
    auto hex_digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'  ? c - 'a' + 10
            : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                    : -1;
    };
    uint32_t n = 0;
    if (i + 2 < v.size() && v[i] == '0' && v[i + 1] == 'x' && hex_digit(v[i + 2]) >= 0) {
        for (i += 2; i < v.size() && hex_digit(v[i]) >= 0; ++i)
            n = n * 16u + static_cast<uint32_t>(hex_digit(v[i]));
    } else {
        for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
            n = n * 10u + static_cast<uint32_t>(v[i] - '0');
    }
    if (negative)
        n = 0u - n;
    return static_cast<UINT>(n & 0xFFFFu);
}
}  // namespace

UINT WINAPI GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault, LPCSTR lpszFilename)
{
    UINT def = static_cast<UINT>(nDefault);
    if (!lpszSection || !lpszEntry)
        return def;
    Profile p;
    std::string_view value;
    if (!load_profile(lpszFilename, p) || !find_value(p, trim(lpszSection), trim(lpszEntry), value))
        return def;
    return profile_number(value, def);
}

int WINAPI GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault, LPSTR lpszReturnBuffer,
                                   int cbReturnBuffer, LPCSTR lpszFilename)
{
    if (!lpszReturnBuffer || cbReturnBuffer <= 0)
        return 0;
    Profile p;
    bool loaded = load_profile(lpszFilename, p);
    try {
        if (!lpszSection)
            return copy_list(section_names(p), lpszReturnBuffer, cbReturnBuffer);
        if (!lpszEntry)
            return copy_list(key_names(p, trim(lpszSection)), lpszReturnBuffer, cbReturnBuffer);
    } catch (...) {
        return copy_list({}, lpszReturnBuffer, cbReturnBuffer);
    }
    std::string_view value;
    if (loaded && find_value(p, trim(lpszSection), trim(lpszEntry), value))
        return copy_string(value, lpszReturnBuffer, cbReturnBuffer);
    return copy_string(default_text(lpszDefault), lpszReturnBuffer, cbReturnBuffer);
}

BOOL WINAPI WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString, LPCSTR lpszFilename)
{
    if (!lpszSection)
        return TRUE;
    std::string_view section = trim(lpszSection);
    if (!writable_section(section))
        return FALSE;
    std::string_view key = lpszEntry ? trim(lpszEntry) : std::string_view();
    if (lpszEntry && !writable_key(key))
        return FALSE;
    if (lpszString && has_line_break(lpszString))
        return FALSE;
    try {
        Place pl = locate(lpszFilename);
        Target t;
        if (pl.state == Load::Error || !resolve_target(pl.path, t))
            return FALSE;
        if (t.existed && (!S_ISREG(t.st.st_mode) || read_only(t)))
            return FALSE;
        Profile p;
        Load l = load_file(t.path, p.text);
        if (l == Load::Error)
            return FALSE;  // rewriting what we cannot read would lose it
        auto& last = last_contents();
        if (l == Load::Read)
            last[pl.key] = p.text;
        else
            last.erase(pl.key);
        // Whatever a killed writer left goes, whether or not this write
        // changes anything.
        remove_stale_copies(folder_of(t.path), name_of(t.path));
        p.parse();
        bool changed = !lpszEntry ? remove_sections(p, section)
            : !lpszString         ? remove_keys(p, section, key)
                                  : set_key(p, section, key, lpszString);
        if (!changed)
            return TRUE;
        if (!replace_file(t, p.text))
            return FALSE;
        last[pl.key] = p.text;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

UINT WINAPI GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault)
{
    return GetPrivateProfileInt(lpszSection, lpszEntry, nDefault, "win.ini");
}

int WINAPI GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault, LPSTR lpszReturnBuffer,
                            int cbReturnBuffer)
{
    return GetPrivateProfileString(lpszSection, lpszEntry, lpszDefault, lpszReturnBuffer, cbReturnBuffer, "win.ini");
}

BOOL WINAPI WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString)
{
    return WritePrivateProfileString(lpszSection, lpszEntry, lpszString, "win.ini");
}
