// Project folders for the tests of moviq-cfg (see cfg_project.h).
#include "cfg_project.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "project.h"

namespace cfgtest {

namespace {

// The scratch folders of this process, removed when it ends. One root per
// process: builds of other configurations may run the same tests at once.
struct ScratchRoot {
  fs::path path = fs::path(testing::TempDir()) / ("moviq_cfg_test_" + std::to_string(getpid()));
  ~ScratchRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& scratch_root() {
  static const ScratchRoot root;
  return root.path;
}

}  // namespace

fs::path scratch(const std::string& name) {
  const fs::path dir = scratch_root() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void write_files(const fs::path& folder, const Files& files) {
  fs::create_directories(folder);
  for (const auto& [name, text] : files) {
    fs::create_directories((folder / name).parent_path());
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
