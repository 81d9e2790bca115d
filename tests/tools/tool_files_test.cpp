// The tools on the folders and files a user gives them, end to end: moviq-cfg
// replaces only a store it wrote, and both tools refuse a file that is not a
// regular file or too large with its name and the cause and a non-zero exit,
// without aborting, hanging or leaving a partial store.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../support/scratch_dir.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

using tooltest::Outcome;
using tooltest::read_all;

// Creates the missing parent folders and replaces any earlier content. The stream is a temporary,
// so the file is flushed and closed when the statement ends, before a tool is started on it.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Names directly inside the folder, without descending. Names that begin with a dot are included,
// so a leftover hidden copy of a store shows up in the comparison.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
  return names;
}

// A small sound project: one interface, one axis, no deliverables.
void write_project(const fs::path& folder) {
  write_file(folder / "project.cfg",
             "taskclass 1 cycle 400us\nconfiguration nc.xml\ndeployment MOVIQMAP map.xml\n");
  write_file(folder / "nc.xml",
             "<NcConfiguration ManagerTaskClass=\"1\">\n"
             "  <Powerlink Name=\"IF1\"><Node Number=\"3\"/></Powerlink>\n"
             "</NcConfiguration>\n");
  write_file(folder / "map.xml",
             "<NcDeployment>\n"
             "  <NcObject Type=\"ncAXIS\" Name=\"a1\" InterfaceType=\"Powerlink\" "
             "InterfaceName=\"IF1\" NodeNumber=\"1\" Channel=\"1\"/>\n"
             "</NcDeployment>\n");
}

// `dir` receives the stdout and stderr files and must exist beforehand, because the files are
// opened there as the tool is spawned.
Outcome cfg(const std::vector<std::string>& args, const fs::path& dir, const fs::path& cwd = {}) {
  return tooltest::run_tool(MOVIQ_CFG_PATH, args, dir, cwd);
}

// Looks for the controller configuration, the deployment image and the marker file together, so a
// folder with just some of them does not count as a store.
bool is_store(const fs::path& folder) {
  return fs::exists(folder / "controller.cfg") && fs::exists(folder / "MOVIQMAP.img") &&
         fs::exists(folder / ".moviq-cfg-store");
}

// ---- moviq-cfg build -o DIR ----

struct OutputCase {
  // One run of the build command. `prepare` and `check` may be null, in which case the test skips
  // that step.
  const char* what;
  const char* cwd;     // where the tool runs, under the case's folder
  const char* output;  // the -o argument
  std::function<void(const fs::path&)> prepare;
  int exit_code;
  const char* message;  // the whole of stderr
  std::set<std::string> left;  // the case's folder afterwards
  std::function<void(const fs::path&)> check;  // what the folders hold afterwards
};

// Builds a store with the tool itself, then plants an extra file that a later build has to remove.
// `dir` is the case's folder, and the tool's output goes to its sibling "run", which the test
// creates before it calls `prepare`. A failed assertion here leaves this helper but not the test's
// loop.
void earlier_store(const fs::path& dir, const fs::path& store) {
  const fs::path run = dir.parent_path() / "run";
  ASSERT_EQ(cfg({"build", (dir / "project").string(), "-o", store.string()}, run).exit_code, 0);
  write_file(store / "stale.img", "from the earlier build");
}

// The successful cases come first, then the refusals. In a refusal, `left` and `check` show that
// the user's files are still there and that nothing was added.
const OutputCase kOutputCases[] = {
    {"a new folder", "", "store", nullptr, 0, "", {"project", "store"},
     [](const fs::path& d) { EXPECT_TRUE(is_store(d / "store")); }},
    {"an empty folder", "", "store", [](const fs::path& d) { fs::create_directory(d / "store"); },
     0, "", {"project", "store"}, [](const fs::path& d) { EXPECT_TRUE(is_store(d / "store")); }},
    {"an earlier store", "", "store", [](const fs::path& d) { earlier_store(d, d / "store"); }, 0,
     "", {"project", "store"},
     [](const fs::path& d) {
       EXPECT_TRUE(is_store(d / "store"));
       // The planted file is gone, so the new store replaces the folder's contents instead of
       // being merged into them.
       EXPECT_FALSE(fs::exists(d / "store" / "stale.img"));
     }},
    {"a link to an earlier store", "", "link",
     [](const fs::path& d) {
       earlier_store(d, d / "real");
       // The link target is relative and resolves against the folder holding the link, so it
       // points at the store built just above.
       fs::create_directory_symlink("real", d / "link");
     },
     0, "", {"link", "project", "real"},
     [](const fs::path& d) {
       // The link itself must survive, with the new store in the folder it points to. Replacing
       // the path by a plain rename would turn the link into a folder.
       EXPECT_TRUE(fs::is_symlink(d / "link"));
       EXPECT_TRUE(is_store(d / "real"));
       EXPECT_FALSE(fs::exists(d / "real" / "stale.img"));
     }},
    {"an earlier store beside a folder named like its old copy", "", "store",
     [](const fs::path& d) {
       earlier_store(d, d / "store");
       // Takes a name the tool might want for the old store while swapping in the new one. The
       // user's file in it must neither be overwritten nor removed with the old copy.
       write_file(d / ".store.old0" / "mine.txt", "mine");
     },
     0, "", {".store.old0", "project", "store"},
     [](const fs::path& d) { EXPECT_EQ(read_all(d / ".store.old0" / "mine.txt"), "mine"); }},
    {"a folder of user files", "", "work",
     [](const fs::path& d) { write_file(d / "work" / "notes.txt", "mine"); }, 1,
     "moviq-cfg: work: exists and is not a module store\n", {"project", "work"},
     [](const fs::path& d) { EXPECT_EQ(listing(d / "work"), std::set<std::string>{"notes.txt"}); }},
    {"a file", "", "notes.txt", [](const fs::path& d) { write_file(d / "notes.txt", "mine"); }, 1,
     "moviq-cfg: notes.txt: exists and is not a folder\n", {"notes.txt", "project"},
     [](const fs::path& d) { EXPECT_EQ(read_all(d / "notes.txt"), "mine"); }},
    {"the project folder", "", "project", nullptr, 1,
     "moviq-cfg: project: is the project folder\n", {"project"}, nullptr},
    {"the project folder with a separator at its end", "", "project/", nullptr, 1,
     "moviq-cfg: project/: is the project folder\n", {"project"}, nullptr},
    {"the project folder as .", "project", ".", nullptr, 1,
     "moviq-cfg: .: is the project folder\n", {"project"}, nullptr},
    {"the project's parent as ..", "project", "..", nullptr, 1,
     "moviq-cfg: ..: contains the project folder ", {"project"}, nullptr},
    {"the project's parent as .", "", ".", nullptr, 1,
     "moviq-cfg: .: contains the project folder ", {"project"}, nullptr},
};

