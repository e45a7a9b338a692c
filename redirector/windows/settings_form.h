// The window of the known device IDs and adapter addresses.
#pragma once

#include <QListWidget>
#include <QWidget>

namespace tarv::telvo {

class KnownLists;

class TSettingsForm : public QWidget {
  Q_OBJECT

 public:
  explicit TSettingsForm(const KnownLists& known, QWidget* parent = nullptr);

  // Shows the lists as they are now.
  void Refresh();

  QListWidget* ID_ListBox() const { return ids_; }
  QListWidget* IP_ListBox() const { return ips_; }

 private:
  const KnownLists& known_;
  QListWidget* ids_;
  QListWidget* ips_;
};

}  // namespace tarv::telvo
