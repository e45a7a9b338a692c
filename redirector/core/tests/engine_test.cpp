/*
 * Tests of the redirect engine, driven from both ends. A program writes through AppPort, and
 * FakeBroker receives on the other side and answers. EngineTest points the broker address at the
 * fake and uses OpenPort to add a broker-kind port for device 1. OpenPort then starts the core and
 * opens the port as a program, and it waits until the link is logged as up. The cases check how
 * writes become frames, how a written rate goes into them, how incoming frames are cut up and
 * checked, and how frames are paced behind answers. Further cases cover reconnecting, dropped
 * bytes, session boundaries and the broker connection count.
 */
#include <sys/socket.h>
#include <termios.h>
#include <netinet/in.h>
#include <unistd.h>

#include "protocol/transit_frame.h"
#include "redirector/core/testing/core_fixture.h"

namespace tarv::telvo::testing {
namespace {

QByteArray Frame(std::uint32_t id, const QByteArray& payload, std::uint8_t frame_class = 0x41,
                 std::uint8_t slot = 5) {
  protocol::TransitFrame f;
  f.slot = slot;
  // The high bit of frame_class becomes the not_found flag and the low seven bits the class, so
  // 0xC1 gives class 0x41 with not_found set.
  f.frame_class = static_cast<protocol::FrameClass>(frame_class & 0x7F);
  f.not_found = (frame_class & 0x80) != 0;
  f.device_id = id;
  f.port = 3;
  f.baud_index = 2;
  f.payload.assign(payload.begin(), payload.end());
  const auto bytes = protocol::BuildTransitFrame(f);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

QByteArray Pattern(int n) {
  QByteArray b(n, 0);
  // A fixed byte sequence with no short repeat, so a lost, doubled or reordered byte shows in the
  // comparison.
  for (int i = 0; i < n; ++i) b[i] = static_cast<char>(i * 31 + i / 251);
  return b;
}

class EngineTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // Set before any port is added or started, so every broker-kind link goes to the fake.
    core_->Broker().Port = broker_.port();
  }
  // A broker-kind port for DeviceId 1 held open by a program, its link up.
  void OpenPort(int com = 5, std::uint8_t baud = 2) {
    index_ = AddBrokerPort(com, 1, 3, baud);
    ASSERT_GE(index_, 0);
    core_->StartBtnClick();
    app_ = std::make_unique<AppPort>(LinkOf(com));
    ASSERT_TRUE(app_->ok());
    ASSERT_TRUE(broker_.WaitConnections(1));
    ASSERT_TRUE(WaitLog(QString("Порт COM%1 подключен к 127.0.0.1").arg(com)));
  }
  const TBrokerItem& Item() { return core_->Items()[index_]; }

  FakeBroker broker_;
  int index_ = -1;
  std::unique_ptr<AppPort> app_;
};

TEST_F(EngineTest, AnApplicationsWriteLeavesAsOneFrame) {
  OpenPort();
  EXPECT_EQ(core_->Broker().Connections, 1);
  core_->SetExchangeLog(true);
  ASSERT_TRUE(app_->Write("AT"));
  // 14 bytes is the 12-byte frame overhead plus the 2-byte payload "AT".
  EXPECT_EQ(broker_.Receive(14).toHex(' '), "01 41 01 00 00 00 02 00 03 02 41 54 08 f0");
  EXPECT_TRUE(WaitLog("COM5 >>  41 54"));
  // TotalIn counts the bytes read from the port, not framed bytes.
  EXPECT_EQ(Item().FromApp->TotalIn, 2u);
}

TEST_F(EngineTest, TheRateAProgramSetsGoesIntoTheFrames) {
  OpenPort();
  ASSERT_TRUE(app_->SetBaud(B115200));
  // The program's termios rate reaches the core as a rate index; 115200 is stored as 6, and byte 9
  // of each frame carries it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Item().BaudRate == 6; }, 2000));
  ASSERT_TRUE(app_->Write("x"));
  const QByteArray frame = broker_.Receive(13);
  ASSERT_EQ(frame.size(), 13);
  EXPECT_EQ(static_cast<std::uint8_t>(frame[9]), 6);
  // A rate outside the table is logged and changes nothing.
  ASSERT_TRUE(app_->SetBaud(B1200));
  EXPECT_TRUE(WaitLog("Приложение подключенное к COM5 запросило не поддерживаемую скорость 1200"));
  EXPECT_EQ(Item().BaudRate, 6);
}

TEST_F(EngineTest, BytesWrittenBeforeARateChangeGoAtTheRateBefore) {
  OpenPort();
  broker_.EchoFrames(true);
  ASSERT_TRUE(app_->SetBaud(B115200));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Item().BaudRate == 6; }, 2000));
  ASSERT_TRUE(app_->Write("fast"));
  // The rate changes once Telvo has the bytes, within their quiet window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Item().FromApp->TotalIn == 4; }, 2000));
  ASSERT_TRUE(app_->SetBaud(B19200));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Item().BaudRate == 3; }, 2000));
  ASSERT_TRUE(app_->Write("slow"));
  // Two frames of 16 bytes each (12 + 4). The second frame starts at 16, so its rate byte is at 25
  // and its payload at 26.
  const QByteArray frames = broker_.Receive(32);
  ASSERT_EQ(frames.size(), 32);
  EXPECT_EQ(frames.mid(10, 4), "fast");
  EXPECT_EQ(static_cast<std::uint8_t>(frames[9]), 6);
  EXPECT_EQ(frames.mid(26, 4), "slow");
  EXPECT_EQ(static_cast<std::uint8_t>(frames[16 + 9]), 3);
}

