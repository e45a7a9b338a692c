/*
 * Checks the value conversions of value_forms against table-driven cases. It also covers the
 * wizard's model and start-mode tables, the back-step rule, and how ShownCommand masks a password.
 * Each destination case looks the returned item up in DestinationItems, so the expectation is the
 * label that gets selected rather than a bare index. Round trips are checked where both directions
 * exist: the switch-mask reversal applied twice, and the schedule masks turned into text and back.
 */
#include "configurator/core/value_forms.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "configurator/core/shown_command.h"
#include "configurator/core/wizard_tables.h"
#include "configurator/formats/hex_text.h"

namespace tarv::balvik {
namespace {

constexpr int kModemDest = 25, kEthernetDest = 26, kRs232Dest = 27, kRs485Dest = 28, kUsbDest = 107;

TEST(ValueForms, Destinations) {
  struct Case {
    int index;
    const char* value;
    std::optional<const char*> item;  // nothing: the selection stays
  };
  // Worked trace for index 26: "ETHER" has no 'F' first and no '4' or '2' third, so it gets item
  // 2, which is "MODEM" in the Ethernet list. "RS" has no third character and lands on item 2 too.
  // For indexes 27 and 28 only whole words select, so "FR" and the port's own name leave the
  // selection.
  const Case cases[] = {
      {kEthernetDest, "MODEM", "MODEM"}, {kEthernetDest, "FREE", "RS485"}, {kEthernetDest, "RS232", "RS232"},
      {kEthernetDest, "RS485", "RS485"}, {kEthernetDest, "ETHER", "MODEM"}, {kEthernetDest, "F", "RS485"},
      {kEthernetDest, "RS", "MODEM"},    {kEthernetDest, "X", "MODEM"},
      {kModemDest, "ETHER", "ETHER"},    {kModemDest, "FREE", "RS485"},     {kModemDest, "RS232", "RS232"},
      {kModemDest, "MO", "ETHER"},
      {kUsbDest, "RS232", "RS232"},      {kUsbDest, "ETHER", "ETHERNET"},   {kUsbDest, "ETHERNET", "ETHERNET"},
      {kUsbDest, "MODEM", "MODEM"},      {kUsbDest, "E", "ETHERNET"},       {kUsbDest, "FREE", "RS485"},
      {kRs232Dest, "FREE", "MODEM"},     {kRs232Dest, "MODEM", std::nullopt}, {kRs232Dest, "ETHER", "ETHER"},
      {kRs232Dest, "RS485", "RS485"},    {kRs232Dest, "RS232", std::nullopt}, {kRs232Dest, "FR", std::nullopt},
      {kRs485Dest, "RS232", "RS232"},    {kRs485Dest, "RS485", std::nullopt}, {kRs485Dest, "FREE", "MODEM"},
  };
  for (const Case& c : cases) {
    const std::optional<int> item = DestinationItem(c.index, c.value);
    SCOPED_TRACE(std::to_string(c.index) + " " + c.value);
    // ASSERT stops the case here, because *c.item below is only valid when both sides hold a
    // value.
    ASSERT_EQ(item.has_value(), c.item.has_value());
    if (item) {
      // at() throws on an out-of-range item, which fails the test instead of reading past the
      // list.
      EXPECT_EQ(DestinationItems(c.index).at(*item), *c.item);
    }
  }
}

TEST(ValueForms, NumbersPinsAndSwitches) {
  EXPECT_EQ(NumberOr("10001", 7), 10001);
  EXPECT_EQ(NumberOr("-5", 7), -5);
  EXPECT_EQ(NumberOr("+5", 7), 5);
  // from_chars rejects a leading blank, a fraction and trailing letters. A lone "+" leaves an
  // empty range after it is skipped. Each of these falls back to 7.
  for (const char* bad : {"", "abc", "12a", " 1", "1.5", "+"}) EXPECT_EQ(NumberOr(bad, 7), 7) << bad;

  // "12345" has five digits, so it is parsed and clamped to 9999, and "-3" clamps to 0. "abc" and
  // "" are no number and get 8163.
  const std::pair<const char*, const char*> pins[] = {{"0000", "0000"}, {"0123", "0123"}, {"8163", "8163"},
                                                      {"7", "7"},       {"abc", "8163"},  {"", "8163"},
                                                      {"12345", "9999"}, {"-3", "0"}};
  for (const auto& [value, shown] : pins) EXPECT_EQ(PinText(value), shown) << value;

  // Only the first character counts: 'F' gives "On", and anything else, including an empty value,
  // gives "Off".
  EXPECT_EQ(SwitchWord("FALSE"), "On");
  EXPECT_EQ(SwitchWord("TRUE"), "Off");
  EXPECT_EQ(SwitchWord(""), "Off");
}

TEST(ValueForms, SwitchMaskReversesFourBits) {
  // Each entry is its index with the four bits mirrored: 1 (0001) becomes 8 (1000), and 3 (0011)
  // becomes 12 (1100).
  const int reversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int m = 0; m < 16; ++m) {
    EXPECT_EQ(ReverseSwitchMask(m), reversed[m]);
    EXPECT_EQ(ReverseSwitchMask(ReverseSwitchMask(m)), m);
  }
  // Above 15: the low four bits.
  EXPECT_EQ(ReverseSwitchMask(17), 8);
  // 255 keeps 1111 after masking, which is its own mirror.
  EXPECT_EQ(ReverseSwitchMask(255), 15);
}

TEST(ValueForms, ListsFlagsAndTimes) {
  EXPECT_EQ(ListItemOfDigit("2", 4), 2);
  // Only the first character is read, so "25" gives item 2. "7" is past count 4, so it gives -1,
  // and so does "x".
  EXPECT_EQ(ListItemOfDigit("25", 4), 2);
  EXPECT_EQ(ListItemOfDigit("7", 4), -1);
  EXPECT_EQ(ListItemOfDigit("x", 4), -1);
  EXPECT_EQ(ListItemOfNumber("5", 7), 5);
  EXPECT_EQ(ListItemOfNumber("5", 4), -1);
  // A non-number reads as 0, which is in range, so "abc" selects item 0 rather than -1.
  EXPECT_EQ(ListItemOfNumber("abc", 4), 0);

  EXPECT_TRUE(Flag("TRUE"));
  EXPECT_FALSE(Flag("True"));
  // FlagT only looks at a leading upper-case 'T', so "True" passes while "true" does not.
  EXPECT_TRUE(FlagT("True"));
  EXPECT_FALSE(FlagT("true"));
  EXPECT_EQ(TestSrvItem("true"), 0);
  EXPECT_EQ(TestSrvItem("TRUE"), 1);
  EXPECT_EQ(TestSrvText(0), "FALSE");
  EXPECT_EQ(TestSrvText(1), "TRUE");
  // DIFFINTIP is inverted: the box is checked for anything but "TRUE", and a checked box is
  // collected as "FALSE".
  EXPECT_TRUE(DiffIntIpChecked("FALSE"));
  EXPECT_FALSE(DiffIntIpChecked("TRUE"));
  EXPECT_EQ(DiffIntIpText(true), "FALSE");

  struct Stop {
    const char* value;
    long long hour;
    bool round;
  };
  // "281" is 0x119, and its low byte 0x19 is 25. So it counts as round the clock, while end_hour
  // keeps 281. "abc" falls back to 25.
  for (const Stop& s : {Stop{"25", 25, true}, Stop{"18", 18, false}, Stop{"abc", 25, true}, Stop{"281", 281, true},
                        Stop{"0", 0, false}})
    EXPECT_EQ((std::pair{StopTimeOf(s.value).end_hour, StopTimeOf(s.value).round_the_clock}),
              (std::pair{s.hour, s.round}))
        << s.value;

  EXPECT_EQ(ParityItem("EVEN"), 1);
  EXPECT_EQ(ParityItem("even"), std::nullopt);
  EXPECT_EQ(ProfileItem("3"), 2);
  EXPECT_EQ(ProfileItem("5"), std::nullopt);
  // ProfileItem wants exactly one character from 1 to 4, so "03" selects nothing.
  EXPECT_EQ(ProfileItem("03"), std::nullopt);
}

TEST(ValueForms, ActiveProfileReply) {
  // Numbers above 4 clamp, so "7" and "4" both give item 3. Zero, negatives, non-numbers and the
  // empty reply give -1.
  const std::pair<const char*, int> replies[] = {{"3", 2}, {"7", 3}, {"4", 3}, {"1", 0},
                                                 {"abc", -1}, {"0", -1}, {"-2", -1}, {"", -1}};
  for (const auto& [reply, item] : replies) EXPECT_EQ(ProfileItemOfReply(reply), item) << reply;
}

TEST(ValueForms, CommentsContactTypesTrim) {
  // Only the upper-case 'V' is lowered; other capitals such as 'N' stay.
  EXPECT_EQ(NormalisedComments("Vokzal No 5 V"), "vokzal_No_5_v");
  EXPECT_EQ(ContactTypeItem("DS_18B"), 3);
  // Matching is exact: "DS_18" finds its own entry rather than a prefix of "DS_18B", and
  // lower-case "d_inp" matches nothing.
  EXPECT_EQ(ContactTypeItem("DS_18"), 4);
  EXPECT_EQ(ContactTypeItem("d_inp"), -1);
  EXPECT_EQ(ContactTypeItem("????"), -1);
  // Surrounding blanks, CR and LF are stripped, and an inner blank is kept.
  EXPECT_EQ(TrimReply(" \r\n3\r\n"), "3");
  EXPECT_EQ(TrimReply("\r\n"), "");
  EXPECT_EQ(TrimReply("a b"), "a b");
}

TEST(ValueForms, ScheduleBothWays) {
  // 5592405 is 0x555555 and 1118481 is 0x111111, so the text holds the same numbers in hex.
  const ScheduleRows defaults = {5592405, 5592405, 5592405, 5592405, 5592405, 1118481, 1118481};
  const std::string text = "555555,555555,555555,555555,555555,111111,111111";
  EXPECT_EQ(ScheduleText(defaults), text);
  EXPECT_EQ(ScheduleRowsOf(text), defaults);
  EXPECT_EQ(ScheduleText({0xABC, 0, 0, 0, 0, 0, 0xFFFFFF}), "000ABC,000000,000000,000000,000000,000000,FFFFFF");
  // Groups at 1, 8, 15, ...; a short text fills the days it reaches, the separators are not looked at.
  EXPECT_EQ(ScheduleRowsOf("FFFFFF"), (ScheduleRows{0xFFFFFF, 0, 0, 0, 0, 0, 0}));
  // Lower-case hex is accepted. The ';' at position 6 is never read, because each group starts 7
  // characters after the previous one.
  EXPECT_EQ(ScheduleRowsOf("ffffff;00000F"), (ScheduleRows{0xFFFFFF, 0xF, 0, 0, 0, 0, 0}));
  // The group is cut short at the end of the text, and "12" still parses fully as 0x12.
  EXPECT_EQ(ScheduleRowsOf("12"), (ScheduleRows{0x12, 0, 0, 0, 0, 0, 0}));
  // The 'x' stops the parse before the group's end, so the whole group reads 0 while the next
  // group still parses.
  EXPECT_EQ(ScheduleRowsOf("55x555,555555"), (ScheduleRows{0, 0x555555, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ScheduleRowsOf(""), ScheduleRows{});
}

TEST(WizardTables, StartModesAndModels) {
  EXPECT_STREQ(ModelName(2), "TARV-5-GE");
  WizardState state;
  // 3, -1 and 255 are outside 0..2 and reset the model to 0. Each call overwrites the previous
  // model.
  for (const auto& [in, out] : {std::pair{2LL, 2}, {3LL, 0}, {-1LL, 0}, {255LL, 0}, {1LL, 1}}) {
    state.SetDeviceModel(in);
    EXPECT_EQ(state.DeviceModel(), out) << in;
  }
  int broker_clients = 0;
  for (const StartMode& m : kStartModes) {
    EXPECT_TRUE(m.next_page == 2 || m.next_page == 3) << m.radio;
    // The broker page follows exactly the modes whose INTERNAL_PORT is zeroed and HARDWARE_ID kept.
    EXPECT_EQ(m.BrokerClient(), m.zero_internal_port && !m.zero_hardware_id) << m.radio;
    broker_clients += m.BrokerClient();
  }
  // Four of the eleven rows have next_page 2.
  EXPECT_EQ(broker_clients, 4);
}

TEST(WizardTables, PredStep) {
  struct Case {
    int step;
    bool skipped;
    PredMove::View view;
    int new_step, page;
  };
  // Going back from step 4 with the broker page skipped lands on step 2, page 1. From 7 the rule
  // falls through to kStartOnly.
  const Case cases[] = {{0, false, PredMove::kMenu, 0, 0},     {1, false, PredMove::kMenu, 0, 0},
                        {2, false, PredMove::kModelPage, 1, 0}, {3, false, PredMove::kPage, 2, 1},
                        {4, false, PredMove::kPage, 3, 2},      {4, true, PredMove::kPage, 2, 1},
                        {5, true, PredMove::kPage, 4, 3},       {6, false, PredMove::kPage, 5, 4},
                        {7, false, PredMove::kStartOnly, 0, 0}};
  for (const Case& c : cases) {
    const PredMove m = PredStep(c.step, c.skipped);
    EXPECT_EQ(m.view, c.view) << c.step;
    EXPECT_EQ(m.step, c.new_step) << c.step;
    EXPECT_EQ(m.page, c.page) << c.step;
  }
}

TEST(ShownCommand, PasswordsAreStars) {
  EXPECT_EQ(ShownCommand("PASSWORD 40917263"), "PASSWORD *");
  // Everything after "PASSWORD " up to the line end becomes one "*", and the CRLF is kept.
  EXPECT_EQ(ShownCommand("PASSWORD secret\r\n"), "PASSWORD *\r\n");
  EXPECT_EQ(ShownCommand("PASSWORD "), "PASSWORD *");
  EXPECT_EQ(ShownCommand("HARDNUM"), "HARDNUM");
  // Only a command starting with "PASSWORD " is masked, so "GPRS_PASSWORD" passes unchanged.
  EXPECT_EQ(ShownCommand("GPRS_PASSWORD qzx"), "GPRS_PASSWORD qzx");
}

}  // namespace
}  // namespace tarv::balvik
