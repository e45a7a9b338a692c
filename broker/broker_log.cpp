/*
 * Buffers work-log lines in memory, each stamped "HH:MM:SS ", and appends them converted to
 * Windows-1251 to qorbroker.log under log_path. A copy of each line goes to a separate debug
 * buffer that is written to standard error. Both buffers are guarded by mutex_, but every file and
 * stderr write happens after the buffer is swapped out, outside the lock. FlushLog rotates the
 * work log into five numbered generations once it passes kSizeLimit. The report log unk_tarv.log
 * is written unbuffered and keeps one older generation. NoteWrite reports a file's failure to
 * standard error only when that file's error changes.
 */
#include "broker/broker_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/cp1251.h"
#include "platform/error_text.h"
#include "platform/regular_file.h"
#include "protocol/local_time.h"

namespace tarv::broker {
namespace {

// Past 1 MiB of buffered work-log lines a flush follows even without the kLogFlush bit.
constexpr std::size_t kBufferLimit = 1024 * 1024;
// Past 64 KiB the pending debug output is written at once.
constexpr std::size_t kDebugLimit = 64 * 1024;
constexpr std::string_view kDebugPrefix = "QorBroker: ";

// False with errno set on a failure, EAGAIN included.
bool WriteAll(int fd, std::string_view data) {
  // A short write moves the view forward and writes the rest; EINTR retries the same write.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n >= 0)
      data.remove_prefix(static_cast<std::size_t>(n));
    else if (errno != EINTR)
      return false;
  }
  return true;
}

std::string FailureLine(const std::string& path, int error) {
  return "Dorvel: cannot write " + path + ": " + platform::ErrorText(error) + "\n";
}

// Appends data to the file, creating it when missing; after a creation (an empty file) header goes first.
// Returns 0 or the errno of the failure (a FIFO, a device or a folder there is refused unopened); size gets
// the file size after the write.
int AppendToFile(const std::string& path, std::string_view header, std::string_view data, std::uint64_t* size) {
  const int fd = platform::OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return errno;
  int error = 0;
  struct stat st{};
  // The header goes out only when the file is empty right after opening; if fstat fails, no header
  // is written.
  if (!header.empty() && ::fstat(fd, &st) == 0 && st.st_size == 0 && !WriteAll(fd, header)) error = errno;
  if (error == 0 && !WriteAll(fd, data)) error = errno;
  // size is left untouched after any failure.
  if (error == 0 && size != nullptr && ::fstat(fd, &st) == 0) *size = static_cast<std::uint64_t>(st.st_size);
  // A close error counts only when nothing failed earlier.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}


bool OverSizeLimit(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > BrokerLog::kSizeLimit;
}

}  // namespace

BrokerLog::BrokerLog(std::string log_path, std::uint32_t debug_level)
    : log_path_(std::move(log_path)), debug_level_(debug_level), stderr_(STDERR_FILENO, "Dorvel") {}

BrokerLog::~BrokerLog() {
  FlushLog();
  FlushDebugOutput();
}

void BrokerLog::SetDebugLevel(std::uint32_t level) { debug_level_.store(level, std::memory_order_relaxed); }

std::uint32_t BrokerLog::DebugLevel() const { return debug_level_.load(std::memory_order_relaxed); }

void BrokerLog::SetDebugPendingHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  debug_pending_hook_ = std::move(hook);
}

