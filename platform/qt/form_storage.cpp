/*
 * Binds widget properties to INI keys through pairs of getter and setter closures, and moves
 * values between one IniFile section and the widgets. Each Add helper builds its key from the
 * object name plus a suffix and captures the raw widget pointer in both closures, so a widget must
 * still exist whenever Restore or Save runs. Both walk the properties in the order they were
 * added.
 */
#include "platform/qt/form_storage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace tarv::qtui {
namespace {

std::string Std(const QString& s) { return s.toStdString(); }

bool ParseInt(const QString& text, int& out) {
  bool ok = false;
  // trimmed() lets a stored value with surrounding spaces still parse; toInt clears ok on any
  // other text, such as "12a".
  out = text.trimmed().toInt(&ok);
  return ok;
}

}  // namespace

bool FormStorage::ParseBool(const QString& text, bool& out) {
  if (text.compare("True", Qt::CaseInsensitive) == 0) out = true;
  else if (text.compare("False", Qt::CaseInsensitive) == 0) out = false;
  else return false;
  return true;
}

void FormStorage::Add(const QString& key, std::function<std::optional<QString>()> get,
                      std::function<bool(const QString&)> set) {
  properties_.push_back({key, std::move(get), std::move(set)});
}

void FormStorage::AddChecked(QAbstractButton* b) {
  Add(b->objectName() + "_Checked", [b] { return BoolText(b->isChecked()); },
      [b](const QString& t) {
        bool v;
        if (!ParseBool(t, v)) return false;
        b->setChecked(v);
        return true;
      });
}

void FormStorage::AddEnabled(QWidget* w) {
  Add(w->objectName() + "_Enabled", [w] { return BoolText(w->isEnabled()); },
      [w](const QString& t) {
        bool v;
        if (!ParseBool(t, v)) return false;
        w->setEnabled(v);
        return true;
      });
}

void FormStorage::AddText(QLineEdit* e) {
  Add(e->objectName() + "_Text", [e] { return e->text(); },
      [e](const QString& t) {
        e->setText(t);
        return true;
      });
}

void FormStorage::AddValue(QSpinBox* s) {
  Add(s->objectName() + "_Value", [s] { return QString::number(s->value()); },
      [s](const QString& t) {
        int v;
        // A value outside the spin box range is skipped rather than clamped: "150" for a 0..100
        // box leaves the current value.
        if (!ParseInt(t, v) || v < s->minimum() || v > s->maximum()) return false;
        s->setValue(v);
        return true;
      });
}

void FormStorage::AddItemIndex(QComboBox* c) {
  Add(c->objectName() + "_ItemIndex", [c] { return QString::number(c->currentIndex()); },
      [c](const QString& t) {
        int v;
        // -1 is accepted as no selection; an index at or past count is skipped, so 3 for a
        // three-item box is skipped.
        if (!ParseInt(t, v) || v < -1 || v >= c->count()) return false;
        c->setCurrentIndex(v);
        return true;
      });
}

void FormStorage::Restore(const platform::IniFile& ini) const {
  const std::string section = Std(section_);
  for (const Property& p : properties_) {
    const std::string key = Std(p.key);
    // A key missing from the section leaves its control unchanged, and a set that returns false is
    // ignored.
    if (ini.ValueExists(section, key)) p.set(QString::fromStdString(ini.ReadString(section, key)));
  }
}

void FormStorage::Save(platform::IniFile& ini) const {
  const std::string section = Std(section_);
  for (const Property& p : properties_)
    if (const auto text = p.get()) ini.WriteString(section, Std(p.key), Std(*text));
}

int FormStorage::RestoreFrom(const QString& path) const {
  platform::IniFile ini;
  const int error = ini.Load(Std(path));
  if (!error) Restore(ini);
  return error;
}

int FormStorage::SaveTo(const QString& path) const {
  platform::IniFile ini;
  // A load error is returned before Save runs, so nothing is written in that case.
  if (const int error = ini.Load(Std(path))) return error;
  Save(ini);
  return ini.Save(Std(path));
}

}  // namespace tarv::qtui
