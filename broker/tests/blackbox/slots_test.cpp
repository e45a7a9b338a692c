// Client slots: successive numbers, and the connection that finds no free slot.
#include "broker/tests/blackbox/broker_fixture.h"
#include "protocol/broker_command.h"

namespace tarv::testing {
namespace {

using namespace tarv::protocol;

TEST_F(BrokerTest, SlotsAreGivenInTurnNotReused) {
  TestSocket one = ConnectClient();
  TestSocket two = ConnectClient();
  TestSocket three = ConnectClient();
  EXPECT_EQ(SlotOf(one), 1);
  EXPECT_EQ(SlotOf(two), 2);
  EXPECT_EQ(SlotOf(three), 3);
  one.Close();
  // Waiting for the disconnect log makes sure the broker has handled the close before the next
  // connection.
  EXPECT_TRUE(broker().WaitForDebug("Disc_OPC 1"));
  TestSocket four = ConnectClient();
  // Slot 1 is free again, yet the new client gets 4: numbers keep counting instead of reusing
  // freed ones.
  EXPECT_EQ(SlotOf(four), 4);
}

TEST_F(BrokerTest, ConnectionBeyond254SlotsIsClosed) {
  std::vector<TestSocket> clients(254);
  for (auto& c : clients) ASSERT_TRUE(c.Connect(broker().client_port()));
  // The log line for the 254th client confirms every connection was accepted; the longer timeout
  // allows for 254 connections.
  ASSERT_TRUE(broker().WaitForDebug("c_client254", 10000ms));
  TestSocket extra;
  ASSERT_TRUE(extra.Connect(broker().client_port()));
  // The 255th connection succeeds at the TCP level and is then closed by the broker.
  EXPECT_TRUE(extra.ExpectClosed());
  EXPECT_TRUE(broker().WaitForDebug("Many connect"));

  // The last client asks for statistics to confirm the refused connection left the count and limit
  // at 254.
  ASSERT_TRUE(clients.back().Send(BuildBrokerCommand(BrokerCommandCode::GetStats)));
  const auto reply = clients.back().ReceiveExactly(kStatsReplySize);
  ASSERT_TRUE(reply);
  const auto stats = ParseStatsReply(reply->data(), reply->size());
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->max_clients, 254);
  EXPECT_EQ(stats->clients, 254u);
}

}  // namespace
}  // namespace tarv::testing
