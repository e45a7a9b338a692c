/*
 * Builds the port tree from the core's port list and converts between nodes and selection codes.
 * Each node stores its code in its item data, and ports get kFirstPortCode plus their list index,
 * so CodeOf and NodeOf convert in either direction without a search.
 */
#include "redirector/windows/port_tree.h"

#include "redirector/core/broker_item.h"
#include "redirector/windows/image_list.h"
#include "redirector/windows/property_table_model.h"

namespace tarv::telvo {

PortTree::PortTree(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("TreeView1");
  setAccessibleName("Проводник");
  setHeaderHidden(true);
  setColumnCount(1);
}

int PortTree::CodeOf(const QTreeWidgetItem* node) {
  // The code is stored under Qt::UserRole in column 0.
  return node ? node->data(0, Qt::UserRole).toInt() : kNoNode;
}

int PortTree::TreeView1GetImageIndex(int code, const std::vector<TBrokerItem>& items) {
  if (code == kBrokerNode) return 0;
  if (code == kPortsNode) return 3;
  // For example, code kFirstPortCode + 2 is the third port: it gives 1 if broker-kind and 2 if
  // socket-kind; a code past the list gives -1, which ImageList1 turns into a null icon.
  const int index = code - kFirstPortCode;
  if (index >= 0 && index < static_cast<int>(items.size())) return items[index].IsBroker ? 1 : 2;
  return -1;
}

QTreeWidgetItem* PortTree::AddNode(QTreeWidgetItem* parent, const QString& text, int code, int image) {
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  node->setText(0, text);
  node->setData(0, Qt::UserRole, code);
  node->setIcon(0, ImageList1(style(), image));
  return node;
}

void PortTree::RebuildTree(const std::vector<TBrokerItem>& items) {
  // clear() drops the current item, which the main window ignores while its rebuild flag is set.
  clear();
  AddNode(nullptr, "Qor Брокер", kBrokerNode, TreeView1GetImageIndex(kBrokerNode, items));
  QTreeWidgetItem* ports =
      AddNode(nullptr, "Виртуальные порты", kPortsNode, TreeView1GetImageIndex(kPortsNode, items));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int code = static_cast<int>(i) + kFirstPortCode;
    AddNode(ports, InspectorModel::NodeText(items[i]), code, TreeView1GetImageIndex(code, items));
  }
  expandAll();
}

QTreeWidgetItem* PortTree::NodeOf(int code) const {
  // The broker and ports nodes are found as top-level rows numbered by their code; port children
  // are in list order, so a port's child index is its code minus kFirstPortCode.
  if (code == kBrokerNode || code == kPortsNode) return topLevelItem(code);
  QTreeWidgetItem* ports = topLevelItem(kPortsNode);
  const int index = code - kFirstPortCode;
  return ports && index >= 0 && index < ports->childCount() ? ports->child(index) : nullptr;
}

}  // namespace tarv::telvo
