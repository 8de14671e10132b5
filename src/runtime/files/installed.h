// Where an installed program finds its own files: the help file among the shared data, the module
// bodies among the libraries. The build names each folder relative to the folder the program is
// installed in, so a package unpacked under another prefix finds them as well; a program run from
// its build tree has none there.
#pragma once
#include <string>

namespace rt {

enum class InstalledKind {
  Data,     // the help file
  Modules,  // the module bodies (*.BIX)
};

// The folder of installed files of that kind, seen from the running program ("" when the build
// named none).
std::string installedFolder(InstalledKind kind);

// The installed file `name` of that kind when it is there as a regular file, else "".
std::string installedFile(InstalledKind kind, const std::string& name);

}  // namespace rt
