#include "platform/qt/cp1251_input.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "platform/cp1251.h"
#include "platform/qt/installed_dialogs.h"

namespace tarv::qtui {

Cp1251Validator::Cp1251Validator(QLineEdit* edit) : QValidator(edit) {
  // The edit has dropped the refused text when it reports the rejection. The box waits until the key
  // or paste has been handled: a cell editor closes when it loses the focus to the box.
  connect(edit, &QLineEdit::inputRejected, this, [this] {
    if (refused_.isEmpty()) return;
    const QString text = refused_;
    refused_.clear();
    QMetaObject::invokeMethod(qApp, [text] { Dialogs().AcceptCp1251(text); }, Qt::QueuedConnection);
  });
}

QValidator::State Cp1251Validator::validate(QString& input, int& pos) const {
  const bool fits = platform::Cp1251Unfit(input.toStdString()).empty();
  refused_ = fits ? QString() : input;
  return fits ? Check(input, pos) : Invalid;
}

QValidator::State Cp1251Validator::Check(QString&, int&) const { return Acceptable; }

void RefuseOutsideCp1251(QWidget* root) {
  QList<QLineEdit*> edits = root->findChildren<QLineEdit*>();
  if (auto* edit = qobject_cast<QLineEdit*>(root)) edits.prepend(edit);
  for (QLineEdit* edit : edits)
    if (!edit->validator()) edit->setValidator(new Cp1251Validator(edit));
}

namespace {

class Cp1251Delegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor) RefuseOutsideCp1251(editor);
    return editor;
  }
};

}  // namespace

void RefuseOutsideCp1251InEditors(QAbstractItemView* view) { view->setItemDelegate(new Cp1251Delegate(view)); }

}  // namespace tarv::qtui
