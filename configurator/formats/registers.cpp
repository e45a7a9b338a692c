/*
 * Finds the first "CONTROL=", "STATE=" and "ERROR=" in a text, takes a fixed number of characters
 * after each, reads them as hex and keeps them with their name as a caption; RegisterBitNames
 * gives the name of each of the 16 bits of those values.
 */
#include "configurator/formats/registers.h"

#include "configurator/formats/hex_text.h"

namespace tarv::balvik {
namespace {

// Entry k names bit k of the value, bit 0 first.
constexpr std::array<const char*, 16> kStateBits = {
    "vs_MPOWER", "vs_MPRESENT", "vs_M33PRESENT/EU3EPRESENT", "vs_CONFIGCHANGD/FPMC", "vs_EPRESENT",
    "vs_ATCOMMAND", "vs_GPRSACTIVE", "vs_FPM", "vs_FPE", "vs_CSD", "vs_MBROKER", "vs_MSERVER", "vs_EBROKER",
    "vs_ESERVER", "vs_HARDCHECKED", "vs_ACCESS_EN"};
constexpr std::array<const char*, 16> kControlBits = {
    "vc_SMSEVENT", "vc_BROKEVENT", "vc_GPRS_EN", "vc_NWTXWAITOK", "vc_SMS_CHECK", "vc_ANSW2MAIN", "vc_CSD_EN",
    "vc_FORCE_ATD97/MCCR", "vc_MBROKER_EN", "vc_MSERVER_EN", "vc_EBROKER_EN", "vc_IGNOREOK", "vc_MCR", "vc_ECR",
    "vc_MUST_ATCOMMAND", "vc_MUST_DATAMODE"};
constexpr std::array<const char*, 16> kErrorBits = {
    "ve_BADPINCODE", "ve_BADGSMREG", "ve_BADGPRSREG", "ve_BADBROKERREG", "ve_OVERFLOW", "ve_NOTMEMORY",
    "ve_BADOPENPORT", "ve_RESERV2", "ve_NOFREESERVICE", "ve_MTIMEOUT", "ve_ETIMEOUT", "ve_MCTIMEOUT   ",
    "ve_BADDATAFLASH", "ve_ERR_CREATE_SERVER", "ve_ERR_CREATE_BRKCLIENT", "ve_CRITICAL"};

std::uint32_t HexValue(std::string_view digits) {
  // An empty text or one longer than 8 characters gives 0, the same as text that is no hex number.
  if (digits.empty() || digits.size() > 8) return 0;
  std::uint32_t v = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    // One non-hex character makes the whole value 0: an untrimmed "12\r" reads as 0, not 0x12.
    if (d < 0) return 0;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

std::optional<RegisterValue> Take(std::string_view text, std::string_view name, std::size_t chars, bool trim) {
  // Only the first occurrence of the name counts.
  const std::size_t at = text.find(name);
  if (at == std::string_view::npos) return std::nullopt;
  // At most chars characters; fewer when the text ends sooner, and whatever follows the register,
  // such as a line end, is taken too.
  const std::string_view taken = text.substr(at + name.size(), chars);
  RegisterValue r;
  // Only the value is read from trimmed text; the caption keeps the characters as taken, so with 5
  // for STATE, "1234\r" reads as 0x1234.
  r.value = HexValue(trim ? TrimReply(taken) : taken);
  r.caption = std::string(name) + "0x" + std::string(taken);
  return r;
}

}  // namespace

const std::array<const char*, 16>& RegisterBitNames(Register r) {
  // Any value other than Control and State gets the error names.
  return r == Register::Control ? kControlBits : r == Register::State ? kStateBits : kErrorBits;
}

RegisterValues ParseRegisters(std::string_view text, std::size_t state_chars) {
  RegisterValues v;
  v.control = Take(text, "CONTROL=", 4, false);
  v.state = Take(text, "STATE=", state_chars, state_chars != 4);
  v.error = Take(text, "ERROR=", 4, false);
  return v;
}

}  // namespace tarv::balvik
