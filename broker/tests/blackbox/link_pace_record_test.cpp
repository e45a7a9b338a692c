// A device's stream as a link brings it, on the real Dorvel, judged by the record of what the device wrote:
// answers whose payload holds whole frames of the device, broken-off answers before answers and keep-alives,
// long pauses inside an answer. Each client gets each answer for it whole, once, and nothing else; each
// keep-alive gets its time reply; where a row is timed, each by its allowance. Each row runs beside its
// control, the same answers written whole, each in a write of its own.
#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>

#include "broker/tests/blackbox/broker_fixture.h"
#include "protocol/device_packets.h"

namespace tarv::testing {
namespace {

using namespace tarv::protocol;
using Clock = std::chrono::steady_clock;

// A packet that waits on nothing goes within this of its last byte; kSlack is the machine's share.
constexpr milliseconds kAtOnce = 100ms;
constexpr milliseconds kSlack = 200ms;

// What the device writes in a round, with the generator's record of each packet in it.
struct Stream {
  enum class Kind { Answer, Stub, KeepAlive, Other };
  struct Packet {
    Kind kind;
    std::size_t from = 0, to = 0;
    std::size_t declared_to = 0;  // a stub: where the frame its header declares would end
    int client = 0;               // an answer: 0 the asker, 1 the other client
  };
  struct Cut {
    std::size_t at;
    milliseconds pause;  // before the write that begins at `at`
  };

  Bytes bytes;
  std::vector<Packet> record;
  std::vector<Cut> cuts;

  Stream& Add(Kind kind, const Bytes& b, std::size_t declared = 0, int client = 0) {
    record.push_back({kind, bytes.size(), bytes.size() + b.size(), bytes.size() + declared, client});
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  Stream& Answer(const Bytes& frame, int client = 0) { return Add(Kind::Answer, frame, 0, client); }
  // The first `written` bytes of frame.
  Stream& Stub(const Bytes& frame, std::size_t written) {
    return Add(Kind::Stub, Slice(frame, 0, written), frame.size());
  }
  Stream& KeepAlive(std::uint32_t id) { return Add(Kind::KeepAlive, BuildDeviceIdPacket({0, id, 0, false})); }
  Stream& Other(const Bytes& b) { return Add(Kind::Other, b); }
  // A write ends here; the next one comes pause later.
  Stream& Then(milliseconds pause) { return CutAt(bytes.size(), pause); }
  Stream& CutAt(std::size_t at, milliseconds pause) {
    cuts.push_back({at, pause});
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.at < b.at; });
    return *this;
  }
  // Segments of size bytes, the last one shorter, a pause apart.
  Stream& Segments(std::size_t size, milliseconds pause) {
    for (std::size_t at = size; at < bytes.size(); at += size) CutAt(at, pause);
    return *this;
  }

  // The same answers and keep-alives written whole, each in a write of its own.
  Stream Control() const {
    Stream s;
    for (const auto& p : record)
      if (p.kind == Kind::Answer || p.kind == Kind::KeepAlive)
        s.Add(p.kind, Slice(bytes, p.from, p.to), 0, p.client).Then(50ms);
    return s;
  }
  bool HasStubs() const {
    return std::any_of(record.begin(), record.end(), [](const Packet& p) { return p.kind == Kind::Stub; });
  }
  // Where each write ends, and the pause before it.
  std::vector<Cut> Writes() const {
    std::vector<Cut> writes;
    milliseconds pause = 0ms;
    for (const auto& c : cuts) {
      if (c.at == 0 || c.at >= bytes.size() || (!writes.empty() && writes.back().at == c.at)) continue;
      writes.push_back({c.at, pause});
      pause = c.pause;
    }
    writes.push_back({bytes.size(), pause});
    return writes;
  }
};

// The allowance of each packet, from the record and the times the device's writes went out.
class Allowance {
 public:
  Allowance(const Stream& s, std::vector<Stream::Cut> writes, std::vector<Clock::time_point> sent)
      : s_(s), writes_(std::move(writes)), sent_(std::move(sent)) {}

  std::size_t WriteOf(std::size_t byte) const {
    std::size_t w = 0;
    while (writes_[w].at <= byte) ++w;
    return w;
  }
  Clock::time_point SentAt(std::size_t byte) const { return sent_[WriteOf(byte)]; }

  // The give-up after write w: kGiveUp after the first read that no other follows within kGiveUp.
  Clock::time_point GiveUpAfter(std::size_t w) const {
    while (w + 1 < sent_.size() && sent_[w + 1] - sent_[w] <= kGiveUp) ++w;
    return sent_[w] + kGiveUp;
  }

