// The configuration SMS texts.
#include <gtest/gtest.h>

#include "configurator/formats/sms_texts.h"

namespace tarv::balvik {
namespace {

// The sum adds each Windows-1251 byte except spaces and prints four uppercase hex digits. For
// example, "abc" gives 97+98+99 = 294 = 0x126, and "a b" gives 195 = 0xC3.
TEST(SmsChecksum, SumsWindows1251BytesWithoutSpaces) {
  struct Case {
    const char* body;
    const char* sum;
  } cases[] = {
      {"abc", "0126"}, {"a b", "00C3"}, {" a  b ", "00C3"}, {"", "0000"},
      {"я", "00FF"},                 // one Windows-1251 byte, not two UTF-8 bytes
      {"\t", "0009"},                // other control characters count
  };
  for (const Case& c : cases) EXPECT_EQ(SmsChecksum(c.body), c.sum) << c.body;
  // 700 × 122 = 85400 = 0x14D98, so only 0x4D98 is kept.
  EXPECT_EQ(SmsChecksum(std::string(700, 'z')), "4D98");  // 85400 wraps to its low 16 bits
}

// A single digit gets a leading zero, and empty text becomes 00. Numbers already two characters
// long, negative ones included, pass unchanged. Text that is not a number gives nullopt.
TEST(TwoDigits, Table) {
  struct Case {
    const char* t;
    std::optional<std::string> out;
  } cases[] = {{"8", "08"}, {"0", "00"}, {"", "00"}, {"08", "08"}, {"20", "20"}, {"25", "25"},
               {"-3", "-3"}, {"x", std::nullopt}, {"8a", std::nullopt}, {"9", "09"}};
  for (const Case& c : cases) EXPECT_EQ(TwoDigits(c.t), c.out) << c.t;
}

// The connection SMS joins entries 10, 11, 9, 20, 21 and 6 with spaces, so the empty entry 11
// leaves a double space. It then appends that body's checksum. The zone SMS pads entries 23 and 24
// to two digits and is refused when either is not a number.
TEST(SmsTexts, ConnectionAndZone) {
  Config config{};
  config[10].EditValue = "user";
  config[11].EditValue = "";
  config[9].EditValue = "internet";
  config[20].EditValue = "10.0.0.1";
  config[21].EditValue = "10003";
  config[6].EditValue = "5";
  config[23].EditValue = "8";
  config[24].EditValue = "20";
  const std::string body = "user  internet 10.0.0.1 10003 5";
  EXPECT_EQ(ConnectionSms(config), "qor g " + body + " " + SmsChecksum(body));
  EXPECT_EQ(ZoneSms(config), "qor z startzone=08 stopzone=20");
  config[23].EditValue = "x";
  EXPECT_FALSE(ZoneSms(config));
}

}  // namespace
}  // namespace tarv::balvik
