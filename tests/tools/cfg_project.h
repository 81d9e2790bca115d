// Project folders for the tests of moviq-cfg: a scratch folder per test
// with the files given, built into a store with the tool's library.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace cfgtest {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // file name -> contents

// A fresh scratch folder.
fs::path scratch(const std::string& name);
// Writes the files into `folder` (made when missing).
void write_files(const fs::path& folder, const Files& files);
// Builds the project folder into `store`: "" or the tool's error.
std::string build(const fs::path& project, const fs::path& store,
                  const std::string& code_folder = "");

}  // namespace cfgtest
