/*
 * A reference model of how the device port splits one device's byte stream into packets, used to
 * check the real reading in tests. Plain takes timed reads and keeps the bytes that still wait
 * together with their offsets in the stream. Walk decides at each point whether to wait, drop one
 * byte, or take a frame, a spliced frame, an identification or a ping. Bytes that wait longer than
 * kPartWaitMs are given up piece by piece in GiveUp. The resulting Reading records the packets,
 * their start offsets, the dropped runs and the give-ups. KindsOf classifies the ways cutting a
 * stream into reads can change its reading, and the remaining helpers compare a reading with what
 * was sent.
 */
#include "broker/testing/reading_reference.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <numeric>
#include <utility>

#include "broker/device_frames.h"
#include "protocol/transit_frame.h"

namespace tarv::broker::testing {

namespace {

using protocol::HasValidCrc;

// How a pattern fits the bytes at a point: not, wholly, or as far as they go.
enum class Fit { No, Yes, CutOff };

constexpr int kAny = -1;
constexpr int kClass = -2;
constexpr std::size_t kNoFrame = static_cast<std::size_t>(-1);

// Running out of bytes before any mismatch gives CutOff, meaning the bytes agree so far. For
// example, the pattern 'Q','o','r' gives CutOff against "Qo" and No against "Qx".
Fit FitAt(const Bytes& s, std::size_t x, std::initializer_list<int> pattern) {
  for (const int want : pattern) {
    if (x >= s.size()) return Fit::CutOff;
    const int b = s[x++];
    if (want == kAny) continue;
    if (want == kClass ? b != 0x41 && b != 0x42 : b != want) return Fit::No;
  }
  return Fit::Yes;
}

// The patterns of the device's packets in bytes s.
struct Patterns {
  std::array<int, 4> id;
  // An identification: "Qor", one byte of any value, then the four device-id bytes, eight bytes in
  // all.
  Fit OwnId(const Bytes& s, std::size_t x) const { return FitAt(s, x, {'Q', 'o', 'r', kAny, id[0], id[1], id[2], id[3]}); }
  // A frame header of this device: any byte, a class byte (0x41 or 0x42), then the device-id bytes
  // at offsets 2 to 5.
  Fit OwnHeader(const Bytes& s, std::size_t x) const { return FitAt(s, x, {kAny, kClass, id[0], id[1], id[2], id[3]}); }
  static Fit Qor(const Bytes& s, std::size_t x) { return FitAt(s, x, {'Q', 'o', 'r'}); }
  static Fit True(const Bytes& s, std::size_t x) { return FitAt(s, x, {'T', 'R', 'U', 'E'}); }
  static Fit False(const Bytes& s, std::size_t x) { return FitAt(s, x, {'F', 'A', 'L', 'S', 'E'}); }
  // Whether a packet of the device begins at x: Yes, CutOff (may), No.
  Fit Begins(const Bytes& s, std::size_t x) const {
    // Yes takes precedence over CutOff, and CutOff over No.
    const Fit fits[] = {OwnId(s, x), OwnHeader(s, x), True(s, x), False(s, x)};
    if (std::find(std::begin(fits), std::end(fits), Fit::Yes) != std::end(fits)) return Fit::Yes;
    return std::find(std::begin(fits), std::end(fits), Fit::CutOff) != std::end(fits) ? Fit::CutOff : Fit::No;
  }
  // The size a frame start at x declares; 0 while that is not told, kNoFrame when none begins there.
  static std::size_t FrameSize(const Bytes& s, std::size_t x) {
    // Each test rejects as soon as its byte has come: the class at offset 1, the little-endian
    // length at 6 and 7 (at most 2047), and offset 9 (below 7). The size is the length plus 12, so
    // a length of 16 gives 28.
    const std::size_t have = s.size() - x;
    if (have > 1 && s[x + 1] != 0x41 && s[x + 1] != 0x42) return kNoFrame;
    if (have > 7 && (s[x + 6] | s[x + 7] << 8) > 2047) return kNoFrame;
    if (have > 9 && s[x + 9] >= 7) return kNoFrame;
    if (have < 10) return 0;
    return (s[x + 6] | s[x + 7] << 8) + 12u;
  }
};

// Lowest byte first, which is the order the patterns compare the id in.
std::array<int, 4> IdBytes(std::uint32_t v) {
  return {static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v >> 16 & 0xFF),
          static_cast<int>(v >> 24)};
}

Bytes Slice(const Bytes& s, std::size_t from, std::size_t to) { return Bytes(s.begin() + from, s.begin() + to); }

// What the reading does at a point.
enum class Act { Wait, Drop, Frame, Spliced, Ident, Ping };
struct Decision {
  Act act;
  std::size_t size = 0;
  std::size_t inner = 0, inner_size = 0;  // a spliced frame's identification: where, how long
};

// Whether the frame of the device at q in w, all in, checks: as it is (Frame), once an identification inside
// is taken out (Spliced), not yet told (Wait) or not (Drop). final: the bytes a try waits for never come.
Decision FrameChecks(const Patterns& p, const Bytes& w, std::size_t q, bool final) {
  // The caller ensures the frame is all in. If the whole frame fails its CRC, each of this
  // device's identifications inside it is tried as an 8-byte and as a 12-byte insertion. The frame
  // then goes on after the insertion, so it ends inner bytes later. For example, q=0, size 30 and
  // an 8-byte identification at 10 give the frame w[0,10)+w[18,38).
  const std::size_t size = Patterns::FrameSize(w, q);
  if (HasValidCrc(w.data() + q, size)) return {Act::Frame, size};
  for (std::size_t i = q + 1; i < q + size; ++i) {
    if (i + 8 > w.size() || p.OwnId(w, i) != Fit::Yes) continue;
    for (const std::size_t inner : {8u, 12u}) {
      // A final check skips a length whose bytes have not come, where an ordinary check waits for
      // them.
      if (q + size + inner > w.size()) {
        if (final) continue;
        return {Act::Wait};
      }
      Bytes frame = Slice(w, q, i);
      const Bytes rest = Slice(w, i + inner, q + size + inner);
      frame.insert(frame.end(), rest.begin(), rest.end());
      if (HasValidCrc(frame.data(), frame.size())) return {Act::Spliced, size, i - q, inner};
    }
  }
  return {Act::Drop};
}

class Plain {
 public:
  Plain(std::uint32_t device_id, std::optional<std::uint32_t> serial) : p_{IdBytes(device_id)} {
    if (serial) serial_ = IdBytes(*serial);
  }

