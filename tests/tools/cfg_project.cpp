// Project folders for the tests of moviq-cfg (see cfg_project.h).
#include "cfg_project.h"

#include <fstream>

#include "project.h"
#include "../support/scratch_dir.h"

namespace cfgtest {

// Lays a test's project out on disk, builds it in memory with the tool's library and writes the
// store only after a good build, handing back the error text of whichever step failed.
fs::path scratch(const std::string& name) { return testsupport::scratch_dir(name); }

void write_files(const fs::path& folder, const Files& files) {
  fs::create_directories(folder);
  for (const auto& [name, text] : files) {
    // A file name may itself hold folders, as "sub/a.cfg" does, and opening the stream would not
    // create them.
    fs::create_directories((folder / name).parent_path());
    // Binary mode keeps the line ends exactly as the test gave them.
    std::ofstream(folder / name, std::ios::binary) << text;
  }
}

std::string build(const fs::path& project, const fs::path& store, const std::string& code_folder) {
  cfgtool::BuiltStore built;
  std::string error;
  cfgtool::BuildOptions options;
  options.code_folder = code_folder;
  if (!cfgtool::build_project(project.string(), options, &built, &error)) return error;
  if (!cfgtool::write_store(built, store.string(), &error)) return error;
  return "";
}

}  // namespace cfgtest
