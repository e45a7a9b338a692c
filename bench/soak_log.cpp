/*
 * Follows the broker's log file for the soak. A thread polls it every 20 ms and CatchUp reads on
 * demand; both go through ReadMore, and read_mutex_ keeps them from sharing the file offset and
 * the partial line at once. ReadMore cuts the new bytes into lines and hands each to Take. Take
 * files a line under a watched device when DeviceOf finds its id or a WatchSlot mark matches,
 * files it among the broker-wide lines when a broker mark appears, and drops it otherwise. Kept
 * lines carry the wall time they were read and sit in capped deques under mutex_.
 */
#include "bench/soak_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace tarv::bench {
namespace {

// Caps for each deque: once a deque passes its cap, its oldest line is dropped.
constexpr std::size_t kDeviceLines = 2000;
constexpr std::size_t kBrokerLines = 2000;

// The lines about the broker as a whole: what ends sessions or busy windows, restarts, failures.
constexpr const char* kBrokerMarks[] = {"Sbros Busy",  "Hand disconnect", "DropGPRS", "try servers free", "TZ1",
                                        "HALT",        "Except",          "Many connect", "Count Except",
                                        "CheckSession", "ERROR"};

bool IsBrokerLine(const std::string& line) {
  for (const char* mark : kBrokerMarks)
    if (line.find(mark) != std::string::npos) return true;
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The mark (ending in a number) where the line does not go on with a further digit.
bool HasMark(const std::string& line, const std::string& mark) {
  // The search resumes one past each hit, so a later occurrence still counts: for the mark "Drop
  // Client1", the line "Drop Client12 Drop Client1" matches at its second hit.
  for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at + 1)) {
    const std::size_t end = at + mark.size();
    if (end == line.size() || !IsDigit(line[end])) return true;
  }
  return false;
}

}  // namespace

SoakLogWatch::SoakLogWatch(std::string path, std::vector<std::uint32_t> device_ids)
    : path_(std::move(path)), ids_(std::move(device_ids)), slot_marks_(ids_.size()), device_lines_(ids_.size()) {
  thread_ = std::thread([this] { Follow(); });
}

// Follow checks stop_ once per poll, so the join waits for at most one read and one 20 ms sleep.
SoakLogWatch::~SoakLogWatch() {
  stop_ = true;
  thread_.join();
}

void SoakLogWatch::WatchSlot(std::size_t index, unsigned slot) {
  const std::string s = std::to_string(slot);
  std::lock_guard lock(mutex_);
  slot_marks_.at(index) = {"UnkP. " + s, "Disc_OPC " + s, "Disc_OPC _" + s, "BigOPCPack" + s,
                           "busy OPC" + s, "Drop Client" + s, "Ping Client" + s, "send2opc " + s};
}

// Each run of digits is read whole and matches only where the run ends. With ids {900003}, "for
// 900003." gives 0 and "9000031" gives -1. A run longer than 12 digits never matches.
int SoakLogWatch::DeviceOf(const std::string& line, const std::vector<std::uint32_t>& ids) {
  for (std::size_t i = 0; i < line.size();) {
    if (!IsDigit(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    std::uint64_t value = 0;
    while (end < line.size() && IsDigit(line[end]) && end - i < 12) value = value * 10 + (line[end++] - '0');
    for (std::size_t k = 0; k < ids.size(); ++k)
      if (value == ids[k] && (end == line.size() || !IsDigit(line[end]))) return static_cast<int>(k);
    while (end < line.size() && IsDigit(line[end])) ++end;
    i = end;
  }
  return -1;
}

void SoakLogWatch::Follow() {
  while (!stop_) {
    ReadMore();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void SoakLogWatch::CatchUp() { ReadMore(); }

void SoakLogWatch::ReadMore() {
  std::lock_guard lock(read_mutex_);
  // The file is opened anew on each call, and for writing, because the hole punching below needs
  // write access. A missing file is left for the next poll.
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), offset_);
    if (n <= 0) break;
    offset_ += n;
    std::size_t start = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      if (buf[i] != '\n') continue;
      partial_.append(buf.data() + start, i - start);
      // A moved-from string has an unspecified value, so it is cleared before it is reused.
      Take(std::move(partial_));
      partial_.clear();
      start = i + 1;
    }
    partial_.append(buf.data() + start, static_cast<std::size_t>(n) - start);
    // A run of more than 4096 bytes without a newline is thrown away.
    if (partial_.size() > 4096) partial_.clear();  // not a line of the log
  }
  // An hour of debug output would fill the disk: what was read becomes a hole of the file (its size and the
  // broker's offset stay; the end, where a sanitizer report goes, is kept).
  const long long done = offset_ & ~((1LL << 24) - 1);
  if (done > punched_) {
    ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, punched_, done - punched_);
    punched_ = done;
  }
  ::close(fd);
}

void SoakLogWatch::Take(std::string line) {
  const WallMs now = WallNow();
  std::lock_guard lock(mutex_);
  // A device id named in the line wins; only when none is found are the slot marks tried, and the
  // first device whose mark matches takes the line.
  int k = DeviceOf(line, ids_);
  for (std::size_t i = 0; i < slot_marks_.size() && k < 0; ++i)
    for (const auto& mark : slot_marks_[i])
      if (HasMark(line, mark)) k = static_cast<int>(i);
  if (k >= 0) {
    auto& lines = device_lines_[static_cast<std::size_t>(k)];
    lines.push_back({now, std::move(line)});
    if (lines.size() > kDeviceLines) lines.pop_front();
  } else if (IsBrokerLine(line)) {
    broker_lines_.push_back({now, std::move(line)});
    if (broker_lines_.size() > kBrokerLines) broker_lines_.pop_front();
  }
}

std::vector<SeenLine> SoakLogWatch::DeviceLines(std::size_t index, WallMs since) const {
  std::lock_guard lock(mutex_);
  std::vector<SeenLine> out;
  for (const auto& l : device_lines_.at(index))
    if (l.read >= since) out.push_back(l);
  return out;
}

std::vector<SeenLine> SoakLogWatch::BrokerLines(WallMs since, WallMs until) const {
  std::lock_guard lock(mutex_);
  std::vector<SeenLine> out;
  for (const auto& l : broker_lines_)
    if (l.read >= since && l.read <= until) out.push_back(l);
  return out;
}

}  // namespace tarv::bench
