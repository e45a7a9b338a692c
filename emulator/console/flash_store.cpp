/*
 * Serves the console's page commands on a byte image of the flash that starts erased to 0xFF.
 * PAGENUM, PAGEADDR and PAGECOUNT set a cursor and a transfer size. PAGEREAD and PAGEWRITE work at
 * that cursor and move the address past what they transferred, so repeated reads walk along a
 * page. Other classes write the image directly through Page and Erase.
 */
#include "emulator/console/flash_store.h"

#include <algorithm>
#include <charconv>

namespace tarv::emu {
namespace {

constexpr const char* kEnd = "\r\n";
const std::string kError = std::string("ERROR") + kEnd;

// The whole text must parse; trailing text, overflow or a value outside 0..max gives nothing,
// which the caller answers with ERROR.
std::optional<int> Number(const std::string& text, int max) {
  int n = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || ec != std::errc() || ptr != end || n < 0 || n > max) return std::nullopt;
  return n;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The argument of "NAME arg"; nothing when command is another one.
std::optional<std::string> Argument(const std::string& command, const std::string& name) {
  // A space and at least one character after the name are needed, so "PAGENUM", "PAGENUM " and
  // "PAGENUMX 3" give nothing.
  if (command.size() <= name.size() + 1 || command.compare(0, name.size(), name) != 0 || command[name.size()] != ' ')
    return std::nullopt;
  return command.substr(name.size() + 1);
}

}  // namespace

FlashStore::FlashStore(bool hex_mode)
    : bytes_(static_cast<std::size_t>(kPages) * kPageBytes, 0xFF), hex_mode_(hex_mode) {}

void FlashStore::Erase(int first_page, int last_page) {
  std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(first_page) * kPageBytes,
            bytes_.begin() + static_cast<std::ptrdiff_t>(last_page + 1) * kPageBytes, 0xFF);
}

std::optional<std::string> FlashStore::Answer(const std::string& command) {
  if (command == "PAGEREAD") return Read();
  if (const auto hex = Argument(command, "PAGEWRITE")) return Write(*hex);
  // On success the argument is echoed back as it was typed.
  const auto set = [&](const char* name, int max, int& field) -> std::optional<std::string> {
    const auto arg = Argument(command, name);
    if (!arg) return std::nullopt;
    const auto n = Number(*arg, max);
    if (!n) return kError;
    field = *n;
    return *arg + kEnd;
  };
  if (auto a = set("PAGENUM", kPages - 1, page_)) return a;
  if (auto a = set("PAGEADDR", kPageBytes - 1, addr_)) return a;
  // The count may be a whole page, 528, while the address stops at 527; Read checks the sum.
  if (auto a = set("PAGECOUNT", kPageBytes, count_)) return a;
  if (const auto arg = Argument(command, "PAGEHEXMODE")) {
    if (*arg != "TRUE" && *arg != "FALSE") return kError;
    hex_mode_ = *arg == "TRUE";
    return *arg + kEnd;
  }
  return std::nullopt;
}

std::string FlashStore::Read() {
  // PAGEADDR 520 with PAGECOUNT 10 is refused because 530 > 528, so a read never crosses into the
  // next page.
  if (count_ == 0 || addr_ + count_ > kPageBytes) return kError;
  const bool broken = std::any_of(broken_.begin(), broken_.end(),
                                  [&](const Place& p) { return p.page == page_ && p.addr == addr_; });
  const std::uint8_t* from = Page(page_) + addr_;
  // The address moves even for a broken read, so the next read starts after the failed block.
  addr_ += count_;
  if (broken) return std::string("READ FAIL") + kEnd;
  // Raw mode returns the bytes alone, with no CR LF.
  if (!hex_mode_) return std::string(reinterpret_cast<const char*>(from), static_cast<std::size_t>(count_));
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (int i = 0; i < count_; ++i) {
    hex += kDigits[from[i] >> 4];
    hex += kDigits[from[i] & 15];
  }
  return hex + kEnd;
}

std::string FlashStore::Write(const std::string& hex) {
  if (!hex_mode_ || hex.empty() || hex.size() % 2 != 0) return kError;
  const int n = static_cast<int>(hex.size() / 2);
  if (addr_ + n > kPageBytes) return kError;
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return kError;
    data.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  // Nothing is written until every digit has been checked, so a bad digit leaves the page
  // unchanged.
  std::copy(data.begin(), data.end(), Page(page_) + addr_);
  addr_ += n;
  return "NUM:" + std::to_string(n) + kEnd;
}

}  // namespace tarv::emu
