// A running Dorvel per test, with helpers for its clients, devices and feeds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/testing/broker_process.h"
#include "platform/testing/emulator_process.h"
#include "platform/testing/test_socket.h"
#include "protocol/bytes.h"
#include "protocol/transit_frame.h"

namespace tarv::testing {

using namespace std::chrono_literals;
using protocol::Bytes;

// How long a test waits for something that should come, and listens for something that should not.
inline constexpr milliseconds kWait = 3000ms;
inline constexpr milliseconds kQuiet = 400ms;
// How long the broker waits for the rest of a device's frame after the device's last read.
inline constexpr milliseconds kGiveUp = 3000ms;

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override { StartBroker({}); }
  // Fails a test whose broker died; a failed test shows the end of the broker's debug output.
  void TearDown() override;

  void StartBroker(BrokerOptions options);
  BrokerProcess& broker() { return *broker_; }

  // A client connection that holds a slot; clients connected one after another get slots in order.
  TestSocket ConnectClient();
  // A device connection that has identified itself and got its TimeReply.
  TestSocket ConnectDevice(std::uint32_t id, std::optional<std::uint32_t> serial = std::nullopt,
                           std::uint8_t state = 0);
  TestSocket ConnectEventFeed();
  TestSocket ConnectContactFeed();
  // The slot of a client: the byte 0 that a frame of it carries to a probe device, which answers it.
  int SlotOf(TestSocket& client);

  // The client's question and the device's answer to it (answer: made for the question's slot), with before
  // and after around the answer in the same write. True when the client got the answer whole, once.
  bool Exchange(TestSocket& client, TestSocket& device, std::uint32_t id,
                const std::function<Bytes(std::uint8_t slot)>& answer, const Bytes& before = {}, const Bytes& after = {});

  // Waits until the debug output holds text count times.
  bool WaitForDebugCount(const std::string& text, int count, milliseconds timeout = kWait);

 private:
  TestSocket ConnectCounted(int port, const std::string& accepted_line);
  std::optional<BrokerProcess> broker_;
  TestSocket probe_;
};

Bytes Frame(std::uint8_t slot, std::uint32_t device_id, Bytes payload, protocol::FrameClass cls = protocol::FrameClass::A,
            std::uint8_t port = 3, std::uint8_t baud = 2);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to);

}  // namespace tarv::testing
