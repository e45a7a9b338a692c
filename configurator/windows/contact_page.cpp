/*
 * Builds the contact page. A tab widget with a hidden tab bar holds a version-1.83 layout and a
 * version-2.X layout. The 2.X layout has one tab per contact plus a hidden battery tab. Below sits
 * a weekly schedule of seven 24-bit masks with a SCHEDULEMASK text. Each contact's widgets are
 * kept in contacts_ at the contact number minus one. UpdateContactControls shows or hides fields
 * by contact type and refills the mode list. ContactOf maps a sending control back to its contact
 * number, so one handler can serve every contact.
 */
#include "configurator/windows/contact_page.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QTabBar>
#include <QVBoxLayout>

#include "configurator/windows/page_controls.h"

namespace tarv::balvik {
namespace {

// Starting text of every SMS phone number field on this page.
constexpr const char* kDefaultPhone = "+79000000000";

// Item position is the type index UpdateContactControls tests: 1 is control, 2..5 show value and
// limits, and 3 and 4 also show a poll period.
const QStringList kTypeCaptions = {"Сухой контакт", "Управление", "Счетчик импульсов",
                                   "Датчик темп.(DS1820B)(3.х)", "Датчик темп.(DS1820)", "АЦП (0..3.3В)(3.х)"};
const QStringList kNotificationModes = {"не посылать", "при изм. состояния 0->1 (>MAX)",
                                        "при изм. состояния 1->0 (<MIN)", "при любом изменении"};
// Replaces the notification modes when a contact's type is control.
const QStringList kControlModes = {"0:Ручное управление",
                                   "1:Расписание (прямое)",
                                   "2:Расписание (инверсное)",
                                   "3:Дискретное регулирование непрерывное(прямое)",
                                   "4:Дискретное регулирование непрерывное(инверсное)",
                                   "5:Дискретное регулирование периодическое(прямое)",
                                   "6:Дискретное регулирование периодическое(инверсное)"};
const QStringList kBatteryModes = {"не посылать", "при восстановлении питания", "при потере питания",
                                   "при любом изменении"};
const char* const kDays[7] = {"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"};

// Picks the Russian plural for an hour count. 11..14 take "часов"; otherwise a last digit of 1
// takes "час", 2..4 take "часа", and the rest "часов". For example, 21 gives "21 час" and 12 gives
// "12 часов".
QString Hours(int h) {
  const int last = h % 10;
  if (h >= 11 && h <= 14) return QString("%1 часов").arg(h);
  if (last == 1) return QString("%1 час").arg(h);
  if (last >= 2 && last <= 4) return QString("%1 часа").arg(h);
  return QString("%1 часов").arg(h);
}

// Replaces every '#' in base with n, so "ActiveK_#Chk" with 2 gives "ActiveK_2Chk".
QByteArray Named(const char* base, int n) { return QByteArray(base).replace('#', QByteArray::number(n)); }

// Value fields hold one decimal from 0 to 99999999.9 and start hidden until UpdateContactControls
// shows them for types 2..5.
TFloatEdit* Float(QWidget* parent, const QByteArray& name, const QString& label) {
  auto* e = new TFloatEdit(parent);
  e->setObjectName(name);
  e->setAccessibleName(label);
  e->SetDigits(1);
  e->SetMin(0);
  e->SetMax(99999999.9L);
  e->hide();
  return e;
}

TBitMask* Mask(QWidget* parent, const QByteArray& name, const QString& label, const QString& hint, int size) {
  auto* m = new TBitMask(parent);
  m->setObjectName(name);
  m->setAccessibleName(label);
  m->setToolTip(hint);
  m->SetSize(size);
  // Keeps the layout from shrinking the mask below the size it has after SetSize.
  m->setMinimumSize(m->size());
  return m;
}

}  // namespace

ContactPage::ContactPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  pcDrySwitches = new QTabWidget(this);
  pcDrySwitches->setObjectName("pcDrySwitches");
  // With the bar hidden, the user cannot switch layouts; only code that sets the current index
  // can.
  pcDrySwitches->tabBar()->hide();
  pcDrySwitches->addTab(BuildOldPage(), "Версия 1.83");

