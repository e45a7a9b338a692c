// Aborts the fuzz run when a property of a parser's result does not hold.
#pragma once

#include <cstdlib>

namespace tarv::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace tarv::fuzz
