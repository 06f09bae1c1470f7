/*
 * Loads the INI file once into a list of parsed lines, serves reads and writes from that list, and
 * rebuilds the file from each line's text in UpdateFile. The constructor detects the byte order
 * mark and the line-break style and converts CP936 bytes to UTF-8. Each line is classified by
 * ParseLine. FindSection, SectionEnd and FindKey turn a section or key name into indexes into
 * lines_, and every read and write goes through them. Every change sets modified_, which only a
 * successful UpdateFile clears.
 */
#include "UdsIniFile.h"

#include "UdsEncoding.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

} // namespace

TdsIniFile::TdsIniFile(const std::string& fileName) : fileName_(fileName) {
    std::string bytes;
    if (!TdsIOUtils::TryReadTextFile(fileName, bytes)) {
        // Missing is an empty file; anything else at that name that cannot be read is reported.
        struct stat st {};
        // A successful stat means something exists at the name but could not be read. A missing
        // file or an empty name leaves unreadable_ false. In both cases the object starts with no
        // lines.
        unreadable_ = !fileName.empty() && ::stat(fileName.c_str(), &st) == 0;
        return;
    }
    std::string text;
    // compare(0, 3, ...) on a file shorter than three bytes just compares unequal, so such a file
    // goes through AnsiToUtf8 like any file without the mark.
    if (bytes.compare(0, 3, kUtf8Bom) == 0) {
        utf8Bom_ = true;
        text = bytes.substr(3);
    } else {
        text = TdsEncoding::AnsiToUtf8(bytes);
    }
    // The style is taken from the first LF only: "a\r\nb\n" keeps "\r\n", "a\nb\r\n" gives "\n".
    // Text with no LF at all, even if it has CRs, keeps the default "\r\n".
    size_t crlf = text.find("\r\n");
    size_t lf = text.find('\n');
    if (lf != std::string::npos)
        lineBreak_ = (crlf != std::string::npos && crlf + 1 == lf) ? "\r\n" : "\n";

    size_t start = 0;
    // Every "\r\n", lone "\r" or lone "\n" ends a line. Because the loop stops once start reaches
    // the end, "a\r\nb\r\n" yields the two lines "a" and "b" with no empty third line.
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines_.push_back(ParseLine(text.substr(start)));
            break;
        }
        lines_.push_back(ParseLine(text.substr(start, end - start)));
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

// The raw text is always kept for writing back. Only kind, name and value are derived from the
// trimmed copy, so indentation and comments survive an UpdateFile.
TdsIniFile::TLine TdsIniFile::ParseLine(const std::string& text) {
    TLine line;
    line.text = text;
    std::string t = TdsStrUtils::Trim(text);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return line;
    // "[Main] ; note" becomes header "Main", and the text after "]" is ignored. "[Main" without
    // "]" stays kind 0 and so is not a section start.
    if (t[0] == '[') {
        size_t close = t.find(']');
        if (close != std::string::npos) {
            line.kind = 1;
            line.name = TdsStrUtils::Trim(t.substr(1, close - 1));
        }
        return line;
    }
    // The split is at the first "=", so "a=b=c" gives key "a" and value "b=c". A line starting
    // with "=" has no key and stays kind 0.
    size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0)
        return line;
    line.kind = 2;
    line.name = TdsStrUtils::Trim(t.substr(0, eq));
    line.value = TdsStrUtils::Trim(t.substr(eq + 1));
    return line;
}

// The first header wins. A later header with the same name (ASCII case ignored) is found only by
// EraseSection and DeleteKey, which scan past the first.
int TdsIniFile::FindSection(const std::string& section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == 1 && TdsStrUtils::SameText(lines_[i].name, TdsStrUtils::Trim(section)))
            return static_cast<int>(i);
    return -1;
}

// A section runs up to the next header of any name, or to the end of the file. Lines before the
// first header belong to no section.
size_t TdsIniFile::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != 1)
        ++i;
    return i;
}

// Only the first section of that name is searched. A key that appears only under a later duplicate
// header reads as missing.
int TdsIniFile::FindKey(const std::string& section, const std::string& key) const {
    int header = FindSection(section);
    if (header < 0)
        return -1;
    std::string k = TdsStrUtils::Trim(key);
    size_t end = SectionEnd(static_cast<size_t>(header));
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
        if (lines_[i].kind == 2 && TdsStrUtils::SameText(lines_[i].name, k))
            return static_cast<int>(i);
    return -1;
}

std::string TdsIniFile::ReadString(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) const {
    int i = FindKey(section, key);
    return i < 0 ? defaultValue : lines_[static_cast<size_t>(i)].value;
}

long long TdsIniFile::ReadInteger(const std::string& section, const std::string& key,
                                  long long defaultValue) const {
    int i = FindKey(section, key);
    long long value = 0;
    // The whole trimmed value must be an optional sign and digits. "12abc" or an out-of-range
    // number gives the default.
    if (i >= 0 && TdsStrUtils::TryStrToInt(lines_[static_cast<size_t>(i)].value, value))
        return value;
    return defaultValue;
}

