/*
 * Runs one script through the installed Dialogs(): two Yes/No answers, a cancel, a file and an
 * empty path, a text and a nullopt, then a question beyond the script.
 */
#include "platform/qt/testing/scripted_dialogs.h"

#include <gtest/gtest.h>

#include "platform/qt/installed_dialogs.h"

using namespace tarv::qtui;

TEST(ScriptedDialogs, AnswersFromItsScriptsAndRecordsEveryBox) {
  ScriptedDialogs d;
  d.Answer({true, false});
  d.AnswerCancel();
  d.ChooseFiles({"/tmp/a.tarv", ""});
  d.EnterTexts({QString("12"), std::nullopt});
  EXPECT_TRUE(Dialogs().Question("q1"));
  // The scripted false means Cancel for an OK/Cancel question.
  EXPECT_FALSE(Dialogs().OkCancel("q2"));
  EXPECT_EQ(Dialogs().YesNoCancel("q3"), Choice::Cancel);
  EXPECT_EQ(Dialogs().OpenFileName({.title = "Open"}), "/tmp/a.tarv");
  EXPECT_EQ(Dialogs().SaveFileName({.title = "Save", .file_name = "UNIT_1.tarv"}), "");
  EXPECT_EQ(d.last_file_dialog().file_name, "UNIT_1.tarv");
  EXPECT_EQ(Dialogs().InputText("t", "ID?"), QString("12"));
  EXPECT_EQ(Dialogs().InputText("t", "ID?"), std::nullopt);
  EXPECT_EQ(d.unscripted(), 0);
  // The script is used up, so this question is answered No and counted as unscripted.
  EXPECT_FALSE(Dialogs().Question("beyond"));
  EXPECT_EQ(d.unscripted(), 1);
  EXPECT_EQ(d.shown(), (QStringList{"question: q1", "question: q2", "question: q3", "open: Open", "save: Save",
                                    "input: ID?", "input: ID?", "question: beyond"}));
}
