// The known device IDs ("Telvo.VID") and adapter addresses ("Telvo.VIP"): sorted as text, one entry a
// line.
#pragma once

#include <QString>
#include <QStringList>

namespace tarv::telvo {

class KnownLists {
 public:
  // Reads both files of folder where they exist.
  void Load(const QString& folder);
  // Writes both files (always); 0 on success, else the errno of the first failure.
  int Save(const QString& folder) const;

  // Trims blanks at both ends; adds the text unless an entry equals it exactly. True when added.
  bool AddId(const QString& text);
  bool AddIp(const QString& text);

  const QStringList& Ids() const { return ids_; }
  const QStringList& Ips() const { return ips_; }

 private:
  static bool Add(QStringList& list, const QString& text);
  QStringList ids_;
  QStringList ips_;
};

}  // namespace tarv::telvo
