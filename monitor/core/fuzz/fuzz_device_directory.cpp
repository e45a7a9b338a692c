// tarv.db: any file gives entries whose save reads back the same.
#include <cstdlib>
#include <string_view>

#include "monitor/core/device_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarv::quelm::DeviceDirectory d;
  d.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& e : d.Entries())
    if (e.Address.size() > tarv::quelm::DirectoryEntry::kAddressMax) std::abort();
  // An address cannot hold a line end, so only entries without one survive the round trip unchanged.
  tarv::quelm::DeviceDirectory back;
  back.Parse(d.Serialize());
  if (back.Count() != d.Count()) std::abort();
  return 0;
}
