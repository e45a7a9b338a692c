/*
 * Tests how MainWindow moves values between the parameter table (Values(), indexed by parameter
 * number) and the page controls. ConfigToControl fills the controls from one value, user edits
 * write EditValue back, and ControlsToConfig collects from all controls. The fixture opens the
 * window before each test. Read mimics a device read by setting EditValue and DeviceValue equal
 * before filling. The tests cover normalisation of bad input, values that keep a selection, the
 * work-time pair, typing limits and the Windows-1251 refusal, and a full round trip that must
 * leave no parameter changed.
 */
#include "configurator/windows/control_binding.h"

#include <QTest>

#include "configurator/windows/tests/window_fixture.h"

namespace tarv::balvik {
namespace {

class BindingTest : public testing::WindowFixture {
 public:
  PortsPage& P() { return w_->Ports(); }
  BrokerPage& B() { return w_->Broker(); }
  ContactPage& K() { return w_->Contacts(); }
  MainWindow& W() { return *w_; }

 protected:
  // Every test starts with the main window open.
  void SetUp() override {
    WindowFixture::SetUp();
    Open();
  }
  // As a read stores a value: both values, then onto the controls.
  void Read(int i, const std::string& v) {
    // Both values are set equal, as after a read, before the controls are filled.
    Values()[i].EditValue = Values()[i].DeviceValue = v;
    w_->ConfigToControl(i, v);
  }
};

TEST_F(BindingTest, FillsByValueForm) {
  struct Case {
    int index;
    const char* value;
    std::function<QString(BindingTest&)> shown;
    const char* expected;
  };
  // Worked cases: parameter 6 "x" shows 0; 23 "300" shows 23 while "7" stays 7; 26 "FREE" falls to
  // RS485; 37 "1" and "17" both give mask 8; 101 "3" selects index 2; 65 "6" leaves no selection
  // (-1).
  const Case cases[] = {
      {6, "12345", [](BindingTest& t) { return QString::number(t.B().IDtarv->value()); }, "12345"},
      {6, "x", [](BindingTest& t) { return QString::number(t.B().IDtarv->value()); }, "0"},
      {8, "abc", [](BindingTest& t) { return t.P().PinKod->text(); }, "8163"},
      {8, "0000", [](BindingTest& t) { return t.P().PinKod->text(); }, "0000"},
      {15, "0123", [](BindingTest& t) { return t.P().PinKod2->text(); }, "0123"},
      {21, "no", [](BindingTest& t) { return QString::number(t.B().BrokerPort->value()); }, "10003"},
      {23, "300", [](BindingTest& t) { return QString::number(t.B().StartHour->value()); }, "23"},
      {23, "7", [](BindingTest& t) { return QString::number(t.B().StartHour->value()); }, "7"},
      {26, "MODEM", [](BindingTest& t) { return t.P().cbPageEthernetDestPort->currentText(); }, "MODEM"},
      {26, "FREE", [](BindingTest& t) { return t.P().cbPageEthernetDestPort->currentText(); }, "RS485"},
      {26, "RS232", [](BindingTest& t) { return t.P().cbPageEthernetDestPort->currentText(); }, "RS232"},
      {107, "ETHER", [](BindingTest& t) { return t.P().cbPageUSBDestPort->currentText(); }, "ETHERNET"},
      {107, "RS232", [](BindingTest& t) { return t.P().cbPageUSBDestPort->currentText(); }, "RS232"},
      {107, "MODEM", [](BindingTest& t) { return t.P().cbPageUSBDestPort->currentText(); }, "MODEM"},
      {27, "FREE", [](BindingTest& t) { return t.P().cbPageRS232DestPort->currentText(); }, "MODEM"},
      {29, "57600", [](BindingTest& t) { return t.P().cbRS232Baud->currentText(); }, "57600"},
      {30, "1200", [](BindingTest& t) { return t.P().cbRS485Baud->currentText(); }, "9600"},
      {35, "05", [](BindingTest& t) { return t.K().Label30->text(); }, "1010"},
      {36, "2", [](BindingTest& t) { return t.K().cbSwitchMode->currentText(); }, "При смене 1 в 0"},
      {37, "1", [](BindingTest& t) { return QString::number(t.K().bmSwitchMask->Value()); }, "8"},
      {37, "17", [](BindingTest& t) { return QString::number(t.K().bmSwitchMask->Value()); }, "8"},
      {41, "True", [](BindingTest& t) { return QString::number(t.P().EDYNAMIC_IPChk->isChecked()); }, "1"},
      {41, "FALSE", [](BindingTest& t) { return QString::number(t.P().ELOCAL_IPEdt->isEnabled()); }, "1"},
      {43, "2000", [](BindingTest& t) { return QString::number(t.P().EREMOTE_S_PORTEdt->value()); }, "2000"},
      {45, "FALSE", [](BindingTest& t) { return QString::number(t.P().USDBal->isEnabled()); }, "0"},
      {46, "true", [](BindingTest& t) { return QString::number(t.P().cbTESTSRV->currentIndex()); }, "0"},
      {47, "FALSE", [](BindingTest& t) { return QString::number(t.P().DIFFINTIPChk->isChecked()); }, "1"},
      {49, "ODD", [](BindingTest& t) { return t.P().cbRS485Parity->currentText(); }, "ODD"},
      {100, "Dom V 5", [](BindingTest& t) { return t.W().Common().CommentsEdt->text(); }, "Dom_v_5"},
      {101, "3", [](BindingTest& t) { return QString::number(t.W().ActiveProfileGrp()->ItemIndex()); }, "2"},
      {104, "2", [](BindingTest& t) { return t.K().Contact(5).cbModeK->currentText(); }, "при потере питания"},
      {52, "ADC", [](BindingTest& t) { return t.K().Contact(1).cbTypeK->currentText(); }, "АЦП (0..3.3В)(3.х)"},
      {65, "6", [](BindingTest& t) { return QString::number(t.K().Contact(2).cbModeK->currentIndex()); }, "-1"},
  };
  // EditValue is preset to "edit" so the second check shows that filling a control alone writes
  // nothing back for these parameters.
  for (const Case& c : cases) {
    Values()[c.index].EditValue = "edit";
    w_->ConfigToControl(c.index, c.value);
    EXPECT_EQ(c.shown(*this), c.expected) << c.index << " " << c.value;
    EXPECT_EQ(Values()[c.index].EditValue, "edit") << c.index << " " << c.value;
  }
}

// A value missing from a list keeps the previous selection: 27 "MODEM" keeps ETHER, 50 "MARK"
// keeps index 2, and 101 "9" keeps index 1.
TEST_F(BindingTest, SelectionsThatStayAndSwitchWords) {
  P().cbPageRS232DestPort->setCurrentIndex(1);
  w_->ConfigToControl(27, "MODEM");
  EXPECT_EQ(P().cbPageRS232DestPort->currentText(), "ETHER");
  P().cbRS232Parity->setCurrentIndex(2);
  w_->ConfigToControl(50, "MARK");
  EXPECT_EQ(P().cbRS232Parity->currentIndex(), 2);
  w_->ActiveProfileGrp()->SetItemIndex(1);
  w_->ConfigToControl(101, "9");
  EXPECT_EQ(w_->ActiveProfileGrp()->ItemIndex(), 1);

  // The switches store words, not the given value: 4 "FALSE" becomes "On" in both values, and 5
  // "TRUE" becomes "Off".
  w_->ConfigToControl(4, "FALSE");
  EXPECT_EQ(Values()[4].EditValue, "On");
  EXPECT_EQ(Values()[4].DeviceValue, "On");
  EXPECT_EQ(w_->Common().SW1Label->text(), "On");
  w_->ConfigToControl(5, "TRUE");
  EXPECT_EQ(Values()[5].DeviceValue, "Off");
  EXPECT_EQ(w_->Common().SW2Label->text(), "Off");

  // The serial number shows its edit value, not the given one.
  Values()[0].EditValue = "777";
  // Parameter 0 shows the EditValue "777" and ignores the given "123".
  w_->ConfigToControl(0, "123");
  EXPECT_EQ(w_->Common().ZavNum->text(), "777");
}

// Every parameter gets an empty value. No EditValue or shown text may change, and no control may
// be left Guarded.
TEST_F(BindingTest, EmptyValuesChangeNothing) {
  for (int i = 0; i < kParamCount; ++i) Values()[i].EditValue = "edit";
  const QString before = B().IPBroker->text();
  for (int i = 0; i < kParamCount; ++i) w_->ConfigToControl(i, "");
  for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(Values()[i].EditValue, "edit") << i;
  EXPECT_EQ(B().IPBroker->text(), before);
  for (QWidget* c : w_->findChildren<QWidget*>()) EXPECT_FALSE(Guarded(c)) << c->objectName().toStdString();
}

// Stop hour 25 means working all day: the forever radio is checked and EndHour is disabled. 18
// switches to the interval and records 18.
TEST_F(BindingTest, StopTimeAndWorkTime) {
  Read(24, "25");
  EXPECT_TRUE(B().rbForeferWorkTime->isChecked());
  EXPECT_FALSE(B().EndHour->isEnabled());
  Read(24, "18");
  EXPECT_TRUE(B().rbIntervalWorkTime->isChecked());
  EXPECT_EQ(B().EndHour->value(), 18);
  EXPECT_TRUE(B().StartHour->isEnabled());
  EXPECT_EQ(Values()[24].EditValue, "18");
  B().StartHour->setValue(6);
  EXPECT_EQ(Values()[23].EditValue, "6");
  // Clicking forever writes 0 and 25, but ControlsToConfig then collects the StartHour spin's 6
  // again.
  B().rbForeferWorkTime->setChecked(true);
  EXPECT_EQ(Values()[23].EditValue, "0");
  EXPECT_EQ(Values()[24].EditValue, "25");
  w_->ControlsToConfig();
  EXPECT_EQ(Values()[23].EditValue, "6");
  EXPECT_EQ(Values()[24].EditValue, "25");
}

// Parameter 44 drives both server modes: "0" unchecks them and "10001" checks them.
TEST_F(BindingTest, InternalPortChecksTheServerModes) {
  QRadioButton* g = w_->Start().StartRadio("rbStartPage_G_Server");
  QRadioButton* ge = w_->Start().StartRadio("rbStartPage_G_SERVER_E_CLIENT");
  Read(44, "0");
  EXPECT_FALSE(g->isChecked());
  EXPECT_FALSE(ge->isChecked());
  Read(44, "10001");
  EXPECT_TRUE(g->isChecked());
  EXPECT_TRUE(ge->isChecked());
}

// User edits write through: index 1 of the Ethernet destination becomes "RS232", and index 3 of
// the USB destination becomes "ETHERNET".
TEST_F(BindingTest, UserEditsReachTheEditValuesAfterAFill) {
  Read(8, "abc");
  Read(15, "abc");
  P().PinKod->setText("1234");
  P().PinKod2->setText("0007");
  EXPECT_EQ(Values()[8].EditValue, "1234");
  EXPECT_EQ(Values()[15].EditValue, "0007");

  w_->Common().CommentsEdt->setText("Dom V 5");
  EXPECT_EQ(w_->Common().CommentsEdt->text(), "Dom_v_5");
  EXPECT_EQ(Values()[100].EditValue, "Dom_v_5");

  P().cbPageEthernetDestPort->setCurrentIndex(1);
  // The lists are bound to activated, which only user choices emit, so the test emits it by hand.
  // That is why setCurrentIndex on RS485 baud below writes nothing.
  emit P().cbPageEthernetDestPort->activated(1);
  EXPECT_EQ(Values()[26].EditValue, "RS232");
  P().cbPageUSBDestPort->setCurrentIndex(3);
  emit P().cbPageUSBDestPort->activated(3);
  EXPECT_EQ(Values()[107].EditValue, "ETHERNET");

  // A list changed by the program runs nothing.
  Values()[30].EditValue = "edit";
  P().cbRS485Baud->setCurrentIndex(0);
  EXPECT_EQ(Values()[30].EditValue, "edit");

  P().EDYNAMIC_IPChk->setChecked(false);
  EXPECT_EQ(Values()[41].EditValue, "FALSE");
  EXPECT_TRUE(P().ELOCAL_IPEdt->isEnabled());
  // Unchecking DIFFINTIP stores "TRUE", the inverse of the box.
  P().DIFFINTIPChk->setChecked(false);
  EXPECT_EQ(Values()[47].EditValue, "TRUE");

  // Profile buttons are zero-based and the value is one-based, so button 3 stores "4".
  w_->ActiveProfileGrp()->Button(3)->click();
  EXPECT_EQ(Values()[101].EditValue, "4");
  P().eSILENCETIME->setValue(30);
  EXPECT_EQ(Values()[48].EditValue, "30");

  // The start page's own parity is bound to nothing.
  const Config before = Values();
  w_->Start().ParityCOM->setCurrentIndex(1);
  emit w_->Start().ParityCOM->activated(1);
  for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(Values()[i].EditValue, before[i].EditValue) << i;
}

// The switch mode and mask collect back as read. A mask read as "1" shows 8 and collects as "1"
// again.
TEST_F(BindingTest, CollectedForms) {
  Read(36, "2");
  Read(37, "6");
  w_->ControlsToConfig();
  EXPECT_EQ(Values()[36].EditValue, "2");
  EXPECT_EQ(Values()[37].EditValue, "6");
  Read(37, "1");
  EXPECT_EQ(K().bmSwitchMask->Value(), 8u);
  w_->ControlsToConfig();
  EXPECT_EQ(Values()[37].EditValue, "1");

  // EREMOTE_PORT: the server edit while its group shows, then the client edit.
  P().EREMOTE_S_PORTEdt->setValue(1111);
  P().EREMOTE_PORTEdt->setValue(2222);
  // EREMOTE_PORT follows the Ethernet work mode: mode 0 takes the server edit (1111), mode 1 the
  // client edit (2222), and mode 2 leaves "none".
  const std::pair<int, const char*> modes[] = {{0, "1111"}, {1, "2222"}, {2, "none"}};
  for (const auto& [mode, expected] : modes) {
    P().rgEthernetWorkMode->SetItemIndex(mode);
    Values()[43].EditValue = "none";
    w_->ControlsToConfig();
    EXPECT_EQ(Values()[43].EditValue, expected) << mode;
  }

  // A list without a selection collects nothing.
  Read(36, "9");
  Read(52, "????");
  Read(53, "5");
  w_->ControlsToConfig();
  EXPECT_EQ(Values()[36].EditValue, "9");
  EXPECT_EQ(Values()[52].EditValue, "????");
  EXPECT_EQ(Values()[53].EditValue, "5");
}

// A device configuration as the emulator's factory store has it, with the values that shape pages.
std::map<int, std::string> DeviceConfiguration() {
  // Parameters 0–50 and 99–107 with fixed values. The contact blocks are filled below.
  std::map<int, std::string> v = {
      {0, "100234"}, {1, "TARV-5 GSM V3.07"}, {2, "01.01.24"}, {3, "12:00:00"}, {4, "FALSE"}, {5, "TRUE"},
      {6, "123456789"}, {7, "Balance 100.00"}, {8, "0000"}, {9, "internet"}, {10, "user"}, {11, "pass"},
      {12, "*100#"}, {13, "1"}, {15, "0123"}, {16, "apn2"}, {17, "user2"}, {18, "pass2"}, {19, "*102#"},
      {20, "10.0.0.1"}, {21, "10003"}, {22, "+790012345678"}, {23, "0"}, {24, "18"}, {25, "RS485"},
      {26, "RS232"}, {27, "ETHER"}, {28, "RS232"}, {29, "9600"}, {30, "19200"}, {31, "TRUE"}, {32, "FALSE"},
      {33, "TRUE"}, {34, "FALSE"}, {35, "05"}, {36, "1"}, {37, "6"}, {38, "192.168.0.102"}, {39, "255.255.255.0"},
      {40, "192.168.0.1"}, {41, "FALSE"}, {42, "192.168.0.100"}, {43, "10001"}, {44, "10001"}, {45, "TRUE"},
      {46, "FALSE"}, {47, "FALSE"}, {48, "1440"}, {49, "EVEN"}, {50, "NONE"},
      {99, "555555,555555,555555,555555,555555,111111,111111"}, {100, "Dom_5"}, {101, "2"},
      {102, "TRUE"}, {103, "Battery"}, {104, "1"}, {105, "+79001234567"}, {106, "0"}, {107, "MODEM"}};
  const char* types[] = {"D_INP", "D_OUT", "XYZ", "DS_18B"};
  const char* modes[] = {"3", "5", "0", "5"};  // contact 4: mode 5 on a notification type
  for (int n = 1; n <= 4; ++n) {
    // Each contact has 12 parameters from 51: contact 1 takes 51..62, and contact 4 takes 87..98.
    const int b = 51 + 12 * (n - 1);
    v[b] = n % 2 ? "TRUE" : "FALSE";
    v[b + 1] = types[n - 1];
    v[b + 2] = modes[n - 1];
    v[b + 3] = "Msg" + std::to_string(n);
    v[b + 4] = "TRUE";
    v[b + 5] = "+790012345678";
    v[b + 6] = "12,5";
    v[b + 7] = "FALSE";
    v[b + 8] = "10";
    v[b + 9] = "100,0";
    v[b + 10] = "0,0";
    v[b + 11] = "0";
  }
  return v;
}

// Filling every index changes EditValue only for the switch words (4, 5) and the hours (23, 24)
// that the work-time radio records.
TEST_F(BindingTest, FillingAllIndicesChangesOnlyTheNamedEditValues) {
  for (TConfig& c : Values()) c.EditValue = "edit";
  for (const auto& [i, value] : DeviceConfiguration()) w_->ConfigToControl(i, value);
  // SW1/SW2 take their words; the stop time 18 switched the work time to the interval, whose
  // click records both hours.
  const std::map<int, std::string> changed = {{4, "On"}, {5, "Off"}, {23, "0"}, {24, "18"}};
  for (int i = 0; i < kParamCount; ++i) {
    const auto it = changed.find(i);
    EXPECT_EQ(Values()[i].EditValue, it == changed.end() ? "edit" : it->second) << i;
  }
  // The firmware text "V3.07" is read as the number 307.
  EXPECT_EQ(w_->Firmware().FirmwareVersion, 307);
  EXPECT_EQ(w_->Common().Proshivk->text(), "TARV-5 GSM V3.07");
  EXPECT_EQ(w_->Common().DateTimeEdt->text(), "01.01.24 12:00:00");
  EXPECT_EQ(P().TabVisible(PortsPage::kUsbTab), true);
}

// After Read and a full collection, no parameter may count as Changed. The message names the first
// one that does.
TEST_F(BindingTest, RoundTripOfADeviceConfiguration) {
  for (const auto& [i, value] : DeviceConfiguration()) Read(i, value);
  w_->ControlsToConfig();
  std::vector<int> changed;
  for (int i = 0; i < kParamCount; ++i)
    if (Values()[i].Changed()) changed.push_back(i);
  EXPECT_EQ(changed, std::vector<int>{}) << "first changed: " << (changed.empty() ? -1 : changed[0]) << " "
                                         << (changed.empty() ? "" : Values()[changed[0]].EditValue);
  EXPECT_EQ(P().PinKod->text(), "0000");
  EXPECT_EQ(P().PinKod2->text(), "0123");
  EXPECT_EQ(K().Contact(1).TelNumK->text(), "+790012345678");
  // The unknown type "XYZ" of contact 3 and mode 5 of contact 4 show no selection, while contact
  // 2's mode 5 shows index 5.
  EXPECT_EQ(K().Contact(3).cbTypeK->currentIndex(), -1);
  EXPECT_EQ(K().Contact(4).cbModeK->currentIndex(), -1);
  EXPECT_EQ(K().Contact(2).cbModeK->currentIndex(), 5);
}

// The controls' normalisations reach the table: "Dom V" becomes "Dom_v", 37 "17" becomes "1", hour
// 300 becomes 23, and PIN 12345 becomes 9999.
TEST_F(BindingTest, TheFormsOwnNormalisationsAreCollected) {
  const std::pair<int, const char*> values[] = {{100, "Dom V"}, {37, "17"}, {23, "300"}, {8, "12345"}};
  for (const auto& [i, v] : values) Read(i, v);
  w_->ControlsToConfig();
  EXPECT_EQ(Values()[100].EditValue, "Dom_v");
  EXPECT_EQ(Values()[37].EditValue, "1");
  EXPECT_EQ(Values()[23].EditValue, "23");
  EXPECT_EQ(Values()[8].EditValue, "9999");
}

TEST_F(BindingTest, TypingLimitsBoundTypingOnly) {
  QLineEdit* pin = P().PinKod;
  pin->clear();
  // The letter is refused and typing stops at four digits, so "12a345" gives "1234".
  QTest::keyClicks(pin, "12a345");
  EXPECT_EQ(pin->text(), "1234");
  EXPECT_EQ(Values()[8].EditValue, "1234");

  QLineEdit* phone = K().Contact(1).TelNumK;
  Read(56, "+790012345678");
  EXPECT_EQ(phone->text(), "+790012345678");
  phone->end(false);
  // At 13 characters a further digit is refused. After a backspace the table gets the 12-character
  // number, and the 8 typed next is refused too.
  QTest::keyClick(phone, Qt::Key_9);
  EXPECT_EQ(phone->text(), "+790012345678");
  QTest::keyClick(phone, Qt::Key_Backspace);
  EXPECT_EQ(phone->text(), "+79001234567");
  EXPECT_EQ(Values()[56].EditValue, "+79001234567");
  QTest::keyClick(phone, Qt::Key_8);
  EXPECT_EQ(phone->text(), "+79001234567");

  QLineEdit* comments = W().Common().CommentsEdt;
  comments->clear();
  QTest::keyClicks(comments, QString(60, 'a'));
  // 60 typed letters leave 48 in the comments field.
  EXPECT_EQ(comments->text().size(), 48);
}

// For each edit, both the typed and the pasted "ä" are refused with one error each. The text and
// EditValue keep their old value.
TEST_F(BindingTest, TextOutsideWindows1251IsRefusedWhereTypedAndTheOldValueStays) {
  // A plain edit and one with a typing limit of its own.
  QLineEdit* apn = P().GPRSap;
  QLineEdit* comments = W().Common().CommentsEdt;
  Read(9, "internet");
  Read(100, "Вокзал");
  for (QLineEdit* edit : {apn, comments}) {
    dialogs_.Clear();
    edit->end(false);
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString("ä"), Qt::NoModifier);
    edit->insert("Zähler");  // as a paste
    // The refusals are shown only after pending events run, so processEvents comes before the
    // check.
    QCoreApplication::processEvents();  // the refusals show once the typing has been handled
    EXPECT_EQ(dialogs_.shown(),
              QStringList({"error: Текст \"" + edit->text() + "ä\" не принят: символы \"ä\" (U+00E4) нельзя "
                           "записать в кодировке Windows-1251",
                           "error: Текст \"" + edit->text() + "Zähler\" не принят: символы \"ä\" (U+00E4) "
                           "нельзя записать в кодировке Windows-1251"}))
        << edit->objectName().toStdString();
  }
  EXPECT_EQ(apn->text(), "internet");
  EXPECT_EQ(comments->text(), "Вокзал");
  EXPECT_EQ(Values()[9].EditValue, "internet");
  EXPECT_EQ(Values()[100].EditValue, "Вокзал");
  // Cyrillic and the code page's signs are taken.
  comments->insert("№1");
  EXPECT_EQ(Values()[100].EditValue, "Вокзал№1");
}

}  // namespace
}  // namespace tarv::balvik