  // The give-ups counted here are the ones Expire caused for this read's time. A read that is
  // exactly one identification of this device, arriving while bytes wait, is taken at once, before
  // those bytes and without joining them; that is why starts can be out of order.
  void Read(const Bytes& read, std::int64_t at) {
    const std::size_t before = given_up_;
    Expire(at);
    r_.give_ups += given_up_ - before;
    const std::size_t from = total_;
    total_ += read.size();
    if (!w_.empty() && (read.size() == 8 || read.size() == 12) && p_.OwnId(read, 0) == Fit::Yes &&
        IdLength(read, 0) == read.size()) {
      Take(false, read, from);
      return;
    }
    // A read that found nothing waiting may be taken whole by Alone.
    const bool alone = w_.empty();
    w_.insert(w_.end(), read.begin(), read.end());
    for (std::size_t i = 0; i < read.size(); ++i) offsets_.push_back(from + i);
    Walk(alone);
    // Each read that leaves bytes waiting sets the next give-up one period after its own time.
    if (w_.empty())
      Settle();
    else
      due_ = at + kPartWaitMs;
  }

  // The time goes on until nothing waits.
  Reading Finish() {
    // Moves the clock far enough for every remaining byte to be given up, since each give-up
    // removes at least one byte.
    Expire(due_ + static_cast<std::int64_t>(total_ + 1) * kPartWaitMs);
    return std::move(r_);
  }

 private:
  // Eight waiting bytes are enough to judge both the identification pattern and the header
  // pattern.
  bool Told(std::size_t q) const { return q + 8 <= w_.size(); }
  bool Own(std::size_t q) const {
    return Told(q) && (p_.OwnId(w_, q) == Fit::Yes || p_.OwnHeader(w_, q) == Fit::Yes);
  }
  std::size_t IdLength(const Bytes& s, std::size_t x) const {
    // The identification is 12 bytes only when the serial's four bytes follow it; otherwise it is
    // 8.
    if (!serial_ || s.size() < x + 12) return 8;
    for (int i = 0; i < 4; ++i)
      if (s[x + 8 + i] != (*serial_)[i]) return 8;
    return 12;
  }