TEST_F(EngineTest, IncomingFramesAreSplitCheckedAndWrittenOnce) {
  OpenPort();
  core_->SetExchangeLog(true);
  QByteArray bad = Frame(1, "zz");
  // Flipping bits of the last byte breaks the frame's check value. In that case the good frame
  // glued behind it in the same write is lost too, and only the next write's "ok" reaches the
  // program.
  bad[bad.size() - 1] = static_cast<char>(bad[bad.size() - 1] ^ 0x55);
  struct Case {
    const char* name;
    std::vector<QByteArray> writes;
    QByteArray to_app;
    QStringList lines;
    int gap_ms = 5;  // between the writes
    int read_ms = 150;
  };
  const QByteArray long_frame = Frame(1, Pattern(300));
  const std::vector<Case> cases = {
      {"two frames in one write", {Frame(1, "ab") + Frame(1, "cd")}, "abcd", {"COM5 <<  61 62", "COM5 <<  63 64"}},
      {"a frame in pieces", {Frame(1, "hello").left(4), Frame(1, "hello").mid(4, 5), Frame(1, "hello").mid(9)},
       "hello", {"COM5 <<  68 65 6C 6C 6F"}},
      {"a ping between frames", {Frame(1, "1") + "p" + Frame(1, "2")}, "12", {"COM5 <<  31", "COM5 <<  32"}},
      {"a lone ping", {"p"}, "", {}},
      {"bad CRC then good", {bad + Frame(1, "lost"), Frame(1, "ok")}, "ok",
       {"Ошибка CRC пакета в COM5", "COM5 <<  6F 6B"}, 60},
      {"no frame at all", {"garbage!!!!!!"}, "", {"Ошибка CRC пакета в COM5"}},
      {"a long frame, 20 bytes first", {long_frame.left(20), long_frame.mid(20)}, Pattern(300),
       {"COM5 << " + QString::fromLatin1(Pattern(300).toHex(' ').toUpper().prepend(' '))},
       100},
      {"a frame, 5 bytes first", {Frame(1, "split").left(5), Frame(1, "split").mid(5)}, "split",
       {"COM5 <<  73 70 6C 69 74"}, 100},
      {"a frame that never ends", {Frame(1, "abc").left(8)}, "", {"Ошибка CRC пакета в COM5"}, 5, 1300},
      {"not found", {Frame(1, "", 0xC1)}, "", {"COM5 << "}},
      {"another device", {Frame(2, "xx")}, "", {"Чужой пакет в COM5: ID 2, класс A"}},
      {"a service answer", {Frame(1, "xx", 0x42)}, "", {"Чужой пакет в COM5: ID 1, класс B"}},
  };
  // Each case starts with an empty log, writes its pieces gap_ms apart, then compares what the
  // program reads within read_ms and the lines logged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeLog();
    for (const QByteArray& w : c.writes) {
      broker_.Last()->write(w);
      broker_.Last()->flush();
      QTest::qWait(c.gap_ms);
    }
    EXPECT_EQ(app_->ReadFor(c.read_ms), c.to_app);
    EXPECT_EQ(TakeLog(), c.lines);
  }
}

