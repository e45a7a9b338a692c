// Cuts a fuzz input into chunks that stand for single reads, so the fuzzer controls where reads split
// and join.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarv::fuzz {

struct Chunk {
  const std::uint8_t* data;
  std::size_t size;
};

// Each chunk is one length byte (0 means 256 + the next byte) followed by up to that many bytes.
inline std::vector<Chunk> SplitInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Chunk> chunks;
  std::size_t i = 0;
  while (i < size) {
    std::size_t n = data[i++];
    if (n == 0 && i < size) n = 256 + std::size_t{data[i++]} * 8;
    if (n > size - i) n = size - i;
    chunks.push_back({data + i, n});
    i += n;
  }
  return chunks;
}

}  // namespace tarv::fuzz
