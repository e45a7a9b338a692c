#include "broker/testing/stream_judge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "protocol/transit_frame.h"

namespace tarv::broker::testing {

namespace {

using emu::PacketKind;
using emu::SamplePacket;
using emu::SampleRead;
using protocol::GetU16;
using protocol::GetU32;

constexpr std::int64_t kNever = INT64_MAX / 4;
constexpr std::size_t kShortId = 8, kLongId = 12;
// The stray bytes after a keep-alive at a read's end that it is still answered at once behind: CR LF, "OK\r\n".
constexpr std::size_t kStrayTail = 4;

class Court {
 public:
  Court(const emu::SampleStream& s, const std::vector<SampleRead>& reads, const Played& played, Judgement& j)
      : s_(s), b_(s.bytes), n_(s.bytes.size()), reads_(reads), played_(played), j_(j) {}

  void Run() {
    Prepare();
    const auto& outs = played_.outputs;
    for (std::size_t k = 0; k < outs.size(); ++k) {
      last_of_read_ = k + 1 == outs.size() || outs[k + 1].at != outs[k].at || outs[k + 1].fed != outs[k].fed;
      outs[k].packet.frame ? Forwarded(outs[k]) : Identified(outs[k]);
    }
    Required();
    if (!played_.settled) Fault(kLeftWaiting, "bytes still waited after the clock had run on");
  }

 private:
  // Reads.
  std::size_t ReadIndex(std::size_t pos) const {
    return static_cast<std::size_t>(&emu::ReadHolding(reads_, pos) - reads_.data());
  }
  std::int64_t Came(std::size_t pos) const { return emu::ReadHolding(reads_, pos).at; }
  bool IsReadEnd(std::size_t pos) const {
    return std::binary_search(ends_.begin(), ends_.end(), pos);
  }
  // A pause of kWaitMs between read i and a later read k.
  bool PausedBetween(std::size_t i, std::size_t k) const { return i < k && gaps_before_[k] > gaps_before_[i]; }
  bool Paused(std::size_t from, std::size_t to) const { return PausedBetween(ReadIndex(from), ReadIndex(to - 1)); }

  // Packets.
  // The packet that holds byte pos: the keep-alive written inside an answer for its own bytes.
  std::size_t PacketIndex(std::size_t pos) const {
    const auto it = std::upper_bound(s_.packets.begin(), s_.packets.end(), pos,
                                      [](std::size_t x, const SamplePacket& p) { return x < p.at; });
    std::size_t i = static_cast<std::size_t>(it - s_.packets.begin()) - 1;
    if (s_.packets[i].End() <= pos && i > 0 && s_.packets[i - 1].End() > pos) --i;
    return i;
  }
  bool IsFramePacket(const SamplePacket& p) const {
    return p.kind == PacketKind::Answer || p.kind == PacketKind::BadCrc || p.kind == PacketKind::Foreign;
  }
  // Bytes that no whole packet of the device holds, or whose packet went lost where the bytes cannot tell:
  // what they hold may be read as packets, and a frame start of the device in them may hold what follows.
  bool IsLoose(std::size_t i) const {
    const SamplePacket& p = s_.packets[i];
    if (p.kind == PacketKind::Identification) return false;
    return p.kind != PacketKind::Answer || (!excusable_[i].empty() && !used_[i]);
  }
  std::size_t LooseRunEnd(std::size_t i) const {
    while (i + 1 < s_.packets.size() && IsLoose(i + 1)) ++i;
    return s_.packets[i].End();
  }