  Decision Checks(std::size_t q, bool final = false) const { return FrameChecks(p_, w_, q, final); }
  bool IsWholeAndChecks(std::size_t q) const {
    const std::size_t size = Patterns::FrameSize(w_, q);
    if (size == kNoFrame || size == 0 || q + size > w_.size()) return false;
    const Act act = Checks(q).act;
    return act == Act::Frame || act == Act::Spliced;
  }

  // When the frame is not all in, a later whole frame of this device that checks shows this start
  // to be false, so one byte is dropped; otherwise the reading waits. When the frame is all in and
  // holds no pattern of this device, it is taken as it is, CRC or not. Otherwise the frame's own
  // check decides, unless that check drops it.
  Decision OwnFrame(std::size_t x, std::size_t size) const {
    if (x + size > w_.size()) {
      for (std::size_t q = x + 1; q < w_.size(); ++q)
        if (Told(q) && p_.OwnHeader(w_, q) == Fit::Yes && IsWholeAndChecks(q)) return {Act::Drop};
      return {Act::Wait};
    }
    std::vector<std::size_t> inner;
    for (std::size_t q = x + 1; q < x + size; ++q)
      if (Own(q)) inner.push_back(q);
    if (inner.empty()) return {Act::Frame, size};
    const Decision self = Checks(x);
    if (self.act != Act::Drop) return self;
    bool pending = false;
    for (const std::size_t q : inner) {
      // An inner identification, or an inner frame that is whole and checks, means the outer frame
      // is false. An inner frame not yet decided makes the reading wait. Otherwise the outer frame
      // is taken even though its CRC fails.
      if (p_.OwnId(w_, q) == Fit::Yes) return {Act::Drop};
      const std::size_t n = Patterns::FrameSize(w_, q);
      if (n == kNoFrame) continue;
      if (n == 0 || q + n > w_.size()) {
        pending = true;
        continue;
      }
      const Act act = Checks(q).act;
      if (act == Act::Frame || act == Act::Spliced) return {Act::Drop};
      pending = pending || act == Act::Wait;
    }
    return pending ? Decision{Act::Wait} : Decision{Act::Frame, size};
  }

  Decision Decide(std::size_t x) const {
    const std::size_t have = w_.size() - x;
    // A "Qor" prefix settles the matter alone: an identification of this device, a wait, or a
    // dropped byte. No ping or frame test follows it.
    switch (Patterns::Qor(w_, x)) {
      case Fit::CutOff:
        return {Act::Wait};
      case Fit::Yes:
        switch (p_.OwnId(w_, x)) {
          case Fit::Yes:
            return {Act::Ident, IdLength(w_, x)};
          case Fit::CutOff:
            return {Act::Wait};
          default:
            return {Act::Drop};
        }
      default:
        break;
    }
    if (Patterns::True(w_, x) == Fit::Yes) return {Act::Ping, 4};
    if (Patterns::True(w_, x) == Fit::CutOff) return {Act::Wait};
    const Fit header = p_.OwnHeader(w_, x);
    if (Patterns::False(w_, x) == Fit::CutOff) return {Act::Wait};
    // "FALSE" counts as a ping only when the same bytes cannot be this device's header; while the
    // header is still undecided, the reading waits.
    if (Patterns::False(w_, x) == Fit::Yes && header != Fit::Yes)
      return header == Fit::No ? Decision{Act::Ping, 5} : Decision{Act::Wait};
    if (have < 2) return {Act::Wait};
    if (w_[x + 1] != 0x41 && w_[x + 1] != 0x42) return {Act::Drop};
    if (header == Fit::CutOff) return {Act::Wait};
    const std::size_t size = Patterns::FrameSize(w_, x);
    if (header == Fit::No) {
      // Another device's frame: only at a border, all in and checking.
      const bool goes = border_ && size != kNoFrame && size != 0 && size <= have && HasValidCrc(w_.data() + x, size);
      return goes ? Decision{Act::Frame, size} : Decision{Act::Drop};
    }
    if (size == kNoFrame) return {Act::Drop};
    if (size == 0) return {Act::Wait};
    return OwnFrame(x, size);
  }

