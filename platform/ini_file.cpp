/*
 * Holds an INI file as a list of lines, each keeping its text and, for a header or a key line, the
 * parsed name and value. Parse splits Windows-1251 text into these lines and Serialize joins them
 * back with CR LF, so lines that are neither headers nor keys survive unchanged. Lookups go
 * through FindSection, then FindKey within the span that SectionEnd gives, comparing names through
 * Fold. Writes replace, insert or erase whole lines, and a changed line gets new text built from
 * its key and value.
 */
#include "platform/ini_file.h"

#include <cerrno>
#include <cstdlib>

#include "platform/cp1251.h"
#include "platform/read_file.h"
#include "platform/write_file.h"

namespace tarv::platform {
namespace {

constexpr auto npos = std::string::npos;

// Only spaces and tabs count as blanks here.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Names compare as Windows compares them: ASCII and Cyrillic letters without regard to case.
std::string Fold(std::string_view utf8) {
  std::string bytes = Utf8ToCp1251(utf8);
  for (char& c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') c = static_cast<char>(b + 32);
    else if (b >= 0xC0 && b <= 0xDF) c = static_cast<char>(b + 32);
    else if (b == 0xA8) c = static_cast<char>(0xB8);
  }
  return bytes;
}

bool SameName(std::string_view a, std::string_view b) { return Fold(a) == Fold(b); }

// Strips one pair only, and only when both ends hold the same quote: "\"a\"" gives a, while "\"a'"
// and a lone "\"" stay as they are.
std::string Unquoted(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The whole text must be a number: "12" gives 12 and "0x1F" gives 31, while "12a", an empty text
// or a value beyond long long fail, as does "0x" alone, which is parsed as decimal and stops at
// the x.
bool ParseInteger(const std::string& text, long long& out) {
  if (text.empty()) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* start = text.c_str() + (hex ? 2 : 0);
  char* end = nullptr;
  // strtoll reports overflow only through errno, so errno is cleared first.
  errno = 0;
  const long long v = std::strtoll(start, &end, hex ? 16 : 10);
  if (errno != 0 || end == start || *end != '\0') return false;
  out = v;
  return true;
}

}  // namespace

// Any error other than a missing file returns before Parse, so the lines held before stay as they
// were.
int IniFile::Load(const std::string& path) {
  std::string bytes;
  const int error = ReadWholeFile(path, bytes);
  if (error == ENOENT) {
    lines_.clear();
    return 0;
  }
  if (error) return error;
  Parse(bytes);
  return 0;
}

int IniFile::Save(const std::string& path) const { return WriteFileAtomically(path, Serialize()); }

// A lone CR, a lone LF and CR LF each end a line; text that ends in a line end gives no empty last
// line, and empty text gives no lines.
void IniFile::Parse(std::string_view cp1251) {
  lines_.clear();
  const std::string text = Cp1251ToUtf8(cp1251);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == npos) end = text.size();
    Line line;
    line.text = text.substr(pos, end - pos);
    const std::string_view t = Trim(line.text);
    if (!t.empty() && t.front() == '[') {
      const std::size_t close = t.find(']');
      line.kind = Line::kSection;
      // A header without ']' takes the rest of the line as its name.
      line.section = Trim(t.substr(1, close == npos ? npos : close - 1));
    } else if (!t.empty() && t.front() != ';') {
      // Lines starting with ';' never get here, and a line without '=' stays kOther; both are kept
      // only as text.
      const std::size_t eq = t.find('=');
      if (eq != npos) {
        line.kind = Line::kKey;
        line.key = Trim(t.substr(0, eq));
        line.value = Trim(t.substr(eq + 1));
      }
    }
    lines_.push_back(std::move(line));
    pos = end;
    // Taking CR and then LF consumes CR LF as one line end, so "a\r\nb" gives two lines, not
    // three.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
}

std::string IniFile::Serialize() const {
  std::string out;
  for (const Line& line : lines_) {
    // Every line, the last one too, ends in CR LF, so a file without a final line end gains one,
    // and a second Parse and Serialize give the same bytes.
    out += line.text;
    out += "\r\n";
  }
  return Utf8ToCp1251(out);
}

// The first header with the name wins; a later section of the same name is never read or written,
// only erased by EraseSection.
std::size_t IniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::kSection && SameName(lines_[i].section, section)) return i;
  return npos;
}