  // The device's packets in the bytes.
  bool OwnHeader(std::size_t p) const {
    return p + protocol::kFrameHeader <= n_ && protocol::IsFrameClass(b_[p + 1]) && GetU32(&b_[p + 2]) == s_.device_id &&
           GetU16(&b_[p + 6]) <= protocol::kMaxDevicePayload && b_[p + 9] < protocol::kBaudIndexCount;
  }
  bool OwnId(std::size_t p) const {
    return p + kShortId <= n_ && protocol::HasMagic(&b_[p], 3) && GetU32(&b_[p + 4]) == s_.device_id;
  }
  std::size_t Span(std::size_t p) const { return protocol::kFrameOverhead + GetU16(&b_[p + 6]); }
  // A frame of the device at p that checks, or checks once an identification of it inside is taken out,
  // with the stream's bytes before limit.
  bool Checks(std::size_t p, std::size_t limit = static_cast<std::size_t>(-1)) const {
    limit = std::min(limit, n_);
    if (!OwnHeader(p)) return false;
    const std::size_t span = Span(p);
    if (p + span <= limit && protocol::HasValidCrc(&b_[p], span)) return true;
    for (auto r = std::upper_bound(own_ids_.begin(), own_ids_.end(), p); r != own_ids_.end() && *r < p + span; ++r)
      for (const std::size_t len : {kShortId, kLongId}) {
        if (p + span + len > limit) continue;
        Bytes f(b_.begin() + static_cast<std::ptrdiff_t>(p), b_.begin() + static_cast<std::ptrdiff_t>(*r));
        f.insert(f.end(), b_.begin() + static_cast<std::ptrdiff_t>(*r + len), b_.begin() + static_cast<std::ptrdiff_t>(p + span + len));
        if (protocol::HasValidCrc(f.data(), f.size())) return true;
      }
    return false;
  }
  // The longest identification of the device that begins in (from, to): 12 bytes where its serial follows.
  std::size_t OwnIdLengthInside(std::size_t from, std::size_t to) const {
    std::size_t most = 0;
    for (auto it = std::upper_bound(own_ids_.begin(), own_ids_.end(), from); it != own_ids_.end() && *it < to; ++it)
      most = std::max(most, IdLengthAt(*it));
    return most;
  }
  // The length of the identification of the device at q: 12 bytes where its serial follows.
  std::size_t IdLengthAt(std::size_t q) const {
    std::uint8_t serial[4];
    protocol::PutU32(serial, s_.serial.value_or(0));
    return s_.serial && q + kLongId <= n_ && std::memcmp(&b_[q + kShortId], serial, 4) == 0 ? kLongId : kShortId;
  }
  // How far the stream must have come to rule out a frame of the device beginning at p: its declared span
  // all in, with an identification's length more where one of the device begins inside it; else the first
  // byte that is no header's and no identification's of the device. n_ + 1: never.
  std::size_t Needed(std::size_t p) const {
    if (OwnHeader(p)) {
      const std::size_t end = p + Span(p);
      return end + OwnIdLengthInside(p, end);
    }
    if (OwnId(p)) return p + kShortId;
    std::uint8_t id[4];
    protocol::PutU32(id, s_.device_id);
    const auto header_fails = [&](std::size_t k) {
      const std::uint8_t x = b_[p + k];
      return (k == 1 && !protocol::IsFrameClass(x)) || (k >= 2 && k <= 5 && x != id[k - 2]) || (k == 7 && x > 7) ||
             (k == 9 && x >= protocol::kBaudIndexCount);
    };
    const auto id_fails = [&](std::size_t k) {
      const std::uint8_t x = b_[p + k];
      return (k < 3 && x != protocol::kMagic[k]) || (k >= 4 && x != id[k - 4]);
    };
    // The first byte at which each fails; both fail within the header's ten bytes.
    std::size_t h = 0, i = 0;
    while (p + h < n_ && !header_fails(h)) ++h;
    while (p + i < n_ && !id_fails(i)) ++i;
    if (p + std::max(h, i) >= n_) return n_ + 1;
    return p + std::max(h, i) + 1;
  }

