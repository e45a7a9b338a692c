#include "broker/testing/reading_reference.h"

#include <algorithm>
#include <utility>

#include "protocol/transit_frame.h"

namespace tarv::broker::testing {

namespace {

using protocol::HasValidCrc;

// How a pattern fits the bytes at a point: not, wholly, or as far as the stream goes.
enum class Fit { No, Yes, CutOff };

constexpr int kAny = -1;
constexpr int kClass = -2;

class Stream {
 public:
  Stream(const Bytes& bytes, std::uint32_t device_id) : s_(bytes) {
    for (int i = 0; i < 4; ++i) id_[i] = static_cast<int>((device_id >> (8 * i)) & 0xFF);
  }

  std::size_t size() const { return s_.size(); }

  Fit FitAt(std::size_t x, const std::vector<int>& pattern) const {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (x + i >= s_.size()) return Fit::CutOff;
      const int b = s_[x + i];
      if (pattern[i] == kAny) continue;
      if (pattern[i] == kClass ? b != 0x41 && b != 0x42 : b != pattern[i]) return Fit::No;
    }
    return Fit::Yes;
  }
  Fit OwnId(std::size_t x) const { return FitAt(x, {'Q', 'o', 'r', kAny, id_[0], id_[1], id_[2], id_[3]}); }
  Fit OwnHeader(std::size_t x) const { return FitAt(x, {kAny, kClass, id_[0], id_[1], id_[2], id_[3]}); }
  Fit True(std::size_t x) const { return FitAt(x, {'T', 'R', 'U', 'E'}); }
  Fit False(std::size_t x) const { return FitAt(x, {'F', 'A', 'L', 'S', 'E'}); }

  // Whether a packet of this device begins at x.
  Fit Begins(std::size_t x) const {
    const Fit fits[] = {OwnId(x), OwnHeader(x), True(x), False(x)};
    Fit result = Fit::No;
    for (const Fit f : fits) {
      if (f == Fit::Yes) return Fit::Yes;
      if (f == Fit::CutOff) result = Fit::CutOff;
    }
    return result;
  }

  std::size_t IdLength(std::size_t p) const {
    if (s_.size() - p < 12) return 8;
    const Fit after_short = Begins(p + 8), after_long = Begins(p + 12);
    if (after_short == Fit::Yes) return 8;
    if (after_long == Fit::Yes) return 12;
    if (after_short == Fit::CutOff) return 8;
    if (after_long == Fit::CutOff) return 12;
    for (std::size_t x = p + 9; x < p + 12; ++x)
      if (Begins(x) == Fit::Yes) return 8;
    return 12;
  }

  // The size of the frame that starts at x and is all in, or 0.
  std::size_t FrameAt(std::size_t x) const {
    if (x + 10 > s_.size() || FitAt(x, {kAny, kClass}) != Fit::Yes) return 0;
    const std::size_t n = s_[x + 6] | s_[x + 7] << 8;
    if (n > 2047 || s_[x + 9] >= 7 || x + n + 12 > s_.size()) return 0;
    return n + 12;
  }
  // The frame of size bytes at x with the inner bytes at q taken out.
  Bytes Without(std::size_t x, std::size_t size, std::size_t q, std::size_t inner) const {
    Bytes frame(s_.begin() + x, s_.begin() + q);
    frame.insert(frame.end(), s_.begin() + q + inner, s_.begin() + x + size + inner);
    return frame;
  }
  bool ChecksWithout(std::size_t x, std::size_t size, std::size_t q, std::size_t inner) const {
    if (x + size + inner > s_.size()) return false;
    const Bytes frame = Without(x, size, q, inner);
    return HasValidCrc(frame.data(), frame.size());
  }
  // Where the identification begins, and its length (8 tried first), whose taking out makes the frame at x
  // check.
  std::pair<std::size_t, std::size_t> Splice(std::size_t x, std::size_t size) const {
    for (std::size_t q = x + 1; q < x + size; ++q) {
      if (OwnId(q) != Fit::Yes) continue;
      for (const std::size_t inner : {8u, 12u})
        if (ChecksWithout(x, size, q, inner)) return {q, inner};
    }
    return {0, 0};
  }
  // An identification of this device, or a frame of it that checks as it is or with a splice.
  bool ChecksAt(std::size_t x) const {
    if (OwnId(x) == Fit::Yes) return true;
    const std::size_t size = OwnHeader(x) == Fit::Yes ? FrameAt(x) : 0;
    return size > 0 && (HasValidCrc(s_.data() + x, size) || Splice(x, size).second > 0);
  }

 private:
  const Bytes& s_;
  int id_[4];
};

}  // namespace

