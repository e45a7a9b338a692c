// A device's stream played through the broker's reader at the times its reads came, with the clock run as
// the broker runs it, and what came out: each frame forwarded and identification handled, with when and
// after how many of the stream's bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "broker/device_frames.h"
#include "emulator/device/sample_stream.h"
#include "protocol/bytes.h"

namespace tarv::broker::testing {

using protocol::Bytes;

// One read of a device connection and when it came, in ms.
struct TimedRead {
  Bytes bytes;
  std::int64_t at = 0;
};

// One packet taken: a frame forwarded or an identification handled.
struct Taken {
  bool frame = false;
  Bytes bytes;
  bool operator==(const Taken&) const = default;
};

// One report of dropped bytes; part: they began a frame of the device whose rest never came.
struct Drop {
  std::size_t count = 0;
  bool part = false;
  bool operator==(const Drop&) const = default;
};

// What the reader gave, each with the time and the stream bytes fed by then.
struct Output {
  Taken packet;
  std::int64_t at = 0;
  std::size_t fed = 0;
};

struct Played {
  std::vector<Output> outputs;
  std::vector<Drop> drops;
  std::vector<std::string> progress;
  bool settled = true;         // nothing waited once the clock had run on
  std::size_t most_pending = 0;  // the most bytes that waited after a read
};

// Records what a reader gives.
class Recorder : public DeviceFrameSink {
 public:
  explicit Recorder(Played& played) : played_(played) {}
  std::int64_t now = 0;
  std::size_t fed = 0;
  void Forward(const std::uint8_t* frame, std::size_t size, FrameOrigin) override;
  void Progress(const char* text) override;
  bool Identified(const std::uint8_t* packet, std::size_t size) override;
  void Dropped(std::size_t count, bool part) override;

 private:
  Played& played_;
};

// Each read fed at its time; before it, the give-up whenever it falls due by then; after the last, the time
// running on from give-up to give-up until nothing waits.
template <typename Reader>
Played PlayStream(Reader& reader, const Bytes& stream, const std::vector<emu::SampleRead>& reads) {
  Played played;
  Recorder sink(played);
  // A reader whose give-up settles nothing would wait forever.
  std::size_t give_ups = 0;
  const std::size_t most = 4 * reads.size() + 64;
  const auto expire_before = [&](std::int64_t next) {
    while (reader.Pending() > 0 && reader.GiveUpDue() <= next && give_ups++ < most) {
      sink.now = std::max(sink.now, reader.GiveUpDue());
      reader.Expire(sink.now, sink);
    }
  };
  for (std::size_t from = 0; const auto& read : reads) {
    expire_before(read.at);
    sink.now = read.at;
    sink.fed = read.end;
    reader.Feed(stream.data() + from, read.end - from, read.at, sink);
    played.most_pending = std::max(played.most_pending, reader.Pending());
    from = read.end;
  }
  expire_before(INT64_MAX);
  played.settled = reader.Pending() == 0;
  return played;
}

// "F<size>" or "I<size>" for each packet, for failure messages.
std::string Describe(const std::vector<Taken>& packets);
std::ostream& operator<<(std::ostream& out, const Taken& packet);
std::ostream& operator<<(std::ostream& out, const Drop& drop);

}  // namespace tarv::broker::testing
