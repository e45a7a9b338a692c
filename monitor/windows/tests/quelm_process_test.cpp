// The real Quelm ended by SIGTERM with the boxes of its start-up up: the boxes go, the window's settings
// are written as a close writes them, and the exit status is 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "platform/ini_file.h"
#include "platform/testing/process_usage.h"

namespace {

bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(QuelmProcess, SigtermWithTheStartUpBoxesUpWritesTheSettingsAndEndsWithZero) {
  const QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString ini_path = home.filePath("Quelm.ini");
  // so.txt with a line that is no ID: a warning; a folder in place of tarv.db: an error, after it.
  ASSERT_TRUE(Write(ini_path, "[QorBroker]\r\nIP=127.0.0.9\r\nSO=1\r\nKritUr=7\r\n"));
  ASSERT_TRUE(Write(home.filePath("so.txt"), "1000\r\nnot an id\r\n"));
  ASSERT_TRUE(QDir(home.path()).mkdir("tarv.db"));

  QProcess quelm;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUELM_HOME", home.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  quelm.setProcessEnvironment(env);
  quelm.setWorkingDirectory(home.path());
  quelm.start(QUELM_PATH, {"1"});
  ASSERT_TRUE(quelm.waitForStarted());
  const auto pid = static_cast<pid_t>(quelm.processId());
  // The signals are taken once they are blocked; the first box is up once the main thread polls.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return tarv::testing::SignalBlocked(pid, SIGTERM) && tarv::testing::MainThreadPolls(pid); }, 5000));
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(quelm.waitForFinished(5000));
  EXPECT_EQ(quelm.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(quelm.exitCode(), 0);

  tarv::platform::IniFile ini;
  ASSERT_EQ(ini.Load(ini_path.toStdString()), 0);
  EXPECT_EQ(ini.ReadString("QorBroker", "IP"), "127.0.0.9");
  EXPECT_EQ(ini.ReadInteger("QorBroker", "KritUr", 0), 7);
  EXPECT_TRUE(ini.ReadBool("QorBroker", "SO", false));
  // Only the close writes these.
  EXPECT_TRUE(ini.ReadBool("QorBroker", "ColorSelect", false));
  EXPECT_FALSE(ini.ReadString("QorBroker", "SBal").empty());
}

}  // namespace
