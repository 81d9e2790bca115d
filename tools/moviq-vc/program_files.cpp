// Loading program files with the dynamic linker.
#include "program_files.h"

#include <dlfcn.h>

namespace moviq_vc {

// Opens the store's program files and resolves their entry points, keeping the handles until
// destruction. Closing runs in reverse order of loading, and function pointers handed out by load
// are invalid afterwards.
ProgramFiles::~ProgramFiles() {
  for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) dlclose(*it);
}

bool ProgramFiles::load(const StoreFolder& store, std::vector<LoadedProgram>* programs,
                        std::string* error) {
  std::vector<LoadedProgram> loaded;
  for (const ProgramSpec& p : store.programs) {
    const std::string where =
        store.config_file + ":" + std::to_string(p.line) + ": program '" + p.name + "': ";
    void* handle = dlopen(p.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      *error = where + "cannot load " + p.path + ": " + (why != nullptr ? why : "unknown error");
      return false;
    }
    // Stored before the lookups, so the destructor also closes a file whose cyclic entry is
    // missing.
    handles_.push_back(handle);
    LoadedProgram lp;
    // Points into store.programs, so that vector must outlive the result unchanged.
    lp.spec = &p;
    // POSIX lets a data pointer from dlsym stand for a function.
    lp.cyclic = reinterpret_cast<ProgramFunction>(dlsym(handle, kCyclicEntry));
    lp.init = reinterpret_cast<ProgramFunction>(dlsym(handle, kInitEntry));
    if (lp.cyclic == nullptr) {
      *error = where + p.path + " exports no " + kCyclicEntry + " (extern \"C\" void " +
               kCyclicEntry + "(void))";
      return false;
    }
    loaded.push_back(lp);
  }
  *programs = std::move(loaded);
  return true;
}

}  // namespace moviq_vc
