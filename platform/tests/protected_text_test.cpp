/*
 * Tests ProtectedText, which seals a string with a key held in a file and opens it again. Each
 * test gets its own temporary folder, so the key file is absent at the start, and TearDown removes
 * the folder. The cases cover four things: the round trip, and the key file's mode and size; that
 * altered values and values sealed under another key are refused; that a key file that is too
 * short is refused; and that a FIFO in the key's place is refused without blocking.
 */
#include "platform/protected_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tarv::platform {
namespace {

class ProtectedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run at the same time apart.
    dir_ = std::filesystem::temp_directory_path() / ("protected_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string KeyPath() const { return (dir_ / "Balvik.key").string(); }

  std::filesystem::path dir_;
};

TEST_F(ProtectedTextTest, RoundTripMakesOneKeyOfMode0600) {
  ProtectedText text(KeyPath());
  const std::string secret = "40917263\xC0\xFF";  // Windows-1251 bytes
  const auto sealed = text.Protect(secret);
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(ProtectedText::IsProtected(*sealed));
  // The plain digits must not show up anywhere in the sealed text.
  EXPECT_EQ(sealed->find("40917263"), std::string::npos);
  EXPECT_EQ(text.Open(*sealed), secret);
  struct stat st{};
  ASSERT_EQ(stat(KeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The first Protect creates the key file, with permission bits 0600 and exactly 32 bytes.
  EXPECT_EQ(st.st_size, 32);
  // A second value uses the same key and a new nonce.
  const auto again = ProtectedText(KeyPath()).Protect(secret);
  ASSERT_TRUE(again);
  // Sealing the same secret twice gives different text, and the first object opens both.
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(text.Open(*again), secret);
}

TEST_F(ProtectedTextTest, DamagedValuesAndOtherKeysDoNotOpen) {
  ProtectedText text(KeyPath());
  const std::string sealed = *text.Protect("5081936");
  std::string damaged = sealed;
  // One character near the end is switched between 'A' and 'B', which changes the value but keeps
  // its length.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {damaged, std::string("{sb1}"), std::string("{sb1}!!"), std::string("5081936"),
                                 sealed.substr(0, 12)})
    EXPECT_FALSE(text.Open(bad)) << bad;
  ProtectedText other((dir_ / "other.key").string());
  EXPECT_FALSE(other.Open(sealed));  // no key file there: none is made for opening
  EXPECT_FALSE(std::filesystem::exists(dir_ / "other.key"));
  ASSERT_TRUE(other.Protect("x"));
  // Once other has its own key, the value sealed under the first key still fails to open.
  EXPECT_FALSE(other.Open(sealed));
}

TEST_F(ProtectedTextTest, AShortKeyFileIsRefused) {
  // A key file of five bytes.
  std::ofstream(KeyPath()) << "short";
  EXPECT_FALSE(ProtectedText(KeyPath()).Protect("x"));
}

// A FIFO in the key's place: no wait for a writer, no key made beside it.
TEST_F(ProtectedTextTest, AKeyFileThatIsAFifoIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(KeyPath().c_str(), 0600), 0);
  EXPECT_FALSE(ProtectedText(KeyPath()).Protect("x"));
  // Both calls must return false at once rather than block in an open of the FIFO that waits for a
  // writer.
  EXPECT_FALSE(ProtectedText(KeyPath()).Open("{sb1}AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
  struct stat st {};
  // lstat looks at the path itself, so the check shows that the FIFO is still there and has not
  // been replaced.
  ASSERT_EQ(lstat(KeyPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace tarv::platform
