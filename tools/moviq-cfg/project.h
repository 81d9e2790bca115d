// A moviq-cfg project folder and the module store made from it.
//
// The folder holds the project file `project.cfg`, which describes the
// controller and names the files of the NC configuration, the deployment
// tables, init-parameter, drive-parameter, error-text and data-block
// modules, and the deliverables the store holds (README.md beside this file
// documents every form). Building reads and checks all of it and gives the
// files of the store; nothing is written until everything is sound.
#pragma once

#include <string>
#include <vector>

#include "module_writer.h"

namespace cfgtool {

inline constexpr const char* kProjectFileName = "project.cfg";

// One file of a store: made here (bytes) or copied from the code folder.
struct StoreFile {
  std::string name;    // file name inside the store folder
  Bytes bytes;         // the contents, unless copied
  std::string source;  // the file to copy, or ""
};

struct BuiltStore {
  std::vector<StoreFile> files;  // controller.cfg first
};

struct BuildOptions {
  // Where the shared objects of the deliverables and programs are ("": none).
  std::string code_folder;
};

// Reads and checks the project in `folder`: true with the store's files, or
// false and *error as "FILE:LINE: what is wrong".
bool build_project(const std::string& folder, const BuildOptions& options, BuiltStore* store,
                   std::string* error);

// Writes the files into a fresh folder next to `store_folder` and renames it
// to `store_folder` at the end (an existing store of that name is replaced).
// On a fault nothing is left behind and the old store stays as it was.
bool write_store(const BuiltStore& store, const std::string& store_folder, std::string* error);

}  // namespace cfgtool
