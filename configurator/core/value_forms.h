// The forms in which parameter values are shown on the wizard's controls and collected from them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarv::balvik {

inline constexpr const char* kTrue = "TRUE";
inline constexpr const char* kFalse = "FALSE";

// The value read as a decimal integer, d when it is not one.
long long NumberOr(const std::string& value, long long d);
// Checked exactly when the value is "TRUE" (flag), or begins with "T" (flag T).
inline bool Flag(const std::string& value) { return value == kTrue; }
inline bool FlagT(const std::string& value) { return !value.empty() && value[0] == 'T'; }
inline std::string FlagText(bool checked) { return checked ? kTrue : kFalse; }

// The text a PIN edit shows: up to four digits as they stand; another number clamped to 0..9999;
// "8163" for no number.
std::string PinText(const std::string& value);

// SW1, SW2: "On" for a value beginning with "F", else "Off".
std::string SwitchWord(const std::string& value);

// The destination lists of the ports page, by parameter index (25 to 28, 107).
const std::vector<std::string>& DestinationItems(int index);
// The item a destination value selects; nothing leaves the selection.
std::optional<int> DestinationItem(int index, const std::string& value);

// The four low bits reversed (bit 0 <-> bit 3): SWITCHMASK <-> the 1.83 bit row.
int ReverseSwitchMask(int mask);
// The SWITCHMODE item: the first character's digit; -1 (no item) outside 0..count-1.
int ListItemOfDigit(const std::string& value, int count);
// An item by the value's number: -1 outside 0..count-1.
int ListItemOfNumber(const std::string& value, int count);

// STOPTIME: b is the number (25 when none); round the clock when its low 8 bits are 25.
struct StopTime {
  long long end_hour;
  bool round_the_clock;
};
StopTime StopTimeOf(const std::string& value);

// TESTSRV: "TRUE" item 1, else item 0; collected "FALSE" for item 0, else "TRUE".
inline int TestSrvItem(const std::string& value) { return value == kTrue ? 1 : 0; }
inline std::string TestSrvText(int item) { return item == 0 ? kFalse : kTrue; }
// DIFFINTIP: checked exactly when the value is not "TRUE"; collected inverted.
inline bool DiffIntIpChecked(const std::string& value) { return value != kTrue; }
inline std::string DiffIntIpText(bool checked) { return checked ? kFalse : kTrue; }

// "NONE", "EVEN", "ODD": that item; nothing for any other value.
std::optional<int> ParityItem(const std::string& value);
// ACTIVEPROFILE "1".."4": item 0..3; nothing for any other value.
std::optional<int> ProfileItem(const std::string& value);
// The step-0 reply to "ACTIVEPROFILE", trimmed: a number n selects profile n (item n-1), none for
// n <= 0 or no number (-1), profile 4 above 4.
int ProfileItemOfReply(const std::string& reply);

// COMMENTS: blanks become "_", "V" becomes "v".
std::string NormalisedComments(std::string text);

// Contact types, in the item order of the type lists.
inline constexpr std::array<const char*, 6> ContactTypeNames = {"D_INP", "D_OUT", "IMPUL", "DS_18B", "DS_18", "ADC"};
// The type item of a device name, -1 for none of the six.
int ContactTypeItem(const std::string& value);

// SCHEDULEMASK: seven 24-bit hour masks, Monday first, and the text of 6 upper-case hex digits each
// joined by ","; a group that is no hex number reads as 0.
using ScheduleRows = std::array<std::uint32_t, 7>;
std::string ScheduleText(const ScheduleRows& rows);
ScheduleRows ScheduleRowsOf(const std::string& text);

}  // namespace tarv::balvik
