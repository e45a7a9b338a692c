/*
 * Reads the byte stream of each device connection on the GPRS server. Until a connection owns a
 * session, its reads are held in unidentified_ until a whole identification has come. Under
 * CheckHW, a possibly cut serial waits up to kSerialWaitMs. Each identification creates a
 * DeviceSession, takes one over by DeviceId, or refreshes the connection's own. After that, every
 * read goes through the session's DeviceStream (Part) with a FrameSink, which forwards frames to a
 * slot client and handles keep-alives. A PartTimer per session runs the stream's give-up while
 * bytes wait, and contact and log feed clients get a record of each registration event.
 */
#include "broker/device_link.h"

#include <optional>
#include <string>

#include "broker/broker.h"
#include "broker/hex_dump.h"
#include "broker/supervision.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace tarv::broker {

using protocol::DeviceEventCode;
using std::to_string;

namespace {

// For example, id 5 and serial 7 give "ID=5/7".
std::string IdText(std::uint32_t id, std::uint32_t serial) {
  return "ID=" + to_string(id) + "/" + to_string(serial);
}

// Clears the back-pointer that c.link = &s sets, so the session is no longer found through its
// connection.
void Unlink(DeviceSession& s) {
  if (s.Connection) s.Connection->link = nullptr;
}

constexpr std::size_t kShortIdentification = 8;
constexpr std::size_t kLongIdentification = 12;
// Under CheckHW, how long a first identification of 8 bytes that ends its read waits for the 4 bytes of
// a serial that TCP cut: the white list judges a 12-byte one by its serial.
constexpr int kSerialWaitMs = 500;

// The serial that a 12-byte identification carries.
std::optional<std::uint32_t> SerialOf(const protocol::DeviceIdPacket& packet, std::size_t size) {
  // An 8-byte identification leaves the stream without a serial, so the stream takes 8 as this
  // device's identification length.
  if (size < kLongIdentification) return std::nullopt;
  return packet.factory_serial;
}

}  // namespace

DeviceLink::DeviceLink(Broker& broker)
    : broker_(broker),
      kontact_events_(broker, "c_konclient", "disc_konclient"),
      log_events_(broker, "c_logclient", "Disc_logclient") {}

void DeviceLink::FeedEvents::ClientActive(TcpConnection&) { broker_.WriteLog(connected_); }

void DeviceLink::FeedEvents::ClientRemoved(TcpConnection&) { broker_.WriteLog(disconnected_); }

void DeviceLink::Inactive() { broker_.Supervise().GPRSSrvInactive(); }

std::string DeviceLink::LinkedDeviceIdText(const TcpConnection& c) {
  const DeviceSession* s = SessionOf(c);
  return s ? to_string(s->DeviceId) : std::string("unk");
}

// A new connection starts without a session until an identification gives it one.
void DeviceLink::GPRSSrvClientActive(TcpConnection& c) {
  broker_.WriteLog("c_GPRS " + c.PeerAddress());
  c.link = nullptr;
}

void DeviceLink::GPRSSrvDataAvailable(TcpConnection& c, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  if (broker_.Debug(2)) broker_.WriteLog("GPRSrd l=" + to_string(size));
  // The identification that opens the connection; once it owns a session, its stream reads the rest.
  std::vector<std::uint8_t> joined;
  // Before a session exists, the bytes held from earlier reads of this connection are joined in
  // front of this read and handled as one.
  if (!SessionOf(c)) {
    if (const auto it = unidentified_.find(&c); it != unidentified_.end()) {
      joined = std::move(it->second.bytes);
      unidentified_.erase(it);
      joined.insert(joined.end(), data, data + size);
      data = joined.data();
      size = joined.size();
    }
    // Reads of 8 to 11 bytes that begin with an 8-byte identification may be a 12-byte one cut by
    // TCP. For example, 10 bytes are 8 of an identification and 2 of its serial.
    const bool serial_may_follow = broker_.Settings().CheckHW && size < kLongIdentification &&
                                   IdentificationAt(data, size) == kShortIdentification;
    // A start cut before its eighth byte waits for the next read without a timer; a possible cut
    // serial waits at most kSerialWaitMs.
    if (IsIdentificationStart(data, size) || serial_may_follow) {
      Unidentified& u = unidentified_[&c];
      u.bytes.assign(data, data + size);
      if (serial_may_follow) WaitForSerial(c, u);
      return;
    }
  }
  // With a session, or with bytes that begin no identification, the read goes on here directly.
  Identification(c, data, size);
}

