/*
 * Appends lines to a read-only, unwrapped text view that keeps at most kMaxLines lines, dropping
 * the oldest once full, and either follows the new line or holds the current view.
 */
#include "redirector/windows/memo_log.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace tarv::telvo {

MemoLog::MemoLog(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("MemoLog");
  setAccessibleName("MemoLog");
  setReadOnly(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setMaximumBlockCount(kMaxLines);
}

void MemoLog::AddLine(const QString& line, bool scroll) {
  QScrollBar* bar = verticalScrollBar();
  // The scroll position is taken before the insert, so a view that doesn't follow returns to it.
  const int view = bar->value();
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  // A new block is added only after existing text, so the first line isn't preceded by an empty
  // one.
  if (!document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(line);
  if (scroll) bar->setValue(bar->maximum());
  else bar->setValue(view);
}

}  // namespace tarv::telvo
