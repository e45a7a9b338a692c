// Register texts of "REGISTERS", of a state file and of the clipboard.
#include <cstdint>
#include <string_view>

#include "configurator/formats/fuzz/fuzz_check.h"
#include "configurator/formats/registers.h"

using namespace tarv::balvik;
using tarv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Both state widths are tried: 4 reads the taken text as it stands, 5 trims it first.
  for (std::size_t chars : {std::size_t{4}, std::size_t{5}}) {
    const RegisterValues v = ParseRegisters(text, chars);
    // Four taken hex digits cannot exceed 0xFFFF, and text that is no hex reads as 0.
    if (v.control) Check(v.control->caption.starts_with("CONTROL=0x") && v.control->value <= 0xFFFF);
    if (v.error) Check(v.error->caption.starts_with("ERROR=0x") && v.error->value <= 0xFFFF);
    // "STATE=0x" is 8 characters, and at most chars characters follow it.
    if (v.state) Check(v.state->caption.starts_with("STATE=0x") && v.state->caption.size() <= 8 + chars);
    // CONTROL is found exactly when its name occurs anywhere in the text.
    Check(v.control.has_value() == (text.find("CONTROL=") != std::string_view::npos));
  }
  return 0;
}
