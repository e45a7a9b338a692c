// The command line of every program, run as a process: --help, an unknown argument, the programs' own
// arguments before --help, and SIGXFSZ ignored from the first line. Nothing may be opened or made: the run's
// home, config, runtime and COM folders must stay empty.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // as waitpid gives it
  std::string out, err;
};

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("command_line_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "out");
    // Dorvel's settings point its LogPath into the home, so that a log folder made would show.
    std::ofstream(dir_ / "out" / "broker.conf") << "LogPath=" << (dir_ / "home" / "log").string() << "/\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs program with args in the test's folders; file_limit > 0 sets RLIMIT_FSIZE for the child.
  Outcome Start(const std::string& program, const std::vector<std::string>& args, rlim_t file_limit = 0) {
    const std::string out = (dir_ / "out" / "stdout").string(), err = (dir_ / "out" / "stderr").string();
    const fs::path home = dir_ / "home";
    const pid_t child = fork();
    if (child == 0) {
      for (const char* name : {"BALVIK_HOME", "TELVO_HOME", "QUELM_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
        unsetenv(name);
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
      setenv("TARV_COM_DIR", (home / "com").c_str(), 1);
      setenv("DORVEL_UNIT_DIR", (home / "units").c_str(), 1);
      setenv("QOR_SETTINGS", (dir_ / "out" / "broker.conf").c_str(), 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
      if (file_limit > 0) {
        const rlimit limit{file_limit, file_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    Outcome r;
    // A program that starts instead of answering is stopped after a generous bound.
    for (int waited_ms = 0; waitpid(child, &r.status, WNOHANG) == 0; waited_ms += 10) {
      if (waited_ms == 20000) {
        kill(child, SIGKILL);
        waitpid(child, &r.status, 0);
        ADD_FAILURE() << program << " did not end";
        break;
      }
      usleep(10000);
    }
    r.out = Read(out);
    r.err = Read(err);
    return r;
  }
  static std::string Read(const std::string& path) {
    std::ostringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
  }
  std::vector<std::string> Made() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "home")) names.push_back(e.path().string());
    return names;
  }
  fs::path dir_;
};

struct Program {
  const char* path;
  const char* usage;  // how its usage begins
};

const Program kPrograms[] = {
    {TARV_DORVEL, "usage: Dorvel"},       {TARV_EMU, "usage: tarv-emu"}, {TARV_TELVO, "Использование: Telvo"},
    {TARV_BALVIK, "Использование: Balvik"}, {TARV_QUELM, "Использование: Quelm"},
};

TEST_F(CommandLine, HelpGoesToStandardOutputAndAnUnknownOptionToStandardErrorWithCodeTwo) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.path);
    for (const char* help : {"--help", "-h"}) {
      const Outcome r = Start(p.path, {help});
      EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << r.err;
      EXPECT_EQ(r.out.rfind(p.usage, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    }
    const Outcome r = Start(p.path, {"--no-such-option"});
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << r.status;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--no-such-option"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(p.usage), std::string::npos) << r.err;
    EXPECT_EQ(Made(), std::vector<std::string>{});
  }
}

// The reading stops at the first argument refused, so an argument before --help that the program takes
// gives 0 and one that it does not gives 2.
TEST_F(CommandLine, OwnArgumentsAndQtOptionsAreTakenAndOthersRefused) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {TARV_QUELM, {"-adm", "--help"}, 0},
      {TARV_QUELM, {"10050", "--help"}, 0},
      {TARV_QUELM, {"-5", "--help"}, 0},      // a number out of range is ignored, as any other word
      {TARV_QUELM, {"-ADM", "--help"}, 2},    // -adm is exact
      {TARV_TELVO, {"-style", "fusion", "-platform=offscreen", "-reverse", "--help"}, 0},
      {TARV_TELVO, {"-reverse=1", "--help"}, 2},
      {TARV_TELVO, {"list.VPL", "--help"}, 2},  // Telvo and Balvik take no word of their own
      {TARV_BALVIK, {"-platform"}, 2},          // a Qt option without its value
      {TARV_DORVEL, {"install", "silent", "--settings", "x.conf", "--help"}, 0},
      {TARV_DORVEL, {"--settings"}, 2},
      {TARV_EMU, {"device", "--id", "5", "--help"}, 0},
      {TARV_EMU, {"console", "--com", "0"}, 2},
      {TARV_EMU, {"nonsense"}, 2},
      {TARV_EMU, {}, 2},
  };
  for (const auto& c : cases) {
    std::string line = c.program;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const Outcome r = Start(c.program, c.args);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == c.code) << r.status << r.err;
    EXPECT_EQ(c.code == 0 ? r.err : r.out, "");
  }
  EXPECT_EQ(Made(), std::vector<std::string>{});
}

// A write past the file-size limit would end a program by SIGXFSZ; every program ignores it from its first
// line, so writing its usage into a file over the limit is a failed write, not the end.
TEST_F(CommandLine, EveryProgramIgnoresTheFileSizeSignal) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.path);
    const Outcome r = Start(p.path, {"--help"}, 8);
    EXPECT_FALSE(WIFSIGNALED(r.status)) << "signal " << WTERMSIG(r.status);
    EXPECT_EQ(r.out.size(), 8u) << r.out;
  }
}

}  // namespace
