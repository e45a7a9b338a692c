// The expert grid's model, the broker summary and the configuration SMS window.
#include <QTimer>

#include "configurator/formats/param_table.h"
#include "configurator/formats/sms_texts.h"
#include "configurator/windows/save_page_tools.h"
#include "configurator/windows/tests/tool_fixture.h"

namespace tarv::balvik {
namespace {

// Reads the expert grid model: column 0 holds captions (or command names), column 1 values, with
// their background colour and edit flag.
class SavePageToolsTest : public testing::ToolFixture {
 protected:
  QString Text(int row, int column) { return model().data(model().index(row, column), Qt::DisplayRole).toString(); }
  QColor Background(int row) {
    return model().data(model().index(row, 1), Qt::BackgroundRole).value<QBrush>().color();
  }
  bool Editable(int row) { return model().flags(model().index(row, 1)) & Qt::ItemIsEditable; }
  ExpertGridModel& model() { return *tools_.GridModel(); }

  SavePageTools tools_{host_};
};

TEST_F(SavePageToolsTest, GridByFirmwareVersion) {
  // Gives each parameter its own value, so blank cells in column 0 come from the model, not from
  // empty data.
  for (int i = 0; i < kParamCount; ++i) host_.config[i] = {"v" + std::to_string(i), "v" + std::to_string(i)};
  // Each case sets a firmware version and a row count, then checks one row's caption, whether it
  // can be edited, and its grey.
  struct Case {
    int version, rows;
    int row;
    const char* caption;
    bool editable;
    bool grey;
  } cases[] = {
      {100, 37, 22, "", false, false},                   // every minimum above 100
      {183, 37, 22, "Телефонный номер", true, false},
      {209, 89, 22, "", false, true},                    // 1.83 only
      {209, 89, 62, "", false, true},                    // minimum 305
      {209, 89, 45, "Запрос баланса", true, false},
      {305, 101, 62, "Связный параметр (СК1)", true, false},
      {305, 101, 100, "Комментарий (место установки)", true, false},
      {306, 108, 102, "", false, true},                  // new in 3.07
      {400, 108, 1, "Версия прошивки", false, true},     // read-only
      {400, 108, 15, "PIN-код слот 2", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.version << " row " << c.row);
    host_.firmware_version = static_cast<std::uint16_t>(c.version);
    // The row count is set separately from the version.
    tools_.SetGridRows(c.rows);
    EXPECT_EQ(model().rowCount(), c.rows);
    EXPECT_EQ(Text(c.row, 0), c.caption);
    EXPECT_EQ(Editable(c.row), c.editable);
    // Unavailable and read-only rows are grey (F0F0F0); all other rows are white.
    EXPECT_EQ(Background(c.row), c.grey ? QColor(0xF0, 0xF0, 0xF0) : QColor(Qt::white));
  }
}

TEST_F(SavePageToolsTest, EditsAndTheTwoButtons) {
  host_.firmware_version = 209;
  host_.config[20] = {"10.0.0.2", "10.0.0.2"};
  // An accepted edit goes into the row's EditValue; differing from DeviceValue, it turns the row
  // yellow.
  ASSERT_TRUE(model().setData(model().index(20, 1), "10.0.0.1", Qt::EditRole));
  EXPECT_EQ(host_.config[20].EditValue, "10.0.0.1");
  EXPECT_EQ(Background(20), QColor(Qt::yellow));
  // At version 209 row 22 is blank, so even an empty value is refused there.
  EXPECT_FALSE(model().setData(model().index(22, 1), "", Qt::EditRole));  // blanked row: not erased
  EXPECT_FALSE(model().setData(model().index(1, 1), "x", Qt::EditRole));  // read-only

  // With commands shown, column 0 names the device command instead of the caption.
  tools_.ExpertShowCmdChk()->setChecked(true);
  EXPECT_EQ(Text(20, 0), "BROKER_IP");
  tools_.ShowModifyRawValuesChk()->setChecked(true);
  EXPECT_TRUE(tools_.RawValuesShown());
  // Raw values show the DeviceValue, retitle the column, and make the cell read-only until they
  // are turned off.
  EXPECT_EQ(Text(20, 1), "10.0.0.2");
  EXPECT_EQ(model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Значение в приборе");
  EXPECT_FALSE(Editable(20));  // a shown device value takes no edit
  tools_.ShowModifyRawValuesChk()->setChecked(false);
  EXPECT_EQ(model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Значение");
  EXPECT_TRUE(Editable(20));
}

TEST_F(SavePageToolsTest, BrokerSummaryAsksItsSourcesEachTime) {
  bool round_the_clock = false;
  // The work-time callable is asked on every data query, so flipping round_the_clock changes row 3
  // with no reset of the model.
  SummaryGridView grid(host_.config, [&] { return WorkTime{round_the_clock, 8, 20}; }, "GridView2");
  host_.config[6].EditValue = "5";
  const auto text = [&](int row) { return grid.Model()->data(grid.Model()->index(row, 1), Qt::DisplayRole).toString(); };
  EXPECT_EQ(text(3), "от 8 до 20");
  round_the_clock = true;
  EXPECT_EQ(text(3), "круглосуточно");
  EXPECT_EQ(grid.Model()->rowCount(), 4);
}

// The SMS window is modal. look() queues a zero-delay timer that runs inside the window's own
// event loop, copies both memos and the status text, then accepts the window.
TEST_F(SavePageToolsTest, SmsTextsInTheirWindow) {
  host_.config[10].EditValue = "user";
  host_.config[11].EditValue = "pass";
  host_.config[9].EditValue = "apn";
  host_.config[20].EditValue = "10.0.0.1";
  host_.config[21].EditValue = "10003";
  host_.config[6].EditValue = "5";
  host_.config[23].EditValue = "8";
  host_.config[24].EditValue = "20";
  QString memo1, memo2, status;
  const auto look = [&] {
    QTimer::singleShot(0, [&] {
      memo1 = tools_.FormSms()->Memo1()->toPlainText();
      memo2 = tools_.FormSms()->Memo2()->toPlainText();
      status = host_.status;
      tools_.FormSms()->accept();
    });
  };
  look();
  tools_.ExpertConfigurationSMSBtnClick();
  // The checksum covers the same fields joined without spaces.
  EXPECT_EQ(memo1, "qor g user pass apn 10.0.0.1 10003 5 " + QString::fromStdString(SmsChecksum("userpassapn10.0.0.1100035")));
  // The work-zone hours are padded to two digits: 8 becomes "08".
  EXPECT_EQ(memo2, "qor z startzone=08 stopzone=20");
  EXPECT_EQ(status, "Конфигурационные SMS");
  // The status text is set only while the window is up and is cleared after.
  EXPECT_EQ(host_.status, "");
  EXPECT_TRUE(host_.dialogs.shown().isEmpty());

  host_.config[23].EditValue = "x";
  look();
  tools_.ExpertConfigurationSMSBtnClick();
  // A start hour that is not a number gives one error box; the first SMS is still built and the
  // second stays empty.
  EXPECT_EQ(host_.dialogs.shown(), QStringList({"error: Неверные данные для SMS установки границ зоны работы"}));
  EXPECT_TRUE(memo1.startsWith("qor g user"));
  EXPECT_EQ(memo2, "");
}

}  // namespace
}  // namespace tarv::balvik
