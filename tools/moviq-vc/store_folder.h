// Stand-in for the module store until 'Virtual controller (2 of 4): module
// store, code modules, symbol tables, anchor block' replaces it.
//
// A store folder holds the file `controller.cfg` and the application
// programs as shared objects. controller.cfg is read line by line; '#'
// starts a comment that runs to the end of the line, blank lines are
// ignored, words are separated by spaces or tabs:
//
//   taskclass <n> cycle <TIME> [tolerance <TIME>]
//       configures task class n (1..8), each class at most once. TIME is a
//       number with the unit s, ms or us ("10ms", "1.5s", "250us"); a bare
//       number is seconds. The cycle time is not 0.
//   program <name> <taskclass> <file.so>
//       an application program of a configured class (the class line may
//       come before or after it). The name has 1..31 characters and is
//       unique; the file is relative to the store folder (an absolute path
//       is used as it is).
//
// A program file exports
//   extern "C" void moviq_program_cyclic(void);  // required, once per cycle
//   extern "C" void moviq_program_init(void);    // optional, once at boot
//
// Errors are texts that name the file, and the line where one is at fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oz/vc.h"

namespace moviq_vc {

// The name of the configuration file inside a store folder.
inline constexpr const char* kConfigFileName = "controller.cfg";
// The entries a program file exports.
inline constexpr const char* kCyclicEntry = "moviq_program_cyclic";
inline constexpr const char* kInitEntry = "moviq_program_init";

struct ProgramSpec {
  std::string name;
  uint32_t task_class = 0;
  std::string file;  // as written in controller.cfg
  std::string path;  // file resolved against the store folder
  int line = 0;      // line of controller.cfg that declares it
};

struct StoreFolder {
  std::string folder;
  std::string config_file;  // path of controller.cfg, as used in messages
  oz::ControllerConfig controller;
  std::vector<ProgramSpec> programs;  // in the order of controller.cfg
};

// Parses the text of a controller.cfg. `origin` names the file in messages
// ("<origin>:<line>: <what is wrong>"); program paths are resolved against
// `folder`. Does not look at the program files. False and *error on a fault.
bool parse_controller_cfg(const std::string& text, const std::string& origin,
                          const std::string& folder, StoreFolder* store, std::string* error);

// Reads the store folder: checks that it is a folder, reads and parses its
// controller.cfg and checks that every program file exists.
bool read_store_folder(const std::string& folder, StoreFolder* store, std::string* error);

}  // namespace moviq_vc
