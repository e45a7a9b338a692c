/*
 * Keeps the white list as a vector of entries ordered by start, where equal starts stay in the
 * order they arrived, together with an unsaved-changes mark. protocol::ReadWhiteListLine parses
 * each line on load and each typed entry on Add and Edit. Loading builds a new vector and takes it
 * over only at the end. Saving writes the whole list in one atomic write and clears the mark only
 * on success. The order by start is what Lookup's binary search needs, and Insert and Edit both
 * keep it.
 */
#include "monitor/core/white_list_editor.h"

#include <algorithm>

#include "platform/read_file.h"
#include "platform/text_lines.h"
#include "platform/write_file.h"

namespace tarv::quelm {
namespace {

using protocol::ReadWhiteListLine;
using protocol::WhiteListLine;

// Compares starts only, so the stable sorts keep file order among equal starts.
bool ByStart(const WhiteListEntry& a, const WhiteListEntry& b) { return a.start < b.start; }

// Any rejected line that is not unconvertible counts as invalid.
WhiteListEdit EditKindOf(WhiteListLine line) {
  return line == WhiteListLine::kUnconvertible ? WhiteListEdit::kUnconvertible : WhiteListEdit::kInvalid;
}

}  // namespace

std::string WhiteListEntryText(const WhiteListEntry& entry) {
  std::string text = std::to_string(entry.start);
  // An end of 0 marks a single serial: {9, 12} prints as 9-12, and {9, 0} as 9.
  if (entry.end != 0) text += "-" + std::to_string(entry.end);
  return text;
}

WhiteListLoad WhiteListEditor::Load(const std::string& path) {
  std::string text;
  if (const int error = platform::ReadWholeFile(path, text); error != 0) return {error, {}};
  return LoadText(text);
}

WhiteListLoad WhiteListEditor::LoadText(std::string_view text) {
  WhiteListLoad result;
  std::vector<WhiteListEntry> loaded;
  std::size_t number = 0;
  platform::ForEachLine(text, [&](std::string_view line) {
    // number counts every line, so the reported numbers match the file even where other lines are
    // skipped. Invalid lines are dropped without any report.
    ++number;
    WhiteListEntry entry;
    const WhiteListLine read = ReadWhiteListLine(line, entry);
    if (read == WhiteListLine::kEntry) loaded.push_back(entry);
    if (read == WhiteListLine::kUnconvertible) result.unconvertible.push_back({number, std::string(line)});
  });
  std::stable_sort(loaded.begin(), loaded.end(), ByStart);
  // The list is replaced only after the whole text has been read.
  entries_ = std::move(loaded);
  modified_ = false;
  return result;
}

std::string WhiteListEditor::FileText() const {
  std::string text;
  for (const WhiteListEntry& entry : entries_) text += WhiteListEntryText(entry) + "\r\n";
  return text;
}

int WhiteListEditor::Save(const std::string& path) {
  // With no entries, returns 0 without writing, leaving both the old file and the mark as they
  // are.
  if (entries_.empty()) return 0;
  const int error = platform::WriteFileAtomically(path, FileText());
  if (error == 0) modified_ = false;
  return error;
}

WhiteListPosition WhiteListEditor::Lookup(std::uint32_t serial) const {
  // partition_point relies on the order by start. It finds the first entry whose start is not
  // below the serial, which is also the insert row.
  const auto first_above_or_equal = std::partition_point(
      entries_.begin(), entries_.end(), [&](const WhiteListEntry& e) { return e.start < serial; });
  const auto row = static_cast<std::size_t>(first_above_or_equal - entries_.begin());
  if (first_above_or_equal != entries_.end() && first_above_or_equal->start == serial) return {true, row};
  // The entries before row start below the serial; the one reaching furthest decides.
  const auto furthest = std::max_element(entries_.begin(), first_above_or_equal,
                                         [](const WhiteListEntry& a, const WhiteListEntry& b) { return a.end < b.end; });
  // Entries below row are not merged, so any of them may reach furthest. With 10-50, 15-20, 18-25
  // and serial 40, the largest end is 50 at row 0, which covers it. A single entry has end 0 and
  // never reaches a serial above its start.
  if (furthest != first_above_or_equal && furthest->end >= serial)
    return {true, static_cast<std::size_t>(furthest - entries_.begin())};
  return {false, row};
}

WhiteListEditResult WhiteListEditor::Insert(const WhiteListEntry& entry) {
  // Only the start is looked up, so a range that begins uncovered is added even when it runs over
  // later entries.
  const WhiteListPosition pos = Lookup(entry.start);
  if (pos.covered) return {WhiteListEdit::kCovered, pos.row};
  // The lookup row keeps the order. An equal start never gets here, because it was reported
  // covered.
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(pos.row), entry);
  modified_ = true;
  return {WhiteListEdit::kDone, pos.row};
}

WhiteListEditResult WhiteListEditor::Add(std::string_view text) {
  WhiteListEntry entry;
  const WhiteListLine read = ReadWhiteListLine(text, entry);
  if (read != WhiteListLine::kEntry) return {EditKindOf(read), 0};
  return Insert(entry);
}

WhiteListEditResult WhiteListEditor::AddSerial(std::uint32_t serial) {
  // 0 is refused like an invalid line, and the list is untouched.
  if (serial == 0) return {WhiteListEdit::kInvalid, 0};
  // A line above the largest number would not load again, neither here nor in the broker.
  if (serial > protocol::kMaxWhiteListNumber) return {WhiteListEdit::kUnconvertible, 0};
  return Insert({serial, 0});
}

void WhiteListEditor::Delete(std::size_t row) {
  // A row out of range is ignored, and the mark is left unchanged.
  if (row >= entries_.size()) return;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(row));
  modified_ = true;
}

WhiteListEdit WhiteListEditor::Edit(std::size_t row, std::string_view text) {
  if (row >= entries_.size()) return WhiteListEdit::kInvalid;
  WhiteListEntry entry;
  const WhiteListLine read = ReadWhiteListLine(text, entry);
  if (read != WhiteListLine::kEntry) return EditKindOf(read);
  // The edited row is not looked up, so it may duplicate or overlap others. Sort restores the
  // order that Lookup needs.
  entries_[row] = entry;
  modified_ = true;
  Sort();
  return WhiteListEdit::kDone;
}

void WhiteListEditor::Sort() { std::stable_sort(entries_.begin(), entries_.end(), ByStart); }

std::optional<std::size_t> WhiteListEditor::FindOverlap() const {
  // Only neighbours are compared, and a single entry's end of 0 never reaches the next start, so 5
  // followed by 5-9 passes.
  for (std::size_t i = 1; i < entries_.size(); ++i)
    if (entries_[i - 1].end >= entries_[i].start) return i;
  return std::nullopt;
}

}  // namespace tarv::quelm
