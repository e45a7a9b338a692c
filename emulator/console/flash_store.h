// The device's flash as the console's page commands see it: 4096 pages, a page cursor, a transfer size
// and the hex mode of "PAGEREAD" and "PAGEWRITE".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarv::emu {

class FlashStore {
 public:
  static constexpr int kPages = 4096;
  static constexpr int kPageBytes = 528;

  explicit FlashStore(bool hex_mode = false);

  // The answer to a page command (PAGENUM, PAGEADDR, PAGECOUNT, PAGEHEXMODE, PAGEREAD, PAGEWRITE);
  // nothing for any other command.
  std::optional<std::string> Answer(const std::string& command);

  std::uint8_t* Page(int page) { return &bytes_[static_cast<std::size_t>(page) * kPageBytes]; }
  const std::uint8_t* Page(int page) const { return &bytes_[static_cast<std::size_t>(page) * kPageBytes]; }
  void Erase(int first_page, int last_page);
  // A "PAGEREAD" that starts at page, addr answers with no hex digits (a broken transfer).
  void BreakReadAt(int page, int addr) { broken_.push_back({page, addr}); }
  bool hex_mode() const { return hex_mode_; }

 private:
  struct Place {
    int page, addr;
  };
  std::string Read();
  std::string Write(const std::string& hex);

  std::vector<std::uint8_t> bytes_;
  std::vector<Place> broken_;
  int page_ = 0;
  int addr_ = 0;
  int count_ = 1;
  bool hex_mode_;
};

}  // namespace tarv::emu
