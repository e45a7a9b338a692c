/*
 * Checks BrokerLog against a fresh temporary folder for each test. The checks cover lines held
 * until a flush, the header of a new work file, level filtering, CP1251 text with CR LF, rotation
 * of the work log and the report log past kSizeLimit, and how write failures and non-regular files
 * are reported. Every test runs with stderr redirected into a file by StderrCapture. That way the
 * "QorBroker: " debug lines and the "Dorvel: cannot write" messages can be read back once
 * FlushDebugOutput has run.
 */
#include "broker/broker_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <optional>

namespace tarv::broker {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Redirects stderr into a file for the scope.
class StderrCapture {
 public:
  // Flushing first sends stdio output that is already buffered to the old stderr. The old
  // descriptor is kept in saved_ so that Restore can put it back.
  explicit StderrCapture(const fs::path& path) : path_(path) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() { Restore(); }
  // Restores before reading, so everything written so far is in the file and later output goes
  // back to the real stderr.
  std::string Text() {
    Restore();
    return ReadFile(path_);
  }

 private:
  void Restore() {
    // saved_ set to -1 marks the capture as undone, so Text and the destructor may both call this
    // and only the first one acts.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  fs::path path_;
  int saved_ = -1;
};

class BrokerLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/broker_log_testXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    logs_ = dir_ / "logs";
    fs::create_directory(logs_);
    // Emplaced here rather than held as a plain member, because the capture's file goes in the
    // folder that SetUp has only just made.
    err_.emplace(dir_ / "stderr.txt");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Folder() const { return logs_.string() + "/"; }
  std::string Work() const { return ReadFile(logs_ / "qorbroker.log"); }

