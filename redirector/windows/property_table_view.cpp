/*
 * Puts the inspector model into a table view whose cells are edited through a local delegate. For
 * each cell the delegate asks the model whether to build an editable combo box filled from the
 * model's edit list or a plain line edit. It names the editor after the row's label and holds
 * either kind to text that Windows-1251 can store. Editors open through ClickCell, which first
 * runs the model's click rule and then opens the editor if the model's flags allow it; the edit
 * key is the only other trigger. Edited text goes back to the model through setData in the
 * EditRole.
 */
#include "redirector/windows/property_table_view.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "platform/qt/cp1251_input.h"

namespace tarv::telvo {
namespace {

class InspectorDelegate : public QStyledItemDelegate {
 public:
  InspectorDelegate(InspectorModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // The accessible name comes from column 0 of the same row, so the editor is announced by the
    // property's label, e.g. "Порт" on the broker node.
    const QString name = model_.ExInspector1GetCellText(0, index.row());
    if (model_.ExInspector1GetEditStyle(index.column(), index.row()) == EditStyle::PickList) {
      auto* list = new QComboBox(parent);
      list->setObjectName("InspectorPickList");
      list->setAccessibleName(name);
      list->setEditable(true);
      // NoInsert keeps typed text out of the item list, but setModelData still hands currentText
      // to the model, so a value that is not in the list can be entered.
      list->setInsertPolicy(QComboBox::NoInsert);
      list->addItems(model_.ExInspector1GetEditList(index.column(), index.row()));
      qtui::RefuseOutsideCp1251(list);
      return list;
    }
    auto* edit = new QLineEdit(parent);
    edit->setObjectName("InspectorEdit");
    edit->setAccessibleName(name);
    qtui::RefuseOutsideCp1251(edit);
    return edit;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString text = index.data(Qt::EditRole).toString();
    // The EditRole text is set as the combo's edit text, not as a chosen index, so a value absent
    // from the list is still shown.
    if (auto* list = qobject_cast<QComboBox*>(editor)) list->setEditText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setText(text);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* list = qobject_cast<QComboBox*>(editor)) model->setData(index, list->currentText(), Qt::EditRole);
    else if (auto* edit = qobject_cast<QLineEdit*>(editor)) model->setData(index, edit->text(), Qt::EditRole);
  }

 private:
  InspectorModel& model_;
};

}  // namespace

InspectorView::InspectorView(InspectorModel& model, QWidget* parent) : QTableView(parent), model_(model) {
  setObjectName("ExInspector1");
  setModel(&model_);
  setItemDelegate(new InspectorDelegate(model_, this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  setColumnWidth(0, 120);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Only the edit key opens an editor by itself; clicks go through ClickCell so that the model's
  // click rule runs before any editor appears.
  setEditTriggers(QAbstractItemView::EditKeyPressed);
  connect(this, &QTableView::clicked, this, &InspectorView::ClickCell);
  // Puts the name column back to 120 after every model reset; the layout test checks that width.
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] { setColumnWidth(0, 120); });
}

void InspectorView::ClickCell(const QModelIndex& index) {
  if (!index.isValid()) return;
  model_.ExInspector1CellClick(index.column(), index.row());
  // The flags are read after the click rule has run, so anything that rule changes already counts
  // when the editor is allowed or refused.
  if (model_.flags(index) & Qt::ItemIsEditable) edit(index);
}

}  // namespace tarv::telvo
