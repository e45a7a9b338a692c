// The settings file of Name=Value lines: any text gives settings within their limits.
#include <cstdlib>
#include <string_view>

#include "platform/broker_settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto load = tarv::broker::ParseSettings(text);
  if (load.settings.MaxGPRS > 15000 || load.settings.LogPath.empty() || load.settings.LogPath.back() != '/')
    std::abort();
  return 0;
}