  auto* new_page = new QWidget;
  new_page->setObjectName("tsNewDrySwitches");
  auto* new_layout = new QVBoxLayout(new_page);
  QGroupBox* group = Group(new_page, "GroupBox5", "Конфигурирование сухих контактов");
  auto* group_layout = new QVBoxLayout(group);
  pcNewDrySwitches = new QTabWidget(group);
  pcNewDrySwitches->setObjectName("pcNewDrySwitches");
  // Contact n becomes tab n-1. The battery tab is added after the contacts and starts hidden.
  for (int n = 1; n <= kContacts; ++n) pcNewDrySwitches->addTab(BuildContact(n), QString("Контакт %1").arg(n));
  pcNewDrySwitches->addTab(BuildBattery(), "Батарея");
  pcNewDrySwitches->setTabVisible(kBattery, false);
  pcNewDrySwitches->setCurrentIndex(0);
  group_layout->addWidget(pcNewDrySwitches);
  new_layout->addWidget(group);
  pcDrySwitches->addTab(new_page, "Версия 2.X");
  // The 2.X layout is the one shown at start.
  pcDrySwitches->setCurrentIndex(1);
  layout->addWidget(pcDrySwitches, 1);
  layout->addWidget(BuildSchedule());
}

QWidget* ContactPage::BuildOldPage() {
  auto* page = new QWidget;
  page->setObjectName("tsOldDrySwitches");
  auto* layout = new QVBoxLayout(page);
  QGroupBox* group = Group(page, "GroupBox6", "Контроль сухих контактов");
  auto* form = new QFormLayout(group);
  Label30 = new QLabel("0000", group);
  Label30->setObjectName("Label30");
  form->addRow("Состояние", Label30);
  cbSwitchMode = Combo(group, "cbSwitchMode", "Режим посылки SMS",
                       {"Не посылать ", "При смене 0 в 1", "При смене 1 в 0", "При любом изменении"}, 0);
  TELNUMEdt = Edit(group, "TELNUMEdt", "на номер", kDefaultPhone);
  LimitTyping(TELNUMEdt, 12);
  AddRows(form, {cbSwitchMode, TELNUMEdt});
  form->addRow("", new QLabel("1   2   3   4", group));
  // Four bits, lined up under the "1 2 3 4" caption row above.
  bmSwitchMask = Mask(group, "bmSwitchMask", "Контролир. контакты", "", 4);
  form->addRow("Контролир. контакты", bmSwitchMask);
  layout->addWidget(group);
  layout->addStretch(1);
  return page;
}