void BrokerLog::StampTime() {
  const std::time_t now = std::time(nullptr);
  // The formatted stamp is reused for every line within the same second, so localtime_r runs once
  // per new second.
  if (now == stamp_second_) return;
  stamp_second_ = now;
  std::tm tm{};
  localtime_r(&now, &tm);
  std::snprintf(stamp_, sizeof stamp_, "%02d:%02d:%02d ", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void BrokerLog::DebugOutput(std::string_view text) {
  // Level 0 silences the debug output as well as the work log.
  if (DebugLevel() == 0) return;
  bool debug_pending = false;
  bool flush_debug = false;
  {
    std::lock_guard lock(mutex_);
    // The hook fires only when the buffer turns from empty to not empty. It is called after the
    // lock is released, so a hook that calls back into the log does not deadlock on mutex_.
    debug_pending = debug_.empty() && debug_pending_hook_;
    debug_.append(kDebugPrefix).append(text).push_back('\n');
    flush_debug = debug_.size() > kDebugLimit;
  }
  if (debug_pending) debug_pending_hook_();
  if (flush_debug) FlushDebugOutput();
}

void BrokerLog::WriteLog(std::string_view message, std::uint8_t level) {
  const std::uint32_t debug_level = DebugLevel();
  if (debug_level == 0) return;
  DebugOutput(message);
  // The low seven bits are the level, and a line is kept only when that level is below the debug
  // level. At debug level 1 only level 0 lines are kept; at debug level 2 lines of levels 0 and 1
  // are kept. The debug output has already received the message either way.
  if ((level & 0x7Fu) >= debug_level) return;
  bool flush_log = false;
  {
    std::lock_guard lock(mutex_);
    StampTime();
    // Nine characters: the "HH:MM:SS " stamp without its terminating NUL.
    buffer_.append(stamp_, 9).append(message).append("\r\n");
    flush_log = (level & kLogFlush) != 0 || buffer_.size() > kBufferLimit;
  }
  if (flush_log) FlushLog();
}

void BrokerLog::FlushLog() {
  // Only one flush runs at a time. A second caller returns at once, and its lines stay buffered
  // for the next flush.
  if (flushing_.exchange(true)) return;
  std::string lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(buffer_);
  }
  if (!lines.empty()) {
    const std::string path = log_path_ + "qorbroker.log";
    // The header carries the current date and time; it is used only when the file is empty.
    const std::string header = "Log: " + protocol::FormatDateTime(protocol::NowLocal()) + "\r\n";
    std::uint64_t size = 0;
    const int error = AppendToFile(path, header, platform::Utf8ToCp1251(lines), &size);
    NoteWrite(path, error);
    // Rotation happens after the write, so the rotated generation already contains these lines.
    if (error == 0 && size > kSizeLimit) RotateLogs();
    // Give the buffer's capacity back when nothing was logged meanwhile.
    lines.clear();
    std::lock_guard lock(mutex_);
    if (buffer_.empty()) buffer_.swap(lines);
  }
  flushing_.store(false);
}

void BrokerLog::RotateLogs() {
  // The index points at the '5' in "5.log". qorbroke5.log is deleted, then files 4, 3, 2 and 1
  // each move up one number, and finally qorbroker.log becomes qorbroke1.log.
  std::string older = log_path_ + "qorbroke5.log";
  const std::size_t digit = older.size() - 5;
  ::unlink(older.c_str());
  for (char generation = '4'; generation >= '1'; --generation) {
    std::string newer = older;
    newer[digit] = generation;
    ::rename(newer.c_str(), older.c_str());
    older = std::move(newer);
  }
  ::rename((log_path_ + "qorbroker.log").c_str(), older.c_str());
}

void BrokerLog::RotateLogsIfOverLimit() {
  if (OverSizeLimit(log_path_ + "qorbroker.log")) RotateLogs();
}

bool BrokerLog::HasBufferedLines() const {
  std::lock_guard lock(mutex_);
  return !buffer_.empty();
}

// UTF-8 lines with their CR LF; false when the file failed.
bool BrokerLog::AppendReport(const std::string& path, std::string_view lines) {
  // No lines: the file is not opened and the call counts as a success.
  if (lines.empty()) return true;
  const int error = AppendToFile(path, {}, platform::Utf8ToCp1251(lines), nullptr);
  NoteWrite(path, error);
  return error == 0;
}

void BrokerLog::NoteWrite(const std::string& path, int error) {
  {
    std::lock_guard lock(mutex_);
    // A path not seen before starts at 0, so a first success prints nothing and a first failure
    // prints a line.
    int& last = write_errors_[path];
    if (last == error) return;
    last = error;
  }
  // A success after a failure only resets the record, without a line.
  if (error != 0) stderr_.Write(FailureLine(path, error));
}

bool BrokerLog::WriteReportLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return AppendReport(log_path_ + "unk_tarv.log", line);
}

bool BrokerLog::WriteReportLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  return AppendReport(log_path_ + "unk_tarv.log", text);
}

bool BrokerLog::RotateReportLog() {
  const std::string path = log_path_ + "unk_tarv.log";
  if (!OverSizeLimit(path)) return false;
  // The report log keeps a single older generation, unk_tarv.log1.
  const std::string older = path + "1";
  ::unlink(older.c_str());
  return ::rename(path.c_str(), older.c_str()) == 0;
}

void BrokerLog::FlushDebugOutput() {
  std::string out;
  {
    std::lock_guard lock(mutex_);
    out.swap(debug_);
  }
  if (out.empty()) return;
  stderr_.Write(out);  // lines that find no room are dropped whole
  out.clear();
  std::lock_guard lock(mutex_);
  // If debug lines arrived during the write, they are kept and the cleared string is discarded.
  if (debug_.empty()) debug_.swap(out);
}

}  // namespace tarv::broker
