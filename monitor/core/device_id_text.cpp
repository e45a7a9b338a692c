/*
 * Turns typed text into a device ID: only 1 to 10 decimal digits whose value fits in 32 bits pass.
 * The validator lets an empty edit stand as Intermediate while the user types.
 */
#include "monitor/core/device_id_text.h"

#include <limits>

namespace tarv::quelm {

std::optional<std::uint32_t> DeviceIdOf(const QString& text) {
  constexpr qsizetype kMaxDigits = 10;
  if (text.isEmpty() || text.size() > kMaxDigits) return std::nullopt;
  for (QChar c : text)
    if (c < '0' || c > '9') return std::nullopt;
  const qulonglong value = text.toULongLong();
  // Ten digits can reach 9999999999, so the range is still checked; 4294967296 is refused,
  // 4294967295 passes.
  if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

QValidator::State DeviceIdValidator::validate(QString& input, int&) const {
  if (input.isEmpty()) return Intermediate;
  return DeviceIdOf(input) ? Acceptable : Invalid;
}

}  // namespace tarv::quelm
