// Reads one hexadecimal block per line on stdin and prints its Crc16Modbus as four hex digits.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "protocol/crc16.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < line.size(); i += 2)
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    std::printf("%04x\n", tarv::protocol::Crc16Modbus(bytes.data(), bytes.size()));
  }
  return 0;
}