  void Prepare() {
    for (const auto& r : reads_) ends_.push_back(r.end);
    gaps_before_.assign(reads_.size() + 1, 0);
    next_give_up_.assign(reads_.size(), 0);
    for (std::size_t i = 0; i < reads_.size(); ++i) {
      const bool gap = i + 1 == reads_.size() || reads_[i + 1].at - reads_[i].at >= kWaitMs;
      gaps_before_[i + 1] = gaps_before_[i] + (gap ? 1 : 0);
    }
    for (std::size_t i = reads_.size(); i-- > 0;)
      next_give_up_[i] = i + 1 == reads_.size() || reads_[i + 1].at - reads_[i].at >= kWaitMs
                             ? reads_[i].at + kWaitMs
                             : next_give_up_[i + 1];
    for (std::size_t p = 0; p < n_; ++p) {
      if (OwnId(p)) own_ids_.push_back(p);
      if (OwnHeader(p)) own_headers_.push_back(p);
    }
    const std::size_t count = s_.packets.size();
    excusable_.assign(count, "");
    used_.assign(count, false);
    covered_.assign(count, false);
    taken_at_.assign(count, 0);
    taken_end_.assign(count, 0);
    // Reads that are exactly one packet's shape, cut from a longer packet.
    for (std::size_t i = 0, from = 0; i < reads_.size(); from = reads_[i++].end) {
      const std::size_t e = reads_[i].end, size = e - from;
      const std::uint8_t* r = &b_[from];
      const bool frame = size >= protocol::kFrameOverhead && protocol::IsDeviceFrameStart(r, size) &&
                         protocol::FramePayloadLength(r) + protocol::kFrameOverhead == size;
      const bool id = (size == kShortId || size == kLongId) && protocol::HasMagic(r, size);
      const bool ping = (size == 4 && std::memcmp(r, "TRUE", 4) == 0) || (size == 5 && std::memcmp(r, "FALSE", 5) == 0);
      if (!frame && !id && !ping) continue;
      const std::size_t first = PacketIndex(from);
      const SamplePacket& p = s_.packets[first];
      if (p.at == from && p.End() == e && p.split == 0) continue;
      alone_.push_back({from, e, ping});
      for (std::size_t k = first; k < count && s_.packets[k].at < e; ++k) alone_of_[k].push_back(alone_.size() - 1);
      if (frame) frame_candidates_.push_back({from, e, -1, alone_.size() - 1});
    }
    for (std::size_t i = 0; i < count; ++i) {
      const SamplePacket& p = s_.packets[i];
      if (IsFramePacket(p)) frame_candidates_.push_back({p.at, p.End(), static_cast<long>(i), 0});
      if (p.kind == PacketKind::Identification) id_packets_.push_back(i);
      if (p.kind != PacketKind::Answer && p.kind != PacketKind::BadCrc && p.kind != PacketKind::Identification) continue;
      if (Paused(p.at, p.End())) {
        excusable_[i] = kPaused;
      } else if (p.kind == PacketKind::BadCrc) {
        // Inside it the device's identification, a frame of it that checks, or a frame start of it whose
        // span reaches past its end: the bytes cannot tell it from a stub with packets after it.
        for (std::size_t q = p.at + 1; q < p.End() && excusable_[i].empty(); ++q)
          if (OwnId(q) || Checks(q) || (OwnHeader(q) && q + Span(q) > p.End())) excusable_[i] = kBadHoldsOwn;
      }
      if (excusable_[i].empty() && alone_of_.count(i)) excusable_[i] = kReadAlone;
      if (p.split != 0) splits_.push_back(i);
    }
    std::stable_sort(frame_candidates_.begin(), frame_candidates_.end(),
                     [](const Candidate& a, const Candidate& b) { return a.at < b.at; });
  }

  // Packet k went inside a frame that was forwarded: why excuses it, and no later output is it.
  void Cover(std::size_t k, const char* why) {
    excusable_[k] = why;
    covered_[k] = true;
  }

  void Fault(const char* kind, const std::string& text) {
    ++j_.fault_counts[kind];
    if (j_.faults.size() < 12) j_.faults.push_back(std::string(kind) + ": " + text);
  }
  void Excuse(const char* kind) { ++j_.excuses[kind]; }

  static std::string Name(const SamplePacket& p) {
    return std::string(1, "AWOSIPX"[static_cast<int>(p.kind)]) + std::to_string(p.bytes.size()) + " at " + std::to_string(p.at);
  }
  std::string Where(const Output& o) const {
    return std::string(o.packet.frame ? "F" : "I") + std::to_string(o.packet.bytes.size()) + " at " + std::to_string(o.at) +
           " ms after " + std::to_string(o.fed) + " bytes";
  }

  // Whether end ends its read, or only up to kStrayTail bytes that are no packet ("TRUE") follow in it.
  bool LastInRead(std::size_t end) const {
    const std::size_t e = emu::ReadHolding(reads_, end - 1).end;
    return e - end <= kStrayTail && !(e - end == 4 && std::memcmp(&b_[end], "TRUE", 4) == 0);
  }

