/*
 * Tests that FormStorage writes each registered control's property into the form's section as
 * Name_Property keys, keeps other sections, and on restore skips values a control cannot take and
 * keys that are absent.
 */
#include "platform/qt/form_storage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

using tarv::platform::IniFile;
using tarv::qtui::FormStorage;

namespace {

// Returns an unparented widget that the caller owns; its object name becomes the prefix of its
// keys.
template <typename W>
W* Named(const char* name) {
  auto* w = new W;
  w->setObjectName(name);
  return w;
}

}  // namespace

TEST(FormStorage, SavesAndRestoresNamedProperties) {
  std::unique_ptr<QCheckBox> check(Named<QCheckBox>("RBReadAll"));
  std::unique_ptr<QLineEdit> edit(Named<QLineEdit>("PasswdEdit"));
  std::unique_ptr<QSpinBox> spin(Named<QSpinBox>("NumCom"));
  std::unique_ptr<QComboBox> combo(Named<QComboBox>("BoudrCOM"));
  spin->setRange(1, 255);
  combo->addItems({"9600", "19200", "38400"});
  int custom = 38400;
  FormStorage storage("TForm1");
  storage.AddChecked(check.get());
  storage.AddText(edit.get());
  storage.AddValue(spin.get());
  storage.AddItemIndex(combo.get());
  // A custom entry: the getter gives the text to store, and the setter parses it and returns false
  // to reject it, as Restore does with "fast" below.
  storage.Add("ComPort1_BaudRate", [&] { return "br" + QString::number(custom); },
              [&](const QString& t) {
                if (!t.startsWith("br")) return false;
                custom = t.mid(2).toInt();
                return true;
              });

  check->setChecked(true);
  edit->setText("текст");
  spin->setValue(3);
  combo->setCurrentIndex(2);
  IniFile ini;
  ini.WriteString("DefZn", "HARDNUM", "5");
  storage.Save(ini);
  // Keys come in the order the controls were added, on CRLF lines, after the section the file
  // already held.
  EXPECT_EQ(ini.Serialize(),
            "[DefZn]\r\nHARDNUM=5\r\n\r\n[TForm1]\r\nRBReadAll_Checked=True\r\nPasswdEdit_Text=\xF2\xE5\xEA\xF1\xF2\r\n"
            "NumCom_Value=3\r\nBoudrCOM_ItemIndex=2\r\nComPort1_BaudRate=br38400\r\n");

  // Values a control cannot take are skipped; missing keys leave the control alone.
  IniFile stored;
  // NumCom_Value=999 is outside the spin box range 1..255, so the value stays 3; PasswdEdit_Text
  // is absent, so the edit keeps its text.
  stored.Parse("[TForm1]\r\nRBReadAll_Checked=False\r\nNumCom_Value=999\r\nBoudrCOM_ItemIndex=1\r\n"
               "ComPort1_BaudRate=fast\r\n");
  storage.Restore(stored);
  EXPECT_FALSE(check->isChecked());
  EXPECT_EQ(spin->value(), 3);
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(edit->text(), "текст");
  EXPECT_EQ(custom, 38400);
}

TEST(FormStorage, AValueThatCannotBeGivenLeavesTheStoredOne) {
  FormStorage storage("TForm1");
  storage.Add("PasswdEdit_Text", []() -> std::optional<QString> { return std::nullopt; },
              [](const QString&) { return true; });
  IniFile ini;
  ini.Parse("[TForm1]\r\nPasswdEdit_Text={sb1}sealed\r\n");
  storage.Save(ini);
  // A getter that returns nullopt makes Save leave the key already in the file as it was.
  EXPECT_EQ(ini.ReadString("TForm1", "PasswdEdit_Text"), "{sb1}sealed");
}
