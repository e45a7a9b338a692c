// The inspector's view: the property table with its name column, editors only where the model's
// click rule allows, a pick list or a plain editor by the cell.
#pragma once

#include <QTableView>

#include "redirector/windows/property_table_model.h"

namespace tarv::telvo {

class InspectorView : public QTableView {
  Q_OBJECT

 public:
  InspectorView(InspectorModel& model, QWidget* parent = nullptr);

  InspectorModel& Model() const { return model_; }
  // A click on a cell: the model's click rule, then the editor when the cell may be edited.
  void ClickCell(const QModelIndex& index);
  // An editor is open.
  bool IsEditing() const { return state() == EditingState; }

 private:
  InspectorModel& model_;
};

}  // namespace tarv::telvo
