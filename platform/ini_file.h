// INI files as the Windows profile functions keep them: sections and keys compared without regard
// to case, values trimmed, the order of lines kept, new keys appended to their section, new
// sections to the file; Windows-1251 bytes with CR LF on disk, UTF-8 in memory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarv::platform {

class IniFile {
 public:
  IniFile() = default;

  // Reads path; a missing file gives an empty one. 0 on success (also for a missing file), else
  // the errno of the failure.
  int Load(const std::string& path);
  // Writes every line through a temporary file and a rename; 0 on success, else the errno, and the
  // old file stays whole.
  int Save(const std::string& path) const;

  // The file's text as Windows-1251 bytes (CR, LF or CR LF line ends), and back (CR LF).
  void Parse(std::string_view cp1251);
  std::string Serialize() const;

  // The value of key in section, or def when either is missing. A value enclosed in one pair of
  // double or single quotes is given without them.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
  // The value as a decimal (or "0x" hexadecimal) integer; def when missing or not a number.
  long long ReadInteger(std::string_view section, std::string_view key, long long def = 0) const;
  // A number other than 0 is true; def when missing or not a number.
  bool ReadBool(std::string_view section, std::string_view key, bool def = false) const;

  // Sets the value of the first line of key (appended to the section, or to a new section at the
  // end, when missing). The value is written as it stands.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Writes value so that ReadString gives it back exactly: inside one pair of double quotes when it
  // has a blank at either end or is itself enclosed in quotes, else as it stands.
  void WriteExactString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, long long value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" or "0"

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // The names of the sections, and of the keys of one section, in file order.
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string text;     // the line as read (UTF-8), rewritten on a change
    std::string section;  // for a section header: its name
    std::string key;      // for a key line: its name, trimmed
    std::string value;    // for a key line: its value, trimmed
    enum Kind { kOther, kSection, kKey } kind = kOther;
  };

  // The index of the header of section, or npos.
  std::size_t FindSection(std::string_view section) const;
  // The index of key's line in the section whose header is at start, or npos.
  std::size_t FindKey(std::size_t start, std::string_view key) const;
  // One past the last line of the section whose header is at start.
  std::size_t SectionEnd(std::size_t start) const;

  std::vector<Line> lines_;
};

}  // namespace tarv::platform
