// The whole chain on one machine: a real Dorvel and tarv-emu device as processes, Telvo's core in this
// process with its COM folder and own folder in temporary places, and Balvik's console link on the virtual
// port. Everything is started here and stopped with the fixture.
#pragma once

#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "configurator/core/sessions.h"
#include "configurator/core/testing/fake_host.h"
#include "platform/testing/broker_process.h"
#include "platform/testing/emulator_process.h"
#include "redirector/core/testing/core_fixture.h"

namespace tarv::system::testing {

using namespace std::chrono_literals;

inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr std::uint32_t kDeviceId = 100234;

class ChainTest : public telvo::testing::CoreTest {
 protected:
  // Starts the broker and one device with the options given (after --id) and points Telvo at the broker.
  void StartBrokerAndDevice(const std::vector<std::string>& device_options) {
    ASSERT_TRUE(broker_.Start());
    std::vector<std::string> options = {"--id", std::to_string(kDeviceId)};
    options.insert(options.end(), device_options.begin(), device_options.end());
    ASSERT_TRUE(device_.StartDevice(broker_.device_port(), options));
    ASSERT_TRUE(device_.WaitForLine("time ", 5000ms));
    core_->Broker().Port = broker_.client_port();
  }

  // The device's output lines so far that begin with prefix, read while the event loop goes on.
  std::vector<std::string> DeviceLines(const std::string& prefix) {
    while (auto line = device_.ReadLine(20ms)) seen_.push_back(*line);
    std::vector<std::string> out;
    for (const std::string& l : seen_)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  tarv::testing::BrokerProcess broker_;
  tarv::testing::EmulatorProcess device_;
  std::vector<std::string> seen_;
};

}  // namespace tarv::system::testing
