// State files: a file that checks writes back, from its lines and a new CRC line, into one that checks
// with the same lines.
#include <cstdint>
#include <string_view>

#include "configurator/formats/fuzz/fuzz_check.h"
#include "configurator/formats/state_file.h"

using namespace tarv::balvik;
using tarv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const StateFileCheck check = CheckStateFile(bytes);
  if (!check.crc_ok) return 0;
  auto lines = check.lines;
  lines.push_back(CrcLine(check.lines));
  const StateFileCheck again = CheckStateFile(LinesToFileBytes(lines));
  Check(again.crc_ok && again.lines == check.lines);
  return 0;
}
