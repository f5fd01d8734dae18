// Profile files: the sectioned "name=value" text files (control.ini, win.ini
// and private ones) that programs keep their settings in.
//
// Every call opens the file and asks for its identity: device, inode, size
// and the times of its last modification and change, to the nanosecond.
// When they are those of the contents this process read last, that parse
// answers and nothing is read; anything else reads the file afresh.  So two
// programs that share a file (a saver and the Control Panel) always see
// each other's writes, which change those times or, by a rename, the
// inode, and a "flush" has nothing to do.  A time stamp tells two versions
// apart only when they were made in different ticks of the clock that
// stamps them, so contents read while the file's last change was still
// that recent are read again by the next call (see `settled`).  A write
// reads the file afresh in any case: it must not write back contents that
// could be behind the file.
//
// What was read is kept once, and it serves one more case: a file that is
// there but cannot be read (a mode that shuts the user out, a folder that
// cannot be searched, no descriptor left, a failing disk, a FIFO or device
// under the name) answers with the last contents this process read or
// wrote of it.  The functions cannot report a fault, and the defaults are
// the wrong answer to one: they would turn a saver's password protection
// off.  Without such contents the defaults stand.  A missing file is no
// fault; it means the defaults, and what was kept of it is dropped.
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
// One value overridden (QUENDRIK_PROFILE_OVERRIDE=FILE[SECTION]KEY=VALUE)
//  - A host that runs the program once with another value of one setting
//    (a frame interval for one run) must not write the user's file to do
//    it.  So the variable names a file, a section, a key and a value, and
//    GetPrivateProfileInt and GetPrivateProfileString answer for that key
//    as if the file held the line "KEY=VALUE" in that section, whatever the
//    file holds, or whether it is there.  Lists of sections and keys, and
//    writes, are the file's alone.  The platform knows no key of the
//    program's: the variable says them all.
//  - FILE is the text before the first '[' and names the file as a call
//    does (a bare name lies in the profile folder, without regard to ASCII
//    case); SECTION the text up to the next ']'; KEY the text after it up
//    to the first '='; VALUE the rest.  Names and value lose their outer
//    blanks, as in the file.  Anything else (no file, no section or key, a
//    key that begins with ';' or '[', a line break) is refused before the
//    program starts, in one line on stderr.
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
#include <memory>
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

// The text and its lines.  The lines look into the text, so a profile is
// never copied: a copy's lines would look into the original.
struct Profile {
    std::string text;
    std::vector<Line> lines;

    Profile() = default;
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    void parse(size_t upto = npos);  // the lines of text[0, upto)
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

void Profile::parse(size_t upto)
{
    lines.clear();
    std::string_view t = std::string_view(text).substr(0, upto);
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
    int error = 0;            // then why (errno)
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
        if (!missing_errno(errno)) {
            pl.state = Load::Error;
            pl.error = errno;
        }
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

// ---- the one value overridden

struct Override {
    std::string file, section, key, value;
};

bool parse_override(std::string_view text, Override& o)
{
    if (text.find_first_of("\r\n") != npos)
        return false;
    size_t open = text.find('[');
    size_t close = open == npos ? npos : text.find(']', open + 1);
    size_t eq = close == npos ? npos : text.find('=', close + 1);
    if (eq == npos)
        return false;
    o.file = std::string(trim(text.substr(0, open)));
    o.section = std::string(trim(text.substr(open + 1, close - open - 1)));
    o.key = std::string(trim(text.substr(close + 1, eq - close - 1)));
    o.value = std::string(trim(text.substr(eq + 1)));
    return !o.file.empty() && !o.section.empty() && !o.key.empty() && o.key[0] != ';' && o.key[0] != '[';
}

// Two names of profile files name one file when they lie in one place: a
// bare name in the profile folder, in any ASCII case, or one path.
std::string file_key(std::string_view name)
{
    if (name.find('/') != npos)
        return std::string(name);
    return kernel::windows_dir() + "/" + lower_ascii(std::string(name));
}

// The overridden value, when the variable names this file, section and key.
bool overridden(LPCSTR file, std::string_view section, std::string_view key, std::string& value)
{
    const char* text = std::getenv("QUENDRIK_PROFILE_OVERRIDE");
    Override o;
    if (!text || !*text || !file || !*file || !parse_override(text, o))
        return false;
    if (!same_name(o.section, section) || !same_name(o.key, key) || file_key(o.file) != file_key(file))
        return false;
    value = std::move(o.value);
    return true;
}

// ---- what is kept of each file

// What tells one version of a file from another.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtim {
    }, ctim{};
};

