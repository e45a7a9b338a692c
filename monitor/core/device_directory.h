// DeviceDirectory: the local directory tarv.db of installation addresses, one "ID|serial|address"
// line a device, Windows-1251 with CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::quelm {

struct DirectoryEntry {
  static constexpr std::size_t kAddressMax = 150;
  std::uint32_t DeviceId = 0;
  std::uint32_t FactorySerial = 0;
  std::string Address;  // Windows-1251
  bool operator==(const DirectoryEntry&) const = default;
};

class DeviceDirectory {
 public:
  // The entries of a file's text, one a line; a field that is no number reads as 0.
  void Parse(std::string_view cp1251);
  std::string Serialize() const;
  // Reads path; a missing file gives an empty directory. 0 or the errno of the failure.
  int Load(const std::string& path);
  // Writes every entry through a temporary file and a rename; 0 or the errno.
  int Save(const std::string& path) const;

  const std::vector<DirectoryEntry>& Entries() const { return entries_; }
  const DirectoryEntry& Entry(std::size_t i) const { return entries_[i]; }
  std::size_t Count() const { return entries_.size(); }
  // The index of the first entry of device_id, or -1.
  std::int32_t FirstIndexOf(std::uint32_t device_id) const;
  // Appends an entry (address cut to its limit) and returns its index.
  std::int32_t Append(DirectoryEntry entry);
  // Changes the serial and address of entry i (address cut); its DeviceId stays.
  void Update(std::size_t i, std::uint32_t serial, std::string address);
  void Clear() { entries_.clear(); }

 private:
  std::vector<DirectoryEntry> entries_;
};

// A decimal unsigned 32-bit number with optional blanks round it; 0 when the text is none.
std::uint32_t DirectoryNumber(std::string_view text);

}  // namespace tarv::quelm
