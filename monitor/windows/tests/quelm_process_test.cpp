// The real Quelm ended by SIGTERM or SIGINT with the boxes of its start-up up, whatever its broker does
// meanwhile: the boxes go, the start-up request under them ends, the window's settings are written as a
// close writes them, and the exit status is 0, within the few seconds a session's end gives a program.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "platform/ini_file.h"
#include "platform/testing/process_usage.h"

namespace {

bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What the test's own broker does while the start-up boxes are up.
enum class Broker {
  kNone,          // nothing listens: the signal comes once the first box is up
  kSilent,        // accepts the start-up request's connection and never answers
  kGoneRefusing,  // accepts it, then closes it and its port: every further connection is refused
};

TEST(QuelmProcess, ASignalWithTheStartUpBoxesUpEndsItAtOnceAsACloseWhateverTheBrokerDoes) {
  constexpr int kEndMs = 2000;
  struct Case {
    const char* name;
    Broker broker;
    int signal;
  };
  for (const Case& c : {Case{"no broker, SIGTERM", Broker::kNone, SIGTERM},
                        Case{"a silent broker, SIGTERM", Broker::kSilent, SIGTERM},
                        Case{"a silent broker, SIGINT", Broker::kSilent, SIGINT},
                        Case{"a broker gone, its port refused, SIGTERM", Broker::kGoneRefusing, SIGTERM}}) {
    SCOPED_TRACE(c.name);
    const QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress("127.0.0.9")));
    // No broker: the port is free again, and nothing listens on it.
    const QString port = QString::number(server.serverPort());
    if (c.broker == Broker::kNone) server.close();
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
    quelm.start(QUELM_PATH, {port});
    ASSERT_TRUE(quelm.waitForStarted());
    const auto pid = static_cast<pid_t>(quelm.processId());
    // The signals are taken once they are blocked; the first box is up once the main thread polls. Nobody
    // closes it: a connection that comes, comes from the start-up request under it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tarv::testing::SignalBlocked(pid, SIGTERM) && tarv::testing::MainThreadPolls(pid); }, 5000));
    if (c.broker != Broker::kNone) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
      QTcpSocket* request = server.nextPendingConnection();
      if (c.broker == Broker::kGoneRefusing) {
        server.close();
        request->abort();
      }
    }
    ::kill(pid, c.signal);
    ASSERT_TRUE(quelm.waitForFinished(kEndMs)) << "still running " << kEndMs << " ms after the signal";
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
}

}  // namespace