TEST_F(EngineTest, LongWritesLeaveInFramesThatWaitForTheAnswers) {
  OpenPort();
  broker_.EchoFrames(true);
  // Every size needs more than one frame; the echo answers each frame, so the next one may go.
  for (int size : {2100, 3000, 20000}) {
    SCOPED_TRACE(size);
    const int frames_before = broker_.frames_seen();
    const QByteArray data = Pattern(size);
    ASSERT_TRUE(app_->Write(data));
    // 10 s allows for 20000 bytes leaving frame by frame, each waiting for its echo.
    EXPECT_EQ(app_->Read(size, 10000), data);
    const auto sizes = broker_.payload_sizes();
    for (std::size_t i = static_cast<std::size_t>(frames_before); i < sizes.size(); ++i)
      EXPECT_LE(sizes[i], static_cast<int>(protocol::kMaxClientPayload));
  }
  EXPECT_EQ(Item().FromApp->Lost, 0);
}

TEST_F(EngineTest, AWriteOnADownLinkIsDroppedWhenNoLinkComesAndNeverGluedToTheNext) {
  // Nothing listens there, so the link attempt fails and the first write has nowhere to go.
  core_->Broker().Port = ClosedPort();
  index_ = AddBrokerPort(5, 1);
  core_->StartBtnClick();
  AppPort app(LinkOf(5));
  ASSERT_TRUE(WaitLog("Порт COM5 не подключен к 127.0.0.1"));
  ASSERT_TRUE(app.Write("first"));
  ASSERT_TRUE(WaitLog("Порт COM5: не отправлено 5 байт"));
  // The broker is back: the next request goes on the link it opens, alone.
  core_->Broker().Port = broker_.port();
  ASSERT_TRUE(app.Write("again"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return broker_.frames_seen() == 1; }, 3000));
  EXPECT_EQ(broker_.frames()[0].mid(10, 5), "again");
  // 17 bytes is one frame of 12 + 5 ("again"), so none of the dropped "first" is glued to it.
  EXPECT_EQ(broker_.ReceiveFor(100).size(), 17);
}

TEST_F(EngineTest, ANewPacketWaitsBehindTheRestOfALongOneAndEveryFrameForTheAnswerBefore) {
  OpenPort();
  const auto answer = [&] {
    broker_.Last()->write(Frame(1, {}));
    broker_.Last()->flush();
  };
  // A long packet's second frame waits for the answer to its first, and a packet written meanwhile waits
  // behind it, in a frame of its own, for the answer to the one before.
  ASSERT_TRUE(app_->Write(Pattern(2100)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return broker_.frames_seen() == 1; }, 3000));
  ASSERT_TRUE(app_->Write("next"));
  // Only the first frame went: 2048 = 2036 payload + 12. The second 64-byte part and "next" wait
  // for an answer.
  EXPECT_EQ(broker_.ReceiveFor(200).size(), 2048);
  EXPECT_EQ(broker_.frames_seen(), 1);
  answer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return broker_.frames_seen() == 2; }, 3000));
  // 76 = 64 + 12, the rest of the long packet; "next" still waits for the answer to it.
  EXPECT_EQ(broker_.ReceiveFor(100).size(), 76);
  answer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return broker_.frames_seen() == 3; }, 3000));
  // 2100 bytes split as 2036 + 64, and "next" keeps a frame of its own (4) instead of joining the
  // 64.
  EXPECT_EQ(broker_.payload_sizes(), (std::vector<int>{2036, 64, 4}));
  EXPECT_EQ(broker_.frames()[2].mid(10, 4), "next");
  // Once all had gone, a retry still waits for the answer to the frame before.
  ASSERT_TRUE(app_->Write("retry"));
  // 500 ms is far inside kBusyWindowMs, so without an answer the retry must still wait.
  QTest::qWait(500);
  EXPECT_EQ(broker_.frames_seen(), 3);
  answer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return broker_.frames_seen() == 4; }, 3000));
  EXPECT_EQ(broker_.frames()[3].mid(10, 5), "retry");
  EXPECT_EQ(Item().FromApp->Lost, 0);
  // Nothing may be dropped as unsent: waiting behind answers is not loss.
  EXPECT_TRUE(log_.filter("не отправлен").isEmpty()) << log_.join('\n').toStdString();
}

TEST_F(EngineTest, APeerCloseIsNoticedAndTheNextWriteConnectsAgain) {
  OpenPort();
  broker_.Last()->disconnectFromHost();
  ASSERT_TRUE(WaitLog("Порт COM5 отключен от брокера 127.0.0.1"));
  EXPECT_EQ(Item().Connected, 0);
  EXPECT_EQ(core_->Broker().Connections, 0);
  ASSERT_TRUE(app_->Write("AT"));
  ASSERT_TRUE(broker_.WaitConnections(2));
  // The reconnect carries the same 14-byte frame as a first-time write.
  EXPECT_EQ(broker_.Receive(14).toHex(' '), "01 41 01 00 00 00 02 00 03 02 41 54 08 f0");
  EXPECT_EQ(core_->Broker().Connections, 1);
}