bool IsOnePacket(const Bytes& s) {
  const std::size_t n = s.size();
  const auto is = [&](const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)) == s; };
  if ((n == 8 || n == 12) && s[0] == 'Q' && s[1] == 'o' && s[2] == 'r') return true;
  if (is("TRUE") || is("FALSE")) return true;
  if (n < 12 || (s[1] != 0x41 && s[1] != 0x42) || s[9] >= 7) return false;
  const std::size_t declared = s[6] | s[7] << 8;
  return declared <= 2047 && declared + 12 == n;
}

Reading ReadWhole(const Bytes& bytes, std::uint32_t device_id) {
  Reading r;
  const Stream st(bytes, device_id);
  const std::size_t n = st.size();
  const auto take = [&](bool frame, std::size_t at, Bytes packet) {
    r.packets.push_back({frame, std::move(packet)});
    r.starts.push_back(at);
  };
  const auto slice = [&](std::size_t from, std::size_t to) { return Bytes(bytes.begin() + from, bytes.begin() + to); };
  if (n > 0 && IsOnePacket(bytes)) {
    const bool frame = n >= 12 && !(bytes[0] == 'Q' && bytes[1] == 'o');
    if (frame || n == 8 || n == 12) take(frame, 0, bytes);
    return r;
  }
  bool border = true;
  for (std::size_t p = 0; p < n;) {
    if (st.OwnId(p) == Fit::Yes) {
      const std::size_t size = st.IdLength(p);
      take(false, p, slice(p, p + size));
      p += size;
      border = true;
      continue;
    }
    if (st.True(p) == Fit::Yes || (st.False(p) == Fit::Yes && st.OwnHeader(p) != Fit::Yes)) {
      p += st.True(p) == Fit::Yes ? 4 : 5;
      border = true;
      continue;
    }
    const std::size_t size = border || st.OwnHeader(p) == Fit::Yes ? st.FrameAt(p) : 0;
    bool taken = false;
    if (size > 0 && HasValidCrc(bytes.data() + p, size)) {
      take(true, p, slice(p, p + size));
      p += size;
      taken = true;
    }
    // A keep-alive between two pieces of the frame.
    if (const auto [q, inner] = size > 0 && !taken ? st.Splice(p, size) : std::pair<std::size_t, std::size_t>{}; inner > 0) {
      take(true, p, st.Without(p, size, q, inner));
      take(false, q, slice(q, q + inner));
      p += size + inner;
      taken = true;
    }
    if (size > 0 && !taken && st.OwnHeader(p) == Fit::Yes) {
      bool inside = false;
      for (std::size_t q = p + 1; q < p + size; ++q) inside = inside || st.ChecksAt(q);
      if (!inside) {
        take(true, p, slice(p, p + size));
        p += size;
        taken = true;
      }
    }
    if (taken) {
      border = true;
      continue;
    }
    ++r.dropped;
    ++p;
    border = false;
  }
  return r;
}

CutKinds KindsOf(const Bytes& stream, const Reading& whole, const std::vector<Bytes>& reads) {
  CutKinds kinds;
  kinds.alone = reads.size() > 1 && IsOnePacket(stream);
  std::size_t from = 0;
  for (const auto& read : reads) {
    bool matches = false;
    for (std::size_t i = 0; i < whole.packets.size(); ++i) {
      const std::size_t at = whole.starts[i];
      matches = matches || (at == from && whole.packets[i].bytes == read);
      if (!whole.packets[i].frame && whole.packets[i].bytes.size() == 12 && from >= at + 8 && from < at + 12)
        kinds.inside_identification = true;
    }
    kinds.alone = kinds.alone || (!matches && IsOnePacket(read));
    from += read.size();
  }
  return kinds;
}

bool ReadsWhatWasSent(const Reading& whole, std::uint32_t device_id, const std::vector<Bytes>& frames,
                      const std::vector<Bytes>& ids) {
  std::vector<Bytes> valid, taken_ids;
  for (const auto& p : whole.packets) {
    if (!p.frame)
      taken_ids.push_back(p.bytes);
    else if (HasValidCrc(p.bytes.data(), p.bytes.size()) && protocol::FrameDeviceId(p.bytes.data()) == device_id)
      valid.push_back(p.bytes);
  }
  return valid == frames && taken_ids == ids;
}

bool TookWhatWasNotSent(const Reading& whole, const std::vector<Bytes>& frames, const std::vector<Bytes>& ids) {
  for (const auto& p : whole.packets) {
    if (p.frame && !HasValidCrc(p.bytes.data(), p.bytes.size())) continue;
    const auto& sent = p.frame ? frames : ids;
    if (std::find(sent.begin(), sent.end(), p.bytes) == sent.end()) return true;
  }
  return false;
}

std::string Describe(const std::vector<Taken>& packets) {
  std::string text;
  for (const auto& p : packets) text += (p.frame ? " F" : " I") + std::to_string(p.bytes.size());
  return text;
}

}  // namespace tarv::broker::testing
