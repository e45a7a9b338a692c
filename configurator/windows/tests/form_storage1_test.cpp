/*
 * Checks how the main window keeps control values in the ini file at IniPath(): the file is
 * written when the window closes and read back when it opens. OtherPagesControls adds the
 * password, refresh and timer controls that the stored list names but whose pages are not built
 * here, and OpenWithPages passes it to Open so they exist before loading. The file is handled as
 * raw bytes with CRLF lines and cp1251 text. Masked hides each protected value so the whole file
 * can be compared with a fixed key list. To reopen, a test resets w_, dropping the window, and
 * opens again.
 */
#include <sys/stat.h>

#include <QRegularExpression>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "configurator/windows/tests/window_fixture.h"
#include "platform/cp1251.h"

namespace tarv::balvik {
namespace {

class FormStorage1Test : public testing::WindowFixture {
 protected:
  // The controls of the other pages that the storage keeps, where those pages are not built.
  static void OtherPagesControls(MainWindow& w) {
    QWidget* page = w.PageWidget(MainWindow::kSaveParamPage);
    const auto edit = [&](const char* name, const char* text) {
      // An existing control is left alone, so nothing is added where a page does build it.
      if (w.findChild<QLineEdit*>(name)) return;
      auto* e = new QLineEdit(text, page);
      e->setObjectName(name);
    };
    edit("PasswdEdit", "40917263");
    edit("JournalPasswordEdt", "5081936");
    if (!w.findChild<QSpinBox*>("RefreshPeriodEdt")) {
      auto* period = new QSpinBox(page);
      period->setObjectName("RefreshPeriodEdt");
      // Range 3 to 60 with value 5, and a 5000 ms interval, give the RefreshPeriodEdt_Value=5 and
      // RefreshTmr_Interval=5000 lines of kDefaults.
      period->setRange(3, 60);
      period->setValue(5);
    }
    if (!w.findChild<QTimer*>("RefreshTmr")) {
      auto* timer = new QTimer(page);
      timer->setObjectName("RefreshTmr");
      timer->setInterval(5000);
    }
  }
  void OpenWithPages() { Open(&OtherPagesControls); }
  void Close() { w_->close(); }