  // The waiting bytes as one read that came alone.
  Decision Alone() const {
    const std::size_t n = w_.size();
    if ((n == 8 || n == 12) && Patterns::Qor(w_, 0) == Fit::Yes) return {Act::Ident, IdLength(w_, 0)};
    if ((n == 4 && Patterns::True(w_, 0) == Fit::Yes) || (n == 5 && Patterns::False(w_, 0) == Fit::Yes))
      return {Act::Ping, n};
    // The whole buffer matches the declared size of one frame. It is taken unless it holds a
    // pattern of this device and fails its CRC, in which case Decide judges it from the start.
    if (n >= 12 && Patterns::FrameSize(w_, 0) == n) {
      bool inner = false;
      for (std::size_t q = 1; q < n; ++q) inner = inner || Own(q);
      if (!inner || HasValidCrc(w_.data(), n)) return {Act::Frame, n};
    }
    return {Act::Wait};
  }

  void Take(bool frame, Bytes bytes, std::size_t at) {
    r_.packets.push_back({frame, std::move(bytes)});
    r_.starts.push_back(at);
  }
  // Dropped bytes join the run: the rest of a lost part's stub first.
  void Drop(std::size_t n) {
    // The stub of a lost part is used up first. For example, with part_left_ 3, Drop(5) adds 3 to
    // part_ and 2 to run_.
    const std::size_t part = std::min(n, part_left_);
    part_ += part;
    part_left_ -= part;
    run_ += n - part;
  }
  void ReportRun() {
    // The lost part is reported before the ordinary run, and both are cleared together.
    if (part_ > 0) r_.drops.push_back({part_, true});
    if (run_ > 0) r_.drops.push_back({run_, false});
    part_ = run_ = part_left_ = 0;
  }
  void Erase(std::size_t n) {
    w_.erase(w_.begin(), w_.begin() + static_cast<std::ptrdiff_t>(n));
    offsets_.erase(offsets_.begin(), offsets_.begin() + static_cast<std::ptrdiff_t>(n));
  }
  void Settle() {
    ReportRun();
    border_ = true;
  }

  // first: what the first waiting bytes are, when that is decided already.
  void Walk(bool alone, Decision first = {Act::Wait}) {
    // Only position 0 uses Alone or the given first decision. A dropped byte clears border_ and a
    // taken packet sets it. Only the undecided tail is left in w_.
    std::size_t x = 0;
    while (x < w_.size()) {
      Decision d = x > 0 ? Decision{Act::Wait} : alone ? Alone() : first;
      if (d.act == Act::Wait) d = Decide(x);
      if (d.act == Act::Wait) break;
      if (d.act == Act::Drop) {
        Drop(1);
        ++x;
        border_ = false;
        continue;
      }
      ReportRun();
      x += TakeAt(x, d);
      border_ = true;
    }
    Erase(x);
  }

  // Takes the packet at x; how many bytes it was.
  std::size_t TakeAt(std::size_t x, const Decision& d) {
    // A ping takes no packet, but its bytes are still skipped through the returned size.
    if (d.act == Act::Frame) {
      Take(true, Slice(w_, x, x + d.size), offsets_[x]);
    } else if (d.act == Act::Spliced) {
      Bytes frame = Slice(w_, x, x + d.inner);
      const Bytes rest = Slice(w_, x + d.inner + d.inner_size, x + d.size + d.inner_size);
      frame.insert(frame.end(), rest.begin(), rest.end());
      Take(true, frame, offsets_[x]);
      Take(false, Slice(w_, x + d.inner, x + d.inner + d.inner_size), offsets_[x + d.inner]);
      // A spliced frame uses up the frame and the identification inside it; both are recorded at
      // their own stream offsets.
      return d.size + d.inner_size;
    } else if (d.act == Act::Ident) {
      Take(false, Slice(w_, x, x + d.size), offsets_[x]);
    }
    return d.size;
  }

  void GiveUp() {
    ++given_up_;
    // A frame of the device all in that checks with what has come, what it waited for never coming.
    const std::size_t size = Patterns::FrameSize(w_, 0);
    if (p_.OwnHeader(w_, 0) == Fit::Yes && size != kNoFrame && size != 0 && size <= w_.size()) {
      const Decision d = Checks(0, true);
      if (d.act == Act::Frame || d.act == Act::Spliced) {
        Walk(false, d);
        return;
      }
    }
    // Otherwise the stub runs up to the next point where a packet of this device can begin. After
    // a header of this device, the stub becomes a lost part, and part_left_ counts the frame's
    // remaining waiting bytes that later drops still charge to it.
    std::size_t stub = 1;
    while (stub < w_.size() && p_.Begins(w_, stub) == Fit::No) ++stub;
    if (p_.OwnHeader(w_, 0) == Fit::Yes) {
      ReportRun();
      part_ = stub;
      // For example, a declared size of 40 with 30 bytes waiting and a stub of 6 gives part_left_
      // 24.
      part_left_ = (size == kNoFrame || size == 0 ? w_.size() : std::min(size, w_.size())) - stub;
    } else {
      Drop(stub);
    }
    Erase(stub);
    border_ = false;
    Walk(false);
  }

