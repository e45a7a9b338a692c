// What a test process and the programs it starts take for the user's folders: HOME and the XDG folders in a
// new folder of the process's own, the programs' own folder variables cleared so that they default inside
// it, and Dorvel's settings and unit folder named there. The folder goes, with what is in it, at the end.
#pragma once

#include <string>

namespace tarv::testing {

class OwnHome {
 public:
  OwnHome();  // before any thread starts: it sets the environment
  ~OwnHome();
  OwnHome(const OwnHome&) = delete;
  OwnHome& operator=(const OwnHome&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tarv::testing
