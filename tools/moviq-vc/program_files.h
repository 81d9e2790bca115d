// Loading the program files of a store folder.
#pragma once

#include <string>
#include <vector>

#include "store_folder.h"

namespace moviq_vc {

using ProgramFunction = void (*)();

struct LoadedProgram {
  const ProgramSpec* spec = nullptr;
  ProgramFunction cyclic = nullptr;
  ProgramFunction init = nullptr;  // null when the file has no init entry
};

// Holds the loaded program files open. Destroy it only after the controller
// that runs their entries is gone.
class ProgramFiles {
 public:
  ProgramFiles() = default;
  ~ProgramFiles();
  ProgramFiles(const ProgramFiles&) = delete;
  ProgramFiles& operator=(const ProgramFiles&) = delete;

  // Loads each program file on its own (RTLD_NOW | RTLD_LOCAL) and looks up
  // its entries. False and *error (naming the file and the declaring line)
  // when a file cannot be loaded or exports no cyclic entry.
  bool load(const StoreFolder& store, std::vector<LoadedProgram>* programs, std::string* error);

 private:
  std::vector<void*> handles_;
};

}  // namespace moviq_vc
