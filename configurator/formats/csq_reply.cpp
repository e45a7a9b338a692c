/*
 * Extracts the signal level number that follows "+CSQ:" in a modem reply.
 */
#include "configurator/formats/csq_reply.h"

#include "configurator/formats/hex_text.h"

namespace tarv::balvik {

std::optional<int> ParseCsqLevel(std::string_view t) {
  const std::size_t at = t.find("+CSQ:");
  if (at == std::string_view::npos) return std::nullopt;
  // 5 is the length of "+CSQ:".
  std::string_view value = t.substr(at + 5);
  value = value.substr(0, value.find(','));
  if (value.empty()) return std::nullopt;
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return static_cast<int>(DecimalNumber(value, 1'000'000'000).value_or(0));
}

}  // namespace tarv::balvik
