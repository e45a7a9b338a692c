/*
 * Converts between UTF-8 lines and Windows-1251 file bytes, appends and checks the closing CRC
 * line, and names state files by serial number or local time. CheckStateFile splits the bytes into
 * lines, takes the last as the stored CRC and recomputes CrcLine over the others, so bytes written
 * by LinesToFileBytes with CrcLine as the last line check again with the same lines.
 */
#include "configurator/formats/state_file.h"

#include <cstdio>

#include "configurator/formats/crc32.h"
#include "configurator/formats/hex_text.h"
#include "platform/cp1251.h"

namespace tarv::balvik {

std::string LinesToFileBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += platform::Utf8ToCp1251(line);
    bytes += "\r\n";
  }
  return bytes;
}

std::string CrcLine(const std::vector<std::string>& lines) {
  char text[16];
  // The CRC covers each line's CR LF as well as its text.
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(CalcCrc32(LinesToFileBytes(lines))));
  return text;
}

std::vector<std::string> FileBytesToLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(platform::Cp1251ToUtf8(bytes.substr(start, i - start)));
    // CR LF counts as one line end and a lone CR or LF as one each, so "\r\n\r\n" ends a line and
    // then an empty one.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last line end still forms a line.
  if (start < bytes.size()) lines.push_back(platform::Cp1251ToUtf8(bytes.substr(start)));
  return lines;
}

StateFileCheck CheckStateFile(std::string_view bytes) {
  StateFileCheck check;
  check.lines = FileBytesToLines(bytes);
  // An empty file has no CRC line, and crc_ok stays false.
  if (check.lines.empty()) return check;
  const std::string last = check.lines.back();
  check.lines.pop_back();
  // Plain string comparison, so lower-case hex digits do not check; "FFFFFFFF" alone checks, being
  // the CRC of no bytes.
  check.crc_ok = last == CrcLine(check.lines);
  return check;
}

std::string StateFileName(std::uint64_t serial, std::time_t now) {
  // A serial of 0 means none and falls back to the time.
  if (serial != 0) return "UNIT_" + std::to_string(serial) + ".TST";
  std::tm t{};
  localtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%y_%m_%d_%H_%M_%S.TST", &t);
  return text;
}

std::uint64_t SerialFromInetConfig(std::string_view trimmed) {
  const std::size_t at = trimmed.find("HARDNUM=");
  if (at == std::string_view::npos) return 0;
  // 8 skips "HARDNUM="; everything after it must be digits, so anything following the number makes
  // the result 0.
  return DecimalNumber(trimmed.substr(at + 8), UINT32_MAX).value_or(0);
}

}  // namespace tarv::balvik
