/*
 * Replaces '/', characters below 0x20 and DEL with '_', keeping every other byte as it is.
 */
#include "configurator/formats/file_name_part.h"

namespace tarv::balvik {

std::string FileNamePart(std::string_view text) {
  std::string part(text);
  for (char& c : part)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return part;
}

}  // namespace tarv::balvik
