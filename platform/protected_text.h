// Texts kept protected for the current user: a secret box under a 32-byte key in a file of mode 0600,
// made once. A protected value is "{sb1}" followed by the base64 of the nonce and the box.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarv::platform {

class ProtectedText {
 public:
  explicit ProtectedText(std::string key_path) : key_path_(std::move(key_path)) {}

  static constexpr std::string_view kPrefix = "{sb1}";
  static bool IsProtected(std::string_view stored) { return stored.starts_with(kPrefix); }

  // The protected form of bytes; nothing when the key cannot be made or read.
  std::optional<std::string> Protect(std::string_view bytes) const;
  // The bytes of a protected value; nothing when it is not one, is damaged or the key differs.
  std::optional<std::string> Open(std::string_view stored) const;

 private:
  // Reads the key, or makes it when the file does not exist yet.
  std::optional<std::string> Key(bool create) const;

  std::string key_path_;
};

}  // namespace tarv::platform
