// The progress window of the list load and save: a label over a bar, hidden by its own timer.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

namespace tarv::telvo {

class TPForm : public QWidget {
  Q_OBJECT

 public:
  explicit TPForm(QWidget* main_window);

  // Nothing here processes events or sleeps: a load or save runs in one go and the window shows
  // and hides by the event loop and Timer1.
  void ShowProgress(const QString& text);
  void SetProgressMax(int maximum);
  void SetProgressPos(int position);
  // The caller is done: the window goes after a short look at the last position.
  void CloseProgress();
  void Timer1Timer();

  QLabel* MLabel() const { return label_; }
  QProgressBar* pb() const { return bar_; }
  QTimer& Timer1() { return timer_; }

 private:
  void ShowCentred();

  QWidget* main_window_;
  QLabel* label_;
  QProgressBar* bar_;
  QTimer timer_;
};

}  // namespace tarv::telvo
