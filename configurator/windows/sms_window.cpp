/*
 * A modal, fixed-size dialog that shows the connection SMS and the zone SMS as read-only text,
 * each in its own group box. Fill sets both texts, and closing the dialog by any route runs the
 * callback given at construction.
 */
#include "configurator/windows/sms_window.h"

#include <QVBoxLayout>
#include <cmath>

namespace tarv::balvik {
namespace {

// Gives the group box a layout holding a single read-only editor, with the group's title as its
// accessible name.
QPlainTextEdit* Memo(QWidget* parent, const char* name, const QString& label) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(name);
  m->setAccessibleName(label);
  m->setReadOnly(true);
  (new QVBoxLayout(parent))->addWidget(m);
  return m;
}

}  // namespace

SmsWindow::SmsWindow(std::function<void()> closed, QWidget* parent) : QDialog(parent), closed_(std::move(closed)) {
  setObjectName("FormSms");
  setWindowTitle("Конфигурационные SMS");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setModal(true);
  auto* connection = new QGroupBox("SMS установки настроек подключения", this);
  zone_ = new QGroupBox("SMS установки зоны работы", this);
  zone_->setFixedHeight(70);
  memo1_ = Memo(connection, "Memo1", connection->title());
  memo2_ = Memo(zone_, "Memo2", zone_->title());
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(connection, 1);
  layout->addWidget(zone_);
  // The fixed size triggers resizeEvent, which then sizes the zone group from the frame height.
  setFixedSize(517, 140);
}

void SmsWindow::Fill(const QString& connection, const QString& zone) {
  memo1_->setPlainText(connection);
  memo2_->setPlainText(zone);
}

void SmsWindow::resizeEvent(QResizeEvent* e) {
  // FormResize: the zone group takes half the outer height less 10.
  zone_->setFixedHeight(static_cast<int>(std::lround(frameGeometry().height() / 2.0 - 10)));
  QDialog::resizeEvent(e);
}

// accept, reject and closing the window all end in done, so the callback runs however the dialog
// is closed.
void SmsWindow::done(int result) {
  if (closed_) closed_();  // FormCloseQuery
  QDialog::done(result);
}

}  // namespace tarv::balvik
