/*
 * Handles the client server's connections. OPCBrokerClientActive places each new connection in a
 * free slot of 1..kSlotCount. The search starts one past the previous start, so slots are handed
 * out in turn, and the connection is closed when no slot is free. Received bytes go through a
 * per-connection ClientStream that splits them into messages; a partial message stays in states_
 * until a completion timer expires it. A message of kCommandSize bytes goes to BrokerCommands, and
 * while that command runs later messages are held in order and dispatched from CommandDone. A
 * frame is stamped with the slot and written to its device at once when the device is free,
 * otherwise it is queued in the relay.
 */
#include "broker/client_link.h"

#include <array>
#include <string>

#include "broker/broker.h"
#include "broker/broker_commands.h"
#include "broker/client_stream.h"
#include "broker/hex_dump.h"
#include "protocol/broker_command.h"
#include "protocol/transit_frame.h"

namespace tarv::broker {

using std::to_string;

// Passes the stream's messages to the link, dropping those of a connection that has already
// closed; it holds references and lives only for one Feed or Expire call.
class ClientMessageHandler : public ClientMessageSink {
 public:
  ClientMessageHandler(ClientLink& link, TcpConnection& c, std::uint8_t slot) : link_(link), c_(c), slot_(slot) {}
  void Message(const std::uint8_t* data, std::size_t size) override {
    if (c_.Connected()) link_.HandleMessage(c_, slot_, data, size);
  }
  void Oversized(std::size_t declared) override {
    link_.broker_.WriteLog("Err: BigOPCPack" + to_string(slot_) + " l=" + to_string(declared));
  }

