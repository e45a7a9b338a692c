// Client port: message borders over reads split and joined anywhere, then the rules a message meets
// (frame test, command parse, slot stamp, NotFoundFrame).
#include <cstdlib>

#include "broker/client_stream.h"
#include "platform/fuzz/fuzz_input.h"
#include "protocol/broker_command.h"
#include "protocol/transit_frame.h"

namespace {

using namespace tarv;

void Check(bool ok) {
  if (!ok) std::abort();
}

class Sink : public broker::ClientMessageSink {
 public:
  // A message of at least a header is treated as a frame, one of exactly kCommandSize as a broker
  // command, and any other is only checked for its size.
  void Message(const std::uint8_t* data, std::size_t size) override {
    Check(size > 0 && size <= protocol::kMaxReadBlock);
    if (size >= protocol::kFrameHeader) {
      if (!protocol::IsClientFrame(data, size)) return;
      Check(protocol::FramePayloadLength(data) + protocol::kFrameOverhead == size);
      protocol::Bytes frame(data, data + size);
      protocol::StampClientSlot(frame.data(), frame.size(), 7);
      // Stamping slot 7 onto a frame from another slot must leave a valid CRC. Stamping a frame
      // already in slot 7 must keep its CRC as valid or invalid as it was.
      Check(frame[0] == 7 && protocol::HasValidCrc(frame.data(), frame.size()) ==
                                 (data[0] == 7 ? protocol::HasValidCrc(data, size) : true));
      const auto nf = protocol::BuildNotFoundFrame(data);
      Check(nf.size() >= protocol::kFrameOverhead);
      Check(protocol::ParseTransitFrame(frame.data(), frame.size()).has_value());
    } else if (size == protocol::kCommandSize) {
      const auto command = protocol::ParseBrokerCommand(data, size);
      // A command parses exactly when its magic is present.
      Check(command.has_value() == protocol::HasMagic(data, size));
    }
  }
  void Oversized(std::size_t declared) override { Check(declared > protocol::kMaxReadBlock); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  broker::ClientStream stream;
  Sink sink;
  for (const auto& chunk : fuzz::SplitInput(data, size)) {
    // An empty chunk calls Expire instead of Feed.
    if (chunk.size == 0) {
      stream.Expire(sink);
      continue;
    }
    stream.Feed(chunk.data, chunk.size, sink);
  }
  stream.Expire(sink);
  // After the last Expire nothing may be held back.
  Check(!stream.HasPending());
  return 0;
}
