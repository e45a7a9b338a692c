// The device's firmware version from its version text, the firmware generation, and the rules by
// which reads, writes and the grid leave parameters out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarv::balvik {

// Items of the generation choice, by index.
inline constexpr const char* kGenerationNames[] = {"<=1.83", "2.XX", "3.XX", "4.XX", "5.XX"};

inline constexpr std::uint16_t kStartFirmwareVersion = 200;

enum class DrySwitchPage { Old183, New2x };

// What a version adaptation decides; the windows apply it. Empty optionals leave a thing as it is.
struct FirmwareView {
  std::optional<bool> slot2_visible;        // SIM slot 2 tab
  bool generation_features = false;         // registers, silence control, profiles, journal tool bar,
                                            // server start modes, parity lists
  std::optional<DrySwitchPage> dry_switch_page;
  std::optional<int> grid_rows;
  std::optional<bool> comments_visible;     // installation place edit
  bool usb_visible = false;                 // the "USB" ports tab
};

struct FirmwareState {
  std::uint16_t FirmwareVersion = kStartFirmwareVersion;
  std::optional<int> generation;  // 0..4; none until the window first activates
};

// Adapts state to the firmware text (the VER reply as shown, possibly empty) and the chosen
// generation; a parsable text selects its generation over the chosen one.
FirmwareView ApplyFirmwareVersion(const std::string& firmware_text, FirmwareState& state);

// Parameter i is read from a device of version v.
bool ReadFilter(int i, std::uint16_t v);
// Parameter i is written to a device of version v.
bool WriteFilter(int i, std::uint16_t v);
// The grid row of parameter i shows no texts at version v.
bool GridBlank(int i, std::uint16_t v);

// Index 0..6 of a rate in 2400 .. 115200; 2 (9600) for an unlisted rate or no number.
int BaudIndexOf(const std::string& text);
// "EVEN" 1, "ODD" 2, any other 0 (case-insensitive).
int ParityIndexOf(const std::string& text);
// The four contact states of a DRYSWITCH value, as "0"/"1" characters.
std::string SwitchStateBits(const std::string& text);

}  // namespace tarv::balvik
