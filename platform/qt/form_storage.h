// Keeps named control properties in one section of a program's INI file: restored when a window is
// first shown, saved when it closes. A key is the control's name, "_" and the property
// ("NumCom_Value"); values are texts: numbers in decimal, check states "True" and "False".
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ini_file.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace tarv::qtui {

class FormStorage {
 public:
  explicit FormStorage(QString section) : section_(std::move(section)) {}

  // A property under key: get gives its text, or nothing to leave the stored value as it is; set
  // takes a stored text and returns false when the control cannot take it (the value is then skipped).
  void Add(const QString& key, std::function<std::optional<QString>()> get,
           std::function<bool(const QString&)> set);

  // The common properties, keyed by the control's objectName.
  void AddChecked(QAbstractButton* b);  // <name>_Checked
  void AddEnabled(QWidget* w);          // <name>_Enabled
  void AddText(QLineEdit* e);           // <name>_Text
  void AddValue(QSpinBox* s);           // <name>_Value
  void AddItemIndex(QComboBox* c);      // <name>_ItemIndex; -1 or an index of an item

  // Sets each property whose key the section holds.
  void Restore(const platform::IniFile& ini) const;
  void Save(platform::IniFile& ini) const;

  // Reads path and restores; reads path again (keeping every other section and key), saves into
  // it and writes it back. 0 on success, else the errno.
  int RestoreFrom(const QString& path) const;
  int SaveTo(const QString& path) const;

  static QString BoolText(bool b) { return b ? "True" : "False"; }
  // "True"/"False" in any case; false when the text is neither.
  static bool ParseBool(const QString& text, bool& out);

 private:
  struct Property {
    QString key;
    std::function<std::optional<QString>()> get;
    std::function<bool(const QString&)> set;
  };
  QString section_;
  std::vector<Property> properties_;
};

}  // namespace tarv::qtui
