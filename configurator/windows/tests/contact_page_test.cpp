/*
 * Drives the contacts page of the main window through its widgets and checks what each action
 * writes into Values(), indexed by Param(contact, k). Type and mode combo boxes are changed by
 * setting an index and then emitting activated by hand. Text fields and checkboxes are changed
 * through their setters, and schedule boxes by mouse clicks whose confirmation is answered through
 * dialogs_. ConfigToControl plays a fill from the device, and the tests check that it updates
 * controls while a marker placed in EditValue survives. Each test starts from a window opened in
 * SetUp.
 */
#include <QTest>

#include "configurator/windows/tests/window_fixture.h"

namespace tarv::balvik {
namespace {

constexpr int kScheduleMask = 99;
// Twelve fields per contact starting at 51: Param(2, 1) = 51 + 12 + 1 = 64, and Param(3, 9) = 51 +
// 24 + 9 = 84.
int Param(int contact, int k) { return 51 + 12 * (contact - 1) + k; }

class ContactPageTest : public testing::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Builds the window after the fixture's own set-up; every K() call below goes through w_.
    Open();
  }
  ContactPage& K() { return w_->Contacts(); }
  // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so the
  // signal is emitted by hand to reach the page's handler as a click would.
  void ChooseType(int contact, int item) {
    QComboBox* list = K().Contact(contact).cbTypeK;
    list->setCurrentIndex(item);
    emit list->activated(item);
  }
  // isHidden reflects the widget's own show/hide state and, unlike isVisible, does not depend on
  // its ancestors being on screen.
  static bool Shown(const QWidget* w) { return !w->isHidden(); }
};

TEST_F(ContactPageTest, TypeChoiceAdaptsOnlyItsContact) {
  // Item 1 is stored as D_OUT; it hides the value and limit fields and replaces contact 2's mode
  // list and label.
  ChooseType(2, 1);  // "Управление"
  EXPECT_EQ(Values()[Param(2, 1)].EditValue, "D_OUT");
  const ContactControls& c2 = K().Contact(2);
  EXPECT_FALSE(Shown(c2.feValueK) || Shown(c2.feMinK) || Shown(c2.feMaxK));
  EXPECT_EQ(c2.cbModeK->count(), 7);
  EXPECT_EQ(c2.cbModeK->itemText(5), "5:Дискретное регулирование периодическое(прямое)");
  EXPECT_EQ(c2.ModeLabel->text(), "Режим управления");
  EXPECT_EQ(c2.ModeLabel->objectName(), "Label49");
  // The other contacts keep the four-item list and the colon-ended label, so the handler touches
  // only the chosen contact.
  for (int other : {1, 3, 4}) {
    EXPECT_EQ(K().Contact(other).cbModeK->count(), 4) << other;
    EXPECT_EQ(K().Contact(other).ModeLabel->text(), "Режим оповещения:") << other;
    EXPECT_NE(Values()[Param(other, 1)].EditValue, "D_OUT") << other;
  }

  // For each type item: whether value, min and max are shown, and whether the period spin box and
  // its label are.
  struct Case {
    int item;
    bool values, period;
  };
  for (const Case& c : {Case{3, true, true}, Case{4, true, true}, Case{2, true, false}, Case{5, true, false},
                        Case{0, false, false}}) {
    ChooseType(1, c.item);
    const ContactControls& c1 = K().Contact(1);
    EXPECT_EQ(Shown(c1.feValueK), c.values) << c.item;
    EXPECT_EQ(Shown(c1.feMinK), c.values) << c.item;
    EXPECT_EQ(Shown(c1.feMaxK), c.values) << c.item;
    EXPECT_EQ(Shown(c1.sePeriod_K), c.period) << c.item;
    EXPECT_EQ(Shown(c1.PeriodOprosaK_Lab), c.period) << c.item;
    // StateK stays visible for every type in the list.
    EXPECT_TRUE(Shown(c1.StateK));
    // The stored text is the name at the same index in ContactTypeNames.
    EXPECT_EQ(Values()[Param(1, 1)].EditValue, ContactTypeNames[c.item]);
  }
}

