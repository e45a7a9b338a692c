// TFormSms, "Конфигурационные SMS": the two texts to copy into a phone.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <functional>

namespace tarv::balvik {

class SmsWindow : public QDialog {
  Q_OBJECT

 public:
  // closed runs when the window closes (the main window clears its status panel 1).
  explicit SmsWindow(std::function<void()> closed, QWidget* parent = nullptr);

  // The connection text, and the zone text or nothing.
  void Fill(const QString& connection, const QString& zone);

  QPlainTextEdit* Memo1() const { return memo1_; }
  QPlainTextEdit* Memo2() const { return memo2_; }
  QGroupBox* ZoneGroup() const { return zone_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void done(int result) override;

 private:
  std::function<void()> closed_;
  QGroupBox* zone_ = nullptr;
  QPlainTextEdit* memo1_ = nullptr;
  QPlainTextEdit* memo2_ = nullptr;
};

}  // namespace tarv::balvik