 private:
  ClientLink& link_;
  TcpConnection& c_;
  std::uint8_t slot_;
};

namespace {

std::uint8_t SlotOf(const TcpConnection& c) {
  // Any slot value outside 1..kSlotCount maps to 0, which means no slot.
  return c.slot >= 1 && c.slot <= protocol::kSlotCount ? static_cast<std::uint8_t>(c.slot) : 0;
}

}  // namespace

void ClientLink::OPCBrokerClientActive(TcpConnection& c) {
  BrokerState& st = broker_.State();
  SlotTable& slots = broker_.Slots();
  const Tick now = NowTick();
  st.LastClientConnectTick = now;
  // SlotStart advances by one per connection and wraps from kSlotCount to 1. With 254 slots, a
  // SlotStart of 10 searches slots 10, 11 up to 254, then 1 up to 9.
  st.SlotStart = st.SlotStart >= protocol::kSlotCount ? 1 : st.SlotStart + 1;
  std::uint32_t occupied = 0;
  bool placed = false;
  for (int k = 0; k < protocol::kSlotCount; ++k) {
    const int i = (st.SlotStart - 1 + k) % protocol::kSlotCount + 1;
    // The loop visits every slot, so occupied counts all current clients, the new one included.
    if (slots[i].Client) {
      ++occupied;
    } else if (!placed) {
      placed = true;
      slots[i].Client = c.shared_from_this();
      slots[i].LastSeen = now;
      c.slot = static_cast<std::uint32_t>(i);
      ++occupied;
      broker_.WriteLog("c_client" + to_string(i));
    }
  }
  // With >=, reaching the previous maximum again also refreshes its time.
  if (occupied >= st.MaxClients) {
    st.MaxClients = occupied;
    st.MaxClientsTime = protocol::NowLocal();
  }
  // An unplaced connection keeps its slot value and is closed.
  if (!placed) {
    broker_.WriteLog("Many connect");
    c.Close();
  }
}

void ClientLink::OPCBrokerClientRemoved(TcpConnection& c) {
  states_.erase(&c);
  SlotTable& slots = broker_.Slots();
  const std::uint8_t own = SlotOf(c);
  // The connection's own slot is tried first; if it does not hold this connection, all slots are
  // searched, and a third log form marks a connection found in none.
  if (own && slots[own].Client.get() == &c) {
    c.slot = 0;
    slots[own] = {};
    broker_.WriteLog("Disc_OPC " + to_string(own));
    return;
  }
  for (int i = 1; i <= protocol::kSlotCount; ++i) {
    if (slots[i].Client.get() == &c) {
      slots[i] = {};
      broker_.WriteLog("Disc_OPC _" + to_string(i));
      return;
    }
  }
  broker_.WriteLog("Disc_OPC ");
}

void ClientLink::OPCBrokerDataAvailable(TcpConnection& c, const std::uint8_t* data, std::size_t size) {
  // An empty read changes nothing, not even LastSeen.
  if (size == 0) return;
  const std::uint8_t slot = SlotOf(c);
  if (slot) broker_.Slots()[slot].LastSeen = NowTick();
  if (broker_.Debug(2)) broker_.WriteLog("Data from Client" + to_string(slot) + " l=" + to_string(size));
  ClientMessageHandler handler(*this, c, slot);
  ClientStream stream;
  // The stream is taken out of states_ while it is fed, because the handlers reached from Feed
  // read and insert into states_. It goes back only when a partial message remains and the
  // connection is still open.
  if (auto it = states_.find(&c); it != states_.end()) stream = std::move(it->second.stream);
  stream.Feed(data, size, handler);
  if (stream.HasPending() && c.Connected()) {
    states_[&c].stream = std::move(stream);
    ArmCompletionTimer(c);
  } else {
    ForgetIfIdle(c);
  }
}

void ClientLink::ArmCompletionTimer(TcpConnection& c) {
  ClientState& state = states_[&c];
  // One timer per state, reused. expires_after cancels a pending wait, whose handler then sees an
  // error and returns.
  if (!state.timer) state.timer = std::make_unique<asio::steady_timer>(broker_.Io());
  state.timer->expires_after(std::chrono::milliseconds(kMessageCompletionMs));
  // The weak reference, together with the states_ lookup, skips a connection that has closed or a
  // state that has been forgotten.
  state.timer->async_wait([this, conn = std::weak_ptr<TcpConnection>(c.shared_from_this())](std::error_code ec) {
    if (ec) return;
    auto c = conn.lock();
    if (!c) return;
    auto it = states_.find(c.get());
    if (it == states_.end()) return;
    ClientStream stream = std::move(it->second.stream);
    ClientMessageHandler handler(*this, *c, SlotOf(*c));
    // Expire runs on a stream moved out of the state, so the handler can use states_; the local
    // stream is discarded afterwards.
    stream.Expire(handler);
    ForgetIfIdle(*c);
  });
}

void ClientLink::ForgetIfIdle(TcpConnection& c) {
  const auto it = states_.find(&c);
  // An entry stays while a partial message, a running command or held messages remain.
  if (it != states_.end() && !it->second.stream.HasPending() && !it->second.command_running &&
      it->second.held.empty())
    states_.erase(it);
}

void ClientLink::HandleMessage(TcpConnection& c, std::uint8_t slot, const std::uint8_t* data, std::size_t size) {
  // While a command runs or earlier messages still wait, a new message joins the queue to keep the
  // arrival order. Beyond kMaxHeldMessages it is logged and dropped.
  if (auto it = states_.find(&c); it != states_.end() && (it->second.command_running || !it->second.held.empty())) {
    if (it->second.held.size() >= kMaxHeldMessages)
      broker_.WriteLog("Except: busy OPC" + to_string(slot) + " l=" + to_string(size));
    else
      it->second.held.emplace_back(data, data + size);
    return;
  }
  Dispatch(c, slot, data, size);
}

void ClientLink::Dispatch(TcpConnection& c, std::uint8_t slot, const std::uint8_t* data, std::size_t size) {
  // The size alone picks the path: at least kFrameHeader bytes is a frame, exactly kCommandSize is
  // a command, and any other size is logged and dropped.
  if (size >= protocol::kFrameHeader) {
    FramePath(c, slot, data, size);
  } else if (size == protocol::kCommandSize) {
    // The flag is set before Execute because done may run inside Execute, and CommandDone clears
    // it there.
    states_[&c].command_running = true;
    broker_.Commands().Execute(c, slot, data,
                               [this, conn = std::weak_ptr<TcpConnection>(c.shared_from_this())] {
                                 if (auto c = conn.lock()) CommandDone(*c);
                               });
  } else {
    broker_.WriteLog("l<>8");
  }
}

void ClientLink::CommandDone(TcpConnection& c) {
  auto it = states_.find(&c);
  if (it == states_.end()) return;
  it->second.command_running = false;
  // Held messages are dispatched one by one until one starts a command that does not end at once,
  // or the connection closes. The state is looked up again each time because Dispatch changes
  // states_.
  while (c.Connected()) {
    it = states_.find(&c);
    if (it == states_.end() || it->second.command_running || it->second.held.empty()) break;
    std::vector<std::uint8_t> message = std::move(it->second.held.front());
    it->second.held.pop_front();
    Dispatch(c, SlotOf(c), message.data(), message.size());
  }
  ForgetIfIdle(c);
}

void ClientLink::FramePath(TcpConnection& c, std::uint8_t slot, const std::uint8_t* data, std::size_t size) {
  if (!protocol::IsClientFrame(data, size)) {
    broker_.WriteLog("UnkP. " + to_string(slot) + " l=" + to_string(size) +
                     HexDump(data, std::min<std::size_t>(size, 16)));
    return;
  }
  const std::uint32_t id = protocol::FrameDeviceId(data);
  // A frame from a connection without a slot is dropped silently; a frame for an unknown device is
  // answered with a not-found frame.
  if (slot == 0) return;
  DeviceMap& devices = broker_.Devices();
  const auto it = devices.find(id);
  if (it == devices.end()) {
    if (broker_.Debug(0)) broker_.WriteLog("NF " + to_string(id));
    c.Send(protocol::BuildNotFoundFrame(data));
    return;
  }
  if (broker_.Debug(0)) broker_.WriteLog("Tranzit OPC2GPRS " + to_string(slot) + " " + to_string(id));

  DeviceSession& session = *it->second;
  // The direct path is taken only when nothing is queued for the device, so a frame never
  // overtakes the frames waiting before it.
  if (session.Waiting.empty() && !DeviceRelay::Busy(session, NowTick())) {
    // The device is free: write at once, without queueing anything.
    std::array<std::uint8_t, protocol::kMaxReadBlock> stamped;
    std::copy(data, data + size, stamped.begin());
    protocol::StampClientSlot(stamped.data(), size, slot);
    // The write counts as failed when the session has no connection or Send refuses the bytes.
    FrameWritten(session, slot, session.Connection && session.Connection->Send(stamped.data(), size));
    return;
  }
  DeviceSend send;
  send.bytes.assign(data, data + size);
  protocol::StampClientSlot(send.bytes.data(), size, slot);
  send.slot = slot;
  send.done = [this, slot](DeviceSession& s, bool written) { FrameWritten(s, slot, written); };
  // Only the header is kept for the lost callback, which builds a not-found reply from it for the
  // sender, if the sender is still connected.
  std::array<std::uint8_t, protocol::kFrameHeader> head;
  std::copy(data, data + protocol::kFrameHeader, head.begin());
  send.lost = [head, conn = std::weak_ptr<TcpConnection>(c.shared_from_this())] {
    if (auto sender = conn.lock()) sender->Send(protocol::BuildNotFoundFrame(head.data()));
  };
  if (broker_.Relay().Send(session, std::move(send), true) == SendOutcome::Skipped && broker_.Debug(2))
    broker_.WriteLog("Skip");
}

void ClientLink::FrameWritten(DeviceSession& s, std::uint8_t slot, bool written) {
  if (broker_.Debug(2)) broker_.WriteLog("Send Data");
  // Each failed write adds one to GlExCnt, the count that is compared with LimitExcepts.
  if (!written) {
    broker_.WriteLog("Except: send2GPRS " + to_string(s.DeviceId));
    ++broker_.State().GlExCnt;
    return;
  }
  // A successful write marks the device busy until it replies, and records the slot and send time
  // that the reply and the busy window rely on.
  s.LastSlot = slot;
  s.LastSend = NowTick();
  s.AwaitReply = true;
}

}  // namespace tarv::broker
