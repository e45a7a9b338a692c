// "PAGEREAD" replies of journal records and the "INTEGRAL 6" count: a parsed record writes back as the
// same hex digits, a parsed size lies inside the ring.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "configurator/formats/fuzz/fuzz_check.h"
#include "configurator/formats/hex_text.h"
#include "configurator/formats/journal_record.h"

using namespace tarv::balvik;
using tarv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const std::string_view t = TrimReply(reply);
  if (const auto r = ParseJournalRecord(t)) {
    std::string hex;
    for (int b = 0; b < 4; ++b) hex += HexByte(static_cast<std::uint8_t>(r->time >> (8 * b)));
    hex += HexByte(r->contacts) + HexByte(r->code);
    std::string upper(t);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Check(hex == upper);
    if (!r->empty()) Check(!JournalLine(*r).empty());
  }
  if (const auto s = ParseJournalSize(t)) Check(s->count >= 0 && s->count <= JournalCapacity && s->ring >= 0 && s->ring < JournalCapacity);
  return 0;
}
