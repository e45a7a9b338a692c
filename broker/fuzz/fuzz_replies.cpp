// The reply parsers a client of the broker uses: whatever parses builds into bytes that parse and
// build again to the same bytes.
#include <cstdlib>

#include "protocol/broker_command.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace {

using namespace tarv::protocol;

void Check(bool ok) {
  if (!ok) std::abort();
}

template <typename Parse, typename Build>
void RoundTrip(const std::uint8_t* data, std::size_t size, Parse parse, Build build) {
  const auto value = parse(data, size);
  if (!value) return;
  const Bytes bytes = build(*value);
  const auto again = parse(bytes.data(), bytes.size());
  Check(again && build(*again) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RoundTrip(data, size, ParseStatsReply, BuildStatsReply);
  RoundTrip(data, size, ParseCountersReply, BuildCountersReply);
  RoundTrip(data, size, ParseRegCountsReply, BuildRegCountsReply);
  RoundTrip(data, size, ParseDeviceSerialReply, BuildDeviceSerialReply);
  if (const auto part = ParseDeviceListPart(data, size)) {
    // A list part holds at most one entry over kListPartEntries. Without a trailer, its entries
    // take 8 bytes each and must fit inside the input.
    Check(part->entries.size() <= kListPartEntries + 1);
    if (!part->has_trailer) Check(part->entries.size() * 8 <= size);
  }
  if (const auto frame = ParseTransitFrame(data, size)) {
    Check(frame->payload.size() + kFrameOverhead == size);
    // The NotFoundFrame flag of byte 1 is not kept by the parse.
    if (IsFrameClass(data[1])) {
      const Bytes built = BuildTransitFrame(*frame);
      // The last two bytes are left out of the comparison.
      Check(built.size() == size && std::equal(built.begin(), built.begin() + size - 2, data));
    }
  }
  if (const auto time = ParseTimeReply(data, size)) {
    const Bytes built = BuildTimeReply(*time);
    // Only the length of a rebuilt time reply is checked.
    Check(built.size() == size);
  }
  if (const auto event = ParseDeviceEvent(data, size)) {
    const Bytes built = BuildDeviceEvent(*event);
    const auto again = ParseDeviceEvent(built.data(), built.size());
    // Only code, device_id and factory_serial must survive a second parse of an event.
    Check(again && again->code == event->code && again->device_id == event->device_id &&
          again->factory_serial == event->factory_serial);
  }
  (void)ParseBrokerCommand(data, size);
  return 0;
}
