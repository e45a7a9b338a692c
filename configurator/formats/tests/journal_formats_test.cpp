// Journal records, the ring geometry, the CRC and the state file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "configurator/formats/crc32.h"
#include "configurator/formats/event_names.h"
#include "configurator/formats/journal_record.h"
#include "configurator/formats/state_file.h"

namespace tarv::balvik {
namespace {

// Debian's python3 zlib CRC-32 of bytes given as hex, inverted: the variant the state file uses.
std::uint32_t PythonJamCrc(const std::string& hex) {
  // An empty hex is passed as '' so the script still gets an argument.
  const std::string cmd =
      "/usr/bin/python3 -c \"import zlib,sys; print(zlib.crc32(bytes.fromhex(sys.argv[1])) ^ 0xFFFFFFFF)\" " +
      (hex.empty() ? std::string("''") : hex);
  FILE* p = popen(cmd.c_str(), "r");
  // Any failure gives 0, which then fails the comparison with a real CRC.
  if (!p) return 0;
  unsigned long v = 0;
  if (std::fscanf(p, "%lu", &v) != 1) v = 0;
  pclose(p);
  return static_cast<std::uint32_t>(v);
}

TEST(CalcCrc32, KnownValuesAndPythonsZlib) {
  EXPECT_EQ(CalcCrc32("abc"), 0xCADBBE3Du);
  // Zlib gives 0 for no bytes, which inverted is 0xFFFFFFFF.
  EXPECT_EQ(CalcCrc32(""), 0xFFFFFFFFu);
  std::string all;
  // All 256 byte values, written below as lower-case hex for the script.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string hex;
  for (unsigned char b : all) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  EXPECT_EQ(CalcCrc32(all), PythonJamCrc(hex));
  EXPECT_EQ(CalcCrc32("\xC4\xE0\xF2\xE0:01.01.24\r\n"), PythonJamCrc("c4e0f2e03a30312e30312e32340d0a"));
}

TEST(JournalGeometry, RecordPlaces) {
  struct Case {
    int j, page, addr;
  } cases[] = {{0, 0, 0}, {86, 0, 516}, {87, 1, 0}, {100, 1, 78}, {150, 1, 378}, {174, 2, 0}, {4349, 49, 516}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.j);
    EXPECT_EQ(PlaceOfRecord(c.j).page, c.page);
    EXPECT_EQ(PlaceOfRecord(c.j).addr, c.addr);
  }
}

TEST(JournalRecord, ParsesTwelveHexDigitsOnly) {
  // Bytes 00 00 A0 5C 0F 03: the time from the first four, low byte first, then contacts 0x0F and
  // code 3.
  const auto r = ParseJournalRecord("0000A05C0F03");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->time, 0x5CA00000u);
  EXPECT_EQ(r->contacts, 0x0F);
  EXPECT_EQ(r->code, 3);
  EXPECT_FALSE(r->empty());
  // An all-FF time marks an unused record.
  EXPECT_TRUE(ParseJournalRecord("FFFFFFFF0000")->empty());
  // Eleven and thirteen digits, a non-hex G, a text reply and an inner space are all refused.
  for (const char* bad : {"", "0000A05C0F0", "0000A05C0F033", "0000A05C0G03", "READ FAIL", "0000 05C0F03"})
    EXPECT_FALSE(ParseJournalRecord(bad)) << bad;
}

