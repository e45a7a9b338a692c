// Quelm's splitter of the broker's stream: any bytes, cut into any reads, after any commands, give whole
// messages that add up to what was read, and nothing held beyond the largest message.
#include <cstdlib>

#include "monitor/core/reply_stream.h"
#include "platform/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  tarv::quelm::ReplyStream stream;
  // The first byte chooses the commands whose replies are awaited.
  const std::uint8_t plan = data[0];
  using Code = tarv::protocol::BrokerCommandCode;
  const Code codes[] = {Code::ListDevices, Code::GetStats, Code::GetCounters, Code::ExStat};
  for (int i = 0; i < 4; ++i)
    if (plan & (1 << i)) stream.Sent(codes[i], plan >> 4);
  std::size_t in = 0, out = 0;
  for (const auto& chunk : tarv::fuzz::SplitInput(data + 1, size - 1)) {
    in += chunk.size;
    for (const auto& m : stream.Feed(chunk.data, chunk.size)) {
      if (m.bytes.empty()) std::abort();
      out += m.bytes.size();
    }
    if (stream.held() > 70000) std::abort();
  }
  for (const auto& m : stream.Settle()) out += m.bytes.size();
  if (out + stream.held() != in) std::abort();
  return 0;
}