bool TdsIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    int i = FindKey(section, key);
    if (i < 0)
        return defaultValue;
    const std::string& v = lines_[static_cast<size_t>(i)].value;
    long long n = 0;
    // Integers are tried first, so "2" and "-1" read as true and "0" as false. "True" and "FALSE"
    // also count, since case is ignored.
    if (TdsStrUtils::TryStrToInt(v, n))
        return n != 0;
    if (TdsStrUtils::SameText(v, "true"))
        return true;
    if (TdsStrUtils::SameText(v, "false"))
        return false;
    return defaultValue;
}

void TdsIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    std::string k = TdsStrUtils::Trim(key);
    std::string v = TdsStrUtils::Trim(value);
    // A line break inside the value would split it into lines of its own on the next read.
    for (char& c : v)
        if (c == '\r' || c == '\n')
            c = ' ';
    TLine line;
    line.kind = 2;
    line.name = k;
    line.value = v;
    line.text = k + "=" + v;

    // When the key exists, only that line is rebuilt. Its original spacing around "=" is lost, but
    // its key spelling is kept, and an unchanged value leaves modified_ untouched.
    int i = FindKey(section, key);
    if (i >= 0) {
        TLine& old = lines_[static_cast<size_t>(i)];
        if (old.value == v)
            return;
        line.name = old.name; // keep the spelling of the file
        line.text = old.name + "=" + v;
        old = line;
        modified_ = true;
        return;
    }
    int header = FindSection(section);
    if (header < 0) {
        // A blank line is put before a new section unless the file is empty or already ends in a
        // blank line.
        if (!lines_.empty() && !TdsStrUtils::Trim(lines_.back().text).empty())
            lines_.push_back(ParseLine(""));
        lines_.push_back(ParseLine("[" + TdsStrUtils::Trim(section) + "]"));
        lines_.push_back(line);
    } else {
        // After the last non-blank line of the section, so a blank separator stays before the next one.
        size_t end = SectionEnd(static_cast<size_t>(header));
        size_t at = end;
        // For a section of lines [A], x=1, blank, [B], end is the index of [B]. The loop steps
        // back over the blank, so the new key lands right after x=1.
        while (at > static_cast<size_t>(header) + 1 && TdsStrUtils::Trim(lines_[at - 1].text).empty())
            --at;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
    }
    modified_ = true;
}

void TdsIniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
    WriteString(section, key, std::to_string(value));
}

void TdsIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TdsIniFile::SectionExists(const std::string& section) const {
    return FindSection(section) >= 0;
}

bool TdsIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return FindKey(section, key) >= 0;
}

void TdsIniFile::ReadSection(const std::string& section, std::vector<std::string>& keys) const {
    keys.clear();
    int header = FindSection(section);
    if (header < 0)
        return;
    size_t end = SectionEnd(static_cast<size_t>(header));
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
        if (lines_[i].kind == 2)
            keys.push_back(lines_[i].name);
}

void TdsIniFile::ReadSections(std::vector<std::string>& sections) const {
    sections.clear();
    for (const TLine& line : lines_)
        if (line.kind == 1)
            sections.push_back(line.name);
}

void TdsIniFile::EraseSection(const std::string& section) {
    int header;
    // The search restarts after every erase because indexes shift. Each pass removes one header
    // together with its lines, until no header of that name remains.
    while ((header = FindSection(section)) >= 0) {
        size_t end = SectionEnd(static_cast<size_t>(header));
        lines_.erase(lines_.begin() + header, lines_.begin() + static_cast<std::ptrdiff_t>(end));
        modified_ = true;
    }
}

void TdsIniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::string s = TdsStrUtils::Trim(section);
    std::string k = TdsStrUtils::Trim(key);
    bool inSection = false;
    // The current section follows every header, so keys under all duplicate headers are removed.
    // After an erase, i is not advanced because the next line has moved into slot i.
    for (size_t i = 0; i < lines_.size();) {
        if (lines_[i].kind == 1)
            inSection = TdsStrUtils::SameText(lines_[i].name, s);
        if (inSection && lines_[i].kind == 2 && TdsStrUtils::SameText(lines_[i].name, k)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            modified_ = true;
        } else {
            ++i;
        }
    }
}

bool TdsIniFile::UpdateFile() {
    std::string text;
    // A break follows every line, the last one included, so the written file always ends with a
    // line break.
    for (const TLine& line : lines_) {
        text += line.text;
        text += lineBreak_;
    }
    // A file read with a byte order mark is written back with it and in UTF-8. Any other file goes
    // back through Utf8ToAnsi.
    std::string bytes = utf8Bom_ ? std::string(kUtf8Bom) + text : TdsEncoding::Utf8ToAnsi(text);
    if (!TdsIOUtils::WriteTextFile(bytes, fileName_))
        return false;
    modified_ = false;
    return true;
}
