// Splits what the broker sends on a client connection into whole messages. TCP keeps no borders:
// a ClientPing is one byte "p", a frame is its length + 12, and a "Qor" reply's size follows from the
// request it answers (the broker answers one connection's commands in order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "protocol/broker_command.h"
#include "protocol/bytes.h"

namespace tarv::quelm {

struct StreamMessage {
  enum class Kind {
    Ping,          // ClientPing
    Frame,         // a TransitFrame or NotFoundFrame
    ListPart,      // one part of a DeviceListReply
    StatsReply,    // BrokerStatsReply
    CountersReply, // BrokerCountersReply
    Echo,          // the copy of an ExStat request for one device
    Dropped,       // bytes that fit no message
  };
  Kind kind = Kind::Dropped;
  protocol::Bytes bytes;
};

class ReplyStream {
 public:
  // A command was sent; its reply (if it has one) is awaited after those already awaited.
  void Sent(protocol::BrokerCommandCode code, std::uint32_t parameter);
  // Takes the next bytes; returns the messages they complete. A partial message waits for its rest.
  std::vector<StreamMessage> Feed(const std::uint8_t* data, std::size_t length);
  // True when the bytes held could be a whole one-part list of 127 devices or the start of the first
  // part of a longer list; Settle() takes them as the former when no more bytes come.
  bool Unsettled() const;
  std::vector<StreamMessage> Settle();
  // Forgets held bytes and awaited replies (a new connection).
  void Reset();

  std::size_t held() const { return buffer_.size(); }

 private:
  enum class Awaited { List, Stats, Counters, Echo };
  struct Expectation {
    Awaited what;
    protocol::Bytes echo;  // for Echo: the 8 bytes sent
  };

  // The size of the message at the start of the buffer; 0 while more bytes are needed.
  std::size_t NextSize(StreamMessage::Kind& kind, bool settle);
  std::size_t ReplySize(StreamMessage::Kind& kind, bool settle);
  std::size_t ListPartSize(bool settle);
  std::vector<StreamMessage> Split(bool settle);

  protocol::Bytes buffer_;
  std::deque<Expectation> awaited_;
  // Parts still to come of the list whose part 0 arrived: its part count and the next part.
  std::uint16_t list_parts_ = 0;
};

}  // namespace tarv::quelm
