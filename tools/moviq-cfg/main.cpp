// moviq-cfg: turns a project folder into a module store for moviq-vc, and
// lists what a store holds. Listings go to stdout, errors to stderr.
//
// Exit status: 0 done, 1 a bad project or store, 2 wrong usage.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dump.h"
#include "oz/store.h"
#include "project.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBad = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: moviq-cfg build PROJECT -o STORE [--code DIR]\n"
    "       moviq-cfg dump STORE [MODULE]\n"
    "       moviq-cfg --help\n"
    "\n"
    "build  reads the project folder PROJECT (its project.cfg and the files it\n"
    "       names), checks it, and writes the module store STORE for moviq-vc:\n"
    "       controller.cfg, the module images and the shared objects of the\n"
    "       deliverables and programs, which come from DIR (default: where\n"
    "       this build puts them, " MOVIQ_DEFAULT_CODE_DIR ").\n"
    "       The store is built in a folder beside STORE and renamed at the\n"
    "       end, so a failed build leaves no partial store. STORE must be new,\n"
    "       empty or a store moviq-cfg wrote, and not hold the project.\n"
    "       Faults are reported as FILE:LINE: what is wrong.\n"
    "dump   lists the modules of STORE (name, type, version, section lengths)\n"
    "       and decodes the NC configuration and the deployment records with\n"
    "       the manager's own reader; with MODULE only that module and its\n"
    "       sections.\n"
    "\n"
    "The project format is described in tools/moviq-cfg/README.md.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int build(const std::vector<std::string>& args) {
  std::string project;
  std::string store;
  cfgtool::BuildOptions options;
  options.code_folder = MOVIQ_DEFAULT_CODE_DIR;
  for (size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "-o" && k + 1 < args.size()) {
      store = args[++k];
    } else if (args[k] == "--code" && k + 1 < args.size()) {
      options.code_folder = args[++k];
    } else if (project.empty() && !args[k].empty() && args[k][0] != '-') {
      project = args[k];
    } else {
      return usage();
    }
  }
  if (project.empty() || store.empty()) return usage();
  cfgtool::BuiltStore built;
  std::string error;
  if (!cfgtool::build_project(project, options, &built, &error) ||
      !cfgtool::write_store(built, store, &error)) {
    std::fprintf(stderr, "moviq-cfg: %s\n", oz::printable(error).c_str());
    return kExitBad;
  }
  return kExitOk;
}

int dump(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return usage();
  std::string error;
  // The listing is shown only when it is complete.
  std::ostringstream listing;
  if (!cfgtool::dump_store(args[0], args.size() == 2 ? args[1] : "", listing, &error)) {
    std::fprintf(stderr, "moviq-cfg: %s\n", oz::printable(error).c_str());
    return kExitBad;
  }
  std::cout << listing.str();
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "build") return build(rest);
  if (args[0] == "dump") return dump(rest);
  return usage();
}
