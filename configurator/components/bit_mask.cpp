#include "configurator/components/bit_mask.h"

#include <QMouseEvent>
#include <functional>

#include "platform/qt/installed_dialogs.h"

namespace tarv::balvik {
namespace {

constexpr int kBox = 15;

// A check box that tells its row when a mouse button was released over it, after its own toggle.
class MaskBox final : public QCheckBox {
 public:
  MaskBox(QWidget* parent, std::function<void()> released) : QCheckBox(parent), released_(std::move(released)) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    QCheckBox::mouseReleaseEvent(e);
    released_();
  }

 private:
  std::function<void()> released_;
};

// Line k of a hint whose lines end with CR (LF ignored); past the last line, the text after the last CR.
QString HintLine(const QString& hint, int k) {
  const QStringList lines = QString(hint).remove('\n').split('\r');
  return k < lines.size() ? lines[k] : lines.last();
}

}  // namespace

TBitMask::TBitMask(QWidget* parent) : QFrame(parent) { resize(121, 15); }

void TBitMask::SetSize(int n) {
  size_ = n;
  // A box whose mouse handler runs (a question is open) must outlive the handler.
  for (QCheckBox* box : boxes_) {
    box->hide();
    box->deleteLater();
  }
  boxes_.clear();
  if (n < 1 || n > 32) return;
  for (int i = 0; i < n; ++i) {
    auto* box = new MaskBox(this, [this] { Confirm(); });
    box->setGeometry(kBox * i + 1, 1, kBox, kBox);
    const int bit = n - 1 - i;
    QString name = QStringLiteral("Бит %1").arg(bit);
    if (!toolTip().isEmpty()) {
      box->setToolTip(HintLine(toolTip(), bit));
      name = box->toolTip();
    }
    box->setAccessibleName(name);
    box->show();
    boxes_ << box;
    resize(kBox * (i + 1) + 1, kBox + 2);
  }
}

quint32 TBitMask::Value() const {
  quint32 v = 0;
  for (int i = 0; i < boxes_.size(); ++i)
    if (boxes_[i]->isChecked()) v |= quint32(1) << (size_ - 1 - i);
  return v;
}

void TBitMask::SetValue(quint32 v) {
  confirmed_ = v;
  for (int i = 0; i < boxes_.size(); ++i) boxes_[i]->setChecked(v & (quint32(1) << (size_ - 1 - i)));
}

void TBitMask::SetEnabled(bool b) {
  enabled_ = b;
  for (QCheckBox* box : boxes_) box->setEnabled(b);
}

void TBitMask::Confirm() {
  if (!enabled_) return;
  const quint32 v = Value();
  if (v == confirmed_) return;
  if (qtui::Dialogs().Question("Вы хотите изменить значение параметра?")) {
    confirmed_ = v;
    emit OnChange(this);
  } else {
    SetValue(confirmed_);
  }
}

}  // namespace tarv::balvik
