/*
 * Version arithmetic and parameter filters. ApplyFirmwareVersion parses the VER text into the
 * caller's FirmwareState and returns a FirmwareView for the windows to apply; the filters then
 * answer for each parameter from that version. The state persists between calls, so a text without
 * " V" keeps the last version and generation.
 */
#include "configurator/core/firmware_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "configurator/core/serial_settings.h"
#include "configurator/formats/param_table.h"

namespace tarv::balvik {
namespace {

// Position of 9600 in BaudRateMap, the fallback index.
constexpr int kBaud9600 = 2;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

FirmwareView ApplyFirmwareVersion(const std::string& firmware_text, FirmwareState& state) {
  FirmwareView view;
  // Trace of "TARV5 V3.07": m points at '3', so the version is 300 and the generation 2; m+2 is
  // '0' (+0) and m+3 is '7' (+7), giving 307.
  const std::size_t v = firmware_text.find(" V");
  if (!firmware_text.empty() && v != std::string::npos) {
    const std::size_t m = v + 2;
    const char major = m < firmware_text.size() ? firmware_text[m] : '\0';
    const auto minor = [&](std::size_t at) { return at < firmware_text.size() ? firmware_text[at] : '\0'; };
    // Only majors 2..5 are parsed; any other character, such as '1', means version 100 and
    // generation 0.
    if (major >= '2' && major <= '5') {
      state.FirmwareVersion = static_cast<std::uint16_t>((major - '0') * 100);
      state.generation = major - '1';
      // slot2_visible is set only for a parsed major; otherwise it stays empty and the tab is left
      // as it is.
      view.slot2_visible = major >= '4';
      if (const char d1 = minor(m + 2); IsDigit(d1)) state.FirmwareVersion += 10 * (d1 - '0');
      if (const char d2 = minor(m + 3); IsDigit(d2)) state.FirmwareVersion += d2 - '0';
    } else {
      state.FirmwareVersion = 100;
      state.generation = 0;
    }
  }
  // The features are off both when no generation exists yet and for generation 0.
  view.generation_features = state.generation.value_or(0) > 0;
  if (state.generation) {
    switch (*state.generation) {
      case 0:
        view.dry_switch_page = DrySwitchPage::Old183;
        view.grid_rows = 37;
        view.comments_visible = false;
        break;
      case 1:
        // Generation 1 pins the version to 209 whatever the text said: "V2.05" also ends as 209.
        state.FirmwareVersion = 209;
        view.dry_switch_page = DrySwitchPage::New2x;
        view.grid_rows = 89;
        view.comments_visible = true;
        break;
      case 2:
        // Raised to at least 305: "V3.01" becomes 305, while "V3.07" stays 307.
        state.FirmwareVersion = std::max<std::uint16_t>(state.FirmwareVersion, 305);
        view.dry_switch_page = DrySwitchPage::New2x;
        view.grid_rows = 101;
        view.comments_visible = true;
        break;
      // Generations 3, 4 and any higher show every parameter row.
      default:
        view.dry_switch_page = DrySwitchPage::New2x;
        view.grid_rows = kParamCount;
        view.comments_visible = true;
        break;
    }
  }
  // Computed after the generation adjustments; with no generation and no text, the start value 200
  // leaves USB hidden.
  view.usb_visible = state.FirmwareVersion >= 300;
  return view;
}

bool ReadFilter(int i, std::uint16_t v) {
  // The current SIM card parameter is never read, nor is any parameter newer than the device.
  if (i == kCurrentSimCardParam || v < ParamMinVersion(i)) return false;
  if (v >= 200) return !IsOld183Param(i);
  // Below version 200, only parameters 0..43 are read.
  return i < 44;
}

bool WriteFilter(int i, std::uint16_t v) {
  if (IsReadOnlyParam(i) || i == kCurrentSimCardParam) return false;
  // These four are not written from version 200 on.
  if (v >= 200 && (i == 22 || i == 36 || i == 37 || i == 101)) return false;
  if (v < 200 && i >= 44) return false;
  if (v < 307 && (i == 62 || i == 74 || i == 86 || i == 98 || i >= 102)) return false;
  // Parameters 13..19 are written only from version 400.
  if (i >= 13 && i <= 19 && v < 400) return false;
  return true;
}

// For example, at version 209 an Old183 parameter is blank, as is one whose minimum version
// exceeds 209.
bool GridBlank(int i, std::uint16_t v) { return v < ParamMinVersion(i) || (IsOld183Param(i) && v >= 200); }

int BaudIndexOf(const std::string& text) {
  int rate = 9600;
  const char* end = text.data() + text.size();
  // from_chars leaves rate alone on failure but stores it when trailing text follows, so both
  // cases reset: "19200x" and "" give 9600.
  if (auto [ptr, ec] = std::from_chars(text.data(), end, rate); ec != std::errc() || ptr != end) rate = 9600;
  const auto it = std::find(BaudRateMap.begin(), BaudRateMap.end(), rate);
  // An unlisted rate such as 14400 also maps to index 2.
  return it == BaudRateMap.end() ? kBaud9600 : static_cast<int>(it - BaudRateMap.begin());
}

int ParityIndexOf(const std::string& text) {
  std::string upper = text;
  // An upper-case copy makes the match case-insensitive: "even" gives 1.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "EVEN") return 1;
  if (upper == "ODD") return 2;
  return 0;
}

std::string SwitchStateBits(const std::string& text) {
  std::string bits = "0000";
  // Only a '0' followed by a hex digit is decoded; "1A", "0x" or "0" give "0000".
  if (text.size() < 2 || text[0] != '0' || !std::isxdigit(static_cast<unsigned char>(text[1]))) return bits;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
  const int digit = IsDigit(c) ? c - '0' : c - 'A' + 10;
  for (int k = 0; k < 4; ++k)
    if (digit & (1 << k)) bits[k] = '1';
  return bits;
}

}  // namespace tarv::balvik