// Each case gets its own scratch folder with the tool's output in "run" and the user's files in
// "case". The order is project, `prepare`, tool, then checks, since `prepare` may itself build a
// store from the project.
TEST(MoviqCfgOutput, ReplacesOnlyAStoreItWroteOrAnEmptyFolder) {
  int n = 0;
  for (const OutputCase& c : kOutputCases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = testsupport::scratch_dir("tool_files/output" + std::to_string(n++));
    // Kept outside the case's folder; otherwise the captured stdout and stderr would appear in the
    // listing compared with `left`.
    const fs::path run = dir / "run";  // the tool's output files
    fs::create_directory(run);
    const fs::path d = dir / "case";
    write_project(d / "project");
    if (c.prepare) c.prepare(d);
    // The project named with a separator at its end, as a shell completes it.
    const Outcome o =
        cfg({"build", (d / "project").string() + "/", "-o", c.output}, run, d / c.cwd);
    EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(o.err, "");
    } else {
      // On a refusal the start of stderr is compared, so a message may stop before a part that
      // varies: "contains the project folder " is followed by a path that depends on the scratch
      // folder.
      EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
    }
    // Nothing beside: no new or old copy of a store.
    EXPECT_EQ(listing(d), c.left);
    // The project must hold exactly its three source files, also when the output folder was given
    // as the project itself or its parent.
    EXPECT_EQ(listing(d / "project"), (std::set<std::string>{"map.xml", "nc.xml", "project.cfg"}));
    if (c.check) c.check(d);
  }
}

// ---- files that are not regular files, or too large ----

// A sparse file of `size` bytes: large on paper, nothing on disk.
void sparse_file(const fs::path& path, uintmax_t size) {
  // The empty file has to exist first, because resize_file changes the size of an existing file
  // and does not create one.
  write_file(path, "");
  fs::resize_file(path, size);
}

// Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a tool
// that opens it without checking would hang the test.
void fifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

// 5 * 2^30 = 5368709120, the size quoted in the expected messages. The ull suffix is needed
// because the value does not fit in 32 bits.
constexpr uintmax_t kSeveralGiB = 5ull << 30;

// One run of either tool that must be refused. "{dir}" is replaced in `args` and in `message`,
// since the scratch path is not known when the table is built.
struct FileCase {
  const char* what;
  const char* tool;  // "cfg" or "vc"
  std::function<void(const fs::path&)> prepare;  // the case's folder, with a project
  std::vector<std::string> args;                 // "{dir}": the case's folder
  const char* message;                           // part of stderr
};

const std::string kModuleLine = "taskclass 1 cycle 1ms\nmodule big.img\n";

