// The work log's memo: read-only, the last lines kept up to a bound.
#pragma once

#include <QPlainTextEdit>

namespace tarv::telvo {

class MemoLog : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 10000;

  explicit MemoLog(QWidget* parent = nullptr);

  // Adds a line; scroll brings it into view, else the view stays where it is.
  void AddLine(const QString& line, bool scroll);
};

}  // namespace tarv::telvo
