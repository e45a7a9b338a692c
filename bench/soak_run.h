// The soak: a bounded run of churn against Dorvel (meant for a sanitizer build), with checks at the end.
#pragma once

#include <string>

namespace tarv::bench {

struct SoakOptions {
  std::string dorvel;
  double seconds = 180;
  unsigned devices = 400;  // devices alive at a time
  std::string work_dir;
};

// 0 when every check passed.
int RunSoak(const SoakOptions& options);

}  // namespace tarv::bench
