/*
 * Maps "COMn" port names to device paths. ComNumber recognises the name, ComFolder picks the
 * folder of per-port links, and ResolveComPort prefers a link there over /dev/ttyS<n-1>.
 */
#include "platform/com_port.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace tarv::platform {

std::string ComFolder() {
  if (const char* dir = std::getenv("TARV_COM_DIR"); dir && *dir) return dir;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/tarv-com";
  // The user id gives each user a fallback folder of their own.
  return "/tmp/tarv-com-" + std::to_string(getuid());
}

std::string ComLinkPath(int number) { return ComFolder() + "/COM" + std::to_string(number); }

std::optional<int> ComNumber(const std::string& name) {
  // "COM" plus one to three digits is 4 to 6 characters long.
  if (name.size() < 4 || name.size() > 6) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
  // A leading zero is refused, so "COM0" and "COM01" give nothing.
  if (name[3] == '0') return std::nullopt;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    n = n * 10 + (name[i] - '0');
  }
  // Three digits can reach 999, so this check still refuses names such as "COM256".
  if (n < 1 || n > 255) return std::nullopt;
  return n;
}

std::string ResolveComPort(const std::string& name) {
  const auto number = ComNumber(name);
  if (!number) return name;
  const std::string link = ComLinkPath(*number);
  // A link whose target is gone stays this port (it fails to open), never another physical one.
  std::error_code ec;
  // On a status error ec is set and the status counts as missing, so the fallback is used; COM3
  // without a link gives /dev/ttyS2.
  if (std::filesystem::exists(std::filesystem::symlink_status(link, ec))) return link;
  return "/dev/ttyS" + std::to_string(*number - 1);
}

}  // namespace tarv::platform