// Once the wait runs out, the held bytes are read as they stand, and an 8-byte identification then
// counts as complete. The lambda holds &c; GPRSSrvClientRemoved erases the entry and with it the
// timer, so the wait ends with an error.
void DeviceLink::WaitForSerial(TcpConnection& c, Unidentified& u) {
  u.serial_wait = std::make_unique<asio::steady_timer>(broker_.Io(), std::chrono::milliseconds(kSerialWaitMs));
  u.serial_wait->async_wait([this, &c](const std::error_code& ec) {
    if (ec) return;  // the rest came, or the connection went
    const auto it = unidentified_.find(&c);
    if (it == unidentified_.end()) return;
    const std::vector<std::uint8_t> bytes = std::move(it->second.bytes);
    unidentified_.erase(it);
    Identification(c, bytes.data(), bytes.size());
  });
}

void DeviceLink::Identification(TcpConnection& c, const std::uint8_t* data, std::size_t size) {
  // Takes identifications one after another from the front while the connection has no session. A
  // report state or a refusal leaves it without one. For example, 20 bytes holding an 8-byte
  // report and a 12-byte identification are handled in two rounds.
  while (size > 0 && c.Connected() && !SessionOf(c)) {
    const std::size_t id = IdentificationAt(data, size);
    if (id == 0) break;
    HandleIdPacket(c, data, id);
    // TCP may have cut a 12-byte one in its last four bytes.
    if (id == kShortIdentification && size < kLongIdentification && SessionOf(c)) SessionOf(c)->Part.AwaitSerial(data);
    data += id;
    size -= id;
  }
  // What follows the identifications goes to the frame path; without a session it is only logged
  // there.
  if (size > 0 && c.Connected()) FramePath(c, data, size);
}

