/*
 * Reads the broker's settings text line by line into a SettingsLoad. Each line that is neither
 * blank nor a comment is split at its first '='. The name is matched case-insensitively against
 * the known value names, and the value is parsed into the matching BrokerSettings field.
 * SettingsParser writes straight into the load's settings and warnings, so any field that is never
 * named, or whose value does not parse, keeps its earlier value. No problem stops the parse: each
 * one becomes a single warning prefixed with its line number.
 */
#include "platform/broker_settings/settings.h"

#include "platform/error_text.h"
#include "platform/read_file.h"


#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace tarv::broker {
namespace {

// A larger MaxGPRS is lowered to this limit, not refused; 20000 becomes 15000.
constexpr std::uint32_t kMaxGprsLimit = 15000;

// Only spaces and tabs are trimmed; ParseSettings has already cut the line at CR and LF.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Case folding covers ASCII letters only, so "logpath" matches "LogPath"; every other byte must be
// equal.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A DWORD as written in a settings file: decimal, or hexadecimal after "0x".
bool ParseDword(std::string_view text, std::uint32_t& value) {
  int base = 10;
  // The test size > 2 keeps a bare "0x" decimal, where it fails because from_chars stops at the
  // 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // Empty values such as "BasePort=" are refused, and so is an explicit sign, including one after
  // "0x" as in "0x-1".
  if (text.empty() || text.front() == '+' || text.front() == '-') return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // The whole text must be consumed and fit 32 bits: "12ab" stops early and "4294967296" gives
  // result_out_of_range, so both fail.
  return ec == std::errc() && ptr == end;
}

class SettingsParser {
 public:
  explicit SettingsParser(SettingsLoad& load) : load_(load), s_(load.settings) {}

  void Line(std::size_t number, std::string_view line) {
    line_ = number;
    const std::string_view body = Trim(line);
    if (body.empty() || body.front() == '#' || body.front() == ';') return;
    const std::size_t eq = body.find('=');
    // Warn returns void, so the warning also ends this line's handling.
    if (eq == std::string_view::npos) return Warn("no '=' in \"" + std::string(body) + "\"");
    const std::string_view name = Trim(body.substr(0, eq));
    const std::string_view value = Trim(body.substr(eq + 1));

    if (SameName(name, "LogPath")) return LogPath(value);
    if (SameName(name, "MaxGPRS")) {
      // The clamp applies only after a successful parse; a bad value keeps the earlier MaxGPRS
      // untouched.
      if (Dword(name, value, s_.MaxGPRS) && s_.MaxGPRS > kMaxGprsLimit) s_.MaxGPRS = kMaxGprsLimit;
      return;
    }
    if (SameName(name, "BasePort")) return void(Dword(name, value, s_.BasePort));
    if (SameName(name, "MaxCC")) return void(Dword(name, value, s_.MaxCC));
    if (SameName(name, "DebugLevel")) return void(Dword(name, value, s_.DebugLevel));
    if (SameName(name, "PeriodTest")) return void(Dword(name, value, s_.PeriodTest));
    if (SameName(name, "LimitExcepts")) return void(Dword(name, value, s_.LimitExcepts));
    if (SameName(name, "CheckHW")) {
      std::uint32_t check = 0;
      // Any nonzero number sets CheckHW; a bad value keeps the earlier setting.
      if (Dword(name, value, check)) s_.CheckHW = check != 0;
      return;
    }
    if (SameName(name, "TimeScale")) {
      std::uint32_t scale = 0;
      // TimeScale is never 0. Zero or a bad value sets 1, replacing even an earlier valid line,
      // unlike the other fields.
      s_.TimeScale = Dword(name, value, scale) && scale != 0 ? scale : 1;
      return;
    }
    // These names are accepted and ignored without a warning.
    for (const char* ignored : {"OPCTCS", "GPRSTCS", "SaveStat"})
      if (SameName(name, ignored)) return;
    Warn("unknown name " + std::string(name));
  }

 private:
  void Warn(const std::string& text) { load_.warnings.push_back("line " + std::to_string(line_) + ": " + text); }

  bool Dword(std::string_view name, std::string_view value, std::uint32_t& out) {
    std::uint32_t parsed = 0;
    if (!ParseDword(value, parsed)) {
      Warn(std::string(name) + ": \"" + std::string(value) + "\" is not a number, the default is kept");
      return false;
    }
    out = parsed;
    return true;
  }

  void LogPath(std::string_view value) {
    if (value.empty()) return Warn("LogPath is empty, the default is kept");
    s_.LogPath.assign(value);
    // The slash lets a file name be appended directly, as FilePath does; "/data/log" becomes
    // "/data/log/".
    if (s_.LogPath.back() != '/') s_.LogPath += '/';
    load_.log_path_given = true;
  }

  SettingsLoad& load_;
  BrokerSettings& s_;
  std::size_t line_ = 0;
};

}  // namespace

std::string DefaultSettingsPath() {
  // An empty QOR_SETTINGS counts as unset.
  const char* env = std::getenv("QOR_SETTINGS");
  if (env != nullptr && *env != '\0') return env;
  return "/etc/qor/DIRIRadizi.conf";
}

SettingsLoad ParseSettings(std::string_view text) {
  SettingsLoad load;
  // file_found is set here, so parsing any text, even an empty one, counts as a found file.
  load.file_found = true;
  SettingsParser parser(load);
  std::size_t number = 1;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    parser.Line(number++, text.substr(pos, end - pos));
    // A CRLF pair counts as one break, while a lone CR or LF each ends a line; "a\r\r\nb" gives
    // "a", "" and "b".
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    pos = end + 1;
  }
  return load;
}

SettingsLoad LoadSettings(const std::string& path) {
  std::string text;
  if (const int error = platform::ReadWholeFile(path, text); error != 0) {
    SettingsLoad load;
    // For ENOENT the load keeps its defaults with no warning and file_found false; any other read
    // error adds one warning.
    if (error != ENOENT) load.warnings.push_back(std::string("cannot read the file: ") + platform::ErrorText(error));
    return load;
  }
  return ParseSettings(text);
}

}  // namespace tarv::broker
