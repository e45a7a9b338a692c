/*
 * Shows a small frameless, always-on-top progress window centred on the main window, driven by the
 * core's progress signals. Its timer hides it 3 seconds after a start that gets no progress, and
 * half a second after the last position or a close.
 */
#include "redirector/windows/progress_form.h"

#include <QVBoxLayout>

namespace tarv::telvo {

// With no parent it is a separate top-level tool window; main_window is used only for centring.
TPForm::TPForm(QWidget* main_window)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      main_window_(main_window),
      label_(new QLabel("Пожалуйста подождите...", this)),
      bar_(new QProgressBar(this)) {
  setObjectName("PForm");
  setFixedSize(426, 66);
  label_->setObjectName("MLabel");
  label_->setAlignment(Qt::AlignCenter);
  QFont font = label_->font();
  font.setPointSize(12);
  font.setBold(true);
  label_->setFont(font);
  label_->setStyleSheet("color: navy");
  bar_->setObjectName("pb");
  bar_->setRange(0, 100);
  bar_->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(bar_);
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, &TPForm::Timer1Timer);
}

void TPForm::ShowCentred() {
  // A window that is already visible isn't moved again, so repeated updates don't make it jump.
  if (!isHidden()) return;
  if (main_window_) move(main_window_->geometry().center() - rect().center());
  show();
}

void TPForm::ShowProgress(const QString& text) {
  bar_->setValue(0);
  label_->setText(text);
  ShowCentred();
  // If no position below the maximum arrives within 3 seconds, the timer hides the window.
  timer_.start(3000);
}

void TPForm::SetProgressMax(int maximum) {
  bar_->setMaximum(maximum);
  ShowCentred();
}

void TPForm::SetProgressPos(int position) {
  // A position below the maximum keeps the window open by stopping the timer; reaching the
  // maximum, for example 100 of 100, hides it after half a second.
  if (position < bar_->maximum()) {
    bar_->setValue(position);
    ShowCentred();
    timer_.stop();
  } else {
    timer_.start(500);
  }
}

void TPForm::CloseProgress() {
  bar_->setValue(bar_->maximum());
  timer_.start(500);
}

void TPForm::Timer1Timer() {
  hide();
  timer_.stop();
}

}  // namespace tarv::telvo
