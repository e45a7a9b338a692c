/*
 * Drives a Redirector fixture through its list commands and checks the results on disk and in
 * memory. It covers the Telvo.VPL list written byte for byte and read back with defaults and range
 * checks, the order by hardware_id, and links under the COM folder that are created or refused. It
 * also covers the known ID and IP lists and the running state. Scripted dialog answers and chosen
 * files are queued on dialogs_ before the call that asks for them. The helpers read or write whole
 * files and convert UTF-8 text to CP1251 so it can be compared with saved comments.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <termios.h>

#include "platform/com_port.h"
#include "platform/cp1251.h"
#include "platform/pty_port.h"
#include "platform/testing/file_size_limit.h"
#include "redirector/core/testing/core_fixture.h"

namespace tarv::telvo::testing {
namespace {

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
}

// Saved comments are stored in CP1251, so expected bytes are built from the same conversion.
QByteArray Cp1251(const char* utf8) { return QByteArray::fromStdString(platform::Utf8ToCp1251(utf8)); }

// hardware_id of each entry in list order, for comparing sort results.
std::vector<std::uint32_t> Ids(const Redirector& core) {
  std::vector<std::uint32_t> ids;
  for (const auto& item : core.Items()) ids.push_back(item.hardware_id);
  return ids;
}

using PortListTest = CoreTest;

TEST_F(PortListTest, SaveWritesTheListFileByteForByte) {
  PortParams meter;
  meter.Name = "COM11";
  meter.hardware_id = 5;
  meter.Comment = "Счётчик №1";
  meter.TARVPort = 3;
  meter.BaudRate = 6;
  ASSERT_TRUE(core_->AddBtnClick(meter));
  PortParams adapter;
  adapter.Name = "COM12";
  adapter.hardware_id = 3;
  adapter.IsBroker = false;
  adapter.IP = "10.0.0.7";
  adapter.Port = 4001;
  ASSERT_TRUE(core_->AddBtnClick(adapter));
  EXPECT_TRUE(core_->Modified());
  core_->SavePortsListBtnClick();
  EXPECT_FALSE(core_->Modified());
  // Sections follow hardware_id order, so COM12 (id 3) is VPort1 and COM11 (id 5) is VPort2. Lines
  // end in CRLF, unset fields are written with their defaults, and no blank line follows the last
  // section.
  const QByteArray expected =
      "[Broker]\r\nVPCount=2\r\nIP=127.0.0.1\r\nPort=10002\r\n\r\n"
      "[VPort1]\r\nName=COM12\r\nhardware_id=3\r\nTARVPort=0\r\nBaudRate=2\r\nIsBroker=0\r\nIP=10.0.0.7\r\n"
      "Comment=\r\nPort=4001\r\n\r\n"
      "[VPort2]\r\nName=COM11\r\nhardware_id=5\r\nTARVPort=3\r\nBaudRate=6\r\nIsBroker=1\r\nIP=192.168.0.102\r\n"
      "Comment=" + Cp1251("Счётчик №1") + "\r\nPort=10001\r\n";
  EXPECT_EQ(ReadBytes(home_.filePath("Telvo.VPL")), expected);
}

TEST_F(PortListTest, ADeviceIdAboveTwoToTheThirtyOneIsWrittenSignedAndReadBack) {
  ASSERT_GE(AddBrokerPort(13, 4000000000u), 0);
  core_->SavePortsListBtnClick();
  // 4000000000 is written as a signed 32-bit value: 4000000000 − 4294967296 = −294967296; loading
  // gives back the unsigned id.
  EXPECT_TRUE(ReadBytes(home_.filePath("Telvo.VPL")).contains("hardware_id=-294967296\r\n"));
  core_->LoadPortsListBtnClick(false);
  ASSERT_EQ(core_->Count(), 1);
  EXPECT_EQ(core_->Items()[0].hardware_id, 4000000000u);
}

TEST_F(PortListTest, SortIsByDeviceIdAndStable) {
  struct Case {
    std::vector<std::uint32_t> in, out;
  };
  // In the last case COM20..COM23 carry ids 7, 2, 7, 1, so the result is COM23, COM21, COM20,
  // COM22: the equal 7s keep their order.
  for (const Case& c : {Case{{5, 3}, {3, 5}}, Case{{2, 1, 3}, {1, 2, 3}}, Case{{7, 2, 7, 1}, {1, 2, 7, 7}}}) {
    core_->NewPortsListBtnClick(false);
    int com = 20;
    for (std::uint32_t id : c.in) ASSERT_GE(AddBrokerPort(com++, id), 0);
    core_->SortPorts();
    EXPECT_EQ(Ids(*core_), c.out);
    if (c.in == std::vector<std::uint32_t>{7, 2, 7, 1}) {
      EXPECT_EQ(core_->Items()[2].Name, "COM20");  // the first 7 stays first
      EXPECT_EQ(core_->Items()[3].Name, "COM22");
    }
  }
}

TEST_F(PortListTest, EventsOfAMovedPortReachItsOwnEntry) {
  ASSERT_GE(AddBrokerPort(31, 1), 0);
  ASSERT_GE(AddBrokerPort(32, 2), 0);
  ASSERT_GE(AddBrokerPort(33, 3), 0);
  // A closed broker port keeps the ports from connecting, so only the list and links are tested;
  // the queued yes confirms the delete.
  core_->Broker().Port = ClosedPort();
  QSignalSpy reset(core_.get(), &Redirector::SelectionReset);
  dialogs_.Answer({true});
  core_->DelBtnClick(0);
  EXPECT_EQ(reset.count(), 1);
  ASSERT_EQ(core_->Count(), 2);
  EXPECT_EQ(core_->Items()[0].Name, "COM32");  // sorted again after the last took the first place
  EXPECT_EQ(core_->Items()[1].Name, "COM33");
  EXPECT_FALSE(QFile::exists(LinkOf(31)));
  // A program sets 115200 on COM33: its entry, and no other, takes BaudIndex 6.
  AppPort app(LinkOf(33));
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(app.SetBaud(B115200));
  // BaudIndex 6 stands for 115200 here; the other entry keeps its list value 2, which shows the
  // event went only to COM33's entry after the reorder.
  EXPECT_TRUE(QTest::qWaitFor([&] { return core_->Items()[1].BaudRate == 6; }, 2000));
  EXPECT_EQ(core_->Items()[0].BaudRate, 2);
}

TEST_F(PortListTest, FourThenTwoKeepsTheOldSectionsAndLoadCreatesTwo) {
  for (int i = 1; i <= 4; ++i) ASSERT_GE(AddBrokerPort(40 + i, static_cast<std::uint32_t>(i)), 0);
  core_->SavePortsListBtnClick();
  dialogs_.Answer({true, true});
  // Each delete asks once, which is why two yes answers are queued.
  core_->DelBtnClick(3);
  core_->DelBtnClick(2);
  core_->SavePortsListBtnClick();
  const QByteArray file = ReadBytes(home_.filePath("Telvo.VPL"));
  // Saving two ports rewrites VPCount and the first two sections but leaves the old VPort3 and
  // VPort4 in the file; loading reads only VPCount sections, so COM43 gets no link.
  EXPECT_TRUE(file.contains("VPCount=2\r\n"));
  EXPECT_TRUE(file.contains("[VPort3]\r\nName=COM43\r\n"));
  EXPECT_TRUE(file.contains("[VPort4]\r\nName=COM44\r\n"));
  core_->LoadPortsListBtnClick(false);
  EXPECT_EQ(core_->Count(), 2);
  EXPECT_TRUE(QFile::exists(LinkOf(41)));
  EXPECT_FALSE(QFile::exists(LinkOf(43)));
}

TEST_F(PortListTest, LoadReadsDefaultsAndFillsTheKnownLists) {
  // Sections without a name or with hardware_id 0 create no port but still feed the known lists.
  // As the expected lists show, IDs come from broker-kind sections and IPs from socket-kind ones,
  // trimmed.
  WriteBytes(home_.filePath("Telvo.VPL"),
             "[Broker]\r\nVPCount=4\r\nIP=10.1.1.1\r\nPort=20002\r\n"
             "[VPort1]\r\nName=COM51\r\nhardware_id=77\r\n"                      // broker kind, 9600
             "[VPort2]\r\nhardware_id=88\r\n"                                   // no name: no port
             "[VPort3]\r\nName=COM53\r\nhardware_id=0\r\nIsBroker=0\r\nIP= 10.2.2.2 \r\n"  // id 0: no port
             "[VPort4]\r\nName=COM54\r\nhardware_id=9\r\nIsBroker=0\r\nComment=" + Cp1251("Вантор") + "\r\n");
  core_->LoadPortsListBtnClick(false);
  ASSERT_EQ(core_->Count(), 2);
  EXPECT_EQ(core_->Broker().IP, "10.1.1.1");
  EXPECT_EQ(core_->Broker().Port, 20002);
  const TBrokerItem& broker_kind = core_->Items()[IndexOfName("COM51")];
  EXPECT_EQ(broker_kind.IsBroker, 1);
  EXPECT_EQ(broker_kind.BaudRate, 2);
  EXPECT_EQ(broker_kind.Control->Baudrate(), 9600);
  const TBrokerItem& socket_kind = core_->Items()[IndexOfName("COM54")];
  EXPECT_EQ(socket_kind.Target.IP, "192.168.0.102");
  EXPECT_EQ(socket_kind.Target.Port, 10001);
  EXPECT_EQ(socket_kind.Comment, "Вантор");
  EXPECT_EQ(core_->Known().Ids(), (QStringList{"77", "88"}));
  EXPECT_EQ(core_->Known().Ips(), (QStringList{"10.2.2.2", "192.168.0.102"}));
  EXPECT_FALSE(core_->Modified());
  EXPECT_TRUE(core_->Running());
}

TEST_F(PortListTest, ADamagedListLoadsWhatIsThereAndRefusesValuesOutOfRange) {
  // Out-of-range values fall back to their default with a log line: Port 70000 and 114313,
  // TARVPort −1, BaudRate 258. TARVPort and BaudRate of 255 load as kUnselected without a message.
  WriteBytes(home_.filePath("Telvo.VPL"),
             "[Broker]\r\nVPCount=2147483647\r\nPort=70000\r\n"
             "[VPort1]\r\nName=COM61\r\nhardware_id=5\r\nIsBroker=0\r\nPort=114313\r\n"
             "[VPort2]\r\nName=COM62\r\nhardware_id=6\r\nTARVPort=-1\r\nBaudRate=258\r\n"
             "[VPort3]\r\nName=COM63\r\nhardware_id=7\r\nTARVPort=255\r\nBaudRate=255\r\n"
             "[VPort300]\r\nName=COM64\r\nhardware_id=8\r\n");
  core_->LoadPortsListBtnClick(false);
  // Three ports: VPort300, past the gap after VPort3, is not loaded despite the large VPCount.
  ASSERT_EQ(core_->Count(), 3);
  EXPECT_EQ(core_->Broker().Port, 10002);
  EXPECT_EQ(core_->Items()[IndexOfName("COM61")].Target.Port, 10001);
  const TBrokerItem& cut = core_->Items()[IndexOfName("COM62")];
  EXPECT_EQ(cut.TARVPort, 0);
  EXPECT_EQ(cut.BaudRate, 2);
  const TBrokerItem& unselected = core_->Items()[IndexOfName("COM63")];
  EXPECT_EQ(unselected.TARVPort, kUnselected);
  EXPECT_EQ(unselected.BaudRate, kUnselected);
  const QStringList refused = TakeLog().filter("недопустимое значение");
  EXPECT_EQ(refused, (QStringList{"Брокер: недопустимое значение Port=70000, взято 10002",
                                  "Порт COM61: недопустимое значение Port=114313, взято 10001",
                                  "Порт COM62: недопустимое значение TARVPort=-1, взято 0",
                                  "Порт COM62: недопустимое значение BaudRate=258, взято 2"}));
  // Only sections that are there count: no ID of an absent one enters the known list.
  EXPECT_EQ(core_->Known().Ids(), (QStringList{"6", "7"}));
}

TEST_F(PortListTest, AMissingListNamedInTheSettingsIsNamedInTheWorkLog) {
  core_->SetOpenFileName("Gone.VPL");
  TakeLog();
  // The log names the full path under the home folder, not just the bare file name.
  core_->LoadPortsListBtnClick(false);
  EXPECT_EQ(core_->Count(), 0);
  EXPECT_EQ(TakeLog().filter("не найден"),
            QStringList{"Список виртуальных портов " + home_.filePath("Gone.VPL") + " не найден"});
}

TEST_F(PortListTest, LoadFromAnotherFolderReadsTheChosenFile) {
  QTemporaryDir other;
  const QString path = other.filePath("Мои порты.VPL");
  WriteBytes(path, "[Broker]\r\nVPCount=1\r\n[VPort1]\r\nName=COM61\r\nhardware_id=61\r\n");
  // The yes confirms replacing the current ports; the chosen path then becomes the file that later
  // saves write to.
  dialogs_.Answer({true});
  dialogs_.ChooseFiles({path});
  core_->LoadPortsListBtnClick(true);
  ASSERT_EQ(core_->Count(), 1);
  EXPECT_EQ(core_->Items()[0].Name, "COM61");
  EXPECT_EQ(dialogs_.last_file_dialog().title, "Загрузка списка виртуальных портов");
  // The save goes back to the file loaded.
  core_->SavePortsListBtnClick();
  EXPECT_TRUE(ReadBytes(path).contains("VPCount=1"));
  EXPECT_FALSE(QFile::exists(home_.filePath("Telvo.VPL")));
}

TEST_F(PortListTest, AFailedSaveKeepsTheModifiedMarkAndSaysWhy) {
  ASSERT_TRUE(core_->AddBtnClick([] {
    PortParams p;
    p.Name = "COM62";
    p.hardware_id = 62;
    return p;
  }()));
  // The folder does not exist, so the save-as fails, shows an error box and leaves the list marked
  // modified.
  dialogs_.ChooseFiles({home_.filePath("missing/folder/x.VPL")});
  core_->SaveAsListMnuClick();
  EXPECT_TRUE(core_->Modified());
  ASSERT_FALSE(dialogs_.shown().isEmpty());
  EXPECT_TRUE(dialogs_.shown().last().startsWith("error: Ошибка:")) << dialogs_.shown().last().toStdString();
  core_->SaveListMnuClick();  // the menu's save leaves the mark as it is
  EXPECT_TRUE(core_->Modified());
}

// Past the file-size limit, with SIGXFSZ ignored as Telvo's main does, a save fails like any other: the error
// box, the mark kept, the old list as it was and no temporary file beside it.
TEST_F(PortListTest, ASavePastTheFileSizeLimitFailsLikeAnyOther) {
  const auto port = [](const char* name, std::uint32_t id) {
    PortParams p;
    p.Name = name;
    p.hardware_id = id;
    return p;
  };
  ASSERT_TRUE(core_->AddBtnClick(port("COM63", 63)));
  core_->SavePortsListBtnClick();
  const QByteArray saved = ReadBytes(home_.filePath("Telvo.VPL"));
  ASSERT_FALSE(saved.isEmpty());
  ASSERT_TRUE(core_->AddBtnClick(port("COM64", 64)));
  // The limit equals the old file's size, so the longer list cannot be written. The old file must
  // survive unchanged, and no Telvo.VPL.* temporary file may be left behind.
  tarv::testing::WithFileSizeLimit(static_cast<rlim_t>(saved.size()), [&] {
    core_->SavePortsListBtnClick();
    return 0;
  });
  EXPECT_TRUE(core_->Modified());
  ASSERT_FALSE(dialogs_.shown().isEmpty());
  EXPECT_TRUE(dialogs_.shown().last().startsWith("error: Ошибка:")) << dialogs_.shown().last().toStdString();
  EXPECT_EQ(ReadBytes(home_.filePath("Telvo.VPL")), saved);
  EXPECT_EQ(QDir(home_.path()).entryList({"Telvo.VPL.*"}, QDir::Files), QStringList{});
}

TEST_F(PortListTest, ALoadWithANumberTakenCreatesTheRest) {
  // Holding number 72 makes COM72's creation fail; the load still creates COM71 and COM73, shows a
  // single warning and keeps running.
  platform::ComLink taken(72, "/dev/null", platform::ComLink::Mode::kNew);
  WriteBytes(home_.filePath("Telvo.VPL"),
             "[Broker]\r\nVPCount=3\r\n[VPort1]\r\nName=COM71\r\nhardware_id=1\r\n"
             "[VPort2]\r\nName=COM72\r\nhardware_id=2\r\n[VPort3]\r\nName=COM73\r\nhardware_id=3\r\n");
  core_->LoadPortsListBtnClick(false);
  EXPECT_EQ(Ids(*core_), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(dialogs_.shown(), QStringList{"warning: Невозможно создать виртуальный порт"});
  EXPECT_TRUE(core_->Running());
}

TEST_F(PortListTest, AStaleLinkIsReplacedAndAUsersLinkNever) {
  // The first link points at a pts that does not exist and is replaced by a fresh one. The second
  // points at an existing device and is left as it is, so adding COM91 fails with −1.
  ASSERT_TRUE(QFile::link("/dev/pts/9876", LinkOf(90)));
  ASSERT_TRUE(QFile::link("/dev/null", LinkOf(91)));
  const int stale = AddBrokerPort(90, 1);
  ASSERT_GE(stale, 0);
  const QString target = QFileInfo(LinkOf(90)).symLinkTarget();
  EXPECT_TRUE(target.startsWith("/dev/pts/") && target != "/dev/pts/9876") << target.toStdString();
  EXPECT_TRUE(QFile::exists(target));
  EXPECT_EQ(core_->Items()[stale].Control->LinkPath(), LinkOf(90));
  EXPECT_EQ(AddBrokerPort(91, 2), -1);
  EXPECT_EQ(dialogs_.shown(), QStringList{"warning: Невозможно создать виртуальный порт"});
  EXPECT_EQ(QFileInfo(LinkOf(91)).symLinkTarget(), "/dev/null");
}

TEST_F(PortListTest, OnlyComNamesBecomePorts) {
  // Each name is refused with one warning: a number of 0 or 256, a path, lower case, another
  // prefix, or no number at all.
  for (const char* name : {"COM0", "COM256", "COM../../x", "com5", "LPT1", "COM"}) {
    PortParams p;
    p.Name = name;
    p.hardware_id = 1;
    dialogs_.Clear();
    EXPECT_FALSE(core_->AddBtnClick(p)) << name;
    EXPECT_EQ(dialogs_.shown(), QStringList{"warning: Невозможно создать виртуальный порт"}) << name;
  }
  EXPECT_EQ(core_->Count(), 0);
  EXPECT_FALSE(core_->Modified());
}

TEST_F(PortListTest, KnownListsAddTrimmedEntriesOnceAndKeepThemInFiles) {
  // AddId trims its argument and returns false for an entry already present, so the second call
  // adds nothing.
  EXPECT_TRUE(core_->Known().AddId(" 123 "));
  EXPECT_FALSE(core_->Known().AddId("123"));
  core_->Known().AddId("45");
  core_->Known().AddIp("10.0.0.1");
  core_->SaveKnownLists();
  // Each list is saved one entry per CRLF line, in the order added, and a fresh KnownLists reads
  // it back from the same folder.
  EXPECT_EQ(ReadBytes(home_.filePath("Telvo.VID")), "123\r\n45\r\n");
  EXPECT_EQ(ReadBytes(home_.filePath("Telvo.VIP")), "10.0.0.1\r\n");
  KnownLists again;
  again.Load(home_.path());
  EXPECT_EQ(again.Ids(), (QStringList{"123", "45"}));
}

TEST_F(PortListTest, StartAndStopFollowTheList) {
  // Created running; the start with an empty list stops again without a question.
  EXPECT_TRUE(core_->Running());
  // Loading an empty list starts and then stops again without asking; editing is allowed only
  // while stopped.
  core_->LoadPortsListBtnClick(false);
  EXPECT_FALSE(core_->Running());
  EXPECT_TRUE(core_->EditAllowed());
  ASSERT_GE(AddBrokerPort(81, 1), 0);
  core_->StartBtnClick();
  EXPECT_TRUE(core_->Running());
  EXPECT_FALSE(core_->EditAllowed());
  // Stopping asks first: a No keeps the ports running, and a Yes stops them.
  dialogs_.Answer({false});
  core_->StopBtnClick();
  EXPECT_TRUE(core_->Running());
  dialogs_.Answer({true});
  core_->StopBtnClick();
  EXPECT_FALSE(core_->Running());
  // A load answered No still starts.
  dialogs_.Answer({false});
  core_->LoadPortsListBtnClick(true);
  EXPECT_TRUE(core_->Running());
  // The No refused only the question about removing the existing ports, which is the last dialog
  // shown.
  EXPECT_EQ(dialogs_.shown().last(), "question: Загрузка списка портов удалит существующие виртуальные порты, вы согласны?");
}

}  // namespace
}  // namespace tarv::telvo::testing
