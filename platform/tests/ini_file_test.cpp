/*
 * Tests IniFile on Windows-1251 text. Reading follows the profile-function rules for trimming,
 * quotes, duplicates and case. Writing keeps the file's own order, spelling and unknown lines, and
 * exact strings survive a round trip. Load and Save are exercised on real files in a temporary
 * folder.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/read_file.h"

using tarv::platform::IniFile;

namespace {

// Parses the given Windows-1251 bytes into a new IniFile.
IniFile Parsed(const std::string& cp1251) {
  IniFile ini;
  ini.Parse(cp1251);
  return ini;
}

}  // namespace

TEST(IniFile, ReadsAsTheProfileFunctionsDo) {
  // A file as Windows programs leave it: mixed line ends, blanks, quotes, comments, Russian text.
  const IniFile ini = Parsed(
      "; \xEA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xE9\r\n"
      "[TForm1]\r\n"
      "NumCom_Value = 3 \r\n"
      "Name=\xCF\xF0\xE8\xE1\xEE\xF0\n"
      "Quoted=\" padded \"\r"
      "Single='x'\r\n"
      "Half=\"x\r\n"
      "Empty=\r\n"
      "Hex=0x1F\r\n"
      "Bad=12a\r\n"
      "NumCom_Value=7\r\n"
      "[\xC4\xE0\xED\xED\xFB\xE5]\r\n"
      "\xCA\xEB\xFE\xF7=1\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } const cases[] = {
      {"TForm1", "NumCom_Value", "3"},  // the first of two keys
      {"tform1", "numcom_value", "3"},  // names without regard to case
      {"TForm1", "Name", "Прибор"},
      {"TForm1", "Quoted", " padded "},
      {"TForm1", "Single", "x"},
      {"TForm1", "Half", "\"x"},
      {"TForm1", "Empty", ""},
      {"данные", "КЛЮЧ", "1"},  // Cyrillic names too
      {"TForm1", "Missing", "def"},
      {"Nowhere", "Name", "def"},
  };
  // Values are trimmed and lose one matching pair of double or single quotes, a lone quote stays,
  // and a bare \r also ends a line. The first of duplicate keys wins, and names match without
  // regard to case, Cyrillic included.
  for (const auto& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.value) << c.key;
  // A 0x prefix is read as hexadecimal: 0x1F gives 31.
  EXPECT_EQ(ini.ReadInteger("TForm1", "Hex"), 31);
  // A value that does not parse whole, like 12a, gives the default.
  EXPECT_EQ(ini.ReadInteger("TForm1", "Bad", -1), -1);
  EXPECT_EQ(ini.ReadInteger("TForm1", "Empty", 5), 5);
  // Any nonzero integer reads as true; here the value is 3.
  EXPECT_TRUE(ini.ReadBool("TForm1", "NumCom_Value"));
  EXPECT_TRUE(ini.ValueExists("TForm1", "Empty"));
  EXPECT_FALSE(ini.ValueExists("TForm1", "Nothing"));
  // Section names come back as spelled in the file, in file order.
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"TForm1", "Данные"}));
  // Nine key lines: the duplicate NumCom_Value is counted twice and the comment not at all.
  EXPECT_EQ(ini.Keys("TForm1").size(), 9u);
}

TEST(IniFile, WritesKeepOrderAndUnknownLines) {
  IniFile ini = Parsed("; top\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  ini.WriteString("a", "X", "10");      // changed in place, spelling of the file kept
  ini.WriteString("A", "z", "Текст");   // appended after the last key, before the blank line
  ini.WriteInteger("C", "n", -4);       // a new section at the end
  ini.WriteBool("B", "b", true);
  // A new key goes after its section's last key and before the blank line. A new section is
  // appended after a blank line, and true is written as 1.
  EXPECT_EQ(ini.Serialize(),
            "; top\r\n[A]\r\nx=10\r\nz=\xD2\xE5\xEA\xF1\xF2\r\n\r\n[B]\r\ny=2\r\nb=1\r\n\r\n[C]\r\nn=-4\r\n");
  ini.DeleteKey("A", "x");
  ini.EraseSection("b");
  // Erasing B took its blank line with it, leaving one between A and C.
  EXPECT_EQ(ini.Serialize(), "; top\r\n[A]\r\nz=\xD2\xE5\xEA\xF1\xF2\r\n\r\n[C]\r\nn=-4\r\n");
  IniFile empty;
  empty.WriteString("S", "k", "v");
  // An empty file gets no blank line before its first section.
  EXPECT_EQ(empty.Serialize(), "[S]\r\nk=v\r\n");
}

TEST(IniFile, ExactValuesReadBackAsWritten) {
  for (const std::string value : {"plain", " lead", "trail ", "\"quoted\"", "'single'", "", "a \"b\" c", "\"half"}) {
    IniFile ini;
    ini.WriteExactString("S", "k", value);
    // Leading and trailing spaces and quotes must survive a write and a parse.
    EXPECT_EQ(Parsed(ini.Serialize()).ReadString("S", "k"), value) << value;
  }
  IniFile ini;
  ini.WriteExactString("S", "k", "plain");
  // A value that needs no protection is written bare.
  EXPECT_EQ(ini.Serialize(), "[S]\r\nk=plain\r\n");
}

TEST(IniFile, LoadAndSaveFiles) {
  const auto dir = std::filesystem::temp_directory_path() / ("ini_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "t.ini").string();
  IniFile ini;
  // A missing file loads as empty and returns 0.
  EXPECT_EQ(ini.Load(path), 0);  // missing: empty
  EXPECT_TRUE(ini.Sections().empty());
  ini.WriteString("S", "k", "значение");
  ASSERT_EQ(ini.Save(path), 0);
  std::string bytes;
  ASSERT_EQ(tarv::platform::ReadWholeFile(path, bytes), 0);
  // Saved with CRLF line ends and the value in Windows-1251.
  EXPECT_EQ(bytes, "[S]\r\nk=\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n");
  IniFile again;
  ASSERT_EQ(again.Load(path), 0);
  EXPECT_EQ(again.ReadString("S", "k"), "значение");
  // Saving into a folder that does not exist returns nonzero.
  EXPECT_NE(ini.Save((dir / "no" / "such" / "t.ini").string()), 0);
  std::filesystem::remove_all(dir);
}