TEST(JournalRecord, LineOfARecord) {
  // 0x5CA00000 s after 1980-01-01 is 29.03.2029 23:47:12.
  EXPECT_EQ(JournalLine(*ParseJournalRecord("0000A05C0F03")),
            "29.03.2029 23:47:12         успешное подключение к GSM     контакты 0x0F");
  EXPECT_EQ(DeviceTimeText(0), "01.01.1980");           // midnight: the date alone
  // One day and one second after the start: the next date, with the time shown because it is not
  // midnight.
  EXPECT_EQ(DeviceTimeText(86400 + 1), "02.01.1980 00:00:01");
  EXPECT_EQ(EventName(0x64), "перезагрузка по заморозке задачи Buff");
  EXPECT_EQ(EventName(110), "ошибка регистрации на брокере - брокер не ответил");
  // Codes without a name, 0x70 and 0xAB, give a generic text ending in the code as two upper-case
  // hex digits.
  EXPECT_EQ(EventName(0x70), "Событие с кодом :70");
  EXPECT_EQ(EventName(0xAB), "Событие с кодом :AB");
}

TEST(JournalSize, CountAndRingPosition) {
  // 100 * 65536 + 4350: the high part is the ring position, the low part the count.
  const auto s = ParseJournalSize(std::to_string(100 * 65536 + 4350));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->count, 4350);
  EXPECT_EQ(s->ring, 100);
  EXPECT_EQ(ParseJournalSize("200")->count, 200);
  const std::string past_the_ring = std::to_string(4350 * 65536 + 1);
  // "-5" has a sign, "4351" exceeds the capacity, and the last one puts the ring position at 4350,
  // outside 0..4349.
  for (const char* bad : {"", "abc", "12a", "-5", "4351", past_the_ring.c_str()})
    EXPECT_FALSE(ParseJournalSize(bad)) << bad;
}

TEST(StateFile, BytesAreWindows1251WithCrLfAndTheCrcLineChecksThem) {
  const std::vector<std::string> lines = {"Дата:01.01.24", "Состояние регистров:", "CONTROL=0005"};
  const std::string text = LinesToFileBytes(lines);
  EXPECT_EQ(text, "\xC4\xE0\xF2\xE0:01.01.24\r\n\xD1\xEE\xF1\xF2\xEE\xFF\xED\xE8\xE5 \xF0\xE5\xE3\xE8\xF1\xF2\xF0\xEE\xE2:\r\n"
                  "CONTROL=0005\r\n");
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(CalcCrc32(text)));
  EXPECT_EQ(CrcLine(lines), crc);

  // A file as written: the lines, then the CRC line with its own CR LF, which adds no extra line
  // when read.
  const std::string file = text + CrcLine(lines) + "\r\n";
  StateFileCheck check = CheckStateFile(file);
  EXPECT_TRUE(check.crc_ok);
  EXPECT_EQ(check.lines, lines);

  std::string changed = file;
  // Flipping the low bit of one text byte changes the CRC, so the stored line no longer matches.
  changed[3] ^= 1;
  EXPECT_FALSE(CheckStateFile(changed).crc_ok);
  EXPECT_FALSE(CheckStateFile("").crc_ok);
  // With no lines left, the CRC is that of no bytes.
  EXPECT_TRUE(CheckStateFile("FFFFFFFF").crc_ok);  // no text at all
}

TEST(StateFile, LinesEndedByLfOrCrReadTheSame) {
  // "c\r\n\r\n" yields "c" and then one empty line, not two.
  EXPECT_EQ(FileBytesToLines("a\nb\rc\r\n\r\nd"), (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_EQ(FileBytesToLines("a\r\n"), std::vector<std::string>{"a"});
}

TEST(StateFile, NamesBySerialOrTime) {
  EXPECT_EQ(StateFileName(100234, 0), "UNIT_100234.TST");
  // UTC makes the time-based name the same on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(StateFileName(0, 1700000000), "23_11_14_22_13_20.TST");
  EXPECT_EQ(SerialFromInetConfig("IP=10.0.0.1\r\nHARDNUM=100234"), 100234u);
  EXPECT_EQ(SerialFromInetConfig("IP=10.0.0.1"), 0u);
  // A non-digit after "HARDNUM=" yields 0.
  EXPECT_EQ(SerialFromInetConfig("HARDNUM=abc"), 0u);
}

}  // namespace
}  // namespace tarv::balvik
