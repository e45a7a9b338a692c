// The white-list editor's list: the entries of enabl_hw.txt as the file has them (never merged),
// kept in ascending order of their start, with an unsaved-changes mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/white_list_line.h"

namespace tarv::quelm {

using protocol::WhiteListEntry;

// Where a serial stands: the row of an entry that covers it, or else the row where it is inserted.
struct WhiteListPosition {
  bool covered = false;
  std::size_t row = 0;
};

// A line of the file that cannot be converted to numbers.
struct UnconvertibleLine {
  std::size_t number = 0;  // from 1
  std::string text;        // as in the file (Windows-1251)
};

struct WhiteListLoad {
  int error = 0;  // errno of reading the file; ENOENT: no file, nothing changed
  std::vector<UnconvertibleLine> unconvertible;
};

enum class WhiteListEdit {
  kDone,           // added, or edited and sorted
  kCovered,        // add: the start is already covered (row: the covering entry)
  kInvalid,        // no valid entry in the text: nothing changes
  kUnconvertible,  // the text cannot be converted to numbers: nothing changes
};

struct WhiteListEditResult {
  WhiteListEdit kind = WhiteListEdit::kInvalid;
  std::size_t row = 0;
};

// "Start", or "Start-End" for a range.
std::string WhiteListEntryText(const WhiteListEntry& entry);

class WhiteListEditor {
 public:
  // Reads the whole file into a new list and only then takes it over, sorted; clears the mark.
  // A missing or unreadable file changes nothing.
  WhiteListLoad Load(const std::string& path);
  // The same for the text of a file.
  WhiteListLoad LoadText(std::string_view text);
  // Writes every entry as one line ended by CR LF through a temporary file and a rename; with no
  // entries nothing is written. 0 on success (the mark is cleared), else the errno (the mark stays).
  int Save(const std::string& path);
  // The file text of the list.
  std::string FileText() const;

  // Covered when an entry has the serial as its start, or when the largest end of the entries that
  // start below it reaches it: what the broker's merged table admits.
  WhiteListPosition Lookup(std::uint32_t serial) const;

  // A typed entry; only its start is looked up.
  WhiteListEditResult Add(std::string_view text);
  // A single serial: above 0 and not above kMaxWhiteListNumber.
  WhiteListEditResult AddSerial(std::uint32_t serial);
  void Delete(std::size_t row);
  // Parses text into the row; a valid entry sets the mark and the list is sorted again.
  WhiteListEdit Edit(std::size_t row, std::string_view text);
  // Stable, by start; the mark is left alone.
  void Sort();
  // The first row whose start the previous entry's end reaches.
  std::optional<std::size_t> FindOverlap() const;

  const std::vector<WhiteListEntry>& entries() const { return entries_; }
  bool modified() const { return modified_; }

 private:
  WhiteListEditResult Insert(const WhiteListEntry& entry);

  std::vector<WhiteListEntry> entries_;
  bool modified_ = false;
};

}  // namespace tarv::quelm