TEST_F(EngineTest, AListenerThatNeverAcceptsHoldsOnlyItsOwnPort) {
  // A queue of one, filled: further connects hang.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    const int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(f);
  }
  QTest::qWait(50);
  const int stuck = AddSocketPort(6, "127.0.0.1", ntohs(addr.sin_port));
  ASSERT_GE(stuck, 0);
  OpenPort(5);
  AppPort stuck_app(LinkOf(6));
  ASSERT_TRUE(stuck_app.ok());
  broker_.EchoFrames(true);
  ASSERT_TRUE(app_->Write("ping"));
  EXPECT_EQ(app_->Read(4, 1000), "ping");
  // While COM6's connect hangs, COM5 has already relayed a round trip and COM6's failure is not
  // logged yet; it comes only later, within 3 s.
  EXPECT_FALSE(log_.join("\n").contains("COM6 не подключен"));
  EXPECT_TRUE(WaitLog("Порт COM6 не подключен к 127.0.0.1", 3000));
  for (int f : fillers) close(f);
  close(listener);
}

TEST_F(EngineTest, ARefusedConnectIsLoggedWithoutABox) {
  const int port = AddSocketPort(7, "127.0.0.1", ClosedPort());
  ASSERT_GE(port, 0);
  core_->StartBtnClick();
  AppPort app(LinkOf(7));
  ASSERT_TRUE(WaitLog("Порт COM7 не подключен к 127.0.0.1"));
  EXPECT_TRUE(log_.join("\n").contains("Ошибка подключения к брокеру:"));
  // A refused connect leaves only work-log lines, and no dialog is shown.
  EXPECT_TRUE(dialogs_.shown().isEmpty());
}

TEST_F(EngineTest, BytesWrittenBeforeACloseStillGoOut) {
  OpenPort();
  ASSERT_TRUE(app_->Write("bye"));
  app_->Close();
  // 15 = 12 + 3: bytes written just before the close still leave in a frame.
  EXPECT_EQ(broker_.Receive(15).mid(10, 3), "bye");
  ASSERT_TRUE(WaitLog("Порт COM5 отключен от брокера 127.0.0.1"));
  EXPECT_EQ(core_->Broker().Connections, 0);
  // An answer after the close reaches nobody, and the next session starts empty.
  AppPort again(LinkOf(5));
  ASSERT_TRUE(broker_.WaitConnections(2));
  // The new session gets a new connection and reads nothing left from the old one.
  EXPECT_EQ(again.ReadFor(100), "");
}

TEST_F(EngineTest, WhatComesBackAfterTheCloseIsNotCountedAsDelivered) {
  OpenPort();
  broker_.EchoFrames(true);
  // A long packet and the close at once: its frames still go out, their echo reaches no program.
  ASSERT_TRUE(app_->Write(Pattern(3000)));
  app_->Close();
  // The second frame waits for the echo of the first, so the wait is long.
  ASSERT_TRUE(QTest::qWaitFor([&] { return broker_.frames_seen() == 2; }, 8000));
  EXPECT_EQ(broker_.payload_sizes(), (std::vector<int>{2036, 964}));
  ASSERT_TRUE(WaitLog("Порт COM5 отключен от брокера 127.0.0.1"));
  EXPECT_EQ(Item().FromApp->TotalIn, 3000u);
  // Both echoes arrive after the program closed the port, so nothing counts as delivered.
  EXPECT_EQ(Item().FromApp->Delivered, 0u);
}

TEST_F(EngineTest, ACloseAndAnOpenSeenInOneTurnAreOneSessionThatLosesNothingAndKeepsTheLink) {
  // Socket kind relays raw bytes, so "stale" and the written text pass without framing.
  const int index = AddSocketPort(8, "127.0.0.1", broker_.port());
  ASSERT_GE(index, 0);
  core_->StartBtnClick();
  auto first = std::make_unique<AppPort>(LinkOf(8));
  ASSERT_TRUE(broker_.WaitConnections(1));
  ASSERT_TRUE(WaitLog("Порт COM8 подключен к 127.0.0.1"));
  // The first program's answer that it never read, its last bytes and its close, and the next
  // program's open and bytes, all before Telvo looks.
  broker_.Last()->write("stale");
  broker_.Last()->flush();
  // Delivered reaching 5 means "stale" was written into the port before the first program closed,
  // unread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return core_->Items()[index].FromApp->Delivered == 5; }, 3000));
  ASSERT_TRUE(first->Write("old;"));
  first.reset();
  AppPort second(LinkOf(8));
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(write(second.fd(), "new;", 4), 4);
  // The close and the reopen happen before the core polls, so both programs' bytes arrive in order
  // on the one connection.
  ASSERT_TRUE(QTest::qWaitFor([&] { return broker_.AllReceived() == "old;new;"; }, 3000)) << broker_.AllReceived().data();
  // The port was never seen free: to the kernel's state this is one session, so what the first left
  // unread reaches the second.
  EXPECT_EQ(second.ReadFor(100), "stale");
  broker_.Last()->write("answer");
  broker_.Last()->flush();
  EXPECT_EQ(second.Read(6), "answer");
  EXPECT_EQ(broker_.Connections(), 1);
}