  // Whether the frame o forwarded from p is the span an own header at p declares, and nothing of the device
  // begins inside it: no identification of it, no frame of it that checks. At a give-up, what follows is
  // read as final: only what had come by then counts.
  bool FilledAsBadFrame(std::size_t p, const Output& o) const {
    const std::size_t size = o.packet.bytes.size();
    if (!OwnHeader(p) || Span(p) != size || p + size > n_ || protocol::HasValidCrc(&b_[p], size)) return false;
    const std::size_t known = Came(o.fed - 1) == o.at ? n_ : o.fed;
    for (auto id = std::upper_bound(own_ids_.begin(), own_ids_.end(), p); id != own_ids_.end() && *id < p + size; ++id)
      if (*id + kShortId <= known) return false;
    for (auto h = std::upper_bound(own_headers_.begin(), own_headers_.end(), p); h != own_headers_.end() && *h < p + size; ++h)
      if (Checks(*h, known)) return false;
    return true;
  }

  // Where bytes stand in the stream before end, from from on; n_ when nowhere.
  std::size_t Find(const Bytes& want, std::size_t from, std::size_t end) const {
    if (want.empty() || end < from + want.size()) return n_;
    const void* at = memmem(&b_[from], end - from, want.data(), want.size());
    return at ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - b_.data()) : n_;
  }

  // Where want stands in the stream before end with an identification of the device taken out of it (the
  // keep-alive written between two of its pieces); the identification's length in taken_out.
  std::size_t FindSpliced(const Bytes& want, std::size_t end, std::size_t& taken_out) const {
    for (const std::size_t q : own_ids_)
      for (const std::size_t len : {kShortId, kLongId})
        for (std::size_t head = 1; head < want.size() && head <= q; ++head) {
          const std::size_t p = q - head;
          if (p + want.size() + len > end) continue;
          if (std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(head), b_.begin() + static_cast<std::ptrdiff_t>(p)) &&
              std::equal(want.begin() + static_cast<std::ptrdiff_t>(head), want.end(), b_.begin() + static_cast<std::ptrdiff_t>(q + len))) {
            taken_out = len;
            return p;
          }
        }
    return n_;
  }

  void Forwarded(const Output& o) {
    const Bytes& f = o.packet.bytes;
    auto it = std::lower_bound(frame_candidates_.begin(), frame_candidates_.end(), fcursor_,
                               [](const Candidate& c, std::size_t at) { return c.at < at; });
    // One that a pause cut only where no other of the same bytes is.
    auto paused = frame_candidates_.end();
    for (; it != frame_candidates_.end() && it->at < o.fed; ++it) {
      if (it->used || it->end > o.fed) continue;
      const bool same = it->packet >= 0 ? s_.packets[static_cast<std::size_t>(it->packet)].bytes == f
                                        : f.size() == it->end - it->at && std::equal(f.begin(), f.end(), b_.begin() + static_cast<std::ptrdiff_t>(it->at));
      if (!same) continue;
      if (it->packet >= 0 && excusable_[static_cast<std::size_t>(it->packet)] == kPaused) {
        if (paused == frame_candidates_.end()) paused = it;
        continue;
      }
      it->used = true;
      fcursor_ = it->end;
      if (it->packet >= 0) {
        Take(static_cast<std::size_t>(it->packet), o, it->end);
      } else {
        alone_[it->alone].taken = true;
      }
      return;
    }
    if (paused != frame_candidates_.end()) {
      paused->used = true;
      fcursor_ = paused->end;
      return Take(static_cast<std::size_t>(paused->packet), o, paused->end);
    }
    std::size_t p = Find(f, fcursor_, o.fed);
    if (p == n_) p = Find(f, 0, o.fed);
    if (p == n_) {
      // A frame that checks with a keep-alive taken out, read from bytes that no packet holds.
      std::size_t len = 0;
      p = FindSpliced(f, o.fed, len);
      const std::size_t i = p == n_ ? 0 : PacketIndex(p);
      if (p != n_ && protocol::HasValidCrc(f.data(), f.size()) && IsLoose(i)) {
        const std::size_t end = p + f.size() + len;
        fcursor_ = std::max(fcursor_, end);
        if (end <= LooseRunEnd(i)) return Excuse(kLooseBytes);
        // Past the loose bytes it checks by chance, one time in 65536 (a stub, a frame start inside a bad
        // frame, with an identification taken out): what it covered went.
        const char* why = s_.packets[i].kind == PacketKind::Stub && s_.packets[i].at == p ? kStubChecks : kChecksByChance;
        for (std::size_t k = i + 1; k < s_.packets.size() && s_.packets[k].at < end; ++k)
          if (!used_[k]) Cover(k, why);
        for (const std::size_t q : own_ids_)
          if (q > p && q < end) coincident_ids_.insert(q);
        return Excuse(why);
      }
      return Fault(kNotSent, Where(o) + ": bytes not in the stream as one run");
    }
    // A fault leaves the place of the next frame where it was: what the device wrote after may still come.
    const std::size_t i = PacketIndex(p);
    const SamplePacket& in = s_.packets[i];
    if (in.kind == PacketKind::Stub && p == in.at) {
      // A stub short by a byte or two checks with the bytes after it one time in 256 or 65536.
      const char* why = protocol::HasValidCrc(f.data(), f.size()) ? kStubChecks
                        : FilledAsBadFrame(p, o)           ? kStubAsBadFrame
                                                                  : nullptr;
      if (!why) return Fault(kStubForwarded, Where(o) + ": from the stub " + Name(in));
      fcursor_ = std::max(fcursor_, p + f.size());
      for (std::size_t k = i + 1; k < s_.packets.size() && s_.packets[k].at < p + f.size(); ++k)
        if (!used_[k]) Cover(k, why);
      return Excuse(why);
    }
    const bool within = p + f.size() <= LooseRunEnd(i);
    if (IsLoose(i) && (protocol::HasValidCrc(f.data(), f.size()) || (within && FilledAsBadFrame(p, o)))) {
      fcursor_ = std::max(fcursor_, p + f.size());
      // What it covered (a frame with a bad CRC; past the loose bytes, what checked with them by chance)
      // went with it.
      const char* why = within ? kLooseBytes : kChecksByChance;
      for (std::size_t k = i + 1; k < s_.packets.size() && s_.packets[k].at < p + f.size(); ++k)
        if (!used_[k] && (excusable_[k].empty() || !within)) Cover(k, why);
      return Excuse(why);
    }
    if (p == in.at && IsFramePacket(in) && in.bytes != f && OwnHeader(p) && Span(p) == f.size() &&
        protocol::HasValidCrc(f.data(), f.size())) {
      fcursor_ = std::max(fcursor_, p + f.size());
      for (std::size_t k = i; k < s_.packets.size() && s_.packets[k].at < p + f.size(); ++k)
        if (!used_[k]) Cover(k, kChecksByChance);
      return Excuse(kChecksByChance);
    }
    if (in.kind == PacketKind::Answer && p > in.at && p + f.size() <= in.End())
      return Fault(kInnerFrame, Where(o) + ": at " + std::to_string(p) + " inside " + Name(in));
    Fault(kNotSent, Where(o) + ": at " + std::to_string(p) + ", from " + Name(in));
  }

