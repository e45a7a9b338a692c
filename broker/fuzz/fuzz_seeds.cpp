// Writes the seed corpora of valid messages, one folder per fuzz target: fuzz_seeds OUTDIR.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "protocol/broker_command.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace {

using namespace tarv::protocol;
namespace fs = std::filesystem;

void Write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  // Creates the folder as needed and writes the file anew on each call.
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& dir, const std::string& name, const std::string& text) {
  Write(dir, name, Bytes(text.begin(), text.end()));
}

// Chunks in the layout of fuzz_input.h: each message as one read, or cut in two.
Bytes AsReads(const std::vector<Bytes>& messages, bool cut) {
  Bytes out;
  auto add = [&out](const std::uint8_t* p, std::size_t n) {
    // A read of 256 bytes or more is written as 0, then (n - 256) / 8, and covers 256 plus that
    // many times 8 bytes; the rest of the message goes into later reads. For n = 300 the bytes are
    // 0 and 5, the read covers 296 bytes, and the last 4 follow as a read of length 4.
    if (n >= 256) {
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>((n - 256) / 8));
      n = 256 + (n - 256) / 8 * 8;
    } else {
      out.push_back(static_cast<std::uint8_t>(n));
    }
    out.insert(out.end(), p, p + n);
    return n;
  };
  for (const auto& m : messages) {
    std::size_t done = 0;
    // Cut puts the first third of the message into its own read: a 30-byte message gives reads of
    // 10 and 20.
    if (cut && m.size() > 3) done = add(m.data(), m.size() / 3);
    while (done < m.size()) done += add(m.data() + done, m.size() - done);
  }
  return out;
}

Bytes Frame(std::uint8_t slot, std::uint32_t id, std::size_t payload) {
  // Every seed frame has the same port, baud index and fill byte; only slot, id and payload length
  // vary.
  TransitFrame f;
  f.slot = slot;
  f.device_id = id;
  f.port = 3;
  f.baud_index = 4;
  f.payload.assign(payload, 0x5A);
  return BuildTransitFrame(f);
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 unless exactly one output folder is given.
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds OUTDIR\n";
    return 2;
  }
  const fs::path out = argv[1];
  // A fixed time keeps the time reply seed the same on every run.
  const LocalDateTime t{2024, 5, 17, 13, 45, 10, 0};

  const fs::path client = out / "fuzz_client_stream";
  Write(client, "frame", AsReads({Frame(1, 1001, 4)}, false));
  Write(client, "frame_max", AsReads({Frame(1, 1001, kMaxClientPayload)}, false));
  Write(client, "command_cut", AsReads({BuildBrokerCommand(BrokerCommandCode::ListDevices)}, true));
  // Three messages share one input, each one longer than 3 bytes cut in two, so the stream must
  // find every border after split reads.
  Write(client, "joined", AsReads({Frame(2, 7, 0), BuildBrokerCommand(BrokerCommandCode::ExStat, 7), Frame(2, 7, 300)},
                                  true));

  // The device stream target draws its stream from its input: any bytes make one.
  Bytes choices(600);
  std::uint32_t state = 1;
  // A fixed linear congruential sequence gives the choices seed the same bytes on every run.
  for (auto& b : choices) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
  Write(out / "fuzz_device_stream", "choices", choices);

  const fs::path whites = out / "fuzz_white_list";
  // Covers a single id, ranges with and without spaces, a comment line and three kinds of line
  // end.
  WriteText(whites, "list", "55501\r\n100-200\r\n; comment\r\n300 - 400\n7\r");
  WriteText(whites, "overlap", "10-20\n15-30\n30\n1-2147483647\n");
  const fs::path editor = out / "fuzz_white_list_editor";
  // Ranges here overlap and nest, and 5 repeats the start of 5-9.
  WriteText(editor, "unmerged", "10-50\r\n15-20\r\n18-25\r\n5\r\n5-9\r\n-7\r\n2147483648\r\n");

  const fs::path settings = out / "fuzz_settings";
  WriteText(settings, "all",
            "LogPath=/tmp/qor\nBasePort=10000\nMaxGPRS=20000\nMaxCC=2048\nDebugLevel=1\nCheckHW=1\n"
            "PeriodTest=3590\nLimitExcepts=40\nTimeScale=1\n");
  // Spaces around =, a hex value, a # line and a line with only = reach the settings parser's
  // edges.
  WriteText(settings, "crlf", "BasePort = 12000\r\nDebugLevel=0x10\r\n#x\r\n=\r\n");

  const fs::path replies = out / "fuzz_replies";
  BrokerStatsReply stats;
  stats.devices = 12;
  stats.clients = 3;
  Write(replies, "stats", BuildStatsReply(stats));
  Write(replies, "counters", BuildCountersReply({5, 6, 7, 8, 9, 10, 3, 40}));
  Write(replies, "regcounts", BuildRegCountsReply({4, 1, 100, 2000}));
  Write(replies, "serial", BuildDeviceSerialReply({true, 1001, 55501}));
  std::vector<DeviceListEntry> entries;
  for (std::uint32_t i = 0; i < 130; ++i) entries.push_back({1000 + i, 50000 + i});
  // Each part becomes its own seed, list0 onwards; the conversation below uses the first two.
  const auto parts = BuildDeviceListParts(entries);
  for (std::size_t i = 0; i < parts.size(); ++i) Write(replies, "list" + std::to_string(i), parts[i]);
  Write(replies, "frame", Frame(9, 1001, 16));
  // The not-found reply is built from the bytes of a frame like the one above.
  Write(replies, "notfound", BuildNotFoundFrame(Frame(9, 1001, 16).data()));
  Write(replies, "time", BuildTimeReply(t));
  Write(replies, "event", BuildDeviceEvent({DeviceEventCode::Reregistered, 1001, 55501}));

  // Quelm's parsers: the stream after a list, a statistics and a counters request (first byte 0x07).
  const fs::path stream = out / "fuzz_reply_stream";
  Bytes conversation = {0x07};
  // List parts, a one-byte 'p', a frame and two replies follow one another, each one longer than 3
  // bytes cut in two.
  const Bytes reads = AsReads({parts[0], {'p'}, parts[1], Frame(9, 1001, 16), BuildStatsReply(stats),
                               BuildCountersReply({5, 6, 7, 8, 9, 10, 3, 40})},
                              true);
  conversation.insert(conversation.end(), reads.begin(), reads.end());
  Write(stream, "conversation", conversation);
  WriteText(out / "fuzz_stats_text", "full",
            "SIM800 [0d 1h 2m 3s] [5] 123.45\xF0 start 8h stop 20h clk:26/12/15,19:40:00 V2.051 {10.0.0.1:502} 17 0101");
  WriteText(out / "fuzz_device_directory", "lines", "123456789|55|addr\r\n12|34|a|b\r\n777\r\n\r\n15|16\r\n");
  return 0;
}
