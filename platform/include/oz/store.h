// A store folder: what a virtual controller boots from.
//
// The folder holds the file `controller.cfg` and the files it names (module
// images, shared objects). controller.cfg is read line by line; '#' starts a
// comment that runs to the end of the line, blank lines are ignored, words
// are separated by spaces or tabs:
//
//   os-version <text>
//       the OS version in the anchor block, 4 characters (default V290)
//   simulation-mark <n>
//       the simulation mark of the anchor block, 0..65535 (default 3: a
//       simulation target)
//   taskclass <n> cycle <TIME> [tolerance <TIME>]
//       configures task class n (1..8), each class at most once. TIME is a
//       number with the unit s, ms or us ("10ms", "1.5s", "250us"); a bare
//       number is seconds. The cycle time is not 0.
//   module <image> [<shared object> [class <n>]]
//       installs a module image into the module store, in the order of the
//       lines. With a shared object it is a code module; its init entries
//       run in that order. A program module (type 'X') names its task class.
//   program <name> <taskclass> <file.so>
//       an application program of a configured class: a program module of
//       that name (1..10 characters a-z A-Z 0-9 _) whose image the
//       controller makes itself.
//   variable <name> <size> [dim <n>] [remanent]
//       a process variable of `size` bytes (zeroed; dimension 1 unless
//       given); a remanent one keeps its bytes through a power cycle.
//   logbook <name>
//       a named OS logbook.
//   io-module <kind> <variable> class <n> [motor <variable>] [increments <x>]
//             [full-speed <x>] [lag <TIME>]
//       a simulated I/O module (oz/io_modules.h) of a configured class, bound
//       to the variable (made when no variable line makes it): kind encoder16,
//       encoder32, servo, stepper16, stepper32, dido or trigger. An encoder
//       counts the motor of the drive module of an earlier line, `increments`
//       per motor unit (default 1); a servo runs at `full-speed` motor units/s
//       at full output (default 100000) behind a first-order lag of `lag`
//       (default none).
//   powerlink <name> bus <n> cycle <TIME> [version <n>] [prescale <n>]
//             [multiplexed] [no-broadcast] [states <s>,<s>...] [step <TIME>]
//       a POWERLINK interface: a name the stack takes (1..31 characters
//       A-Z a-z 0-9 _ ., not beginning with "KPD."), each once; its bus
//       number is the task class of its cyclic data (configured), each bus
//       once; plState walks through the states (default 2,5), one every
//       step (default 100ms), the last one stays.
//   plk-node <interface> <n> [input <bytes>] [output <bytes>]
//            [states <s>,<s>...] [step <TIME>] [value <n>] [flags <n>] [inactive]
//            [pdo <object>.<sub>:<bit offset>:<bits>,...] [device <file.so> <word>...]
//       node n (1..253, once) of the interface of an earlier powerlink line:
//       its input and output image sizes (0..1490 bytes, default 0), its
//       state script as above (default 2,5 every 100ms), the value of
//       plAction 13 (default 1), its station flags (0..255, default 0);
//       inactive: the station is switched off for the PDO information. It
//       has no data points (the harness adds those), and a PDO mapping
//       only when pdo gives its entries (plAction 22; its device, if any,
//       places its frames by them too).
//       device: the station is a device of its own, made at each start by
//       the device module <file.so> (see oz::PlkDeviceHost) from the rest
//       of the line, which the module reads.
// Files are relative to the store folder (an absolute path is used as it
// is). A class line may come before or after what runs in it.
//
// A program's shared object exports
//   extern "C" void moviq_program_cyclic(void);  // required, once per cycle
//   extern "C" void moviq_program_init(void);    // optional, once at boot
// and any other code module
//   extern "C" uint32_t __ZUK__ENTRY_INIT__(uint32_t phase);  // required
//   extern "C" uint32_t __ZUK__ENTRY_EXIT__(uint32_t phase);  // optional
//
// Errors are texts that name the file, and the line where one is at fault;
// what a line holds is quoted with the bytes that are not printable text
// escaped. controller.cfg must be a regular file of at most kConfigFileMax
// bytes, each module image and shared object one of at most kModuleImageMax.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "oz/io_modules.h"
#include "oz/vc.h"

namespace oz {

// The name of the configuration file inside a store folder.
inline constexpr const char* kConfigFileName = "controller.cfg";
// The entries of code modules.
inline constexpr const char* kCyclicEntry = "moviq_program_cyclic";
inline constexpr const char* kInitEntry = "moviq_program_init";
inline constexpr const char* kModuleInitEntry = "__ZUK__ENTRY_INIT__";
inline constexpr const char* kModuleExitEntry = "__ZUK__ENTRY_EXIT__";

struct StoreModule {
  std::string image;    // image file resolved against the folder; empty for a program line
  std::string library;  // shared object resolved against the folder; empty for a data module
  std::string program;  // name of a program line
  uint32_t task_class = 0;
  int line = 0;         // line of controller.cfg that names it
};

struct StoreVariable {
  std::string name;
  uint32_t size = 0;
  uint32_t dimension = 1;
  bool remanent = false;
  int line = 0;
};

struct StoreIoModule {
  IoModuleConfig config;
  int line = 0;
};

struct StoreDescription {
  std::string folder;
  std::string config_file;  // path of controller.cfg, as used in messages
  ControllerConfig controller;
  std::vector<StoreModule> modules;  // modules and programs, in the order of controller.cfg
  std::vector<StoreVariable> variables;
  std::vector<std::string> logbooks;
  std::vector<StoreIoModule> io_modules;  // in the order of controller.cfg
};

// The most bytes a controller.cfg may hold.
inline constexpr uint64_t kConfigFileMax = 1u << 20;
// The most bytes a module image may hold: the largest block of module memory.
inline constexpr uint64_t kModuleImageMax = 256u << 20;

// Reads the whole file at `path` (links followed), which must be a regular
// file of at most `limit` bytes. Opening never waits (a FIFO or a device is
// refused, not read), and nothing beyond `limit` + 1 bytes is read. False
// and *error as "PATH: no such file", "PATH: not a regular file", "PATH: too
// large (N bytes)" or "PATH: cannot read: <why>" (the path made printable).
bool read_regular_file(const std::string& path, uint64_t limit, std::string* bytes,
                       std::string* error);
bool read_regular_file(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes,
                       std::string* error);

// Whether `path` (links followed) is a regular file of at most `limit`
// bytes, with *error as above when it is not; reads nothing.
bool check_regular_file(const std::string& path, uint64_t limit, std::string* error);

// `text` as it may be shown on a terminal: printable ASCII and valid UTF-8
// of printable characters as they are; tab, line feed and carriage return
// as \t, \n and \r; every other byte as \xNN.
std::string printable(std::string_view text);

// Parses the text of a controller.cfg. `origin` names the file in messages
// ("<origin>:<line>: <what is wrong>"); files are resolved against `folder`.
// Does not look at the files. False and *error on a fault.
bool parse_controller_cfg(const std::string& text, const std::string& origin,
                          const std::string& folder, StoreDescription* store, std::string* error);

// Reads the store folder: checks that it is a folder, reads and parses its
// controller.cfg and checks that every file it names exists.
bool read_store_folder(const std::string& folder, StoreDescription* store, std::string* error);

}  // namespace oz