  void Identified(const Output& o) {
    const Bytes& id = o.packet.bytes;
    // Handled last as the read that ends with it came: the keep-alive that ends that read, or that only a
    // few stray bytes follow in it.
    if (last_of_read_ && o.fed > 0 && Came(o.fed - 1) == o.at) {
      std::size_t i = PacketIndex(o.fed - 1);
      while (i > 0 && s_.packets[i].kind == PacketKind::Stray && o.fed - s_.packets[i].at <= kStrayTail) --i;
      const SamplePacket& p = s_.packets[i];
      if (p.kind == PacketKind::Identification && p.End() <= o.fed && o.fed - p.End() <= kStrayTail && !used_[i] &&
          p.bytes == id)
        return Take(i, o, p.End());
    }
    // The earliest written that was not handled yet: keep-alives may be answered out of their order. One
    // that a pause cut, or that went inside a forwarded frame, only where no other is.
    std::optional<std::size_t> paused;
    for (const std::size_t i : id_packets_) {
      const SamplePacket& p = s_.packets[i];
      if (used_[i]) continue;
      if (p.at >= o.fed) break;
      if (excusable_[i] == kPaused || covered_[i]) {
        if (!paused && p.End() <= o.fed && p.bytes == id) paused = i;
        continue;
      }
      if (p.End() <= o.fed && p.bytes == id) return Take(i, o, p.End());
      if (p.bytes.size() == kShortId && id.size() == kLongId && p.at + kLongId <= o.fed &&
          std::equal(id.begin(), id.end(), b_.begin() + static_cast<std::ptrdiff_t>(p.at))) {
        Excuse(kStrayAsSerial);
        return Take(i, o, p.at + kLongId);
      }
      if (p.bytes.size() == kLongId && id.size() == kShortId && std::equal(id.begin(), id.end(), p.bytes.begin()) &&
          p.at + kShortId <= o.fed) {
        const auto border = std::lower_bound(ends_.begin(), ends_.end(), p.at + kShortId);
        if (border != ends_.end() && *border < p.End()) {
          Excuse(kSerialCut);
          return Take(i, o, p.at + kShortId);
        }
      }
    }
    for (std::size_t p = Find(id, 0, o.fed); p < n_; p = Find(id, p + 1, o.fed)) {
      if (extra_ids_.count(p)) continue;
      if (coincident_ids_.count(p)) {
        extra_ids_.insert(p);
        return Excuse(kChecksByChance);
      }
      const std::size_t i = PacketIndex(p);
      const std::size_t end = p + id.size();
      const bool alone = IsReadEnd(end) && (p == 0 || IsReadEnd(p));
      // Not the first 8 bytes of a 12-byte identification whose serial came with them.
      if (id.size() == kShortId && OwnId(p) && IdLengthAt(p) == kLongId && p + kLongId <= emu::ReadHolding(reads_, end - 1).end)
        continue;
      if ((OwnId(p) && LastInRead(end)) || alone) {
        extra_ids_.insert(p);
        for (auto& a : alone_)
          if (a.from == p && a.end == end) a.taken = true;
        return Excuse(IsLoose(i) ? kLooseBytes : kIdEndsRead);
      }
      if (IsLoose(i) && p < LooseRunEnd(i)) {
        // One that begins in bytes that no packet holds; where it reaches into a packet after it, the bytes
        // cannot tell it from that packet's start, which went with it.
        extra_ids_.insert(p);
        for (std::size_t k = i + 1; k < s_.packets.size() && s_.packets[k].at < end; ++k)
          if (!used_[k] && excusable_[k].empty()) Cover(k, kLooseBytes);
        return Excuse(kLooseBytes);
      }
    }
    if (paused) return Take(*paused, o, s_.packets[*paused].End());
    Fault(kIdNotSent, Where(o));
  }

