#include "platform/qt/core/cp1251_text.h"

#include <gtest/gtest.h>

using tarv::qtui::FromCp1251;
using tarv::qtui::ToCp1251;
using tarv::qtui::ToCp1251Bytes;

// Device replies and list files hold NULs and bytes the code page leaves unassigned: none may be lost
// on the way through a QString.
TEST(Cp1251Text, EveryByteSurvivesAQString) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
  const QString text = FromCp1251(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(text, FromCp1251(std::string_view(all.constData(), static_cast<std::size_t>(all.size()))));
  EXPECT_EQ(ToCp1251Bytes(text), all);
  EXPECT_EQ(ToCp1251(text), all.toStdString());
}

TEST(Cp1251Text, RussianAndUnfitCharacters) {
  EXPECT_EQ(FromCp1251(QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2 \xB8")), QString("Привет ё"));
  EXPECT_EQ(ToCp1251Bytes("Привет ё"), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2 \xB8"));
  EXPECT_EQ(ToCp1251(QString::fromUtf8("a\u4E2Db")), "a?b");
}