bool same_time(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_stamp(const Stamp& a, const Stamp& b)
{
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && same_time(a.mtim, b.mtim) &&
        same_time(a.ctim, b.ctim);
}

Stamp stamp_of(const struct stat& st)
{
    Stamp s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtim = st.st_mtim;
    s.ctim = st.st_ctim;
    return s;
}

// Whether contents read under `st`, with the clock at `before` when the
// file was looked at, are told apart by the stamp from any later version.
// A change is stamped with the coarse clock of the kernel (or a finer one),
// so one that comes after `before` gets a later time, unless the stamp of
// the version read lies in the same tick as `before` or later.  File systems
// stamp to their own grain: a file whose times have no nanoseconds is taken
// to be stamped in whole seconds (two, on some), else a grain of up to
// 10 ms is allowed for.  A file changed that recently is read again, once
// the clock has moved on, before its stamp is trusted.
bool settled(const struct stat& st, const struct timespec& before)
{
    const struct timespec& newest =
        (st.st_mtim.tv_sec > st.st_ctim.tv_sec ||
         (st.st_mtim.tv_sec == st.st_ctim.tv_sec && st.st_mtim.tv_nsec > st.st_ctim.tv_nsec))
        ? st.st_mtim
        : st.st_ctim;
    const long long grain = (st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0) ? 2'000'000'000LL : 10'000'000LL;
    auto ns = [](const struct timespec& t) {
        return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + static_cast<long long>(t.tv_nsec);
    };
    return ns(newest) + grain < ns(before);
}

// One file's kept contents.  `settled`: they were read from the version
// `stamp` names, and that stamp tells it from later ones, so a file that
// still shows it holds these contents.  Contents a write made, and the
// stand-in of fall_back_to, name no version: they answer only for a file
// that cannot be read.
struct Kept {
    std::shared_ptr<const Profile> profile;
    Stamp stamp;
    bool settled = false;
    bool stand_in = false;  // made by fall_back_to, not read
};

// By the key of locate().  Reset by kernel::forget_profiles().
std::map<std::string, Kept>& kept_files()
{
    static std::map<std::string, Kept> kept;
    return kept;
}

// Keeps `k` for `key`; when that cannot be done (no memory), what was kept
// before stays as it was.
void keep(const std::string& key, Kept k)
{
    try {
        kept_files().insert_or_assign(key, std::move(k));
    } catch (...) {
    }
}

void forget(const std::string& key)
{
    kept_files().erase(key);
}

// ---- reading the file

// Opens a profile file for reading: a regular file, found without blocking
// on a FIFO or device.  `before` is the clock just before the file was
// looked at.  Returns -1 with the state (Missing or Error) and errno in
// `error`.
int open_profile(const std::string& path, struct stat& st, struct timespec& before, Load& state, int& error)
{
    state = Load::Error;
    error = EINVAL;
    if (path.empty())
        return -1;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &before) != 0)
        before = {};  // nothing is then settled
    int fd = -1;
    if (kernel::should_fail(kernel::Fault::ProfileOpen))
        errno = EMFILE;
    else
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        state = missing_errno(error) ? Load::Missing : Load::Error;
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        error = errno;
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return -1;
    }
    state = Load::Read;
    error = 0;
    return fd;
}