  void Take(std::size_t i, const Output& o, std::size_t end) {
    used_[i] = true;
    taken_at_[i] = o.at;
    taken_end_[i] = end;
  }

  // Whether a start at h, ruled out only once the stream has come to Needed(h), still held at read k.
  void Consider(std::size_t h, std::size_t k, std::int64_t& latest) const {
    if (PausedBetween(ReadIndex(std::min(h + protocol::kFrameHeader, n_) - 1), k)) return;
    std::size_t need = Needed(h);
    // A keep-alive alone in its read is taken out of the stream: a start held before it goes on behind it.
    for (std::size_t r = ReadIndex(h) + 1; need <= n_ && r < reads_.size() && reads_[r - 1].end < need; ++r)
      if (IsIdAlone(r)) need += reads_[r].end - reads_[r - 1].end;
    if (need <= reads_[k].end) return;
    latest = std::max(latest, need > n_ ? kNever : Came(need - 1));
  }
  bool IsIdAlone(std::size_t r) const {
    const std::size_t from = r == 0 ? 0 : reads_[r - 1].end, size = reads_[r].end - from;
    return (size == kShortId || size == kLongId) && OwnId(from);
  }

  // When packet i, taken with the stream bytes up to end, is due.
  std::int64_t Due(std::size_t i, std::size_t end) const {
    const SamplePacket& p = s_.packets[i];
    const std::size_t k = ReadIndex(end - 1);
    const std::int64_t last = reads_[k].at;
    if (p.kind == PacketKind::Identification) {
      // A keep-alive that ends a read, or that only a few stray bytes follow in it, goes at once.
      const std::size_t after = std::min(p.End(), reads_[k].end);
      bool at_once = reads_[k].end - after <= kStrayTail;
      for (std::size_t at = after; at_once && at < reads_[k].end; at = s_.packets[PacketIndex(at)].End())
        at_once = s_.packets[PacketIndex(at)].kind == PacketKind::Stray;
      if (at_once) return last;
    }
    std::int64_t latest = -1;
    for (auto h = loose_headers_.begin(); h != loose_headers_.end() && *h < p.at; ++h) Consider(*h, k, latest);
    if (p.kind == PacketKind::BadCrc)
      for (std::size_t q = p.at; q < p.End(); ++q) Consider(q, k, latest);
    for (const std::size_t sp : splits_)
      if (s_.packets[sp].at < p.at && p.End() <= s_.packets[sp].End()) Consider(s_.packets[sp].at, k, latest);
    if (latest < 0) return last + kLateMs;
    return std::min(latest, next_give_up_[k]) + kLateMs;
  }