QWidget* ContactPage::BuildContact(int n) {
  auto* page = new QWidget;
  page->setObjectName(Named("tsDS#", n));
  auto* form = new QFormLayout(page);
  // The contact's widgets go into slot n-1, the same slot UpdateContactControls and ContactOf
  // read.
  ContactControls& c = contacts_[n - 1];
  c.ActiveK = Check(page, Named("ActiveK_#Chk", n),
                    n == 1 ? QString("Активность канала 1:    ") : QString("Активность канала %1").arg(n), false);
  c.ActiveK->setToolTip(QString("Активировать %1 контакт").arg(n));
  form->addRow(c.ActiveK);
  c.cbTypeK = Combo(page, Named("cbTypeK_#", n), "Тип контакта:", kTypeCaptions, 0);
  c.cbModeK = Combo(page, Named("cbModeK_#", n), "Режим оповещения:", kNotificationModes, 0);
  AddRows(form, {c.cbTypeK, c.cbModeK});
  static constexpr const char* kModeLabelNames[kContacts] = {"Label72", "Label49", "Label55", "Label62"};
  // This is the label QFormLayout created for the mode combo, fetched after AddRows.
  // FillContactModeItems later rewrites its text.
  c.ModeLabel = qobject_cast<QLabel*>(form->labelForField(c.cbModeK));
  c.ModeLabel->setObjectName(kModeLabelNames[n - 1]);
  c.SendSMSK = Check(page, Named("SendSMSK_#Chk", n), "Отправлять СМС на номер:", false);
  c.TelNumK = Edit(page, Named("TelNumK_#Edt", n), "Отправлять СМС на номер:", kDefaultPhone);
  LimitTyping(c.TelNumK, 12);
  // The SMS checkbox fills the label column, so this row shows the check instead of a text label.
  form->addRow(c.SendSMSK, c.TelNumK);
  c.SMSK = Edit(page, Named("SMSK_#Edt", n), "Сообщение:");
  LimitTyping(c.SMSK, 25);
  form->addRow("Сообщение:", c.SMSK);
  form->addRow("", new QLabel("только латин.", page));
  c.StateK = Check(page, Named("StateK_#Chk", n), "Значение:", false);
  // Right-to-left puts the box after its caption, so it reads like a form label beside the value
  // field.
  c.StateK->setLayoutDirection(Qt::RightToLeft);
  c.feValueK = Float(page, Named("feValueK_#", n), "Значение:");
  form->addRow(c.StateK, c.feValueK);
  c.feMinK = Float(page, Named("feMinK_#", n), "Минимум:");
  c.feMaxK = Float(page, Named("feMaxK_#", n), "Максимум:");
  form->addRow("Минимум:", c.feMinK);
  form->addRow("Максимум:", c.feMaxK);
  // The poll period is 1..255 seconds. It stays hidden, with its label, until the type is 3 or 4.
  c.sePeriod_K = Spin(page, Named("sePeriod_K#", n), "Период опроса, сек:", 1, 255, 1);
  c.sePeriod_K->hide();
  c.PeriodOprosaK_Lab = new QLabel("Период опроса, сек:", page);
  c.PeriodOprosaK_Lab->setObjectName(Named("PeriodOprosaK_Lab#", n));
  c.PeriodOprosaK_Lab->hide();
  form->addRow(c.PeriodOprosaK_Lab, c.sePeriod_K);
  return page;
}

QWidget* ContactPage::BuildBattery() {
  auto* page = new QWidget;
  page->setObjectName("ts_BATTERY");
  auto* form = new QFormLayout(page);
  // The battery fills only ActiveK, cbModeK, TelNumK and SMSK of its contacts_ slot. It is never
  // passed to UpdateContactControls, which accepts only 1..kContacts.
  ContactControls& c = contacts_[kBattery];
  c.ActiveK = Check(page, "ActiveK_5Chk", "Активность канала контроля батарейного питания", false);
  form->addRow(c.ActiveK);
  // A local, disabled combo: the battery's type is fixed and is not kept in contacts_.
  QComboBox* type = Combo(page, "cbTypeK_5", "Тип контакта:", {"Батарея"}, 0);
  type->setEnabled(false);
  // Index -1 leaves no battery mode selected at start.
  c.cbModeK = Combo(page, "cbModeK_5", "Режим оповещения:", kBatteryModes, -1);
  c.TelNumK = Edit(page, "TelNumK_5Edt", "Отправлять СМС на номер:", kDefaultPhone);
  LimitTyping(c.TelNumK, 12);
  c.SMSK = Edit(page, "SMSK_5Edt", "Сообщение:");
  LimitTyping(c.SMSK, 25);
  AddRows(form, {type, c.cbModeK, c.TelNumK, c.SMSK});
  form->addRow("", new QLabel("только латин.", page));
  return page;
}