  // Binary mode keeps CRLF and cp1251 bytes exactly as they are in the file.
  std::string FileBytes() const {
    std::ifstream in(IniPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The temporary stream is flushed and closed at the end of the statement, before the window
  // opens the file.
  void WriteFile(const std::string& bytes) const { std::ofstream(IniPath(), std::ios::binary) << bytes; }
  // The file with each protected value replaced by "{sb1}*".
  std::string Masked() const {
    // The pattern takes {sb1} and the base64 run after it, stopping at the CR that ends the line.
    return QString::fromStdString(FileBytes())
        .replace(QRegularExpression("\\{sb1\\}[A-Za-z0-9+/=]+"), "{sb1}*")
        .toStdString();
  }
  QLineEdit* Edit(const char* name) const { return w_->findChild<QLineEdit*>(name); }
};

// The file a fresh start writes, keys in this order; each password reads {sb1}* after Masked.
constexpr const char* kDefaults =
    "[TForm1]\r\n"
    "JournalPasswordEdt_Text={sb1}*\r\n"
    "PasswdEdit_Text={sb1}*\r\n"
    "RefreshPeriodEdt_Value=5\r\n"
    "RefreshTmr_Interval=5000\r\n"
    "rgVerTARV_ItemIndex=1\r\n"
    "RBREAD_Journal_Checked=False\r\n"
    "RBREAD_Profiles_Checked=False\r\n"
    "RBread_osn_Checked=False\r\n"
    "RBReadAll_Checked=True\r\n"
    "rbViewStateTARV_Checked=False\r\n"
    "RBNoread_Checked=False\r\n"
    "cbRS232Baud_ItemIndex=4\r\n"
    "cbRS232Parity_ItemIndex=0\r\n"
    "cbRS485Baud_ItemIndex=2\r\n"
    "cbRS485Parity_ItemIndex=0\r\n"
    "NumCom_Value=7\r\n"
    "ActiveProfileGrp_ItemIndex=0\r\n"
    "BoudrCOM_ItemIndex=4\r\n"
    "ComPort1_BaudRate=br38400\r\n"
    "rbTARV5E_Checked=False\r\n"
    "rbTARV5G_Checked=True\r\n"
    "rbTARV5GE_Checked=False\r\n"
    "AboutBtn_Tag=0\r\n";

TEST_F(FormStorage1Test, AFreshFileHoldsTheListInOrderWithProtectedPasswords) {
  OpenWithPages();
  Close();
  EXPECT_EQ(Masked(), kDefaults);
  const std::string bytes = FileBytes();
  // Neither default password appears in clear.
  EXPECT_EQ(bytes.find("40917263"), std::string::npos);
  EXPECT_EQ(bytes.find("5081936"), std::string::npos);
  struct stat st{};
  // The key file beside the ini must be readable and writable by its owner only.
  ASSERT_EQ(stat((home_ / "Balvik.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next start restores them.
  w_.reset();
  OpenWithPages();
  EXPECT_EQ(Edit("PasswdEdit")->text(), "40917263");
  EXPECT_EQ(Edit("JournalPasswordEdt")->text(), "5081936");
}

TEST_F(FormStorage1Test, AWindowsFileKeepsItsOtherSectionsAndKeysInOrder) {
  // COMMENTS holds cp1251 bytes, as a file written on Windows would.
  const std::string comments = platform::Utf8ToCp1251("Вокзал");
  WriteFile("[DefZn]\r\nreg=2\r\nmode=1\r\nCOMMENTS=" + comments + "\r\nMyKey=1\r\n\r\n"
            "[TForm1]\r\nOldKey=x\r\nNumCom_Value=3\r\nrbTARV5GE_Checked=True\r\nrbTARV5G_Checked=False\r\n"
            "PasswdEdit_Text=secret\r\nBoudrCOM_ItemIndex=9\r\nrgVerTARV_ItemIndex=abc\r\n"
            "ComPort1_BaudRate=br12345\r\n\r\n[Other]\r\nA=1\r\n");
  OpenWithPages();
  // Restored with the click behaviours; the values the controls cannot take are skipped.
  EXPECT_EQ(w_->Start().NumCom->value(), 3);
  EXPECT_TRUE(w_->Start().rbTARV5GE->isChecked());
  EXPECT_EQ(w_->DeviceModel(), 2);
  EXPECT_EQ(w_->Start().BoudrCOM->currentIndex(), 4);
  EXPECT_EQ(w_->Start().rgVerTARV->ItemIndex(), 1);
  EXPECT_EQ(Edit("PasswdEdit")->text(), "secret");  // a clear value of an older file
  Edit("JournalPasswordEdt")->setText("Пароль");
  w_->Start().NumCom->setValue(4);
  Close();

  const std::string bytes = FileBytes();
  // The other sections, OldKey and the file's own key order are kept; NumCom gets the new 4 and
  // the password is now written protected.
  EXPECT_TRUE(bytes.starts_with("[DefZn]\r\nreg=2\r\nmode=1\r\nCOMMENTS=" + comments + "\r\nMyKey=1\r\n\r\n"
                                "[TForm1]\r\nOldKey=x\r\nNumCom_Value=4\r\nrbTARV5GE_Checked=True\r\n"
                                "rbTARV5G_Checked=False\r\nPasswdEdit_Text={sb1}"))
      << bytes;
  EXPECT_TRUE(bytes.ends_with("\r\n[Other]\r\nA=1\r\n")) << bytes;
  EXPECT_EQ(bytes.find("secret"), std::string::npos);
  // The new journal password is searched for in cp1251, the encoding the file uses.
  EXPECT_EQ(bytes.find(platform::Utf8ToCp1251("Пароль")), std::string::npos);
  // BoudrCOM is written from the control, so the rejected 9 becomes 4.
  EXPECT_NE(bytes.find("BoudrCOM_ItemIndex=4\r\n"), std::string::npos);

  w_.reset();
  OpenWithPages();
  // Both passwords come back from their protected form: the one that was clear before and the new
  // one.
  EXPECT_EQ(Edit("PasswdEdit")->text(), "secret");
  EXPECT_EQ(Edit("JournalPasswordEdt")->text(), "Пароль");
}

TEST_F(FormStorage1Test, AProtectedValueThatCannotBeOpenedLeavesTheDefault) {
  WriteFile("[TForm1]\r\nPasswdEdit_Text={sb1}AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\r\n"
            "RBNoread_Checked=True\r\nRBReadAll_Checked=False\r\nrbTARV5E_Checked=True\r\n"
            "rbTARV5G_Checked=False\r\nrbTARV5GE_Checked=False\r\n");
  OpenWithPages();
  // The {sb1} value fails to open, so the control keeps 40917263, and the remaining keys still
  // load.
  EXPECT_EQ(Edit("PasswdEdit")->text(), "40917263");
  EXPECT_TRUE(w_->Start().RBNoread->isChecked());
  EXPECT_FALSE(w_->Start().RBReadAll->isChecked());
  EXPECT_TRUE(w_->Start().rbTARV5E->isChecked());
  // The 5E button gives model 1, which hides the modem tab on the ports page.
  EXPECT_EQ(w_->DeviceModel(), 1);
  EXPECT_FALSE(w_->Ports().TabVisible(PortsPage::kModemTab));
}

}  // namespace
}  // namespace tarv::balvik
