// "+CSQ:" replies of the console and of the modem.
#include <cstdint>
#include <string_view>

#include "configurator/formats/csq_reply.h"
#include "configurator/formats/fuzz/fuzz_check.h"
#include "configurator/formats/hex_text.h"

using namespace tarv::balvik;
using tarv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The reply is trimmed before parsing, but the check below searches the untrimmed text, which
  // holds the same "+CSQ:" either way.
  const auto level = ParseCsqLevel(TrimReply(text));
  // Any accepted level must be non-negative and must come from a text that contains "+CSQ:".
  if (level) Check(*level >= 0 && text.find("+CSQ:") != std::string_view::npos);
  return 0;
}
