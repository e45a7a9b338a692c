/*
 * Converts between Windows-1251 bytes and UTF-8 by way of Unicode code points. ByteToCodePoint and
 * CodePointToByte map bytes both ways, using a block rule for the letters at 0xC0 and above and
 * the kHigh table for the rest of the upper half. AppendUtf8 and NextCodePoint encode and decode
 * UTF-8. Utf8ToCp1251, Cp1251Unfit and Cp1251Refusal all walk their input with NextCodePoint, so
 * each of them handles a malformed byte the same way: it becomes U+FFFD, which has no byte here.
 */
#include "platform/cp1251.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace tarv::platform {
namespace {

// Unicode code points of the bytes 0x80 to 0xBF; 0xC0-0xFF are U+0410-U+044F.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t ByteToCodePoint(unsigned char b) {
  if (b < 0x80) return b;
  // 0xC5 gives 0x0410 + 5 = U+0415.
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return kHigh[b - 0x80];
}

int CodePointToByte(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(0xC0 + (cp - 0x0410));
  // A linear search of the 64 table entries for code points outside the block; -1 means no byte
  // exists.
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

constexpr char32_t kMalformed = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
  // A one-to-four-byte encoding chosen by range. U+0415 is below 0x800, so it becomes two bytes:
  // 0xC0|0x10 = 0xD0 and 0x80|0x15 = 0x95.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point at utf8[i], i moved past it. A malformed, overlong or surrogate sequence gives
// U+FFFD for its first byte alone.
char32_t NextCodePoint(std::string_view utf8, std::size_t& i) {
  const auto b = static_cast<unsigned char>(utf8[i]);
  std::size_t len = 0;
  char32_t cp = 0, min = 0;
  if (b < 0x80) {
    len = 1, cp = b;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  }
  // A sequence cut off by the end of the text fails here, before anything is read past the end.
  bool ok = len > 0 && i + len <= utf8.size();
  for (std::size_t k = 1; ok && k < len; ++k) {
    const auto c = static_cast<unsigned char>(utf8[i + k]);
    ok = (c & 0xC0) == 0x80;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The min check refuses overlong forms. C0 80 decodes to 0, which is below 0x80, so only C0 is
  // consumed; the lone 80 then has no valid lead bits and also gives U+FFFD.
  if (!ok || cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++i;
    return kMalformed;
  }
  i += len;
  return cp;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  // Every byte needs at most three UTF-8 bytes; twice the input size is only a starting reserve.
  out.reserve(cp1251.size() * 2);
  for (unsigned char b : cp1251) AppendUtf8(out, ByteToCodePoint(b));
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const int byte = CodePointToByte(NextCodePoint(utf8, i));
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

std::string Cp1251Unfit(std::string_view utf8) {
  std::u32string seen;
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, i);
    // Characters that fit and repeats are skipped, so seen keeps the order in which characters
    // first appear.
    if (CodePointToByte(cp) >= 0 || seen.find(cp) != std::u32string::npos) continue;
    seen += cp;
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Cp1251Refusal(std::string_view utf8) {
  const std::string unfit = Cp1251Unfit(utf8);
  if (unfit.empty()) return {};
  std::string text;  // malformed bytes shown as U+FFFD
  // The text is encoded again so that malformed bytes appear in the message as U+FFFD, not as raw
  // bytes.
  for (std::size_t i = 0; i < utf8.size();) AppendUtf8(text, NextCodePoint(utf8, i));
  std::string codes;
  for (std::size_t i = 0; i < unfit.size();) {
    char code[16];
    // %04X pads to at least four hex digits, so U+00E9 and U+1F600 both print in full; codes after
    // the first are separated by a space.
    std::snprintf(code, sizeof code, "%sU+%04X", codes.empty() ? "" : " ",
                  static_cast<unsigned>(NextCodePoint(unfit, i)));
    codes += code;
  }
  return "Текст \"" + text + "\" не принят: символы \"" + unfit + "\" (" + codes +
         ") нельзя записать в кодировке Windows-1251";
}

}  // namespace tarv::platform