  void Expire(std::int64_t now) {
    // Runs one give-up per period that has passed, so a long gap can clear several stubs.
    while (!w_.empty() && due_ <= now) {
      GiveUp();
      due_ += kPartWaitMs;
    }
    if (w_.empty()) Settle();
  }

  Patterns p_;
  std::optional<std::array<int, 4>> serial_;
  Bytes w_;                           // the bytes that wait
  std::vector<std::size_t> offsets_;  // where each of them stands in the stream
  std::size_t total_ = 0;
  bool border_ = true;
  std::size_t run_ = 0;
  std::size_t part_ = 0, part_left_ = 0;  // a lost part in the run, and its stub's bytes still waiting
  std::int64_t due_ = 0;
  std::size_t given_up_ = 0;
  Reading r_;
};

}  // namespace

std::size_t Reading::Dropped() const {
  return std::accumulate(drops.begin(), drops.end(), std::size_t{0},
                         [](std::size_t sum, const Drop& d) { return sum + d.count; });
}

// An empty read is skipped, so it neither moves the clock nor sets a new due time.
Reading ReadTimed(const std::vector<TimedRead>& reads, std::uint32_t device_id, std::optional<std::uint32_t> serial) {
  Plain plain(device_id, serial);
  for (const auto& read : reads)
    if (!read.bytes.empty()) plain.Read(read.bytes, read.at);
  return plain.Finish();
}

Reading ReadWhole(const Bytes& stream, std::uint32_t device_id, std::optional<std::uint32_t> serial) {
  // The whole stream as one read at time 0, so no give-up happens before Finish.
  return ReadTimed({{stream, 0}}, device_id, serial);
}

// Frames are judged only by their declared size, with no CRC test.
bool IsOnePacket(const Bytes& s) {
  const std::size_t n = s.size();
  if ((n == 8 || n == 12) && Patterns::Qor(s, 0) == Fit::Yes) return true;
  if ((n == 4 && Patterns::True(s, 0) == Fit::Yes) || (n == 5 && Patterns::False(s, 0) == Fit::Yes)) return true;
  return n >= 12 && Patterns::FrameSize(s, 0) == n;
}

