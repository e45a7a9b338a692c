// The known device IDs ("Telvo.VID") and adapter addresses ("Telvo.VIP"): sorted as text, one entry a
// line.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tarv::telvo {

struct ListFileError {
  QString path;
  int error;  // errno, or platform::kNotRegularFile
};

class KnownLists {
 public:
  // Reads both files of folder where they exist; the files that are there but cannot be read (a FIFO or a
  // device is refused at once) leave their list as it was.
  std::vector<ListFileError> Load(const QString& folder);
  // Writes both files (always); the files that failed.
  std::vector<ListFileError> Save(const QString& folder) const;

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
