/*
 * Loads and saves two sorted text lists, one file each, in CP-1251 with one entry per line. Load
 * replaces a list only when its file was read; a missing file counts as success and keeps the list
 * as it was. Add inserts at the sorted place, so the lists stay in case-insensitive order between
 * a load and a save.
 */
#include "redirector/core/known_lists.h"

#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/qt/core/cp1251_text.h"
#include "platform/read_file.h"
#include "platform/write_file.h"

namespace tarv::telvo {
namespace {

constexpr const char* kIdFile = "/Telvo.VID";
constexpr const char* kIpFile = "/Telvo.VIP";

bool TextLess(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; }

int Read(const QString& path, QStringList& list) {
  std::string bytes;
  // ENOENT is no error: a missing file leaves the list untouched, and so do other failures, which
  // are returned.
  if (const int error = platform::ReadWholeFile(path.toStdString(), bytes); error != 0) return error == ENOENT ? 0 : error;
  list.clear();
  const QString text = qtui::FromCp1251(bytes);
  // Any of CRLF, CR or LF ends a line; empty lines are skipped and an exact repeat keeps only its
  // first copy.
  for (QString line : text.split(QRegularExpression("\r\n|\r|\n"))) {
    if (!line.isEmpty() && !list.contains(line)) list.append(line);
  }
  // A stable sort keeps entries that differ only in case in their file order.
  std::stable_sort(list.begin(), list.end(), TextLess);
  return 0;
}

int Write(const QString& path, const QStringList& list) {
  std::string bytes;
  // Every entry, the last one included, ends in CRLF.
  for (const QString& entry : list) bytes += qtui::ToCp1251(entry) + "\r\n";
  return platform::WriteFileAtomically(path.toStdString(), bytes);
}

}  // namespace

std::vector<ListFileError> KnownLists::Load(const QString& folder) {
  std::vector<ListFileError> failed;
  // Both files are tried even when the first one fails.
  for (auto [name, list] : {std::pair{kIdFile, &ids_}, std::pair{kIpFile, &ips_}})
    if (const int error = Read(folder + name, *list); error != 0) failed.push_back({folder + name, error});
  return failed;
}

std::vector<ListFileError> KnownLists::Save(const QString& folder) const {
  std::vector<ListFileError> failed;
  for (auto [name, list] : {std::pair{kIdFile, &ids_}, std::pair{kIpFile, &ips_}})
    if (const int error = Write(folder + name, *list); error != 0) failed.push_back({folder + name, error});
  return failed;
}

bool KnownLists::AddId(const QString& text) { return Add(ids_, text); }
bool KnownLists::AddIp(const QString& text) { return Add(ips_, text); }

bool KnownLists::Add(QStringList& list, const QString& text) {
  const QString entry = text.trimmed();
  // The repeat check is case-sensitive, so "abc" and "ABC" both stay; upper_bound places the new
  // text after its case-insensitive equals.
  if (list.contains(entry, Qt::CaseSensitive)) return false;
  list.insert(std::upper_bound(list.begin(), list.end(), entry, TextLess), entry);
  return true;
}

}  // namespace tarv::telvo
