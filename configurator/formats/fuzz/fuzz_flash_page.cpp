// "PAGEREAD" replies of flash page blocks, typed page numbers and the proposed file names.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "configurator/formats/flash_page.h"
#include "configurator/formats/fuzz/fuzz_check.h"
#include "configurator/formats/hex_text.h"

using namespace tarv::balvik;
using tarv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A parsed block must write back, as upper-case hex of its bytes, to the trimmed reply in upper
  // case, so lower-case digits in the reply are accepted.
  if (const auto block = ParsePageBlock(text)) {
    std::string upper(TrimReply(text));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Check(PageBlockHex(std::string_view(reinterpret_cast<const char*>(block->data()), block->size())) == upper);
  }
  // Any accepted page number lies in 0..kFlashPages-1.
  if (const auto page = ParsePageNumber(text)) Check(*page >= 0 && *page < kFlashPages);
  // The proposed name for page 7 holds no slash, no control character below 0x20 and no 0x7F;
  // bytes from 0x80 up are allowed.
  for (unsigned char c : PageFileName(text, 7)) Check(c != '/' && c >= 0x20 && c != 0x7F);
  return 0;
}