const FileCase kFileCases[] = {
    {"project file is a FIFO", "cfg",
     [](const fs::path& d) {
       write_file(d / "project" / "project.cfg",
                  read_all(d / "project" / "project.cfg") + "data-block d1 d.dbl\n");
       fifo(d / "project" / "d.dbl");
     },
     {"build", "{dir}/project", "-o", "{dir}/store"},
     "moviq-cfg: {dir}/project/project.cfg:4: {dir}/project/d.dbl: not a regular file\n"},
    {"project.cfg is a FIFO", "cfg",
     [](const fs::path& d) {
       // mkfifo fails if the path exists, so the regular file has to go first.
       fs::remove(d / "project" / "project.cfg");
       fifo(d / "project" / "project.cfg");
     },
     {"build", "{dir}/project", "-o", "{dir}/store"},
     "moviq-cfg: {dir}/project/project.cfg: not a regular file\n"},
    {"project file of several GiB", "cfg",
     [](const fs::path& d) { sparse_file(d / "project" / "map.xml", kSeveralGiB); },
     {"build", "{dir}/project", "-o", "{dir}/store"},
     "moviq-cfg: {dir}/project/project.cfg:3: {dir}/project/map.xml: too large (5368709120 "
     "bytes)\n"},
    {"controller.cfg is a link to an endless device", "vc",
     [](const fs::path& d) {
       fs::create_directories(d / "store");
       // Reading /dev/zero never reaches an end, so the refusal has to come from the type of the
       // link's target and not from reading it.
       fs::create_symlink("/dev/zero", d / "store" / "controller.cfg");
     },
     {"run", "{dir}/store"}, "moviq-vc: {dir}/store/controller.cfg: not a regular file\n"},
    {"controller.cfg is a FIFO", "vc", [](const fs::path& d) { fifo(d / "store" / "controller.cfg"); },
     {"run", "{dir}/store"}, "moviq-vc: {dir}/store/controller.cfg: not a regular file\n"},
    {"controller.cfg of several GiB", "vc",
     [](const fs::path& d) { sparse_file(d / "store" / "controller.cfg", kSeveralGiB); },
     {"run", "{dir}/store"},
     "moviq-vc: {dir}/store/controller.cfg: too large (5368709120 bytes)\n"},
    {"module image of several GiB", "vc",
     [](const fs::path& d) {
       write_file(d / "store" / "controller.cfg", kModuleLine);
       sparse_file(d / "store" / "big.img", kSeveralGiB);
     },
     {"run", "{dir}/store"},
     "moviq-vc: {dir}/store/controller.cfg:2: {dir}/store/big.img: too large (5368709120 "
     "bytes)\n"},
    {"module image is a link to an endless device", "vc",
     [](const fs::path& d) {
       write_file(d / "store" / "controller.cfg", kModuleLine);
       fs::create_symlink("/dev/zero", d / "store" / "big.img");
     },
     {"run", "{dir}/store"},
     "moviq-vc: {dir}/store/controller.cfg:2: {dir}/store/big.img: not a regular file\n"},
    {"shared object of several GiB", "vc",
     [](const fs::path& d) {
       // A shared object is covered as well as an image: its size must be refused before the
       // program is loaded.
       write_file(d / "store" / "controller.cfg", "taskclass 1 cycle 1ms\nprogram p 1 big.so\n");
       sparse_file(d / "store" / "big.so", kSeveralGiB);
     },
     {"run", "{dir}/store"},
     "moviq-vc: {dir}/store/controller.cfg:2: {dir}/store/big.so: too large (5368709120 "
     "bytes)\n"},
    {"store listing with an image of several GiB", "cfg",
     [](const fs::path& d) {
       write_file(d / "store" / "controller.cfg", kModuleLine);
       sparse_file(d / "store" / "big.img", kSeveralGiB);
     },
     {"dump", "{dir}/store"},
     "moviq-cfg: {dir}/store/controller.cfg:2: {dir}/store/big.img: too large (5368709120 "
     "bytes)\n"},
};

// Replaces each "{dir}": with "/t", "{dir}/a {dir}/b" becomes "/t/a /t/b". The 5 is the length of
// the placeholder.
std::string with_dir(std::string text, const std::string& dir) {
  for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
    text.replace(at, 5, dir);
    // Continues after the inserted path, so a folder name that itself contained the placeholder
    // could not make the loop run forever.
    at += dir.size();
  }
  return text;
}

TEST(ToolFiles, FilesThatAreNotRegularOrTooLargeAreRefusedByName) {
  int n = 0;
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = testsupport::scratch_dir("tool_files/file" + std::to_string(n++));
    const fs::path run = dir / "run";
    fs::create_directory(run);
    const fs::path d = dir / "case";
    write_project(d / "project");
    // Called without a null check, so a new entry in the table must supply a function.
    c.prepare(d);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(with_dir(a, d.string()));
    // Any value other than "cfg" selects moviq-vc.
    const std::string tool = std::string(c.tool) == "cfg" ? MOVIQ_CFG_PATH : MOVIQ_VC_PATH;
    const Outcome o = tooltest::run_tool(tool, args, run);
    // A crash gives -1 in Outcome, so requiring exactly 1 tells an orderly refusal from an abort.
    EXPECT_EQ(o.exit_code, 1) << o.err;
    // The whole of stderr is compared here, so a second message or a missing newline fails the
    // case.
    EXPECT_EQ(o.err, with_dir(c.message, d.string()));
    EXPECT_EQ(o.out, "");
    // No store, whole or partial, and no copy of one beside.
    EXPECT_FALSE(fs::exists(d / "store" / "MOVIQMAP.img"));
    // A half-built or old copy beside the store would have a name starting with a dot, as in
    // ".store.old0".
    for (const std::string& name : listing(d)) EXPECT_NE(name[0], '.') << name;
  }
}

}  // namespace
