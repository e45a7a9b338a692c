// The state file (".TST"): the journal page's lines in Windows-1251 with CR LF, closed by a line of
// 8 upper-case hex digits, the CRC-32 of everything before it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::balvik {

// Lines (UTF-8, without line ends) as file bytes: each in Windows-1251 followed by CR LF.
std::string LinesToFileBytes(const std::vector<std::string>& lines);

// The closing line for lines: CalcCrc32 of their file bytes, 8 upper-case hex digits.
std::string CrcLine(const std::vector<std::string>& lines);

// File bytes (Windows-1251; lines ended by CR LF, LF or CR) as UTF-8 lines; a final line end adds no line.
std::vector<std::string> FileBytesToLines(std::string_view bytes);

// A loaded state file: its lines without the last one, and whether the last one is their CRC.
struct StateFileCheck {
  std::vector<std::string> lines;
  bool crc_ok = false;
};
StateFileCheck CheckStateFile(std::string_view bytes);

// "UNIT_<serial>.TST" for a serial number, else the local time as "YY_MM_DD_HH_nn_ss.TST".
std::string StateFileName(std::uint64_t serial, std::time_t now);

// The serial number at the end of an "INETCNFG" reply: the decimal text after "HARDNUM=", 0 when there is none.
std::uint64_t SerialFromInetConfig(std::string_view trimmed);

}  // namespace tarv::balvik
