/*
 * Keeps settings as lines of text and works out every answer from the file itself, so no parsed
 * copy outlives a call. A read loads the bytes, splits them into lines, finds the section and then
 * the key, and cuts the value out by byte offset; the typed readers and writers go through
 * ReadString and WriteString. Changes go through Modify, which holds an exclusive lock from before
 * its read until the close, while a callback parses the bytes and splices the edit in. Names are
 * trimmed and turned into Windows-1252 before the lookup, and back into UTF-8 when listed.
 */
#include "platform/IniFile.h"

#include "platform/Codec.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace kv {
namespace {

// One line of the file as byte offsets: [begin, end) is the text without its
// line end, [end, next) the line end itself ("\r\n", "\n" or none).
struct Line {
    // Other takes blank lines, ";" lines, "[" lines without a closing "]" and lines without a
    // usable "=". They stay in the list so that the lines cover the file without gaps.
    enum Kind { Other, Section, Key } kind = Other;
    // For "a=1\r\n" at the start of a file: begin 0, end 3, next 5. The next line begins at 5.
    size_t begin = 0, end = 0, next = 0;
    std::string name;          // section or key name, trimmed, as on disk
    size_t valueBegin = 0;     // key lines: first byte of the value
};

// The offsets count bytes of the very string given to Parse, so they may only be used to cut that
// string, not an edited copy.
struct Parsed {
    std::vector<Line> lines;
    std::string eol = "\r\n";
};

// Without the cast, bytes from 0x80 up would be negative where char is signed, and accented
// Windows-1252 letters would be trimmed as blanks.
bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimBytes(const std::string& s, size_t b, size_t e)
{
    while (b < e && Blank(s[b])) ++b;
    while (e > b && Blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

Parsed Parse(const std::string& raw)
{
    Parsed p;
    const size_t firstLf = raw.find('\n');
    // The first line end decides what new lines get, even in a file that mixes both; without any
    // line end it stays "\r\n".
    if (firstLf != std::string::npos)
        p.eol = (firstLf > 0 && raw[firstLf - 1] == '\r') ? "\r\n" : "\n";
    size_t pos = 0;
    while (pos < raw.size()) {
        Line l;
        l.begin = pos;
        const size_t lf = raw.find('\n', pos);
        if (lf == std::string::npos) {
            l.end = l.next = raw.size();
        } else {
            l.next = lf + 1;
            l.end = (lf > pos && raw[lf - 1] == '\r') ? lf - 1 : lf;
        }
        size_t b = l.begin;
        while (b < l.end && Blank(raw[b])) ++b;
        if (b < l.end && raw[b] == '[') {
            // The last "]" of the line closes the name, and text after it is ignored. The backward
            // search can run into earlier lines, hence the check that the bracket lies after b.
            const size_t close = raw.rfind(']', l.end - 1);
            if (close != std::string::npos && close > b) {
                l.kind = Line::Section;
                l.name = TrimBytes(raw, b + 1, close);
            }
        } else if (b < l.end && raw[b] != ';') {
            // The search does not stop at the line's end, so an "=" found in a later line is
            // refused by the comparison with l.end.
            const size_t eq = raw.find('=', b);
            if (eq != std::string::npos && eq < l.end) {
                std::string key = TrimBytes(raw, b, eq);
                if (!key.empty()) {
                    l.kind = Line::Key;
                    l.name = std::move(key);
                    // In "key = 7" the "=" is at 4 and valueBegin becomes 6. With nothing after
                    // the "=", valueBegin equals end and the value is empty.
                    size_t v = eq + 1;
                    while (v < l.end && Blank(raw[v])) ++v;
                    l.valueBegin = v;
                }
            }
        }
        p.lines.push_back(std::move(l));
        pos = p.lines.back().next;
    }
    return p;
}

// Index of the first section of that name, or none.
std::optional<size_t> FindSection(const Parsed& p, const std::string& section)
{
    for (size_t i = 0; i < p.lines.size(); ++i)
        if (p.lines[i].kind == Line::Section && SameText(p.lines[i].name, section))
            return i;
    return std::nullopt;
}

// One past the last line of the section starting at s.
size_t SectionEnd(const Parsed& p, size_t s)
{
    // For the last section this gives the number of lines, which is no valid index; EraseSection
    // tests for that.
    size_t i = s + 1;
    while (i < p.lines.size() && p.lines[i].kind != Line::Section) ++i;
    return i;
}

std::optional<size_t> FindKey(const Parsed& p, size_t s, const std::string& key)
{
    // The search ends at the next header, whatever its name: a section that appears twice is only
    // searched in its first place.
    const size_t e = SectionEnd(p, s);
    for (size_t i = s + 1; i < e; ++i)
        if (p.lines[i].kind == Line::Key && SameText(p.lines[i].name, key))
            return i;
    return std::nullopt;
}

std::string ReadAll(int fd)
{
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) data.append(buf, size_t(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    return data;
}

// The file's bytes; a missing or unreadable file reads as empty.
std::string LoadFile(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    // Modify rewrites the bytes in place, so the shared lock makes a reader wait for a rewrite in
    // progress. flock is advisory and holds off only programs that use it too.
    if (fd < 0) return {};
    ::flock(fd, LOCK_SH);
    std::string data = ReadAll(fd);
    ::close(fd);
    return data;
}

bool WriteAll(int fd, const std::string& data, off_t oldSize)
{
    // A longer file gets its space first: a full disk or a file size limit
    // then fails the write before a byte of the old content is overwritten.
    if (off_t(data.size()) > oldSize) {
        const int r = ::posix_fallocate(fd, 0, off_t(data.size()));
        // posix_fallocate returns its error instead of setting errno. These two values are let
        // through for file systems that cannot reserve space; the write then goes ahead without
        // it.
        if (r != 0 && r != EOPNOTSUPP && r != EINVAL) return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        // Written at explicit offsets because ReadAll has left the file position at the end. A
        // short write continues from done.
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, off_t(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    // Cut only after all bytes are written: when 100 bytes become 80, this removes the old last
    // 20.
    return ::ftruncate(fd, off_t(data.size())) == 0;
}

// Done also covers an edit that found nothing to change, and a missing file that was not to be
// created.
enum class Edit { Failed, Done };

// Reads, edits and rewrites the file in place under an exclusive lock, so the
// file keeps its inode, owner and mode, and a read-only file fails. `edit`
// returns the new content, or nothing when the file needs no change.
Edit Modify(const std::string& name, bool create,
            const std::function<std::optional<std::string>(const std::string&)>& edit)
{
    int flags = O_RDWR | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    const int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0)
        return (!create && errno == ENOENT) ? Edit::Done : Edit::Failed;
    struct stat st{};
    // The lock comes before the read, so the edit works on the content it will replace and no
    // other locking writer's change is lost in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return Edit::Failed;
    }
    const std::string old = ReadAll(fd);
    const std::optional<std::string> updated = edit(old);
    bool ok = true;
    // Equal content is not written again, which leaves the file's modification time alone.
    if (updated && *updated != old)
        ok = WriteAll(fd, *updated, off_t(old.size()));
    // Closing also gives up the lock, and it can report a write error that came late, so its
    // result counts.
    if (::close(fd) != 0) ok = false;
    return ok ? Edit::Done : Edit::Failed;
}

bool ValidSection(const std::string& s)
{
    return !s.empty() && s.find_first_of("]\r\n") == std::string::npos;
}

bool ValidKey(const std::string& k)
{
    // A key "a=b" would be read back as key "a", and a leading "[" or ";" would make the line a
    // section or a remark. WriteString trims the key first, so a blank cannot hide that first
    // character.
    return !k.empty() && k.find_first_of("=\r\n") == std::string::npos && k[0] != '[' && k[0] != ';';
}

} // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    const std::string raw = LoadFile(fileName_);
    const Parsed p = Parse(raw);
    const auto s = FindSection(p, Utf8ToCp1252(Trim(section)));
    if (!s) return def;
    const auto k = FindKey(p, *s, Utf8ToCp1252(Trim(key)));
    // The default is for a missing key only: a key that is there with nothing after its "=" gives
    // an empty string.
    if (!k) return def;
    const Line& l = p.lines[*k];
    return Cp1252ToUtf8(TrimBytes(raw, l.valueBegin, l.end));
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const
{
    return StrToIntDef(ReadString(section, key, ""), def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    // Any integer but 0 is true, so 5 and -1 are too. Text that is no integer, such as "yes",
    // gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double def) const
{
    std::string s = ReadString(section, key, "");
    const char sep = DecimalSeparator();
    // Both signs become the separator the conversion expects, so "1.5" and "1,5" read the same
    // under either setting.
    for (char& c : s)
        if (c == '.' || c == ',') c = sep;
    long double v;
    if (s.empty() || !TryStrToFloat(s, v)) return def;
    return double(v);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string sec = Utf8ToCp1252(Trim(section));
    const std::string k = Utf8ToCp1252(Trim(key));
    // Checked before Modify opens the file, so a refused name does not leave a new empty file
    // behind.
    if (!ValidSection(sec) || !ValidKey(k))
        throw EIniFileException("Unable to write to " + fileName_);
    // A line break inside a value would split the line: keep it on one line.
    std::string v = Utf8ToCp1252(value);
    // Each character is replaced singly, so "\r\n" becomes two blanks and the length stays the
    // same.
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';

    const Edit r = Modify(fileName_, true, [&](const std::string& raw) -> std::optional<std::string> {
        const Parsed p = Parse(raw);
        const auto s = FindSection(p, sec);
        if (!s) {
            // A blank line sets the new section apart. "[a]\r\nx=1" with y=2 added in b becomes
            // "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n".
            std::string out = raw;
            if (!out.empty()) {
                if (out.back() != '\n') out += p.eol;
                out += p.eol;
            }
            out += "[" + sec + "]" + p.eol + k + "=" + v + p.eol;
            return out;
        }
        // Only the bytes from valueBegin to end are replaced: "x = 1" becomes "x = 2" with its
        // spacing before the value and its line end kept.
        if (const auto found = FindKey(p, *s, k)) {
            const Line& l = p.lines[*found];
            return raw.substr(0, l.valueBegin) + v + raw.substr(l.end);
        }
        // A new key goes after the last key of its section.
        size_t after = *s;
        const size_t e = SectionEnd(p, *s);
        // Starting from the header puts the first key of an empty section right below it. Blank
        // lines and remarks after the last key stay behind the new one, so the gap before the next
        // section remains.
        for (size_t i = *s + 1; i < e; ++i)
            if (p.lines[i].kind == Line::Key) after = i;
        const Line& l = p.lines[after];
        std::string insert;
        if (l.next == l.end) insert += p.eol;   // that line ended the file without a line end
        insert += k + "=" + v + p.eol;
        return raw.substr(0, l.next) + insert + raw.substr(l.next);
    });
    if (r == Edit::Failed)
        throw EIniFileException("Unable to write to " + fileName_);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value)
{
    WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& section, const std::string& key, double value)
{
    WriteString(section, key, FloatToStr(value));
}

// Not converted to UTF-8, unlike the names and values the other methods return.
std::string TIniFile::Contents() const { return LoadFile(fileName_); }

bool TIniFile::SectionExists(const std::string& section) const
{
    // As in Windows ini files: a section counts only when it holds a key.
    return !ReadSection(section).empty();
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const
{
    // Both sides are UTF-8 here, as ReadSection has already converted the names.
    for (const auto& k : ReadSection(section))
        if (SameText(k, Trim(key))) return true;
    return false;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    // Sections without keys are listed too, although SectionExists says false for them. Of names
    // that differ only in case, the first spelling is kept.
    const Parsed p = Parse(LoadFile(fileName_));
    std::vector<std::string> names;
    for (const auto& l : p.lines) {
        if (l.kind != Line::Section) continue;
        const std::string n = Cp1252ToUtf8(l.name);
        bool seen = false;
        for (const auto& m : names) seen = seen || SameText(m, n);
        if (!seen) names.push_back(n);
    }
    return names;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const
{
    const Parsed p = Parse(LoadFile(fileName_));
    std::vector<std::string> keys;
    const auto s = FindSection(p, Utf8ToCp1252(Trim(section)));
    if (!s) return keys;
    const size_t e = SectionEnd(p, *s);
    for (size_t i = *s + 1; i < e; ++i) {
        if (p.lines[i].kind != Line::Key) continue;
        const std::string n = Cp1252ToUtf8(p.lines[i].name);
        bool seen = false;
        for (const auto& m : keys) seen = seen || SameText(m, n);
        if (!seen) keys.push_back(n);
    }
    return keys;
}

void TIniFile::EraseSection(const std::string& section)
{
    const std::string sec = Utf8ToCp1252(Trim(section));
    const Edit r = Modify(fileName_, false, [&](const std::string& raw) -> std::optional<std::string> {
        const Parsed p = Parse(raw);
        const auto s = FindSection(p, sec);
        if (!s) return std::nullopt;
        const size_t e = SectionEnd(p, *s);
        const size_t from = p.lines[*s].begin;
        // Everything up to the next header goes, remarks and blank lines included, or up to the
        // end of the file for the last section. A later section of the same name stays and is then
        // the one found.
        const size_t to = e < p.lines.size() ? p.lines[e].begin : raw.size();
        return raw.substr(0, from) + raw.substr(to);
    });
    if (r == Edit::Failed)
        throw EIniFileException("Unable to write to " + fileName_);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key)
{
    // A failure here is ignored, as Windows ignores it.
    const std::string sec = Utf8ToCp1252(Trim(section));
    const std::string k = Utf8ToCp1252(Trim(key));
    Modify(fileName_, false, [&](const std::string& raw) -> std::optional<std::string> {
        const Parsed p = Parse(raw);
        const auto s = FindSection(p, sec);
        if (!s) return std::nullopt;
        const auto found = FindKey(p, *s, k);
        if (!found) return std::nullopt;
        const Line& l = p.lines[*found];
        // Cutting up to next takes the line end along, so no empty line is left. If the section
        // holds the key twice, the second line now supplies the value.
        return raw.substr(0, l.begin) + raw.substr(l.next);
    });
}

} // namespace kv
