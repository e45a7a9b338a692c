// Start-up and stop: the log lines, the exit code, and a port that another program holds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "broker/tests/blackbox/broker_fixture.h"

namespace tarv::testing {
namespace {

TEST_F(BrokerTest, StartAndOrderlyStopWriteTheLogs) {
  // unk_tarv.log is read while the broker runs; its first line carries a date as dd.mm.yyyy and a
  // time.
  const auto report = broker().ReadLog("unk_tarv.log");
  ASSERT_FALSE(report.empty());
  EXPECT_TRUE(std::regex_match(report.front(), std::regex(R"(StartBroker: \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")))
      << report.front();

  // An orderly stop must end with exit code 0 before qorbroker.log is checked.
  ASSERT_EQ(broker().Stop(), 0);
  const auto log = broker().ReadLog("qorbroker.log");
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(std::regex_match(log.front(), std::regex(R"(Log: \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)"))) << log.front();
  EXPECT_TRUE(std::regex_match(log.back(), std::regex(R"(\d\d:\d\d:\d\d Выход)"))) << log.back();

  // Windows-1251 bytes and CR LF line ends on disk.
  std::ifstream in(broker().log_path() + "qorbroker.log", std::ios::binary);
  std::stringstream raw;
  raw << in.rdbuf();
  // The raw bytes are read in binary mode so that CR LF is not translated, and the expected bytes
  // must be followed by "\r\n".
  EXPECT_NE(raw.str().find("\xC2\xFB\xF5\xEE\xE4\r\n"), std::string::npos);
  // This search must fail; its failure message names the case it rules out as UTF-8 text in the
  // log.
  EXPECT_EQ(raw.str().find("\xD0\x92\xD1\x8B\xD1\x85"), std::string::npos) << "UTF-8 text in the log";
}

TEST(BrokerStartup, PortHeldByAnotherProgramEndsTheBroker) {
  BrokerProcess broker;
  const int base = FindFreeBasePort();
  ASSERT_NE(base, 0);
  // Hold the client port on every address, as another program would.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The client port is base + 2, the port the expected error line names.
  addr.sin_port = htons(static_cast<std::uint16_t>(base + 2));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  // The holder binds and listens before the broker is launched, so the broker's own bind must
  // fail.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 4), 0);

  ASSERT_TRUE(broker.Launch(base));
  const auto code = broker.process().Wait(10000ms);
  ::close(holder);
  ASSERT_TRUE(code) << "Dorvel kept running";
  EXPECT_NE(*code, 0);
  const std::string line =
      "Error сreate srv on port " + std::to_string(base + 2) + ". Порт уже открыт другой программой!";
  // The broker's debug output is printed if the expected log line is missing.
  EXPECT_TRUE(HasLine(broker.ReadLog("qorbroker.log"), line)) << broker.DebugOutput();
}

}  // namespace
}  // namespace tarv::testing
