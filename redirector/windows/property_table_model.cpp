/*
 * Feeds the two-column inspector table from the core, with names in column 0 and values in column
 * 1 for whichever node code is selected. The code picks one of three layouts: the broker's
 * settings, the port count, or the fields of one port; RowsOf sets how many rows the view asks
 * for. Edits come back through setData into ExInspector1SetEditText, which checks them, writes
 * them into the core, marks the list modified and repaints. Whether column 1 can be edited depends
 * on editing_, which is set per clicked cell.
 */
#include "redirector/windows/property_table_model.h"

#include "platform/qt/installed_dialogs.h"
#include "redirector/core/port_values.h"
#include "redirector/core/redirector.h"

namespace tarv::telvo {
namespace {

// A port's stored TARVPort value indexes this table, and the target pick list offers the same
// names.
const char* const kTarvPorts[4] = {"RS485", "RS232", "ETHERNET", "CONSOLE"};

// Row numbers of a port's table in display order; kPortRows counts them.
enum PortRow { kName, kAddress, kTarget, kFromApp, kToApp, kSpeed, kState, kLink, kComment, kPortRows };

// Shows the check's refusal text as an error dialog; the stored value stays unchanged.
void Refuse(const TypedValue& typed) { qtui::Dialogs().Error(typed.Refusal); }

}  // namespace

InspectorModel::InspectorModel(Redirector& core, QObject* parent) : QAbstractTableModel(parent), core_(core) {}

// Any other code, including none, gets a port's row count.
int InspectorModel::RowsOf(int code) {
  if (code == kBrokerNode) return 3;
  if (code == kPortsNode) return 1;
  return kPortRows;
}

QString InspectorModel::TitleOf(int code) {
  if (code == kNoNode) return {};
  if (code == kBrokerNode) return "Qor Брокер";
  if (code == kPortsNode) return "Порты";
  return "Виртуальный порт";
}

void InspectorModel::SetCode(int code) {
  code_ = code;
  // No title is sent for none, so the caption keeps the last node's title.
  if (code != kNoNode) emit TitleChanged(TitleOf(code));
}

void InspectorModel::SetRowCount(int rows) {
  // A model reset, not row inserts, so the view rereads every cell for the new node.
  beginResetModel();
  rows_ = rows;
  endResetModel();
}

QString InspectorModel::TarvPortName(int port) {
  return port >= 0 && port < 4 ? kTarvPorts[port] : "Неопределенный порт";
}

QString InspectorModel::SpeedName(int baud) {
  static const char* const kNames[7] = {" 2400", " 4800", " 9600", "19200", "38400", "57600", " 115K"};
  return baud >= 0 && baud < 7 ? kNames[baud] : "!????";
}

QString InspectorModel::StateCell(const TBrokerItem& item) {
  const QString state = item.Control ? item.Control->StateText() : QString();
  // For example, state text "x" with 3 overflows and 1 lost gives "Открыт x OV 3/1 "; an empty
  // state text or a missing control reads as closed.
  return (state.isEmpty() ? "Закрыт" : "Открыт") + QString(" ") + state + " OV " +
         QString::number(item.FromApp->Overflow) + "/" + QString::number(item.FromApp->Lost) + " ";
}

QString InspectorModel::NodeText(const TBrokerItem& item) {
  // The comment is appended after a space only when there is one.
  return item.Comment.isEmpty() ? item.Name : item.Name + " " + item.Comment;
}

const TBrokerItem* InspectorModel::Port() const {
  const int index = code_ - kFirstPortCode;
  // Null for the broker, ports and none codes, and for an index past the core's list.
  if (index < 0 || index >= core_.Count()) return nullptr;
  return &core_.Items()[index];
}

QString InspectorModel::PortCell(const TBrokerItem& item, int col, int row) const {
  // Broker-kind ports show a device ID and a named port, while socket-kind ports show an IP and a
  // TCP port.
  const bool broker = item.IsBroker != 0;
  if (col == 0) {
    switch (row) {
      case kName: return "Виртуальный порт";
      case kAddress: return broker ? "ID TARV5" : "IP";
      case kTarget: return broker ? "Порт TARV5" : "Порт";
      case kFromApp: return "В сеть,байт";
      case kToApp: return "Приложению,байт";
      case kSpeed: return "Скорость";
      case kState: return "Состояние";
      case kLink: return "Брокер";
      case kComment: return "Комментарий";
    }
    return {};
  }
  switch (row) {
    case kName: return item.Name;
    case kAddress: return broker ? QString::number(item.hardware_id) : item.Target.IP;
    case kTarget: return broker ? TarvPortName(item.TARVPort) : QString::number(item.Target.Port);
    case kFromApp: return QString::number(item.FromApp->TotalIn);
    case kToApp: return QString::number(item.FromApp->Delivered);
    case kSpeed: return SpeedName(item.BaudRate);
    case kState: return StateCell(item);
    case kLink: return item.Connected ? "Подключен" : "Отключен";
    case kComment: return item.Comment;
  }
  return {};
}

QString InspectorModel::ExInspector1GetCellText(int col, int row) const {
  if (code_ == kNoNode) return {};
  if (code_ == kBrokerNode) {
    TBroker& broker = core_.Broker();
    static const char* const kNames[3] = {"IP", "Порт", "Подключений"};
    // The broker has only rows 0 to 2: row 1 is its port and row 2 its connection count.
    if (row < 0 || row > 2) return {};
    if (col == 0) return kNames[row];
    if (row == 0) return broker.IP;
    return QString::number(row == 1 ? broker.Port : broker.Connections);
  }
  if (code_ == kPortsNode) {
    if (row != 0) return {};
    return col == 0 ? QString("Количество портов") : QString::number(core_.Count());
  }
  // A port code past the list yields empty cells.
  const TBrokerItem* item = Port();
  return item ? PortCell(*item, col, row) : QString();
}

void InspectorModel::ExInspector1CellClick(int col, int row) {
  // Clicks on the name column change nothing. The value column becomes editable by node: broker
  // cells while stopped, the ports node never, and port cells only for address, target, speed and
  // comment while stopped.
  if (col != 1) return;
  const bool stopped = !core_.Running();
  if (code_ == kBrokerNode) editing_ = stopped;
  else if (code_ == kPortsNode) editing_ = false;
  else editing_ = stopped && (row == kAddress || row == kTarget || row == kSpeed || row == kComment);
}

EditStyle InspectorModel::ExInspector1GetEditStyle(int col, int row) const {
  const TBrokerItem* item = code_ >= kFirstPortCode ? Port() : nullptr;
  // Pick lists cover every port's address and the target of broker-kind ports; every other cell is
  // free text.
  if (item && col == 1 && (row == kAddress || (row == kTarget && item->IsBroker))) return EditStyle::PickList;
  return EditStyle::Text;
}

QStringList InspectorModel::ExInspector1GetEditList(int col, int row) const {
  const TBrokerItem* item = code_ >= kFirstPortCode ? Port() : nullptr;
  if (!item) return {};
  // The address list offers the known IDs for broker-kind ports and the known IPs for socket-kind
  // ports.
  if (row == kAddress) return item->IsBroker ? core_.Known().Ids() : core_.Known().Ips();
  if (row == kTarget) return {kTarvPorts[0], kTarvPorts[1], kTarvPorts[2], kTarvPorts[3]};
  return {};
}

void InspectorModel::ExInspector1SetEditText(int col, int row, const QString& text) {
  core_.SetModified(true);
  if (col != 1) return;
  if (code_ == kBrokerNode) {
    if (row == 0) {
      core_.Broker().IP = text;
    } else if (row == 1) {
      const TypedValue port = ReadTyped(PortValue::kTcpPort, text);
      // A port text that fails the TCP-port check is refused, and the old port stays.
      if (port.Value)
        core_.Broker().Port = static_cast<std::int32_t>(*port.Value);
      else
        Refuse(port);
    }
  } else if (code_ >= kFirstPortCode && Port()) {
    // Port cells go to SetPortCell with the list index, which Port() has already checked is in
    // range.
    SetPortCell(code_ - kFirstPortCode, row, text);
  }
  // Repaints so the view shows the value as stored, which can differ from what was typed.
  Repaint();
}

void InspectorModel::SetPortCell(int index, int row, const QString& text) {
  TBrokerItem& item = core_.Item(index);
  switch (row) {
    case kAddress:
      if (item.IsBroker) {
        // A text that is no integer leaves the ID as it was; an integer outside the IDs is refused.
        const TypedValue id = ReadTyped(PortValue::kDeviceId, text);
        if (id.Value)
          item.hardware_id = static_cast<std::uint32_t>(*id.Value);
        else if (id.Integer)
          Refuse(id);
        // The ID in place after the edit, whether new or kept, is added to the known IDs; the
        // settings window refreshes only when AddId reports an addition.
        if (core_.Known().AddId(QString::number(item.hardware_id))) emit KnownListsEdited();
      } else {
        item.Target.IP = text;
      }
      break;
    case kTarget:
      if (item.IsBroker) {
        // Matching ignores case and surrounding spaces; for example, " rs232 " becomes "RS232",
        // index 1, and an unknown name leaves the port as it was.
        const QString name = text.trimmed().toUpper();
        for (int i = 0; i < 4; ++i)
          if (name == kTarvPorts[i]) item.TARVPort = static_cast<std::uint8_t>(i);
      } else {
        // A text that isn't an integer resets the port to 10001, while an integer outside the
        // TCP-port range is refused and the port stays.
        const TypedValue port = ReadTyped(PortValue::kTcpPort, text);
        if (port.Value)
          item.Target.Port = static_cast<std::int32_t>(*port.Value);
        else if (port.Integer)
          Refuse(port);
        else
          item.Target.Port = 10001;
      }
      break;
    case kSpeed: {
      bool ok = false;
      // The speed is typed as a rate such as "9600" and stored through the core as its index; a
      // text that isn't a number or a known rate changes nothing.
      const unsigned rate = text.trimmed().toUInt(&ok);
      if (const auto baud = ok ? protocol::BaudIndexOf(rate) : std::nullopt) core_.SetBaudRate(index, *baud);
      break;
    }
    case kComment:
      item.Comment = text;
      // The tree node gets the name and the new text joined by a space.
      emit NodeTextEdited(code_, item.Name + " " + text);
      break;
  }
}

void InspectorModel::Repaint() {
  // One dataChanged covers every row of both columns; with no rows, nothing is sent.
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, 1));
}

int InspectorModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int InspectorModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant InspectorModel::data(const QModelIndex& index, int role) const {
  // Other roles, such as decoration, get no data.
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole) return {};
  return ExInspector1GetCellText(index.column(), index.row());
}

Qt::ItemFlags InspectorModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only column 1 can become editable, and only while editing_ is set.
  if (editing_ && index.column() == 1) f |= Qt::ItemIsEditable;
  return f;
}

bool InspectorModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  // Always reports success, even when the value was refused, because the text has already been
  // handled.
  ExInspector1SetEditText(index.column(), index.row(), value.toString());
  return true;
}

}  // namespace tarv::telvo