TEST_F(ContactPageTest, ModeOfAControlTypeSurvivesATypeChangeInTheValue) {
  ChooseType(3, 1);
  QComboBox* modes = K().Contact(3).cbModeK;
  modes->setCurrentIndex(5);
  emit modes->activated(5);
  // Mode item 5 is stored as its number at field 2 of contact 3.
  EXPECT_EQ(Values()[Param(3, 2)].EditValue, "5");
  // Back at type 0, the list returns to four items with nothing chosen, while the stored mode
  // keeps 5.
  ChooseType(3, 0);
  EXPECT_EQ(modes->count(), 4);
  EXPECT_EQ(modes->currentIndex(), -1);
  EXPECT_EQ(K().Contact(3).ModeLabel->text(), "Режим оповещения");
  EXPECT_EQ(Values()[Param(3, 2)].EditValue, "5");
  // A type from the device that is none of the six: the page of type -1.
  w_->ConfigToControl(Param(3, 1), "????");
  // An unknown type name leaves no item chosen and the value fields hidden, with the four-item
  // mode list.
  EXPECT_EQ(K().Contact(3).cbTypeK->currentIndex(), -1);
  EXPECT_TRUE(K().Contact(3).feValueK->isHidden());
  EXPECT_EQ(modes->count(), 4);
}

TEST_F(ContactPageTest, EditsStoreIntoTheirContact) {
  // Each widget writes to its own field: feMaxK at 9, SMSK at 3, SendSMSK at 4 as TRUE, sePeriod_K
  // at 8; text is stored as typed, decimal comma included.
  K().Contact(3).feMaxK->setText("55,5");
  EXPECT_EQ(Values()[Param(3, 9)].EditValue, "55,5");
  K().Contact(4).SMSK->setText("Door");
  EXPECT_EQ(Values()[Param(4, 3)].EditValue, "Door");
  K().Contact(2).SendSMSK->setChecked(true);
  EXPECT_EQ(Values()[Param(2, 4)].EditValue, "TRUE");
  K().Contact(1).sePeriod_K->setValue(30);
  EXPECT_EQ(Values()[Param(1, 8)].EditValue, "30");
  // Contact 5 is checked at 102 and 105 directly; Param(5, 3) and Param(5, 6) give the same
  // numbers.
  K().Contact(5).ActiveK->setChecked(true);
  EXPECT_EQ(Values()[102].EditValue, "TRUE");
  K().Contact(5).TelNumK->setText("+7");
  EXPECT_EQ(Values()[105].EditValue, "+7");
  // TELNUMEdt belongs to the page rather than to a contact, and stores at 22.
  K().TELNUMEdt->setText("+7900");
  EXPECT_EQ(Values()[22].EditValue, "+7900");
  // A filled control never stores.
  Values()[Param(3, 9)].EditValue = "edit";
  // The marker set just before would be overwritten if the fill stored; it is still there, while
  // the field shows the new text.
  w_->ConfigToControl(Param(3, 9), "77,0");
  EXPECT_EQ(K().Contact(3).feMaxK->text(), "77,0");
  EXPECT_EQ(Values()[Param(3, 9)].EditValue, "edit");
}