// Blank and comment lines up to the next header count as part of the section.
std::size_t IniFile::SectionEnd(std::size_t start) const {
  std::size_t i = start + 1;
  while (i < lines_.size() && lines_[i].kind != Line::kSection) ++i;
  return i;
}

std::size_t IniFile::FindKey(std::size_t start, std::string_view key) const {
  // npos from FindSection passes through, so a missing section reads as a missing key; lines
  // before the first header belong to no section and are never found.
  if (start == npos) return npos;
  const std::size_t end = SectionEnd(start);
  for (std::size_t i = start + 1; i < end; ++i)
    if (lines_[i].kind == Line::kKey && SameName(lines_[i].key, key)) return i;
  return npos;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const std::size_t i = FindKey(FindSection(section), key);
  return i == npos ? std::string(def) : Unquoted(lines_[i].value);
}

long long IniFile::ReadInteger(std::string_view section, std::string_view key, long long def) const {
  long long v;
  return ParseInteger(ReadString(section, key), v) ? v : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // The default goes in as 1 or 0, so a missing or non-numeric value gives def back; any other
  // number, such as 2 or -1, is true.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Line line;
  line.kind = Line::kKey;
  line.key = Trim(key);
  line.value = Trim(value);
  // The text keeps value untrimmed while the stored value is trimmed, which matches what a later
  // Parse of that text gives.
  line.text = line.key + "=" + std::string(value);
  std::size_t start = FindSection(section);
  if (start == npos) {
    // A blank line separates the new section from the last line unless that line is blank already.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Line{});
    Line header;
    header.kind = Line::kSection;
    header.section = Trim(section);
    header.text = "[" + header.section + "]";
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(line));
    return;
  }
  const std::size_t found = FindKey(start, key);
  if (found != npos) {
    line.key = lines_[found].key;  // the name keeps the spelling it has in the file
    line.text = line.key + "=" + std::string(value);
    // The whole line is replaced, so its former spacing around '=' is lost.
    lines_[found] = std::move(line);
    return;
  }
  // After the last line of the section that is not blank.
  std::size_t at = SectionEnd(start);
  while (at > start + 1 && Trim(lines_[at - 1].text).empty()) --at;
  // With the header at 0, "a=1" at 1, a blank at 2 and the next header at 3, SectionEnd gives 3
  // and the loop stops at 2, so the key goes in at 2 and the blank stays before the next header.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniFile::WriteExactString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string text(value);
  // " x" is written as "\" x\"" and reads back as " x"; "'a'" becomes "\"'a'\"", whose outer pair
  // Unquoted strips; an empty value goes out as it stands.
  const bool quote = Trim(value) != value || Unquoted(text) != text;
  WriteString(section, key, quote ? "\"" + text + "\"" : text);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, long long value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != npos; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindKey(FindSection(section), key) != npos;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const Line& line : lines_)
    if (line.kind == Line::kSection) names.push_back(line.section);
  return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> names;
  const std::size_t start = FindSection(section);
  if (start == npos) return names;
  const std::size_t end = SectionEnd(start);
  // A key that occurs twice is listed twice.
  for (std::size_t i = start + 1; i < end; ++i)
    if (lines_[i].kind == Line::kKey) names.push_back(lines_[i].key);
  return names;
}

void IniFile::EraseSection(std::string_view section) {
  // Each pass erases the first section of the name, from its header up to the next header with the
  // blank lines before it, until none is left.
  for (std::size_t start; (start = FindSection(section)) != npos;)
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(start),
                 lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(start)));
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  const std::size_t i = FindKey(FindSection(section), key);
  // Only the first matching line goes; a duplicate key after it then becomes the one that is read.
  if (i != npos) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace tarv::platform