// read() through the fault table: a failing disk is EIO.
ssize_t read_some(int fd, char* buf, size_t n)
{
    for (;;) {
        ssize_t r = -1;
        if (kernel::should_fail(kernel::Fault::ProfileRead))
            errno = EIO;
        else
            r = read(fd, buf, n);
        if (r < 0 && errno == EINTR)
            continue;
        return r;
    }
}

// What a look at a file found.  Read: `profile` holds its contents, the
// kept ones (`fresh` false) when the file still shows their version.
struct Reading {
    Load state = Load::Error;
    std::shared_ptr<const Profile> profile;
    bool fresh = false;
    Kept kept;  // what to keep of fresh contents
};

// Opens the file and, unless `kept` holds its contents already, reads and
// parses it.  A file too large for memory is an error, not a crash; the
// text is held once, in the profile that is kept.
Reading read_file(const std::string& path, const Kept* kept)
{
    Reading r;
    struct stat st;
    struct timespec before;
    int error;
    int fd = open_profile(path, st, before, r.state, error);
    if (fd < 0)
        return r;
    Stamp stamp = stamp_of(st);
    if (kept && kept->settled && same_stamp(kept->stamp, stamp)) {
        close(fd);
        r.profile = kept->profile;
        return r;
    }
    bool whole = false;
    try {
        auto p = std::make_shared<Profile>();
        p->text.reserve(static_cast<size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            ssize_t n = read_some(fd, buf, sizeof buf);
            if (n < 0)
                break;
            if (n == 0) {
                whole = true;
                break;
            }
            p->text.append(buf, static_cast<size_t>(n));
        }
        if (whole) {
            p->parse();
            // A file that changed while it was read names no version of
            // what was read; the next call reads it again.
            struct stat after;
            bool steady = fstat(fd, &after) == 0 && same_stamp(stamp_of(after), stamp) &&
                p->text.size() == static_cast<size_t>(st.st_size);
            r.kept.stamp = stamp;
            r.kept.settled = steady && settled(st, before);
            r.kept.profile = p;
            r.profile = std::move(p);
            r.fresh = true;
        }
    } catch (...) {
        whole = false;
    }
    close(fd);
    if (!whole) {
        r.state = Load::Error;
        r.profile.reset();
        r.kept = Kept{};
    }
    return r;
}

