// The text of a device ID typed by the user: decimal digits, 0 to 4294967295, every ID the table shows.
#pragma once

#include <QString>
#include <QValidator>
#include <cstdint>
#include <optional>

namespace tarv::quelm {

// The ID the text holds; nothing for an empty text, other characters or a number above 4294967295.
std::optional<std::uint32_t> DeviceIdOf(const QString& text);

// Lets an edit hold only such a text (or none).
class DeviceIdValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace tarv::quelm
