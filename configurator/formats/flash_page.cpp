/*
 * Parses typed page numbers and hex block replies, and builds the hex text and file name the flash
 * tool uses for a page.
 */
#include "configurator/formats/flash_page.h"

#include "configurator/formats/file_name_part.h"
#include "configurator/formats/hex_text.h"

namespace tarv::balvik {

std::optional<int> ParsePageNumber(std::string_view text) {
  // The upper bound is the last page, 4095, so larger numbers give nothing.
  const auto n = DecimalNumber(TrimReply(text), kFlashPages - 1);
  if (!n) return std::nullopt;
  return static_cast<int>(*n);
}

std::optional<PageBlock> ParsePageBlock(std::string_view reply) {
  const std::string_view t = TrimReply(reply);
  // Anything other than exactly 128 digits after trimming rejects the block.
  if (t.size() != 2 * kPageBlockBytes) return std::nullopt;
  PageBlock block{};
  for (int i = 0; i < kPageBlockBytes; ++i) {
    const auto b = HexPair(t, 2 * static_cast<std::size_t>(i));
    // A single bad hex pair rejects the whole block.
    if (!b) return std::nullopt;
    block[i] = *b;
  }
  return block;
}

std::string PageBlockHex(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) hex += HexByte(b);
  return hex;
}

std::string PageFileName(std::string_view hardnum, int page) {
  // For example, hardnum "A/B" and page 7 give "A_B_7.bin".
  return FileNamePart(hardnum) + "_" + std::to_string(page) + ".bin";
}

}  // namespace tarv::balvik