// What a reader sees of a profile file: its contents, or null for the
// defaults.  A file that is there but cannot be read answers with what
// this process kept of it (see the top of the file); a missing one means
// the defaults, and what was kept is dropped.
std::shared_ptr<const Profile> load_profile(LPCSTR file)
{
    try {
        Place pl = locate(file);
        if (pl.key.empty())
            return nullptr;
        auto& kept = kept_files();
        auto it = kept.find(pl.key);
        const Kept* k = it == kept.end() ? nullptr : &it->second;
        Reading r;
        if (pl.state != Load::Error)
            r = read_file(pl.path, k);
        if (r.state == Load::Missing) {
            if (it != kept.end())
                kept.erase(it);
            return nullptr;
        }
        if (r.state == Load::Error)
            return k ? k->profile : nullptr;
        if (r.fresh)
            keep(pl.key, std::move(r.kept));
        return r.profile;
    } catch (...) {
        return nullptr;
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
    // Appended piece by piece: GCC 12 sees an overlap in "." + string that
    // is not there.
    std::string prefix = ".";
    prefix.append(base, 0, 200).append(kCopyMark);
    return prefix;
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

// ---- the lock's settings

namespace kernel {
namespace {
// The names every saver of the platform keeps the lock's settings under,
// from the module's string table.
struct LockNames {
    char section[64], flag[32], file[32], pw_section[64], pw_key[32];
};

bool lock_names(LockNames& n)
{
    HINSTANCE inst = task_instance();
    return LoadString(inst, 1007, n.section, sizeof n.section) > 0 &&
        LoadString(inst, 1000, n.flag, sizeof n.flag) > 0 && LoadString(inst, 1001, n.file, sizeof n.file) > 0 &&
        LoadString(inst, 1002, n.pw_section, sizeof n.pw_section) > 0 &&
        LoadString(inst, 1003, n.pw_key, sizeof n.pw_key) > 0;
}

constexpr size_t kPasswordBytes = 20;  // what the prompt's buffer of 21 holds

// The contents a settings file would have to hold to give `s`.  The
// password's line is made by hand rather than parsed: its bytes are
// arbitrary (blanks at either end, a line break, a CR before the ending),
// and the value must be them exactly, up to a NUL as a caller's string
// would end.
std::shared_ptr<const Profile> stand_in(const LockNames& n, const LockSettings& s)
{
    auto p = std::make_shared<Profile>();
    std::string& t = p->text;
    std::string_view pw = upto_nul(s.password);
    t.append("[").append(n.section).append("]\n").append(n.flag).append(s.protect ? "=1\n" : "=0\n");
    if (!same_name(n.section, n.pw_section))
        t.append("[").append(n.pw_section).append("]\n");
    const size_t begin = t.size();
    t.append(n.pw_key).append("=");
    const size_t at = t.size();
    t.append(pw).append("\n");
    p->parse(begin);
    Line l;
    l.begin = begin;
    l.end = at + pw.size();
    l.next = l.end + 1;
    l.kind = Kind::Key;
    std::string_view tv = t;
    l.name = tv.substr(begin, at - 1 - begin);
    l.value_at = at;
    l.value = tv.substr(at, pw.size());
    p->lines.push_back(l);
    return p;
}
}  // namespace

LockSettings read_lock_settings()
{
    LockSettings s;
    LockNames n;
    if (!lock_names(n)) {
        s.protect = true;  // as saver_protected(): a lock is not given up for want of a name
        return s;
    }
    // Both from one look at the file, so they belong to one version of it.
    std::shared_ptr<const Profile> p = load_profile(n.file);
    std::string_view v;
    if (p && find_value(*p, n.section, n.flag, v))
        s.protect = profile_number(v, 0) != 0;
    try {
        // What the saver's own reads would answer, the one value overridden
        // included.
        if (std::string o; overridden(n.file, n.section, n.flag, o))
            s.protect = profile_number(o, 0) != 0;
        if (std::string o; overridden(n.file, n.pw_section, n.pw_key, o))
            s.password.assign(std::string_view(o).substr(0, kPasswordBytes));
        else if (p && find_value(*p, n.pw_section, n.pw_key, v))
            s.password.assign(v.substr(0, kPasswordBytes));
    } catch (...) {
        s.password.clear();
    }
    return s;
}

void fall_back_to(const LockSettings& s)
{
    try {
        LockNames n;
        if (!lock_names(n))
            return;
        Place pl = locate(n.file);
        if (pl.key.empty())
            return;
        auto& kept = kept_files();
        if (auto it = kept.find(pl.key); it != kept.end() && !it->second.stand_in)
            return;  // contents read or written answer instead
        Kept k;
        k.profile = stand_in(n, s);
        k.stand_in = true;
        keep(pl.key, std::move(k));
    } catch (...) {
        // No memory: nothing is installed, and what was kept stays.
    }
}

FileState settings_file_state(std::string& path, int& error)
{
    path.clear();
    error = 0;
    try {
        LockNames n;
        if (!lock_names(n)) {
            error = EINVAL;
            return FileState::Unreadable;
        }
        Place pl = locate(n.file);
        path = pl.path.empty() ? pl.key : pl.path;
        if (pl.key.empty())
            return FileState::Missing;  // no settings folder, so no file in it
        if (pl.state == Load::Error) {
            error = pl.error;
            return FileState::Unreadable;
        }
        struct stat st;
        struct timespec before;
        Load state;
        int fd = open_profile(pl.path, st, before, state, error);
        if (fd < 0 && state == Load::Missing) {
            error = 0;
            return FileState::Missing;
        }
        if (fd < 0)
            return FileState::Unreadable;
        // The first byte, which a failing disk may refuse; the rest is not
        // worth reading here.
        char c;
        ssize_t r = read_some(fd, &c, 1);
        error = r < 0 ? errno : 0;
        close(fd);
        return r < 0 ? FileState::Unreadable : FileState::Readable;
    } catch (...) {
        error = ENOMEM;
        return FileState::Unreadable;
    }
}

bool profile_override_valid(const char* text)
{
    Override o;
    try {
        return parse_override(text, o);
    } catch (...) {
        return false;
    }
}

void forget_profiles()
{
    kept_files().clear();
}
}  // namespace kernel

UINT WINAPI GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault, LPCSTR lpszFilename)
{
    UINT def = static_cast<UINT>(nDefault);
    if (!lpszSection || !lpszEntry)
        return def;
    try {
        if (std::string v; overridden(lpszFilename, trim(lpszSection), trim(lpszEntry), v))
            return profile_number(v, def);
    } catch (...) {
        // No memory for the override: the file answers.
    }
    std::shared_ptr<const Profile> p = load_profile(lpszFilename);
    std::string_view value;
    if (!p || !find_value(*p, trim(lpszSection), trim(lpszEntry), value))
        return def;
    return profile_number(value, def);
}

int WINAPI GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault, LPSTR lpszReturnBuffer,
                                   int cbReturnBuffer, LPCSTR lpszFilename)
{
    if (!lpszReturnBuffer || cbReturnBuffer <= 0)
        return 0;
    std::shared_ptr<const Profile> p = load_profile(lpszFilename);
    try {
        if (!lpszSection)
            return copy_list(p ? section_names(*p) : std::vector<std::string_view>(), lpszReturnBuffer, cbReturnBuffer);
        if (!lpszEntry)
            return copy_list(p ? key_names(*p, trim(lpszSection)) : std::vector<std::string_view>(), lpszReturnBuffer,
                             cbReturnBuffer);
    } catch (...) {
        return copy_list({}, lpszReturnBuffer, cbReturnBuffer);
    }
    try {
        if (std::string v; overridden(lpszFilename, trim(lpszSection), trim(lpszEntry), v))
            return copy_string(v, lpszReturnBuffer, cbReturnBuffer);
    } catch (...) {
        // No memory for the override: the file answers.
    }
    std::string_view value;
    if (p && find_value(*p, trim(lpszSection), trim(lpszEntry), value))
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
        // Read afresh, whatever is kept: a write must start from the file
        // as it is.
        Reading r = read_file(t.path, nullptr);
        if (r.state == Load::Error)
            return FALSE;  // rewriting what we cannot read would lose it
        if (r.state == Load::Read)
            keep(pl.key, std::move(r.kept));
        else
            forget(pl.key);
        // Whatever a killed writer left goes, whether or not this write
        // changes anything.
        remove_stale_copies(folder_of(t.path), name_of(t.path));
        // The working copy; what was read stays kept as it is until the
        // new text is in place.
        auto p = std::make_shared<Profile>();
        if (r.profile)
            p->text = r.profile->text;
        r.profile.reset();
        p->parse();
        bool changed = !lpszEntry ? remove_sections(*p, section)
            : !lpszString         ? remove_keys(*p, section, key)
                                  : set_key(*p, section, key, lpszString);
        if (!changed)
            return TRUE;
        if (!replace_file(t, p->text))
            return FALSE;
        // What was written is kept as the last contents, for a file that
        // cannot be read later; it names no version, so the next read
        // reads the file.
        try {
            p->parse();
            Kept k;
            k.profile = std::move(p);
            keep(pl.key, std::move(k));
        } catch (...) {
            // No memory for the parse: the contents read before stay kept.
        }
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
