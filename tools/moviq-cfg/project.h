// A moviq-cfg project folder and the module store made from it.
//
// The folder holds the project file `project.cfg`, which describes the
// controller and names the files of the NC configuration, the deployment
// tables, init-parameter, drive-parameter, error-text and data-block
// modules, and the deliverables the store holds (README.md beside this file
// documents every form). Building reads and checks all of it and gives the
// files of the store; nothing is written until everything is sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module_writer.h"

namespace cfgtool {

inline constexpr const char* kProjectFileName = "project.cfg";
// The most bytes of project.cfg and of each file it names.
inline constexpr uint64_t kProjectFileMax = 8u << 20;
// The file that marks a folder as a store this tool wrote, and its text: a
// later build replaces only a folder that holds it.
inline constexpr const char* kStoreMarkName = ".moviq-cfg-store";
inline constexpr const char* kStoreMarkText =
    "A module store written by moviq-cfg; its next build into this folder replaces it.\n";

// One file of a store: made here (bytes) or copied from the code folder.
struct StoreFile {
  std::string name;    // file name inside the store folder
  Bytes bytes;         // the contents, unless copied
  std::string source;  // the file to copy, or ""
};

struct BuiltStore {
  std::vector<StoreFile> files;  // controller.cfg first
  std::string project_folder;    // the folder it was built from ("": none)
};

struct BuildOptions {
  // Where the shared objects of the deliverables and programs are ("": none).
  std::string code_folder;
};

// Reads and checks the project in `folder`: true with the store's files, or
// false and *error as "FILE:LINE: what is wrong".
bool build_project(const std::string& folder, const BuildOptions& options, BuiltStore* store,
                   std::string* error);

// Writes the files and the store mark into a fresh folder next to
// `store_folder` and renames it to `store_folder` at the end. An existing
// `store_folder` is replaced only when it holds the mark (a store this tool
// wrote) or is empty; any other existing folder or file is refused, and so is a folder
// that is or contains the project folder (judged as the paths resolve). On a
// fault nothing is left behind and the old store stays as it was.
bool write_store(const BuiltStore& store, const std::string& store_folder, std::string* error);

}  // namespace cfgtool