  // When p may go at the latest: kAtOnce after its last byte, unless a stub before it, whose declared span
  // is not all in by then, may still be a frame that covers it; then kAtOnce after that span is all in, or
  // after the give-up. A keep-alive that ends its read (but for stray bytes) is answered at once.
  Clock::time_point Due(const Stream::Packet& p) const {
    const std::size_t w = WriteOf(p.to - 1);
    Clock::time_point due = sent_[w];
    if (p.kind == Stream::Kind::KeepAlive && EndsItsRead(p, w)) return due + kAtOnce;
    for (const auto& stub : s_.record) {
      if (stub.kind != Stream::Kind::Stub || stub.from >= p.from || stub.declared_to <= p.to) continue;
      const Clock::time_point ruled_out =
          stub.declared_to <= s_.bytes.size() ? SentAt(stub.declared_to - 1) : Clock::time_point::max();
      due = std::max(due, std::min(ruled_out, GiveUpAfter(w)));
    }
    return due + kAtOnce;
  }

 private:
  bool EndsItsRead(const Stream::Packet& p, std::size_t w) const {
    for (const auto& q : s_.record)
      if (q.from >= p.to && q.from < writes_[w].at && q.kind != Stream::Kind::Other) return false;
    return true;
  }
  const Stream& s_;
  std::vector<Stream::Cut> writes_;
  std::vector<Clock::time_point> sent_;
};

// What a socket got, with the time each piece came.
struct Heard {
  Bytes bytes;
  std::vector<std::pair<std::size_t, Clock::time_point>> ends;  // bytes held after each piece, and when

