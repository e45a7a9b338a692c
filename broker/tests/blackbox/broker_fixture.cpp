/*
 * Runs one broker process per test and hands out sockets whose acceptance the broker has
 * confirmed. A client or feed counts as accepted once the count of its accept line in the debug
 * output rises by one. A device counts as accepted once its identification packet gets a
 * TimeReply. A client's slot is found by routing a question through a probe device that connects
 * on first use. TearDown reports a broker that exited with a non-zero code and, after a failure,
 * prints the end of its debug output. Frame, Concat and Slice build and cut the byte strings the
 * tests send.
 */
#include "broker/tests/blackbox/broker_fixture.h"

#include "protocol/broker_command.h"
#include "protocol/device_packets.h"

#include <iostream>
#include <thread>

namespace tarv::testing {

using namespace tarv::protocol;

void BrokerTest::StartBroker(BrokerOptions options) {
  broker_.reset();
  broker_.emplace(std::move(options));
  ASSERT_TRUE(broker_->Start()) << "Dorvel did not start:\n" << broker_->DebugOutput();
}

bool BrokerTest::WaitForDebugCount(const std::string& text, int count, milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Polls every 10 ms and gives false once the timeout has passed with fewer than count matches.
  while (broker_->CountDebug(text) < count) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TestSocket BrokerTest::ConnectCounted(int port, const std::string& accepted_line) {
  // The count is taken before connecting, so a line already logged for an earlier connection
  // cannot satisfy the wait.
  const int before = broker_->CountDebug(accepted_line);
  TestSocket s;
  EXPECT_TRUE(s.Connect(port));
  EXPECT_TRUE(WaitForDebugCount(accepted_line, before + 1)) << "no " << accepted_line;
  return s;
}

TestSocket BrokerTest::ConnectClient() { return ConnectCounted(broker_->client_port(), "c_client"); }
TestSocket BrokerTest::ConnectEventFeed() { return ConnectCounted(broker_->event_port(), "c_logclient"); }
TestSocket BrokerTest::ConnectContactFeed() { return ConnectCounted(broker_->contact_port(), "c_konclient"); }

TestSocket BrokerTest::ConnectDevice(std::uint32_t id, std::optional<std::uint32_t> serial, std::uint8_t state) {
  TestSocket s;
  EXPECT_TRUE(s.Connect(broker_->device_port()));
  EXPECT_TRUE(s.Send(BuildDeviceIdPacket({state, id, serial.value_or(0), serial.has_value()})));
  // The TimeReply must arrive whole within kWait, and it must parse.
  const auto reply = s.ReceiveExactly(kTimeReplySize, kWait);
  EXPECT_TRUE(reply && ParseTimeReply(reply->data(), reply->size())) << "no TimeReply for device " << id;
  return s;
}

void BrokerTest::TearDown() {
  if (!broker_) return;
  // Wait(0ms) only polls: a code is present only if the process has already ended, and an exit
  // code of 0 is not reported.
  if (const auto code = broker_->process().Wait(0ms); code && *code != 0)
    ADD_FAILURE() << "Dorvel ended during the test with exit code " << *code;
  if (!HasFailure()) return;
  const std::string out = broker_->DebugOutput();
  std::size_t from = out.size();
  // Each step moves from back to the previous newline, keeping roughly the last 60 lines.
  for (int lines = 0; lines < 60 && from > 0; ++lines) from = out.rfind('\n', from - 1);
  std::cerr << "--- end of Dorvel's debug output ---\n" << out.substr(from == std::string::npos ? 0 : from) << "\n";
}

bool BrokerTest::Exchange(TestSocket& client, TestSocket& device, std::uint32_t id,
                          const std::function<Bytes(std::uint8_t slot)>& answer, const Bytes& before, const Bytes& after) {
  EXPECT_TRUE(client.Send(Frame(1, id, {'?'})));
  // The device gets the 13-byte question, and its byte 0 is the slot that the answer must carry.
  const auto question = device.ReceiveExactly(13);
  if (!question) return false;
  const Bytes reply = answer((*question)[0]);
  EXPECT_TRUE(device.Send(Concat({before, reply, after})));
  // True only if the first reply.size() bytes the client reads equal the reply, so any of before
  // or after reaching it first fails.
  return client.ReceiveExactly(reply.size()) == reply;
}

int BrokerTest::SlotOf(TestSocket& client) {
  constexpr std::uint32_t kProbeDevice = 0xFFFFFF00;
  // The probe connection stays open and is reused for later calls.
  if (!probe_.connected()) probe_ = ConnectDevice(kProbeDevice);
  EXPECT_TRUE(client.Send(Frame(0x01, kProbeDevice, {'?'})));
  const auto got = probe_.ReceiveExactly(13);
  if (!got) return -1;
  const std::uint8_t slot = (*got)[0];
  // The probe answers with a frame for the same slot, so the answer reaching this client confirms
  // the slot.
  const Bytes answer = Frame(slot, kProbeDevice, {'!'});
  EXPECT_TRUE(probe_.Send(answer));
  EXPECT_EQ(client.ReceiveExactly(answer.size()), answer);
  return slot;
}

Bytes Frame(std::uint8_t slot, std::uint32_t device_id, Bytes payload, FrameClass cls, std::uint8_t port,
            std::uint8_t baud) {
  // The header gives the defaults: class A, port 3, baud 2.
  return BuildTransitFrame({slot, cls, device_id, port, baud, std::move(payload)});
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
  // to is exclusive, and the caller keeps from <= to <= b.size().
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace tarv::testing