QWidget* ContactPage::BuildSchedule() {
  QGroupBox* group =
      Group(this, "GroupBox7", "Расписание контактов управления (для версий, поддерживающих команду SCHEDULEMASK)");
  auto* grid = new QGridLayout(group);
  QStringList hints;
  for (int h = 0; h < 24; ++h) hints << Hours(h);
  // Each mask's tooltip holds all 24 hour names joined by carriage returns.
  const QString hint = hints.join('\r');
  QString odd, even;
  // Two header rows of hour numbers, each padded to three characters: odd hours 23..1 on top, even
  // hours 22..0 below, both descending left to right.
  for (int h = 23; h >= 1; h -= 2) odd += QString("%1").arg(h, 3);
  for (int h = 22; h >= 0; h -= 2) even += QString("%1").arg(h, 3);
  grid->addWidget(new QLabel(odd, group), 0, 1);
  grid->addWidget(new QLabel(even, group), 1, 1);
  // Monday to Friday default to 5592405 (0x555555), and Saturday and Sunday to 1118481 (0x111111).
  // These are the same values as the default SCHEDULEMASK text below.
  const quint32 defaults[7] = {5592405, 5592405, 5592405, 5592405, 5592405, 1118481, 1118481};
  for (int d = 0; d < 7; ++d) {
    grid->addWidget(new QLabel(kDays[d], group), d + 2, 0);
    // Masks are named BitMask1..BitMask7, one-based, while the array index d is zero-based.
    BitMask[d] = Mask(group, Named("BitMask#", d + 1), kDays[d], hint, 24);
    BitMask[d]->SetValue(defaults[d]);
    grid->addWidget(BitMask[d], d + 2, 1);
  }
  ScheduleMaskEdt = Edit(group, "ScheduleMaskEdt", "SCHEDULEMASK", "555555,555555,555555,555555,555555,111111,111111");
  grid->addWidget(new QLabel("SCHEDULEMASK", group), 9, 0);
  grid->addWidget(ScheduleMaskEdt, 9, 1);
  return group;
}

void ContactPage::UpdateContactControls(int n) {
  if (n < 1 || n > kContacts) return;
  ContactControls& c = contacts_[n - 1];
  const int t = c.cbTypeK->currentIndex();
  // Types 2..5 show value, minimum and maximum. Types 0 and 1 hide all three.
  const bool values = t >= 2 && t <= 5;
  c.feValueK->setVisible(values);
  c.feMinK->setVisible(values);
  c.feMaxK->setVisible(values);
  const bool period = t == 3 || t == 4;
  c.PeriodOprosaK_Lab->setVisible(period);
  c.sePeriod_K->setVisible(period);
  // The mode list is refilled on every type change, because type 1 swaps in the control mode list.
  FillContactModeItems(n, t);
}

void ContactPage::FillContactModeItems(int n, int t) {
  ContactControls& c = contacts_[n - 1];
  // The old index survives the refill only if the new list is long enough. For example, control
  // mode 5 becomes -1 (no selection) when the type changes back to the four notification modes.
  const int chosen = c.cbModeK->currentIndex();
  c.cbModeK->clear();
  const bool control = t == 1;
  c.cbModeK->addItems(control ? kControlModes : kNotificationModes);
  c.ModeLabel->setText(control ? "Режим управления" : "Режим оповещения");
  // The accessible name follows the label, so a control contact's combo is named "Режим
  // управления".
  c.cbModeK->setAccessibleName(c.ModeLabel->text());
  c.cbModeK->setCurrentIndex(chosen < c.cbModeK->count() ? chosen : -1);
}

void ContactPage::SetScheduleRows(const QString& text) {
  // ScheduleRowsOf turns the text into seven rows, and each day's mask takes its row in
  // Monday-first order.
  const ScheduleRows rows = ScheduleRowsOf(text.toStdString());
  for (int d = 0; d < 7; ++d) BitMask[d]->SetValue(rows[d]);
}

ScheduleRows ContactPage::Rows() const {
  ScheduleRows rows{};
  // Reads the seven masks back in the same Monday-first order that SetScheduleRows writes them.
  for (int d = 0; d < 7; ++d) rows[d] = BitMask[d]->Value();
  return rows;
}

int ContactPage::ContactOf(const QObject* sender) const {
  // Five slots are searched, one more than kContacts' four tabs on the 2.X page. A result of 0
  // means the sender is no contact's control.
  for (int n = 1; n <= 5; ++n) {
    const ContactControls& c = contacts_[n - 1];
    const QObject* controls[] = {c.ActiveK, c.cbTypeK, c.cbModeK, c.SendSMSK, c.TelNumK, c.SMSK,
                                 c.StateK, c.feValueK, c.feMinK, c.feMaxK, c.sePeriod_K};
    for (const QObject* o : controls)
      if (o && o == sender) return n;
  }
  return 0;
}

}  // namespace tarv::balvik
