/*
 * Seals and opens texts with libsodium's secret box under a key kept in a file. Key reads that
 * file and, for Protect only, creates it from fresh random bytes when it does not exist; Open
 * never creates a key. Protect puts a random nonce before the box and stores both as base64 behind
 * kPrefix; Open reverses these steps and checks the box before giving back its text.
 */
#include "platform/protected_text.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/regular_file.h"

namespace tarv::platform {
namespace {

// A file that ends before n bytes fails; EINTR restarts the read.
bool ReadExactly(int fd, unsigned char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = read(fd, out + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += std::size_t(r);
  }
  return true;
}

bool WriteExactly(int fd, const unsigned char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = write(fd, data + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += std::size_t(r);
  }
  return true;
}

}  // namespace

std::optional<std::string> ProtectedText::Key(bool create) const {
  if (sodium_init() < 0) return std::nullopt;
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(key.data());
  int fd = OpenRegularFile(key_path_, O_RDONLY | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT && create) {
    // O_EXCL lets only one of two programs racing here create the file; the other sees EEXIST and
    // falls back to reading.
    fd = open(key_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      crypto_secretbox_keygen(bytes);
      // fchmod sets 0600 whatever the umask left, and fsync puts the key on disk before anything
      // is sealed with it.
      const bool written = fchmod(fd, 0600) == 0 && WriteExactly(fd, bytes, key.size()) && fsync(fd) == 0;
      close(fd);
      if (written) return key;
      // A key file that could not be written whole is removed, so a later call makes it anew
      // instead of reading a short one.
      unlink(key_path_.c_str());
      return std::nullopt;
    }
    if (errno != EEXIST) return std::nullopt;
    fd = OpenRegularFile(key_path_, O_RDONLY | O_NOFOLLOW);  // made by another program meanwhile
  }
  if (fd < 0) return std::nullopt;
  // Only the first crypto_secretbox_KEYBYTES bytes are read; a shorter file fails.
  const bool read_whole = ReadExactly(fd, bytes, key.size());
  close(fd);
  if (!read_whole) return std::nullopt;
  return key;
}

std::optional<std::string> ProtectedText::Protect(std::string_view text) const {
  const std::optional<std::string> key = Key(true);
  if (!key) return std::nullopt;
  // Layout: the nonce, then the MAC and the ciphertext that crypto_secretbox_easy writes after it.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.data()),
                        text.size(), nonce, reinterpret_cast<const unsigned char*>(key->data()));
  // For a 10-byte text, sealed holds 24 + 16 + 10 = 50 bytes, and the encoded length 4 * 17 + 1 =
  // 69 counts the terminating zero that the resize below removes.
  std::string base64(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(base64.data(), base64.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  base64.resize(base64.size() - 1);  // the terminating zero
  return std::string(kPrefix) + base64;
}

std::optional<std::string> ProtectedText::Open(std::string_view stored) const {
  if (!IsProtected(stored)) return std::nullopt;
  const std::string_view base64 = stored.substr(kPrefix.size());
  if (base64.empty()) return std::nullopt;  // nothing sealed (and libsodium takes no empty buffer)
  // Decoded data is never longer than its base64 text, so this size is room enough.
  std::vector<unsigned char> sealed(base64.size());
  std::size_t length = 0;
  // A decoded length below nonce plus MAC holds no box at all.
  if (sodium_init() < 0 ||
      sodium_base642bin(sealed.data(), sealed.size(), base64.data(), base64.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return std::nullopt;
  const std::optional<std::string> key = Key(false);
  if (!key) return std::nullopt;
  // An empty text sealed by Protect decodes to exactly nonce plus MAC and opens to an empty
  // string.
  std::string text(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const unsigned char* nonce = sealed.data();
  // The MAC check fails for a different key or any changed byte, and then no text is given back.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 length - crypto_secretbox_NONCEBYTES, nonce,
                                 reinterpret_cast<const unsigned char*>(key->data())) != 0)
    return std::nullopt;
  return text;
}

}  // namespace tarv::platform
