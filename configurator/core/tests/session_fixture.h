// The sessions against an emulated console, on a host that keeps the window's state in plain fields.
#pragma once

#include <string>
#include <vector>

#include "configurator/core/sessions.h"
#include "configurator/core/testing/fake_host.h"
#include "configurator/core/testing/link_fixture.h"

namespace tarv::balvik::testing {

class SessionFixture : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    link_.SetTimeoutMs(kMinTimeoutMs);
    host_.serial.com_number = kCom;
  }

  // A console with config and no command heard yet, and the port open.
  void Device(emu::ConsoleConfig config) {
    StartConsole(std::move(config));
    ASSERT_TRUE(link_.OpenComPort(host_.serial));
  }

  std::vector<std::string> Commands() const { return console_->Commands(); }
  // The commands after the first n.
  std::vector<std::string> CommandsFrom(std::size_t n) const {
    const auto all = Commands();
    return {all.begin() + static_cast<long>(std::min(n, all.size())), all.end()};
  }

  // What the device now holds for keyword, asked after the session.
  std::string DeviceHolds(const std::string& keyword) {
    link_.ExecCommand(QByteArray::fromStdString(keyword));
    return TrimmedReply(link_.ReplyText()).toStdString();
  }

  ConsoleLink link_;
  SessionGuard guard_{link_};
  FakeHost host_{link_};
  Sessions sessions_{link_, guard_, host_, SessionTiming{.factory_wait_ms = 60, .ethernet_pause_ms = 1}};
};

}  // namespace tarv::balvik::testing
