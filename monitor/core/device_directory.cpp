/*
 * Keeps the device directory as a list of entries, stored as text lines of the form
 * ID|serial|address. Load reads the whole file and parses it line by line. Save writes every entry
 * back, each ended by CR LF, through an atomic write. Parse, Append and Update each cut addresses
 * to kAddressMax.
 */
#include "monitor/core/device_directory.h"

#include <cerrno>
#include <charconv>

#include "platform/read_file.h"
#include "platform/text_lines.h"
#include "platform/write_file.h"

namespace tarv::quelm {

// Blanks on both sides and one leading '+' are allowed. Any other text gives 0: an empty text, a
// second sign, trailing characters or a value above 32 bits. For example, " +42 " gives 42 and
// "4x" gives 0.
std::uint32_t DirectoryNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty() ? value : 0;
}

void DeviceDirectory::Parse(std::string_view text) {
  entries_.clear();
  platform::ForEachLine(text, [this](std::string_view line) {
    // An entry is added for every line the walk hands over, before any check, so a line with no
    // '|' still yields an entry with all fields at their defaults.
    DirectoryEntry& e = entries_.emplace_back();
    // Always the first "|": a shorter ID puts one before the tenth character ("1001|1234|...").
    const std::size_t first = line.find('|');
    if (first == std::string_view::npos) return;
    e.DeviceId = DirectoryNumber(line.substr(0, first));
    const std::size_t second = line.find('|', first + 1);
    // With only one '|', the serial and address keep their defaults.
    if (second == std::string_view::npos) return;
    e.FactorySerial = DirectoryNumber(line.substr(first + 1, second - first - 1));
    e.Address = line.substr(second + 1, DirectoryEntry::kAddressMax);
  });
}

std::string DeviceDirectory::Serialize() const {
  std::string out;
  for (const DirectoryEntry& e : entries_)
    out += std::to_string(e.DeviceId) + "|" + std::to_string(e.FactorySerial) + "|" + e.Address + "\r\n";
  return out;
}

int DeviceDirectory::Load(const std::string& path) {
  entries_.clear();
  std::string text;
  const int error = platform::ReadWholeFile(path, text);
  // A missing file is an empty directory, not an error; on any other read error the entries stay
  // cleared.
  if (error == ENOENT) return 0;
  if (error != 0) return error;
  Parse(text);
  return 0;
}

int DeviceDirectory::Save(const std::string& path) const { return platform::WriteFileAtomically(path, Serialize()); }

std::int32_t DeviceDirectory::FirstIndexOf(std::uint32_t device_id) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].DeviceId == device_id) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t DeviceDirectory::Append(DirectoryEntry entry) {
  if (entry.Address.size() > DirectoryEntry::kAddressMax) entry.Address.resize(DirectoryEntry::kAddressMax);
  entries_.push_back(std::move(entry));
  return static_cast<std::int32_t>(entries_.size() - 1);
}

// i is not checked here, so it must already be a valid index.
void DeviceDirectory::Update(std::size_t i, std::uint32_t serial, std::string address) {
  if (address.size() > DirectoryEntry::kAddressMax) address.resize(DirectoryEntry::kAddressMax);
  entries_[i].FactorySerial = serial;
  entries_[i].Address = std::move(address);
}

}  // namespace tarv::quelm