TEST_F(ContactPageTest, ScheduleRowsAndText) {
  // Seven comma-separated hex rows, one for each BitMask row 0 to 6.
  const QString defaults = "555555,555555,555555,555555,555555,111111,111111";
  ASSERT_EQ(K().ScheduleMaskEdt->text(), defaults);
  TBitMask* tuesday = K().BitMask[1];
  // Box i holds bit 23 - i, so box 22 is bit 1, box 19 is hour 4 and box 18 is hour 5; the
  // tooltips use the matching Russian plural.
  QCheckBox* hour1 = tuesday->Box(22);  // the leftmost box is hour 23
  EXPECT_EQ(hour1->toolTip(), "1 час");
  EXPECT_EQ(tuesday->Box(0)->toolTip(), "23 часа");
  EXPECT_EQ(tuesday->Box(19)->toolTip(), "4 часа");
  EXPECT_EQ(tuesday->Box(18)->toolTip(), "5 часов");
  Values()[kScheduleMask].EditValue = "edit";

  // The click asks for confirmation; a refusal undoes it, so the box stays unchecked and the text
  // and the marker are unchanged.
  dialogs_.Answer({false});
  QTest::mouseClick(hour1, Qt::LeftButton);
  EXPECT_EQ(K().ScheduleMaskEdt->text(), defaults);
  EXPECT_EQ(Values()[kScheduleMask].EditValue, "edit");
  EXPECT_FALSE(hour1->isChecked());

  dialogs_.Answer({true});
  QTest::mouseClick(hour1, Qt::LeftButton);
  // Setting bit 1 turns the second row 0x555555 into 0x555557, and this time the text is stored.
  const QString changed = "555555,555557,555555,555555,555555,111111,111111";
  EXPECT_EQ(K().ScheduleMaskEdt->text(), changed);
  EXPECT_EQ(Values()[kScheduleMask].EditValue, changed.toStdString());

  // Typing a single row clears the six missing rows to 0 and stores the text as typed.
  K().ScheduleMaskEdt->setText("FFFFFF");
  EXPECT_EQ(K().BitMask[0]->Value(), 0xFFFFFFu);
  for (int d = 1; d < 7; ++d) EXPECT_EQ(K().BitMask[d]->Value(), 0u) << d;
  EXPECT_EQ(Values()[kScheduleMask].EditValue, "FFFFFF");

  // A fill sets the rows and stores nothing, also when the text is the same.
  Values()[kScheduleMask].EditValue = "edit";
  w_->ConfigToControl(kScheduleMask, "000001,000002,000003,000004,000005,000006,000007");
  EXPECT_EQ(K().BitMask[6]->Value(), 7u);
  EXPECT_EQ(Values()[kScheduleMask].EditValue, "edit");
  // Row 2 is cleared without going through the edit, so only a fill that reapplies the identical
  // text can bring back its 3.
  K().BitMask[2]->SetValue(0);
  w_->ConfigToControl(kScheduleMask, "000001,000002,000003,000004,000005,000006,000007");
  EXPECT_EQ(K().BitMask[2]->Value(), 3u);
  EXPECT_EQ(Values()[kScheduleMask].EditValue, "edit");
}

TEST_F(ContactPageTest, OldPageMaskAndModeHandlers) {
  K().bmSwitchMask->Box(0)->setChecked(true);  // contact 1, the row's highest bit
  dialogs_.Answer({true});
  // Box 1 is clicked with the confirmation accepted; boxes 0 and 1 together read 12 from the row,
  // while index 37 stores 3.
  QTest::mouseClick(K().bmSwitchMask->Box(1), Qt::LeftButton);
  EXPECT_EQ(K().bmSwitchMask->Value(), 12u);
  EXPECT_EQ(Values()[37].EditValue, "3");
  // Mode item 3 stores its number at 36.
  K().cbSwitchMode->setCurrentIndex(3);
  emit K().cbSwitchMode->activated(3);
  EXPECT_EQ(Values()[36].EditValue, "3");
  // The version adaptation chooses the sub-page.
  w_->Start().rgVerTARV->SetItemIndex(0);
  EXPECT_EQ(K().pcDrySwitches->currentIndex(), 0);
  // Item 2 selects the second sub-page, with the battery tab hidden and the first tab current.
  w_->Start().rgVerTARV->SetItemIndex(2);
  EXPECT_EQ(K().pcDrySwitches->currentIndex(), 1);
  EXPECT_FALSE(K().pcNewDrySwitches->isTabVisible(ContactPage::kBattery));
  EXPECT_EQ(K().pcNewDrySwitches->currentIndex(), 0);
}

}  // namespace
}  // namespace tarv::balvik
