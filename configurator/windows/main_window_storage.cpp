// FormStorage1: the remembered control settings in section "TForm1" of Balvik.ini.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include "configurator/windows/main_window.h"
#include "configurator/windows/ports_page.h"
#include "configurator/windows/start_page.h"
#include "platform/qt/core/cp1251_text.h"

namespace tarv::balvik {
namespace {

using qtui::FormStorage;

// A check state: "False" unchecks even the checked radio of a group.
void AddChecked(FormStorage& storage, QAbstractButton* b) {
  // Stored as "<objectName>_Checked". Text that ParseBool rejects is refused, and the button keeps
  // its state. Uncheck is used because setChecked(false) has no effect on the checked button of an
  // exclusive group.
  storage.Add(b->objectName() + "_Checked", [b] { return FormStorage::BoolText(b->isChecked()); },
              [b](const QString& t) {
                bool v = false;
                if (!FormStorage::ParseBool(t, v)) return false;
                if (v) b->setChecked(true);
                else Uncheck(b);
                return true;
              });
}

// A password text, kept protected; a clear one from an older file is still taken. When it cannot be
// sealed, the stored value stays as it is.
void AddProtectedText(FormStorage& storage, QLineEdit* e, const platform::ProtectedText& protector) {
  storage.Add(e->objectName() + "_Text",
              [e, &protector]() -> std::optional<QString> {
                // The text is sealed in CP1251 bytes, and Open's result is decoded from CP1251
                // again on restore.
                const auto sealed = protector.Protect(qtui::ToCp1251(e->text()));
                if (!sealed) return std::nullopt;
                return QString::fromStdString(*sealed);
              },
              [e, &protector](const QString& t) {
                const std::string stored = t.toStdString();
                // Text not in protected form is taken as a clear password and shown as it is.
                if (!platform::ProtectedText::IsProtected(stored)) {
                  e->setText(t);
                  return true;
                }
                const auto clear = protector.Open(stored);
                // When the sealed text cannot be opened, the edit keeps its text and the entry is
                // refused.
                if (!clear) return false;
                e->setText(qtui::FromCp1251(*clear));
                return true;
              });
}

bool ParseInt(const QString& t, int& out) {
  bool ok = false;
  // The text is trimmed first, so " 5 " gives 5. A failed parse sets out to 0 and returns false.
  out = t.trimmed().toInt(&ok);
  return ok;
}

// <name>_ItemIndex of a radio group; -1 or an index of an item.
void AddItemIndex(FormStorage& storage, RadioGroup* g) {
  storage.Add(g->objectName() + "_ItemIndex", [g] { return QString::number(g->ItemIndex()); },
              [g](const QString& t) {
                int v = 0;
                // Accepts -1 through Count()-1. For example, with 4 items, -1..3 pass and 4 is
                // refused.
                if (!ParseInt(t, v) || v < -1 || v >= g->Count()) return false;
                g->SetItemIndex(v);
                return true;
              });
}

}  // namespace

void MainWindow::BuildFormStorage() {
  FormStorage& s = form_storage_;
  // Edits found by name; one that does not exist is left out of the storage.
  for (const char* name : {"JournalPasswordEdt", "PasswdEdit"})
    if (auto* e = findChild<QLineEdit*>(name)) AddProtectedText(s, e, protector_);
  if (auto* period = findChild<QSpinBox*>("RefreshPeriodEdt")) s.AddValue(period);
  if (auto* timer = findChild<QTimer*>("RefreshTmr"))
    s.Add("RefreshTmr_Interval", [timer] { return QString::number(timer->interval()); },
          [timer](const QString& t) {
            int v = 0;
            // A negative interval is refused, and the timer keeps its own.
            if (!ParseInt(t, v) || v < 0) return false;
            timer->setInterval(v);
            return true;
          });
  AddItemIndex(s, start_->rgVerTARV);
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           start_->RBREAD_Journal, start_->RBREAD_Profiles, start_->RBread_osn, start_->RBReadAll,
           start_->rbViewStateTARV, start_->RBNoread})
    AddChecked(s, b);
  for (QComboBox* c : {ports_->cbRS232Baud, ports_->cbRS232Parity, ports_->cbRS485Baud, ports_->cbRS485Parity})
    s.AddItemIndex(c);
  s.AddValue(start_->NumCom);
  AddItemIndex(s, active_profile_);
  s.AddItemIndex(start_->BoudrCOM);
  // Stored as "br" plus the rate, for example "br38400". On restore, the prefix is required and
  // the rate must be one of BaudRateMap's values; otherwise com_port_baud_ keeps its value.
  s.Add("ComPort1_BaudRate", [this] { return "br" + QString::number(com_port_baud_); },
        [this](const QString& t) {
          int rate = 0;
          if (!t.startsWith("br") || !ParseInt(t.mid(2), rate) ||
              std::find(BaudRateMap.begin(), BaudRateMap.end(), rate) == BaudRateMap.end())
            return false;
          com_port_baud_ = rate;
          return true;
        });
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{start_->rbTARV5E, start_->rbTARV5G, start_->rbTARV5GE})
    AddChecked(s, b);
  s.Add("AboutBtn_Tag", [this] { return QString::number(about_tag_); },
        [this](const QString& t) {
          int v = 0;
          // Any integer is taken as the tag, with no range check.
          if (!ParseInt(t, v)) return false;
          about_tag_ = v;
          return true;
        });
}

}  // namespace tarv::balvik