void DeviceLink::HandleIdPacket(TcpConnection& c, const std::uint8_t* data, std::size_t size) {
  BrokerState& st = broker_.State();
  const Tick now = NowTick();
  st.LastIdPacketTick = now;
  const auto packet = *protocol::ParseDeviceIdPacket(data, size);
  const std::string id_text = IdText(packet.device_id, packet.factory_serial);
  if (broker_.Debug(2)) broker_.WriteLog(id_text);

  // Any nonzero state is copied as a contact record to each connected contact feed client.
  if (packet.id_state != 0 && broker_.KontactSrv() && broker_.KontactSrv()->ConnectionCount() > 0) {
    TcpServer& feed = *broker_.KontactSrv();
    const auto record = protocol::BuildContactRecord(packet);
    const std::size_t count = feed.ConnectionCount();
    for (std::size_t i = 0; i < count; ++i) {
      TcpConnection* k = feed.ConnectionAt(i);
      if (!k || !k->Connected()) continue;
      broker_.WriteLog("Send kon " + to_string(packet.device_id) + " /" + to_string(i));
      if (!k->Send(record)) broker_.WriteLog("Except: send2kon " + to_string(i));
    }
    broker_.WriteLog(id_text + " c " + to_string(count), 1);
  }
  // States from kContactReportState on are reports only: no white-list check, no session and no
  // time reply.
  if (packet.id_state >= protocol::kContactReportState) {
    if (broker_.Debug(2)) broker_.WriteLog("SostK: " + to_string(packet.id_state));
    return;
  }

  if (broker_.Settings().CheckHW && !broker_.Whites().IsSerialAllowed(packet.factory_serial)) {
    c.Send(protocol::BuildRefusal());
    broker_.WriteLog(id_text + " -");
    c.CloseAfterSending();
    return;
  }

  DeviceMap& devices = broker_.Devices();
  DeviceSession* own = SessionOf(c);
  // The connection's own session: this is a keep-alive, which refreshes activity and counts as an
  // answer.
  if (own && own->Connection.get() == &c) {
    own->LastActivity = now;
    if (size == kLongIdentification && own->FactorySerial != packet.factory_serial) {
      // The serial of a first identification that TCP cut after its eighth byte.
      own->FactorySerial = packet.factory_serial;
      own->Part.Identify(packet.device_id, packet.factory_serial);
    }
    if (broker_.Debug(2))
      broker_.WriteLog(id_text + " p " + to_string(own->LastActivity), 1);
    else
      broker_.WriteLog(id_text + " p", 1);
    broker_.Relay().DeviceAnswered(*own);
  } else if (auto it = devices.find(packet.device_id); it != devices.end()) {
    DeviceSession& s = *it->second;
    s.FactorySerial = packet.factory_serial;
    NotifyLogClients(s.DeviceId, s.FactorySerial, static_cast<std::uint8_t>(DeviceEventCode::Reregistered));
    if (s.Connection) {
      // Unlink before Close: the old connection's removal then finds no session through its link
      // and leaves this one alive.
      Unlink(s);
      s.Connection->Close();
    }
    s.Connection = c.shared_from_this();
    s.LastActivity = now;
    // The old connection's waiting bytes are forgotten. Resetting PartTimer destroys the timer, so
    // a give-up still pending ends with an error.
    s.Part.Clear();
    s.Part.Identify(packet.device_id, SerialOf(packet, size));
    s.PartTimer.reset();
    c.link = &s;
    ++st.RegCountTotal;
    ++st.RegCountSinceTest;
    if (broker_.Debug(2))
      broker_.WriteLog(id_text + " r " + to_string(s.LastActivity), 1);
    else
      broker_.WriteLog(id_text + " r " + c.PeerAddress());
    broker_.Relay().DeviceAnswered(s);
  } else {
    NotifyLogClients(packet.device_id, packet.factory_serial, static_cast<std::uint8_t>(DeviceEventCode::Registered));
    auto session = std::make_unique<DeviceSession>();
    session->DeviceId = packet.device_id;
    session->FactorySerial = packet.factory_serial;
    session->Connection = c.shared_from_this();
    session->LastActivity = now;
    session->LastSend = now;
    session->Part.Identify(packet.device_id, SerialOf(packet, size));
    c.link = session.get();
    devices.emplace(packet.device_id, std::move(session));
    // Records the highest number of sessions seen and when it was reached.
    if (devices.size() > st.MaxDevices) {
      st.MaxDevices = static_cast<std::uint32_t>(devices.size());
      st.MaxDevicesTime = protocol::NowLocal();
    }
    if (broker_.Debug(2))
      broker_.WriteLog(id_text + " + " + to_string(now), 1);
    else
      broker_.WriteLog(id_text + " + " + c.PeerAddress());
  }
  // Answered only when the identification was not a report state or refused, both of which
  // returned above.
  c.Send(protocol::BuildTimeReply(protocol::NowLocal()));
}

void DeviceLink::GPRSSrvClientRemoved(TcpConnection& c) {
  // Erasing the entry also destroys a serial-wait timer, so its handler never uses this
  // connection.
  unidentified_.erase(&c);
  DeviceSession* s = SessionOf(c);
  if (!s) {
    broker_.WriteLog("DisC_GPRS " + c.PeerAddress());
    return;
  }
  // The session has moved to a newer connection, which keeps it.
  if (s->Connection.get() != &c) {
    broker_.WriteLog("DisC_GPRS " + LinkedDeviceIdText(c) + " Bad");
    return;
  }
  broker_.WriteLog("DisC_GPRS " + LinkedDeviceIdText(c));
  const std::uint32_t id = s->DeviceId;
  const std::uint32_t serial = s->FactorySerial;
  // The link is cleared before the session is freed, so nothing reaches the freed session through
  // this connection.
  c.link = nullptr;
  FreeSession(id);
  NotifyLogClients(id, serial, static_cast<std::uint8_t>(DeviceEventCode::Removed));
}