  fs::path dir_, logs_;
  std::optional<StderrCapture> err_;  // debug output of every test
};

TEST_F(BrokerLogTest, LevelFilterHeaderTimeStampsCp1251AndCrLf) {
  {
    BrokerLog log(Folder(), 1);
    log.WriteLog("Служба запущена");
    log.WriteLog("detail", 1);
    EXPECT_TRUE(log.HasBufferedLines());
    EXPECT_FALSE(fs::exists(logs_ / "qorbroker.log"));  // buffered until a flush
    log.WriteLog("ignored flush", 0x81);                // not accepted: no flush
    EXPECT_FALSE(fs::exists(logs_ / "qorbroker.log"));
    // The regex below shows what this flush wrote: the header and only the two accepted lines,
    // with neither the level-1 detail line nor the refused flush line.
    log.WriteLog("Выход", kLogFlush);
    EXPECT_FALSE(log.HasBufferedLines());
  }
  const std::string text = Work();
  // A header of "Log: " with a date and time, then each line as a time and its text, all ending in
  // CR LF. The escaped bytes are the CP1251 form of the two Cyrillic lines.
  const std::regex expected(
      "Log: \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n"
      "\\d\\d:\\d\\d:\\d\\d \xD1\xEB\xF3\xE6\xE1\xE0 \xE7\xE0\xEF\xF3\xF9\xE5\xED\xE0\r\n"
      "\\d\\d:\\d\\d:\\d\\d \xC2\xFB\xF5\xEE\xE4\r\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;

  {  // an existing file gets no second header; level 2 accepts detail lines
    BrokerLog log(Folder(), 2);
    log.WriteLog("detail", 1);
  }
  const std::string appended = Work();
  // rfind from the end finding "Log: " at position 0 means the first header is the only one.
  EXPECT_EQ(appended.rfind("Log: ", std::string::npos), 0u);
  EXPECT_NE(appended.find(" detail\r\n"), std::string::npos);

  {  // level 0 writes nothing at all
    BrokerLog log(Folder(), 0);
    log.WriteLog("quiet", kLogFlush);
    EXPECT_FALSE(log.HasBufferedLines());
  }
  // The file is byte for byte what it was before.
  EXPECT_EQ(Work(), appended);
}

TEST_F(BrokerLogTest, RotatesOnlyWhenOverTheLimit) {
  BrokerLog log(Folder(), 1);
  const auto work = logs_ / "qorbroker.log";
  // fill_to(size) leaves a work file of exactly size bytes. It starts from a 1-byte file so no
  // header is added, flushes one line, truncates to size − 15, then flushes one more 15-byte line.
  const auto fill_to = [&](std::uintmax_t size) {
    fs::remove(work);
    std::ofstream(work, std::ios::binary) << "x";
    log.WriteLog("line", kLogFlush);  // "HH:MM:SS line\r\n": 15 bytes
    fs::resize_file(work, size - 15);
    log.WriteLog("line", kLogFlush);
  };
  // Exactly at the limit, nothing is rotated.
  fill_to(BrokerLog::kSizeLimit);
  EXPECT_EQ(fs::file_size(work), BrokerLog::kSizeLimit);
  EXPECT_FALSE(fs::exists(logs_ / "qorbroke1.log"));

  // One byte over the limit, the line is still written and the whole file then moves to
  // qorbroke1.log.
  fill_to(BrokerLog::kSizeLimit + 1);
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(fs::file_size(logs_ / "qorbroke1.log"), BrokerLog::kSizeLimit + 1);
  log.WriteLog("next", kLogFlush);
  // The next flush starts a new work file with a header.
  EXPECT_EQ(Work().rfind("Log: ", 0), 0u);
}

TEST_F(BrokerLogTest, KeepsFiveGenerations) {
  BrokerLog log(Folder(), 1);
  // The work file holds "r" and generations 1 to 5 hold their own digit, so each move can be
  // traced by content.
  for (char g : std::string("r12345")) std::ofstream(logs_ / (std::string("qorbroke") + g + ".log")) << g;
  // Each generation moves up one and the work file becomes generation 1; generation 5's old
  // content, "5", is gone.
  log.RotateLogs();
  EXPECT_FALSE(fs::exists(logs_ / "qorbroker.log"));
  EXPECT_EQ(ReadFile(logs_ / "qorbroke1.log"), "r");
  EXPECT_EQ(ReadFile(logs_ / "qorbroke2.log"), "1");
  EXPECT_EQ(ReadFile(logs_ / "qorbroke5.log"), "4");

  fs::remove_all(logs_);
  fs::create_directory(logs_);
  std::ofstream(logs_ / "qorbroker.log") << "only";
  // With only a work file present, rotation makes generation 1 and no others.
  log.RotateLogs();
  EXPECT_EQ(ReadFile(logs_ / "qorbroke1.log"), "only");
  EXPECT_EQ(std::distance(fs::directory_iterator(logs_), fs::directory_iterator()), 1);
}

TEST_F(BrokerLogTest, ReportLogLinesAndRotation) {
  BrokerLog log(Folder(), 0);
  const auto report = logs_ / "unk_tarv.log";
  EXPECT_FALSE(log.RotateReportLog());  // missing: not over the limit
  EXPECT_TRUE(log.WriteReportLine("StartBroker: Пуск"));
  EXPECT_TRUE(log.WriteReportLines({"a", "b"}));
  // Report lines are CP1251 with CR LF, and have no header or time stamp.
  EXPECT_EQ(ReadFile(report), "StartBroker: \xCF\xF3\xF1\xEA\r\na\r\nb\r\n");

  fs::resize_file(report, BrokerLog::kSizeLimit);
  // At exactly kSizeLimit the report log is not rotated.
  EXPECT_FALSE(log.RotateReportLog());
  std::ofstream(logs_ / "unk_tarv.log1") << "older";
  fs::resize_file(report, BrokerLog::kSizeLimit + 1);
  // One byte over the limit, the report log replaces the old unk_tarv.log1, and the next line
  // starts a new file.
  EXPECT_TRUE(log.RotateReportLog());
  EXPECT_EQ(fs::file_size(logs_ / "unk_tarv.log1"), BrokerLog::kSizeLimit + 1);
  EXPECT_TRUE(log.WriteReportLine("new"));
  EXPECT_EQ(ReadFile(report), "new\r\n");
}

TEST_F(BrokerLogTest, FailedWritesAreReportedAndNotFatal) {
  BrokerLog log((dir_ / "missing").string() + "/", 1);
  log.WriteLog("lost", kLogFlush);
  EXPECT_FALSE(log.HasBufferedLines());  // dropped
  EXPECT_FALSE(log.WriteReportLine("lost too"));
  // Debug output is flushed so that every buffered line is in the capture before it is read.
  log.FlushDebugOutput();
  const std::string text = err_->Text();
  EXPECT_NE(text.find("Dorvel: cannot write " + (dir_ / "missing").string() +
                      "/qorbroker.log: No such file or directory\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("/unk_tarv.log: No such file or directory\n"), std::string::npos) << text;
}

// A FIFO or a folder in a log's place is refused unopened, named once on standard error however often
// the log is flushed, and left as it is; the lines still reach the debug output.
TEST_F(BrokerLogTest, LogsThatAreNotRegularFilesAreRefusedAndNamedOnce) {
  ASSERT_EQ(::mkfifo((logs_ / "qorbroker.log").c_str(), 0644), 0);
  fs::create_directory(logs_ / "unk_tarv.log");
  BrokerLog log(Folder(), 1);
  log.WriteLog("first", kLogFlush);
  log.WriteLog("second", kLogFlush);
  EXPECT_FALSE(log.WriteReportLine("one"));
  EXPECT_FALSE(log.WriteReportLine("two"));
  log.FlushDebugOutput();
  const std::string text = err_->Text();
  const std::string fifo_line = "Dorvel: cannot write " + Folder() + "qorbroker.log: Not a regular file\n";
  const std::string dir_line = "Dorvel: cannot write " + Folder() + "unk_tarv.log: Is a directory\n";
  EXPECT_NE(text.find(fifo_line), std::string::npos) << text;
  // find equal to rfind means the message appears exactly once, across both flushes and both
  // report writes.
  EXPECT_EQ(text.find(fifo_line), text.rfind(fifo_line)) << text;
  EXPECT_NE(text.find(dir_line), std::string::npos) << text;
  EXPECT_EQ(text.find(dir_line), text.rfind(dir_line)) << text;
  EXPECT_NE(text.find("QorBroker: second\n"), std::string::npos) << text;
  // The FIFO and the folder are left in place, and the folder stays empty.
  EXPECT_TRUE(fs::is_fifo(logs_ / "qorbroker.log"));
  EXPECT_TRUE(fs::is_empty(logs_ / "unk_tarv.log"));
}

TEST_F(BrokerLogTest, DebugOutputIsBufferedAndAnnouncedOnce) {
  BrokerLog log(Folder(), 1);
  int pending = 0;
  // The hook counts announcements. It fires when debug output becomes pending, not once for each
  // line.
  log.SetDebugPendingHook([&] { ++pending; });
  log.WriteLog("first");
  log.WriteLog("detail", 1);  // debug output whether or not the file takes it
  EXPECT_EQ(pending, 1);
  log.FlushDebugOutput();
  log.WriteLog("after");
  // Only the first line after a flush announces again.
  EXPECT_EQ(pending, 2);
  log.SetDebugLevel(0);
  // After SetDebugLevel(0) the line does not reach the debug output at all.
  log.WriteLog("silent");
  log.FlushDebugOutput();
  EXPECT_EQ(err_->Text(), "QorBroker: first\nQorBroker: detail\nQorBroker: after\n");
}

TEST_F(BrokerLogTest, BoundedBuffersFlushThemselves) {
  BrokerLog log(Folder(), 1);
  const std::string line(1000, 'y');
  for (int i = 0; i < 70; ++i) log.WriteLog(line);  // over 64 KiB of debug output
  // Each debug line is "QorBroker: ", 1000 bytes and a newline, so 1012 bytes. Seventy of them
  // come to 70840 bytes, past 64 KiB, so some reach stderr without FlushDebugOutput while the work
  // file is still unwritten.
  EXPECT_NE(ReadFile(dir_ / "stderr.txt").find("QorBroker: " + line + "\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(logs_ / "qorbroker.log"));
  for (int i = 0; i < 1100; ++i) log.WriteLog(line);  // over 1 MiB of lines
  // Each file line is a time, a space, 1000 bytes and CR LF. With 1170 lines buffered, the total
  // passes 1 MiB and the lines reach the file without any flush.
  EXPECT_GT(fs::file_size(logs_ / "qorbroker.log"), 1024u * 1024u);
}

}  // namespace
}  // namespace tarv::broker
