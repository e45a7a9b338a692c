// The broker side of a TARV-5: its identification packet and its answers to what the broker sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/console/console_model.h"
#include "protocol/bytes.h"
#include "protocol/transit_frame.h"

namespace tarv::emu {

using protocol::Bytes;

// Console: frames for the CONSOLE port get the console model's answer, other ports the echo.
enum class ReplyMode { Echo, Fixed, None, Console };

struct DeviceConfig {
  std::uint32_t device_id = 1;
  std::optional<std::uint32_t> factory_serial;  // none: the 8-byte packet
  std::uint8_t id_state = 0;
  ReplyMode reply = ReplyMode::Echo;
  Bytes fixed_payload;     // the payload of every class "A" answer with ReplyMode::Fixed
  std::string stats_text;  // UTF-8; sent in Windows-1251
  std::string ping_answer = "TRUE";  // empty: no answer
  int answer_count = 1;    // class "A" answer frames to one frame ...
  bool answers_apart = false;  // ... in one write, or each in a write of its own
  std::optional<std::size_t> answer_size;  // payload of each answer, up to 2047: the reply's bytes repeated
  bool show_payload = false;  // a frame's line ends with its payload in hexadecimal
  // The serial program behind the RS485 or RS232 port: its answer to a payload at a BaudIndex; nothing when
  // that port has no peer (the reply mode answers then).
  std::function<std::optional<Bytes>(protocol::TARVPort port, std::uint8_t baud_index, const Bytes& payload)> peer;
};

// A statistics text of the form the monitor reads.
extern const char* const kDefaultStatsText;

// The leading code byte of a statistics answer.
inline constexpr std::uint8_t kStatsAnswerCode = 0x02;

// One thing received from the broker and the answer it gets (empty for none).
struct Received {
  enum class Kind { Time, Refusal, Ping, Frame, Unknown };
  Kind kind;
  std::string line;  // the event as printed, for example "frame slot=5 class=A port=3 len=4"
  Bytes answer;
  std::vector<Bytes> further;  // more answers, each to be written on its own after answer
};

class DeviceModel {
 public:
  explicit DeviceModel(DeviceConfig config);

  const DeviceConfig& config() const { return config_; }
  Bytes IdPacket() const;

  // Takes the next bytes of the broker's stream; pieces of a message wait for the rest.
  std::vector<Received> Feed(const std::uint8_t* data, std::size_t length);

 private:
  std::optional<Received> TakeOne();
  Bytes AnswerFrame(const std::uint8_t* request, std::size_t length);
  // The peer's answer to a frame for RS485 or RS232, in frames of at most 2047 bytes; nothing without a peer.
  std::optional<std::vector<Bytes>> PeerFrames(const std::uint8_t* request, std::size_t length);
  // The answer frames to a class "A" frame, as configured.
  std::vector<Bytes> AnswerFrames(const std::uint8_t* request, std::size_t length);

  DeviceConfig config_;
  ConsoleModel console_{ConsoleConfig{}};  // this device's own parameter store
  Bytes pending_;
};

// Cuts a message into n pieces of nearly equal size, the first at least 12 bytes (fewer pieces
// when the message is short).
std::vector<Bytes> SplitMessage(const Bytes& message, std::size_t n);

// "0A1b.." to bytes; nothing for an odd length or a non-hex digit.
std::optional<Bytes> ParseHex(const std::string& hex);

}  // namespace tarv::emu