void DeviceLink::FreeSession(std::uint32_t device_id) {
  DeviceMap& devices = broker_.Devices();
  const auto it = devices.find(device_id);
  if (it == devices.end()) return;
  // Moved out before the erase so the session outlives it while Unlink and SessionEnded run; it is
  // destroyed on return.
  std::unique_ptr<DeviceSession> s = std::move(it->second);
  devices.erase(it);
  Unlink(*s);
  DeviceRelay::SessionEnded(*s);
}

void DeviceLink::DropDevice(std::uint32_t device_id) {
  DeviceMap& devices = broker_.Devices();
  const auto it = devices.find(device_id);
  if (it == devices.end()) return;
  DeviceSession& s = *it->second;
  // The link is cleared before Close, so the connection's removal finds no session to free a
  // second time.
  if (auto conn = s.Connection) {
    conn->link = nullptr;
    conn->Close();
  }
  FreeSession(device_id);
}

void DeviceLink::NotifyLogClients(std::uint32_t device_id, std::uint32_t factory_serial, std::uint8_t code) {
  TcpServer* feed = broker_.LogSrv();
  if (!feed || feed->ConnectionCount() == 0) return;
  const auto record =
      protocol::BuildDeviceEvent({static_cast<DeviceEventCode>(code), device_id, factory_serial});
  const std::size_t count = feed->ConnectionCount();
  for (std::size_t i = 0; i < count; ++i) {
    TcpConnection* k = feed->ConnectionAt(i);
    if (k && k->Connected()) k->Send(record);
  }
}

namespace {

// Binds the stream's callbacks to one connection and its session for the span of one Feed or
// Expire.
class FrameSink : public DeviceFrameSink {
 public:
  // dropped: the line that counts dropped bytes.
  FrameSink(DeviceLink& link, Broker& broker, TcpConnection& c, DeviceSession& s)
      : link_(link), broker_(broker), c_(c), s_(s) {}
  void Forward(const std::uint8_t* frame, std::size_t size, FrameOrigin origin) override {
    link_.ForwardFrame(s_, frame, size, origin);
  }
  void Progress(const char* text) override { broker_.WriteLog(text, 1); }
  void Dropped(std::size_t count, bool part) override {
    broker_.WriteLog((part ? "Part lost " : "Dropped ") + to_string(s_.DeviceId) + " l=" + to_string(count));
  }
  bool Identified(const std::uint8_t* packet, std::size_t size) override {
    link_.HandleIdPacket(c_, packet, size);
    // False when the identification closed the connection or moved its link away from this
    // session, which ends the stream's read.
    return c_.Connected() && SessionOf(c_) == &s_;
  }

 private:
  DeviceLink& link_;
  Broker& broker_;
  TcpConnection& c_;
  DeviceSession& s_;
};

}  // namespace