CutKinds KindsOf(const Bytes& stream, std::uint32_t device_id, const Reading& whole, const std::vector<TimedRead>& reads,
                 const Reading& timed) {
  CutKinds kinds;
  kinds.give_up = timed.give_ups > 0;
  // An identification read alone while bytes waited goes before them.
  kinds.alone = !std::is_sorted(timed.starts.begin(), timed.starts.end());
  // Read whole, the stream is a read that is one packet; cut, it is not.
  kinds.alone = kinds.alone || (reads.size() > 1 && IsOnePacket(stream));
  const Patterns p{IdBytes(device_id)};
  std::vector<std::size_t> ends;  // where each read ends in the stream
  std::size_t from = 0;
  for (const auto& read : reads) {
    bool matches = false;
    // A read matches when the whole reading has a packet with the same bytes starting at the
    // read's offset.
    for (std::size_t i = 0; i < whole.packets.size(); ++i)
      matches = matches || (whole.starts[i] == from && whole.packets[i].bytes == read.bytes);
    kinds.alone = kinds.alone || (reads.size() > 1 && !matches && IsOnePacket(read.bytes));
    from += read.bytes.size();
    ends.push_back(from);
  }
  // A read that ends at the end of the stream does not count as a cut.
  const auto cut_in = [&](std::size_t lo, std::size_t hi) {  // a read ends in (lo, hi)
    return std::any_of(ends.begin(), ends.end(), [&](std::size_t c) { return c > lo && c < hi && c < stream.size(); });
  };
  for (std::size_t i = 0; i < whole.packets.size(); ++i) {
    const auto& packet = whole.packets[i];
    const std::size_t at = whole.starts[i], n = packet.bytes.size();
    if (!packet.frame) {
      kinds.inside_identification = kinds.inside_identification || (n == 12 && cut_in(at + 7, at + 12));
      continue;
    }
    if (protocol::FrameDeviceId(packet.bytes.data()) != device_id) {
      kinds.foreign = kinds.foreign || cut_in(at, at + n);
      continue;
    }
    // Frames of this device that fail their CRC are ignored for nesting.
    if (!HasValidCrc(packet.bytes.data(), n)) continue;
    // A spliced frame spans its identification too.
    const bool spliced = i + 1 < whole.packets.size() && !whole.packets[i + 1].frame && whole.starts[i + 1] < at + n;
    const std::size_t span = n + (spliced ? whole.packets[i + 1].bytes.size() : 0);
    for (const std::size_t c : ends) {
      if (c <= at || c >= at + span) continue;
      const Bytes came = Slice(stream, 0, c);
      // nested: a read ends inside this frame, and in the bytes come by then a frame of this
      // device begins later, is whole and checks.
      for (std::size_t q = at + 1; q + 12 <= c && !kinds.nested; ++q) {
        const std::size_t m = p.OwnHeader(came, q) == Fit::Yes ? Patterns::FrameSize(came, q) : kNoFrame;
        if (m == kNoFrame || m == 0 || q + m > c) continue;
        const Act act = FrameChecks(p, came, q, false).act;
        kinds.nested = act == Act::Frame || act == Act::Spliced;
      }
    }
  }
  // untold: for a whole frame of this device, the first read end at or after the frame's end falls
  // before the stream's end, and a pattern of this device inside the frame starts fewer than 8
  // bytes before that read end, so it cannot be judged yet at that cut.
  for (std::size_t x = 0; x + 12 <= stream.size() && !kinds.untold; ++x) {
    if (p.OwnHeader(stream, x) != Fit::Yes) continue;
    const std::size_t n = Patterns::FrameSize(stream, x);
    if (n == kNoFrame || n == 0 || x + n > stream.size()) continue;
    const auto c = std::lower_bound(ends.begin(), ends.end(), x + n);
    if (c == ends.end() || *c >= stream.size()) continue;
    for (std::size_t q = x + 1; q < x + n && !kinds.untold; ++q)
      kinds.untold = q + 8 > *c && (p.OwnId(stream, q) == Fit::Yes || p.OwnHeader(stream, q) == Fit::Yes);
  }
  return kinds;
}

std::vector<Bytes> FramesOf(const Reading& r) {
  std::vector<Bytes> out;
  for (const auto& p : r.packets)
    if (p.frame) out.push_back(p.bytes);
  return out;
}

std::vector<Bytes> IdsOf(const Reading& r) {
  std::vector<Bytes> out;
  for (const auto& p : r.packets)
    if (!p.frame) out.push_back(p.bytes);
  return out;
}

bool ReadsWhatWasSent(const Reading& whole, std::uint32_t device_id, const std::vector<Bytes>& frames,
                      const std::vector<Bytes>& ids) {
  // Only frames of this device that pass their CRC count, and both lists must match in order.
  std::vector<Bytes> valid;
  for (const auto& f : FramesOf(whole))
    if (HasValidCrc(f.data(), f.size()) && protocol::FrameDeviceId(f.data()) == device_id) valid.push_back(f);
  return valid == frames && IdsOf(whole) == ids;
}

bool TookWhatWasNotSent(const Reading& whole, const std::vector<Bytes>& frames, const std::vector<Bytes>& ids) {
  for (const auto& p : whole.packets) {
    // Frames that fail their CRC are skipped. Only membership is tested, so the order of packets
    // and how often each occurs are not checked.
    if (p.frame && !HasValidCrc(p.bytes.data(), p.bytes.size())) continue;
    const auto& sent = p.frame ? frames : ids;
    if (std::find(sent.begin(), sent.end(), p.bytes) == sent.end()) return true;
  }
  return false;
}

std::string Describe(const std::vector<Taken>& packets) {
  std::string text;
  // For example, a 28-byte frame then an 8-byte identification give " F28 I8".
  for (const auto& p : packets) text += (p.frame ? " F" : " I") + std::to_string(p.bytes.size());
  return text;
}

// substr(1) drops the leading space.
std::ostream& operator<<(std::ostream& out, const Taken& packet) { return out << Describe({packet}).substr(1); }

std::ostream& operator<<(std::ostream& out, const Drop& drop) {
  return out << (drop.part ? "part l=" : "l=") << drop.count;
}

}  // namespace tarv::broker::testing