  void Required() {
    // Loose once the excuses the outputs drew are known.
    for (const std::size_t h : own_headers_)
      if (IsLoose(PacketIndex(h))) loose_headers_.push_back(h);
    for (std::size_t i = 0; i < s_.packets.size(); ++i) {
      const SamplePacket& p = s_.packets[i];
      const bool answer = p.kind == PacketKind::Answer || p.kind == PacketKind::BadCrc;
      if (!answer && p.kind != PacketKind::Identification) continue;
      ++(answer ? j_.answers : j_.identifications);
      if (!used_[i]) {
        std::string why = excusable_[i];
        if (why == kReadAlone) {
          bool taken = false;
          for (const std::size_t a : alone_of_.at(i)) taken = taken || alone_[a].taken || alone_[a].ping;
          if (!taken) why.clear();
        }
        if (why.empty())
          Fault(answer ? kAnswerLost : kIdLost, Name(p) + ", its last byte at " + std::to_string(Came(p.End() - 1)) + " ms");
        else
          Excuse(why.c_str());
        continue;
      }
      const std::int64_t due = Due(i, taken_end_[i]);
      if (taken_at_[i] <= due) continue;
      const std::int64_t last = Came(taken_end_[i] - 1);
      if (answer) j_.worst_late = std::max(j_.worst_late, taken_at_[i] - last);
      Fault(answer ? kAnswerLate : kIdLate, Name(p) + ": last byte at " + std::to_string(last) + " ms, taken at " +
                                                std::to_string(taken_at_[i]) + ", due by " + std::to_string(due));
    }
  }

  struct Candidate {
    std::size_t at = 0, end = 0;
    long packet = -1;      // the packet, or -1 for a read alone
    std::size_t alone = 0;
    bool used = false;
  };
  struct Alone {
    std::size_t from = 0, end = 0;
    bool ping = false;
    bool taken = false;
  };

  const emu::SampleStream& s_;
  const Bytes& b_;
  const std::size_t n_;
  const std::vector<SampleRead>& reads_;
  const Played& played_;
  Judgement& j_;
  std::vector<std::size_t> ends_, gaps_before_;
  std::vector<std::int64_t> next_give_up_;
  std::vector<std::size_t> own_ids_, own_headers_, loose_headers_, id_packets_, splits_;
  std::vector<std::string> excusable_;
  std::vector<bool> used_;
  std::vector<std::int64_t> taken_at_;
  std::vector<std::size_t> taken_end_;
  std::vector<Alone> alone_;
  std::map<std::size_t, std::vector<std::size_t>> alone_of_;  // packet: the reads alone cut from it
  std::vector<Candidate> frame_candidates_;
  std::set<std::size_t> extra_ids_;
  std::set<std::size_t> coincident_ids_;
  std::vector<bool> covered_;
  bool last_of_read_ = false;  // the output is the last of those a read gave  // taken out of a stub that checked without them
  std::size_t fcursor_ = 0;  // where the next frame forwarded may begin
};

}  // namespace

Judgement Judge(const emu::SampleStream& s, const std::vector<emu::SampleRead>& reads, const Played& played) {
  Judgement j;
  Court(s, reads, played, j).Run();
  return j;
}

void Tally(Judgement& sum, const Judgement& one) {
  for (const auto& [kind, count] : one.fault_counts) sum.fault_counts[kind] += count;
  for (const auto& [kind, count] : one.excuses) sum.excuses[kind] += count;
  sum.answers += one.answers;
  sum.identifications += one.identifications;
  sum.worst_late = std::max(sum.worst_late, one.worst_late);
}

std::string Judgement::Text(const emu::SampleStream& s, const std::vector<emu::SampleRead>& reads) const {
  std::string text = "ID " + std::to_string(s.device_id) + (s.serial ? " serial " + std::to_string(*s.serial) : "") +
                     ", layout" + s.layout + "\nreads (end@ms):";
  for (const auto& r : reads) text += " " + std::to_string(r.end) + "@" + std::to_string(r.at);
  for (const auto& f : faults) text += "\n  " + f;
  return text;
}

}  // namespace tarv::broker::testing