TEST_F(EngineTest, WhatALinkThatNeverCameUpHeldIsDroppedAtTheClose) {
  core_->Broker().Port = ClosedPort();
  index_ = AddBrokerPort(5, 1);
  core_->StartBtnClick();
  {
    AppPort old_session(LinkOf(5));
    ASSERT_TRUE(WaitLog("Порт COM5 не подключен к 127.0.0.1"));
    // More than the port's buffers take: the rest stays in the pty, as on a line held back.
    const QByteArray block(1000, 'o');
    // Each 1000-byte block is written only while the pty takes it, up to 20 blocks; the core
    // cannot empty the port, because no link came up.
    for (int i = 0; i < 20 && write(old_session.fd(), block.constData(), block.size()) > 0; ++i) QTest::qWait(5);
    QTest::qWait(50);
  }
  // Waiting until the core sees the port closed makes the next open a new session.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Item().Control->IsOpen(); }, 2000));
  core_->Broker().Port = broker_.port();
  AppPort new_session(LinkOf(5));
  ASSERT_TRUE(broker_.WaitConnections(1));
  ASSERT_TRUE(new_session.Write("new"));
  EXPECT_EQ(broker_.Receive(15).mid(10, 3), "new");
  // After "new" (15 = 12 + 3) nothing follows: the old session's held bytes were dropped, as Lost
  // > 0 shows.
  EXPECT_EQ(broker_.ReceiveFor(100), "");
  EXPECT_GT(Item().FromApp->Lost, 0);
}

TEST_F(EngineTest, SocketKindRelaysBytesUnchanged) {
  const int index = AddSocketPort(8, "127.0.0.1", broker_.port());
  ASSERT_GE(index, 0);
  core_->StartBtnClick();
  AppPort app(LinkOf(8));
  ASSERT_TRUE(broker_.WaitConnections(1));
  ASSERT_TRUE(WaitLog("Порт COM8 подключен к 127.0.0.1"));
  const QByteArray request = Hex("01 03 00 00 00 02 c4 0b");
  ASSERT_TRUE(app.Write(request));
  EXPECT_EQ(broker_.Receive(8), request);
  broker_.Last()->write(Hex("01 03 04 00 2a 00 07 ab cd"));
  EXPECT_EQ(app.Read(9), Hex("01 03 04 00 2a 00 07 ab cd"));
  EXPECT_EQ(core_->Items()[index].FromApp->Delivered, 9u);
  // Broker().Connections counts only broker-kind links, so it stays 0 for a socket-kind port.
  EXPECT_EQ(core_->Broker().Connections, 0);  // only broker-kind links count
}

TEST_F(EngineTest, ConnectionsStayRightThroughDeleteAndClear) {
  OpenPort(5);
  const int second = AddBrokerPort(9, 2);
  AppPort other(LinkOf(9));
  ASSERT_TRUE(broker_.WaitConnections(2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return core_->Broker().Connections == 2; }, 2000));
  // The stop asks first. With no scripted answer the reply is No, so the links stay up; the
  // scripted Yes then lets the second stop disconnect them.
  core_->StopBtnClick();  // asked: answered No by the script's default
  dialogs_.Answer({true});
  core_->StopBtnClick();
  EXPECT_EQ(core_->Broker().Connections, 0);
  core_->StartBtnClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return core_->Broker().Connections == 2; }, 2000));
  dialogs_.Answer({true});
  core_->DelBtnClick(second);
  EXPECT_EQ(core_->Broker().Connections, 1);
  // false clears the list without a question, and every remaining link goes with it.
  core_->NewPortsListBtnClick(false);
  EXPECT_EQ(core_->Broker().Connections, 0);
}

}  // namespace
}  // namespace tarv::telvo::testing
