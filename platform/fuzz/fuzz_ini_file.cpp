// The INI reader: any bytes give a file that writes back unchanged after one round, and a value written
// exactly reads back exactly, also after a save and a load.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/cp1251.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tarv::platform::IniFile;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  IniFile ini;
  ini.Parse(bytes);
  for (const std::string& section : ini.Sections())
    for (const std::string& key : ini.Keys(section)) (void)ini.ReadInteger(section, key);
  const std::string once = ini.Serialize();
  IniFile again;
  again.Parse(once);
  if (again.Serialize() != once) std::abort();

  std::string value = tarv::platform::Cp1251ToUtf8(bytes.substr(0, std::min<std::size_t>(size, 64)));
  std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
  again.WriteExactString("DefZn", "HARDNUM", value);
  if (again.ReadString("DefZn", "HARDNUM") != value) std::abort();
  IniFile loaded;
  loaded.Parse(again.Serialize());
  if (loaded.ReadString("defzn", "hardnum") != value) std::abort();
  return 0;
}
