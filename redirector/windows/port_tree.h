// The tree "Проводник": the broker node, the ports node and one child per port, each node carrying
// its selection code.
#pragma once

#include <QTreeWidget>
#include <vector>

namespace tarv::telvo {

struct TBrokerItem;

class PortTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit PortTree(QWidget* parent = nullptr);

  // Clears the tree and builds it from the list.
  void RebuildTree(const std::vector<TBrokerItem>& items);
  // The code of a node; -1 for none.
  static int CodeOf(const QTreeWidgetItem* node);
  // The node of a code, or nullptr.
  QTreeWidgetItem* NodeOf(int code) const;
  // The image of a node's code, normal and selected alike.
  static int TreeView1GetImageIndex(int code, const std::vector<TBrokerItem>& items);

 private:
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, int code, int image);
};

}  // namespace tarv::telvo