  void Poll(TestSocket& s) {
    const Bytes got = s.ReceiveFor(2ms);
    if (got.empty()) return;
    bytes.insert(bytes.end(), got.begin(), got.end());
    ends.push_back({bytes.size(), Clock::now()});
  }
  // When the first n bytes had come.
  Clock::time_point By(std::size_t n) const {
    for (const auto& [size, at] : ends)
      if (size >= n) return at;
    return Clock::time_point::max();
  }
};

// Bytes as the frames they hold, each its size and slot, and what is left.
std::string Frames(const Bytes& b) {
  std::ostringstream out;
  std::size_t at = 0;
  while (at + kFrameOverhead <= b.size()) {
    const std::size_t size = kFrameOverhead + FramePayloadLength(b.data() + at);
    if (at + size > b.size()) break;
    out << (at ? ", " : "") << size << " bytes for slot " << int{b[at]};
    at += size;
  }
  if (at < b.size()) out << (at ? " and " : "") << b.size() - at << " bytes more";
  return b.empty() ? "nothing" : out.str();
}

std::int64_t Ms(Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

struct RecordRow {
  const char* name;
  std::uint32_t id;  // round r's device is id + r, the control's id
  // The stream for the asker's slot and the other client's.
  std::function<Stream(std::uint32_t id, std::uint8_t asker, std::uint8_t other)> stream;
  bool timed = false;  // each answer and time reply within its allowance
};
void PrintTo(const RecordRow& row, std::ostream* os) { *os << row.name; }

class LinkPaceRecordTest : public BrokerTest, public ::testing::WithParamInterface<RecordRow> {
 protected:
  // Asks a device of its own, lets it write the row's stream and judges what the clients and the device got.
  void Round(TestSocket& asker, TestSocket& other, std::uint8_t other_slot, std::uint32_t id, bool control) {
    const RecordRow& row = GetParam();
    TestSocket device = ConnectDevice(id);
    ASSERT_TRUE(asker.Send(Frame(1, id, {'?'})));
    const auto question = device.ReceiveExactly(13);
    ASSERT_TRUE(question) << "the question did not reach the device";
    const Stream full = row.stream(id, (*question)[0], other_slot);
    const Stream s = control ? full.Control() : full;

    Heard heard[3];  // the asker, the other client, the device
    TestSocket* sockets[3] = {&asker, &other, &device};
    const auto listen_until = [&](Clock::time_point end) {
      do
        for (int i = 0; i < 3; ++i) heard[i].Poll(*sockets[i]);
      while (Clock::now() < end);
    };

    const auto writes = s.Writes();
    std::vector<Clock::time_point> sent;
    std::size_t from = 0;
    for (const auto& w : writes) {
      if (!sent.empty()) listen_until(sent.back() + w.pause);
      EXPECT_TRUE(device.Send(Slice(s.bytes, from, w.at)));
      sent.push_back(Clock::now());
      from = w.at;
    }
    const Allowance allowance(s, writes, sent);

    // What each socket is owed, in order, and how many bytes it holds once each has come: the answers for
    // each client, a time reply for each keep-alive.
    struct Owed {
      const Stream::Packet* packet;
      std::size_t end;
    };
    std::vector<Owed> owed[3];
    Bytes expected[2];
    for (const auto& p : s.record) {
      if (p.kind == Stream::Kind::Answer) {
        expected[p.client].insert(expected[p.client].end(), s.bytes.begin() + p.from, s.bytes.begin() + p.to);
        owed[p.client].push_back({&p, expected[p.client].size()});
      } else if (p.kind == Stream::Kind::KeepAlive) {
        owed[2].push_back({&p, (owed[2].size() + 1) * kTimeReplySize});
      }
    }
    const auto all_in = [&] {
      for (int i = 0; i < 3; ++i)
        if (!owed[i].empty() && heard[i].bytes.size() < owed[i].back().end) return false;
      return true;
    };
    // Listen until all is in and quiet, and past the give-up where a stub may still put something out.
    const Clock::time_point last = sent.back();
    const Clock::time_point cap = last + kGiveUp + 1000ms;
    for (;;) {
      listen_until(Clock::now() + 20ms);
      Clock::time_point latest = last;
      for (const auto& h : heard)
        if (!h.ends.empty()) latest = std::max(latest, h.ends.back().second);
      const Clock::time_point quiet = std::max(latest + kQuiet, s.HasStubs() ? last + kGiveUp + kQuiet : last);
      if (Clock::now() >= cap || (all_in() && Clock::now() >= quiet)) break;
    }

    const char* names[3] = {"the asker", "the other client", "the device"};
    for (int i = 0; i < 2; ++i)
      EXPECT_TRUE(heard[i].bytes == expected[i])
          << names[i] << " got " << Frames(heard[i].bytes) << " for " << Frames(expected[i]);
    ASSERT_EQ(heard[2].bytes.size(), owed[2].size() * kTimeReplySize) << "time replies";
    for (std::size_t k = 0; k < owed[2].size(); ++k)
      EXPECT_TRUE(ParseTimeReply(heard[2].bytes.data() + k * kTimeReplySize, kTimeReplySize)) << "time reply " << k;
    if (!row.timed) return;
    for (int i = 0; i < 3; ++i)
      for (std::size_t k = 0; k < owed[i].size(); ++k) {
        const Stream::Packet& p = *owed[i][k].packet;
        const auto came = heard[i].By(owed[i][k].end);
        const auto due = allowance.Due(p) + kSlack;
        EXPECT_TRUE(came <= due) << names[i] << ", packet " << k << " (bytes " << p.from << " to " << p.to << "): due "
                                 << Ms(due - kSlack - allowance.SentAt(p.to - 1)) << " ms after its last byte, came "
                                 << (came == Clock::time_point::max()
                                         ? std::string("never")
                                         : std::to_string(Ms(came - allowance.SentAt(p.to - 1))) + " ms")
                                 << " after it";
      }
  }
};

TEST_P(LinkPaceRecordTest, EveryAnswerGoesWholeOnceToItsClientAndNothingElseGoes) {
  TestSocket asker = ConnectClient();
  TestSocket other = ConnectClient();
  const int other_slot = SlotOf(other);
  ASSERT_GT(other_slot, 0);
  {
    SCOPED_TRACE("control");
    Round(asker, other, static_cast<std::uint8_t>(other_slot), GetParam().id, true);
  }
  for (std::uint32_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Round(asker, other, static_cast<std::uint8_t>(other_slot), GetParam().id + round, false);
  }
}

// A 1036-byte answer with a whole 19-byte frame of the device at offset 100, for the slot given.
Bytes AnswerHoldingAFrame(std::uint8_t slot, std::uint32_t id, std::uint8_t inner_slot) {
  Bytes payload(1024, 'a');
  const Bytes inner = Frame(inner_slot, id, Bytes(7, 'i'));
  std::copy(inner.begin(), inner.end(), payload.begin() + 88);
  return Frame(slot, id, payload);
}

const Bytes kCrLf = {'\r', '\n'};

Stream AnAnswerWithAPause(std::uint32_t id, std::uint8_t asker, milliseconds pause) {
  return Stream().Answer(Frame(asker, id, Bytes(1024, 'a'))).CutAt(536, pause);
}

// Stubs of 54 of 116, 76 of 227 and 9 of 133 bytes, answers of the payloads given between them; 100 ms apart.
Stream ThreeStubsWithTwoAnswersBetween(std::uint32_t id, std::uint8_t asker, std::size_t first, std::size_t second) {
  return Stream()
      .Stub(Frame(asker, id, Bytes(104, 'h')), 54)
      .Then(100ms)
      .Answer(Frame(asker, id, Bytes(first, 'a')))
      .Then(100ms)
      .Stub(Frame(asker, id, Bytes(215, 'h')), 76)
      .Then(100ms)
      .Answer(Frame(asker, id, Bytes(second, 'b')))
      .Then(100ms)
      .Stub(Frame(asker, id, Bytes(121, 'h')), 9);
}

INSTANTIATE_TEST_SUITE_P(
    InnerFrames, LinkPaceRecordTest,
    ::testing::Values(RecordRow{"ForTheOtherClientInTwoPiecesCut5BytesBehindIt", 600601,
                                [](std::uint32_t id, std::uint8_t asker, std::uint8_t other) {
                                  return Stream().Answer(AnswerHoldingAFrame(asker, id, other)).CutAt(124, 50ms);
                                }},
                      RecordRow{"ForTheOtherClientIn536ByteSegments", 600611,
                                [](std::uint32_t id, std::uint8_t asker, std::uint8_t other) {
                                  return Stream().Answer(AnswerHoldingAFrame(asker, id, other)).Segments(536, 40ms);
                                }},
                      RecordRow{"ForTheAskerInTwoPiecesCut5BytesBehindIt", 600621,
                                [](std::uint32_t id, std::uint8_t asker, std::uint8_t) {
                                  return Stream().Answer(AnswerHoldingAFrame(asker, id, asker)).CutAt(124, 50ms);
                                }},
                      RecordRow{"ForTheAskerIn536ByteSegments", 600631,
                                [](std::uint32_t id, std::uint8_t asker, std::uint8_t) {
                                  return Stream().Answer(AnswerHoldingAFrame(asker, id, asker)).Segments(536, 40ms);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    BrokenOffAnswers, LinkPaceRecordTest,
    ::testing::Values(
        RecordRow{"ShortBy2ThenAnAnswerCut5BytesIn", 600641,
                  [](std::uint32_t id, std::uint8_t asker, std::uint8_t) {
                    return Stream()
                        .Stub(Frame(asker, id, Bytes(200, 'h')), 210)
                        .Answer(Frame(asker, id, Bytes(40, 'a')))
                        .CutAt(215, 50ms);
                  }},
        RecordRow{"StubThenAKeepAliveAndCrLf", 600651,
                  [](std::uint32_t id, std::uint8_t asker, std::uint8_t) {
                    return Stream().Stub(Frame(asker, id, Bytes(288, 'h')), 60).Then(200ms).KeepAlive(id).Other(kCrLf);
                  },
                  true},
        RecordRow{"StubAKeepAliveAndCrLfThenAnAnswer", 600661,
                  [](std::uint32_t id, std::uint8_t asker, std::uint8_t) {
                    return Stream()
                        .Stub(Frame(asker, id, Bytes(88, 'h')), 60)
                        .Then(200ms)
                        .KeepAlive(id)
                        .Other(kCrLf)
                        .Then(200ms)
                        .Answer(Frame(asker, id, Bytes(28, 'a')));
                  },
                  true},
        RecordRow{"TwoStubsThenAnAnswer", 600671,
                  [](std::uint32_t id, std::uint8_t asker, std::uint8_t) {
                    return Stream()
                        .Stub(Frame(asker, id, Bytes(139, 'h')), 93)
                        .Then(200ms)
                        .Stub(Frame(asker, id, Bytes(221, 'h')), 86)
                        .Then(200ms)
                        .Answer(Frame(asker, id, Bytes(11, 'a')));
                  },
                  true},
        RecordRow{"ThreeStubsWithTwoShortAnswersBetween", 600681,
                  [](std::uint32_t id, std::uint8_t asker, std::uint8_t) {
                    return ThreeStubsWithTwoAnswersBetween(id, asker, 11, 11);
                  },
                  true},
        RecordRow{"ThreeStubsWithTwoAnswersBetweenEachEnding3BytesPastTheSpanBefore", 600691,
                  [](std::uint32_t id, std::uint8_t asker, std::uint8_t) {
                    return ThreeStubsWithTwoAnswersBetween(id, asker, 53, 142);
                  },
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    PausesInsideAnAnswer, LinkPaceRecordTest,
    ::testing::Values(
        RecordRow{"Of900Ms", 600701,
                  [](std::uint32_t id, std::uint8_t a, std::uint8_t) { return AnAnswerWithAPause(id, a, 900ms); }},
        RecordRow{"Of1200Ms", 600711,
                  [](std::uint32_t id, std::uint8_t a, std::uint8_t) { return AnAnswerWithAPause(id, a, 1200ms); }},
        RecordRow{"Of1500Ms", 600721,
                  [](std::uint32_t id, std::uint8_t a, std::uint8_t) { return AnAnswerWithAPause(id, a, 1500ms); }},
        RecordRow{"Of2000Ms", 600731,
                  [](std::uint32_t id, std::uint8_t a, std::uint8_t) { return AnAnswerWithAPause(id, a, 2000ms); }},
        RecordRow{"Of2500Ms", 600741,
                  [](std::uint32_t id, std::uint8_t a, std::uint8_t) { return AnAnswerWithAPause(id, a, 2500ms); }},
        RecordRow{"Of2900Ms", 600751,
                  [](std::uint32_t id, std::uint8_t a, std::uint8_t) { return AnAnswerWithAPause(id, a, 2900ms); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarv::testing
