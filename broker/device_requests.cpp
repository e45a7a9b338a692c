// The commands that send the broker's own frames to devices: the extended-statistics request and the
// meter time sync, for one device or for every device one after the other, each through the busy window.
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <string>

#include "broker/broker.h"
#include "broker/broker_commands.h"
#include "protocol/broker_command.h"
#include "protocol/transit_frame.h"

namespace tarv::broker {

using protocol::Bytes;
using std::to_string;

namespace {

// The device after previous in DeviceId order (the first one without previous).
std::optional<std::uint32_t> NextDevice(const DeviceMap& devices, std::optional<std::uint32_t> previous) {
  // upper_bound takes the first id above previous, so the walk goes on even when previous was
  // removed meanwhile. It also reaches devices added later with a higher id.
  const auto it = previous ? devices.upper_bound(*previous) : devices.begin();
  if (it == devices.end()) return std::nullopt;
  return it->first;
}

}  // namespace

void BrokerCommands::ExStat(Conn c, std::uint8_t slot, const std::uint8_t* data, std::uint32_t device_id,
                            Done done) {
  if (device_id == 0) {
    // A slot of 0 puts kNoClientSlot in the request's byte 0 instead.
    const std::uint8_t byte0 = slot ? slot : protocol::kNoClientSlot;
    FrameFor request = [byte0](std::uint32_t id) { return protocol::BuildExStatRequest(byte0, id); };
    std::string failure = "Except: ExStat ";
    return Spawn(ToEveryDevice(slot, std::move(request), true, std::move(failure)), "", std::move(done));
  }
  // An unknown device ends the command at once, with nothing sent or logged.
  if (!broker_.Devices().contains(device_id)) return done();
  Spawn(ExStatOne(std::move(c), slot, Bytes(data, data + protocol::kCommandSize), device_id),
        "Except: ExStatP " + to_string(device_id), std::move(done));
}

// GCC 12 destroys the lambda temporaries of a co_await expression twice, so the frames and callbacks
// given to SendToDevice below are named locals.
asio::awaitable<void> BrokerCommands::ExStatOne(Conn c, std::uint8_t slot, Bytes command, std::uint32_t device_id) {
  broker_.WriteLog("ExStat for " + to_string(device_id));
  const std::uint8_t byte0 = slot ? slot : protocol::kNoClientSlot;
  Bytes request = protocol::BuildExStatRequest(byte0, device_id);
  // This runs only after a successful write. It echoes the client's command to the requester if
  // that connection still lives, and marks the device busy for slot from now.
  std::function<void(DeviceSession&)> written = [this, c, command, slot](DeviceSession& s) {
    if (broker_.Debug(2)) broker_.WriteLog("Send Data");
    if (const auto requester = c.lock()) requester->Send(command);
    s.LastSlot = slot;
    s.AwaitReply = true;
    s.LastSend = NowTick();
  };
  const DeviceWrite result = co_await SendToDevice(device_id, std::move(request), slot, std::move(written));
  if (result == DeviceWrite::Refused) broker_.WriteLog("Except: ExStatP " + to_string(device_id));
}

asio::awaitable<void> BrokerCommands::ToEveryDevice(std::uint8_t slot, FrameFor frame_for, bool await_reply,
                                                   std::string failure) {
  // The walk is bounded both by the device count at its start and by the current count, so devices
  // added during the pauses cannot lengthen it.
  const std::size_t count = broker_.Devices().size();
  std::optional<std::uint32_t> previous;
  for (std::size_t i = 0; i < count && i < broker_.Devices().size(); ++i) {
    previous = NextDevice(broker_.Devices(), previous);
    if (!previous) break;
    Bytes frame = frame_for(*previous);
    std::function<void(DeviceSession&)> written = [this, i, slot, await_reply](DeviceSession& s) {
      if (broker_.Debug(2)) broker_.WriteLog("Send Data" + to_string(i));
      s.LastSlot = slot;
      s.LastSend = NowTick();
      // await_reply is true for ExStat, which keeps the device busy until it answers. It is false
      // for the time sync, which leaves the device free for queued frames.
      s.AwaitReply = await_reply;
    };
    const DeviceWrite result = co_await SendToDevice(*previous, std::move(frame), slot, std::move(written));
    if (result == DeviceWrite::Refused) broker_.WriteLog(failure + to_string(i));
    // Only a written frame earns the pause; a refused or lost one moves straight on to the next
    // device.
    if (result == DeviceWrite::Written) co_await Pause(kBetweenDevicesPause);
  }
}

void BrokerCommands::SyncMeterTime(std::uint8_t slot, std::uint32_t device_id, Done done) {
  // The time is read once and goes into every device's frame, however long the walk takes.
  const protocol::LocalDateTime now = protocol::NowLocal();
  if (device_id == 0) {
    FrameFor frame = [now](std::uint32_t id) { return protocol::BuildMeterTimeSyncFrame(id, now); };
    std::string failure = "Except: SyncTimeZUVA5 ";
    return Spawn(ToEveryDevice(slot, std::move(frame), false, std::move(failure)), "", std::move(done));
  }
  if (!broker_.Devices().contains(device_id)) return done();
  Spawn(SyncMeterTimeOne(device_id, now), "Except: SyncTimeZUVA5 " + to_string(device_id), std::move(done));
}

asio::awaitable<void> BrokerCommands::SyncMeterTimeOne(std::uint32_t device_id, protocol::LocalDateTime time) {
  broker_.WriteLog("SyncTimeZUVA5 for " + to_string(device_id));
  Bytes frame = protocol::BuildMeterTimeSyncFrame(device_id, time);
  std::function<void(DeviceSession&)> written = [this](DeviceSession& s) {
    if (broker_.Debug(2)) broker_.WriteLog("Send Data");
    // The sync frame expects no answer, so the busy mark is cleared and Drain can write the next
    // queued frame at once.
    s.AwaitReply = false;
  };
  const DeviceWrite result = co_await SendToDevice(device_id, std::move(frame), 0, std::move(written));
  if (result == DeviceWrite::Refused) broker_.WriteLog("Except: SyncTimeZUVA5 " + to_string(device_id));
}

asio::awaitable<BrokerCommands::DeviceWrite> BrokerCommands::SendToDevice(
    std::uint32_t device_id, Bytes bytes, std::uint8_t slot, std::function<void(DeviceSession&)> written) {
  struct Outcome {
    // The timer never expires on its own; it serves only as a signal that Release cancels.
    explicit Outcome(const asio::any_io_executor& ex) : signal(ex, asio::steady_timer::time_point::max()) {}
    asio::steady_timer signal;
    std::optional<DeviceWrite> result;
  };
  // Ends the wait once the relay lets go of the frame: written, refused, or dropped with its session.
  struct Release {
    explicit Release(std::shared_ptr<Outcome> o) : outcome(std::move(o)) {}
    ~Release() { outcome->signal.cancel(); }
    std::shared_ptr<Outcome> outcome;
  };

  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  const auto it = broker_.Devices().find(device_id);
  if (it == broker_.Devices().end()) co_return DeviceWrite::Lost;
  const auto outcome = std::make_shared<Outcome>(executor);
  {
    // The done handler shares Release. When the relay lets go of the DeviceSend, after writing it
    // or by dropping it with the session, the last copy goes, its destructor cancels the timer,
    // and the wait below ends.
    const auto release = std::make_shared<Release>(outcome);
    DeviceSend send;
    send.bytes = std::move(bytes);
    send.slot = slot;
    send.done = [release, written = std::move(written)](DeviceSession& s, bool ok) {
      release->outcome->result = ok ? DeviceWrite::Written : DeviceWrite::Refused;
      if (ok && written) written(s);
    };
    // With skip_same_slot false the frame is written or queued, never skipped.
    broker_.Relay().Send(*it->second, std::move(send), false);
  }
  // A frame written inside Send already has its result, and Release was destroyed at the end of
  // the block above. Waiting then would have nothing left to wake it.
  if (!outcome->result) {
    std::error_code ec;  // the cancel from Release
    co_await outcome->signal.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  // No result means no done handler ran: the frame was dropped with its session, which is reported
  // as Lost.
  co_return outcome->result.value_or(DeviceWrite::Lost);
}

}  // namespace tarv::broker
