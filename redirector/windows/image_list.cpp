/*
 * Supplies icons from the widget style by a fixed number and paints the tray animation's frames.
 * ImageList1 maps a number to one of the style's standard pixmaps, and TrayImages draws four
 * 32-pixel frames of a blue disc with a yellow quarter.
 */
#include "redirector/windows/image_list.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace tarv::telvo {

QIcon ImageList1(const QStyle* style, int index) {
  static const QStyle::StandardPixmap kImages[14] = {
      QStyle::SP_DriveNetIcon,          QStyle::SP_DriveHDIcon,        QStyle::SP_ComputerIcon,
      QStyle::SP_DirIcon,               QStyle::SP_DialogSaveButton,   QStyle::SP_FileIcon,
      QStyle::SP_DialogOpenButton,      QStyle::SP_FileDialogNewFolder, QStyle::SP_TrashIcon,
      QStyle::SP_MediaStop,             QStyle::SP_MediaPlay,          QStyle::SP_MessageBoxInformation,
      QStyle::SP_DialogCloseButton,     QStyle::SP_FileDialogStart,
  };
  // Any number outside 0 to 13, such as the -1 a tree code without an image yields, gives a null
  // icon instead of reading past the table.
  if (index < 0 || index >= 14) return {};
  return style->standardIcon(kImages[index]);
}

QVector<QIcon> TrayImages() {
  QVector<QIcon> images;
  for (int step = 0; step < 4; ++step) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::darkBlue, 2));
    painter.setBrush(QColor(0, 90, 170));
    painter.drawEllipse(2, 2, 28, 28);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 200, 0));
    // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock: step 0
    // fills 90 to 180 degrees, step 1 fills 0 to 90, step 2 fills -90 to 0 and step 3 fills -180
    // to -90, so the quarter moves clockwise from frame to frame.
    painter.drawPie(6, 6, 20, 20, (90 - step * 90) * 16, 90 * 16);
    images << QIcon(pixmap);
  }
  return images;
}

}  // namespace tarv::telvo