void DeviceLink::FramePath(TcpConnection& c, const std::uint8_t* data, std::size_t size) {
  DeviceSession* s = SessionOf(c);
  if (!s) {
    broker_.WriteLog("eGPRSrd " + c.PeerAddress() + " l=" + to_string(size) + " " +
                     HexDump(data, std::min<std::size_t>(size, 16)));
    return;
  }
  const Tick now = NowTick();
  s->LastActivity = now;
  if (broker_.Debug(1)) {
    const unsigned declared = size >= 8 ? protocol::FramePayloadLength(data) : 0;
    broker_.WriteLog("GPRSrd " + LinkedDeviceIdText(c) + " len=" + to_string(size) + " " + to_string(declared) +
                     " lt:" + to_string(now));
  }
  if (broker_.Debug(2)) {
    std::string line = "From: " + HexDump(data, std::min<std::size_t>(size, 16));
    if (size > 16) line += ".." + HexDump(data + size - 4, 4).substr(1);
    broker_.WriteLog(line);
    BrokerLog& log = broker_.Log();
    log.DebugOutput("--- beg ---");
    for (std::size_t i = 0; i < size; i += 32) log.DebugOutput(HexDump(data + i, std::min<std::size_t>(size - i, 32)));
    log.DebugOutput("--- end ---");
  }
  BrokerState& st = broker_.State();
  // A default slot whose client has gone is reset, so ForwardFrame does not fall back to an empty
  // slot.
  if (st.DefaultSlot != 0 && !broker_.Slots()[st.DefaultSlot].Client) st.DefaultSlot = 0;

  FrameSink sink(*this, broker_, c, *s);
  s->Part.Feed(data, size, now, sink);
  // Forwarding never drops the session, but stay safe against a handler that does (it unlinks it).
  if (SessionOf(c) != s) return;
  // When nothing waits, any pending give-up is cancelled; otherwise the timer is set to the
  // stream's new due time.
  if (s->Part.Pending() == 0) {
    if (s->PartTimer) s->PartTimer->cancel();
  } else {
    WaitForRest(*s);
  }
  broker_.Relay().DeviceAnswered(*s);
}

// The timer is reused per session. The lambda captures the DeviceId, not the session, so a session
// freed in the meantime is simply not found.
void DeviceLink::WaitForRest(DeviceSession& s) {
  if (!s.PartTimer) s.PartTimer = std::make_unique<asio::steady_timer>(broker_.Io());
  // GiveUpDue is taken as milliseconds from the steady clock's epoch. Setting a new expiry cancels
  // the wait already pending, whose handler then returns on its error.
  s.PartTimer->expires_at(asio::steady_timer::time_point(std::chrono::milliseconds(s.Part.GiveUpDue())));
  const std::uint32_t id = s.DeviceId;
  s.PartTimer->async_wait([this, id](std::error_code ec) {
    if (ec) return;
    const auto it = broker_.Devices().find(id);
    if (it == broker_.Devices().end() || !it->second->Connection) return;
    DeviceSession& late = *it->second;
    // A read that came after this wait ran out, but before this handler ran, set a later one.
    const Tick now = NowTick();
    if (late.Part.Pending() == 0 || late.Part.GiveUpDue() > now) return;
    TcpConnection& c = *late.Connection;
    FrameSink sink(*this, broker_, c, late);
    late.Part.Expire(now, sink);
    // Waits again when the give-up left bytes waiting and the session still belongs to this
    // connection.
    if (SessionOf(c) == &late && late.Part.Pending() > 0) WaitForRest(late);
  });
}

void DeviceLink::ForwardFrame(DeviceSession& session, const std::uint8_t* frame, std::size_t size,
                              FrameOrigin origin) {
  // The first byte names the target slot. For example, 0 or anything above kSlotCount is dropped
  // after the log line.
  const std::uint8_t slot = frame[0];
  const std::uint32_t id = protocol::FrameDeviceId(frame);
  // Cleared for every frame from the device, even one that is then dropped for its slot.
  session.AwaitReply = false;
  if (broker_.Debug(0)) broker_.WriteLog("Tranzit GPRS " + to_string(id) + " to OPC" + to_string(slot));
  if (origin == FrameOrigin::Walked && broker_.Debug(2)) broker_.WriteLog(" From:" + HexDump(frame, size));
  if (slot < 1 || slot > protocol::kSlotCount) return;
  SlotTable& slots = broker_.Slots();
  TcpConnection* target = slots[slot].Client.get();
  const std::uint8_t def = broker_.State().DefaultSlot;
  // With no client in the named slot, the frame goes to the default slot, if one is set.
  if (!target && def != 0) target = slots[def].Client.get();
  if (!target) return;
  if (!target->Send(frame, size))
    broker_.WriteLog(std::string(origin == FrameOrigin::Collected ? "ExceptG: send2opc " : "Except: send2opc ") + to_string(slot));
}

}  // namespace tarv::broker
