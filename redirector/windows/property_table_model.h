// The inspector: a two-column property table that holds no values. Each cell's text is composed
// from the port list when the view asks for it, and each edit is handed back to the list.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace tarv::telvo {

class Redirector;
struct TBrokerItem;

// Selection codes of the tree's nodes.
inline constexpr int kNoNode = -1;
inline constexpr int kBrokerNode = 0;
inline constexpr int kPortsNode = 1;
inline constexpr int kFirstPortCode = 2;

enum class EditStyle { Text, PickList };

class InspectorModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit InspectorModel(Redirector& core, QObject* parent = nullptr);

  int Code() const { return code_; }
  // Takes the node's code; the title label follows the node.
  void SetCode(int code);
  // The rows of a node: 3 broker, 1 ports, 9 a port.
  static int RowsOf(int code);
  void SetRowCount(int rows);
  // Whether the user may edit the value column now (TExInspector's AllowEdit).
  bool Editing() const { return editing_; }
  void SetEditing(bool on) { editing_ = on; }
  // "Qor Брокер", "Порты", "Виртуальный порт"; empty for no node.
  static QString TitleOf(int code);

  // Empty when the cell cannot be composed.
  QString ExInspector1GetCellText(int col, int row) const;
  void ExInspector1CellClick(int col, int row);
  EditStyle ExInspector1GetEditStyle(int col, int row) const;
  QStringList ExInspector1GetEditList(int col, int row) const;
  void ExInspector1SetEditText(int col, int row, const QString& text);
  // Every cell composed anew.
  void Repaint();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The fixed tables of the program.
  static QString TarvPortName(int port);  // "RS485" .. "CONSOLE", "Неопределенный порт" above 3
  static QString SpeedName(int baud);     // " 2400" .. " 115K", "!????" from 7 on
  static QString StateCell(const TBrokerItem& item);
  static QString NodeText(const TBrokerItem& item);

 signals:
  void TitleChanged(const QString& title);
  // The comment of the port of code was edited: its tree node shows text now.
  void NodeTextEdited(int code, const QString& text);
  void KnownListsEdited();

 private:
  const TBrokerItem* Port() const;
  QString PortCell(const TBrokerItem& item, int col, int row) const;
  void SetPortCell(int index, int row, const QString& text);

  Redirector& core_;
  int code_ = kNoNode;
  int rows_ = 3;
  bool editing_ = false;
};

}  // namespace tarv::telvo
