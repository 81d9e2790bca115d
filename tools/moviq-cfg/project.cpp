// Reading a project folder into the files of a module store (see project.h).
#include "project.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "manager_read.h"
#include "moviq/nc_cfg.h"
#include "moviq/nc_data_module.h"
#include "oz/image.h"
#include "oz/modstore.h"
#include "oz/store.h"
#include "oz/vc.h"
#include "sources.h"

namespace cfgtool {

namespace {

namespace fs = std::filesystem;

// The deliverables a store may hold, the module type of their images and
// whether their code is needed.
struct Deliverable {
  // Also the module name, and with ".so" added the name of the file sought in the code folder.
  const char* name;
  // Not used for moviqman, whose image comes from manager_image() instead of code_module_image().
  uint8_t type;
  // When set, line_deliverable fails unless the shared object is found in the code folder.
  bool code_required;
};
constexpr Deliverable kDeliverables[] = {
    {"moviqman", MO_TYPE_SYSTEM, true},  // its image also carries the manager's text module
    {"moviq_mc", MO_TYPE_LIBRARY, true},
    {"moviqsim", MO_TYPE_PLUGIN, true},
    {"moviqkpd", MO_TYPE_PLUGIN, true},
};

// A module made from a file of the project.
struct PlannedModule {
  // Gives the file names in the store as well: <name>.img and, with code, <name>.so.
  std::string name;
  Bytes image;
  // A path to copy from. The bytes are not loaded here; write_store copies the file.
  std::string code;  // shared object in the code folder, or ""
};

// Turns one project file into a BuiltStore. read() hands each line to a line_ method, which adds
// to modules_, programs_ or device_files_, and then has the manager's reader judge the result
// before it fills the store. The members only accumulate, so an object serves for one read. Every
// failing step leaves its message in faults_.
class ProjectReader {
 public:
  ProjectReader(const std::string& folder, const BuildOptions& options)
      : folder_(folder), options_(options), project_path_(join(folder, kProjectFileName)) {}

  bool read(BuiltStore* store);
  const std::string& error() const { return faults_.error(); }

 private:
  static std::string join(const std::string& folder, const std::string& file) {
    // generic_string gives forward slashes on every platform, so messages and controller.cfg show
    // the same form of path.
    return (fs::path(folder) / file).generic_string();
  }
  bool fail(int line, const std::string& what) { return faults_.fail(project_path_, line, what); }

  // A file named by the project: inside the project folder, readable.
  bool project_file(int line, const std::string& name, Source* src);
  // A shared object of the code folder.
  bool code_file(int line, const std::string& name, std::string* path);
  bool module_name(int line, const std::string& name);

  bool line_configuration(int line, const std::vector<std::string>& w);
  bool line_deployment(int line, const std::vector<std::string>& w);
  bool line_module(int line, const std::vector<std::string>& w);
  bool line_deliverable(int line, const std::vector<std::string>& w);
  bool line_os_module(int line, const std::vector<std::string>& w);
  bool line_program(int line, const std::vector<std::string>& w);
  // The code files a plk-node line's device names: its module and firmware.
  bool plk_device_files(int line, const std::vector<std::string>& w);

  // The manager's reader over the store's configuration and deployment.
  bool check_with_manager();

  std::string folder_;
  BuildOptions options_;
  std::string project_path_;
  Faults faults_;
  oz::StoreDescription controller_;
  std::string controller_lines_;  // the controller lines of controller.cfg
  // 0 stands for no configuration line yet, which works because read() counts lines from 1.
  int config_line_ = 0;
  // Kept after parsing so that check_with_manager can report a fault against the configuration
  // file itself.
  Source config_src_;
  NcCfgSpec config_{};
  // Filled by the configuration line and used by init-parameters, which is why those lines have to
  // wait in deferred_.
  ProjectInterfaces interfaces_;
  std::vector<PlannedModule> modules_;
  // Names of modules and programs together, so a program cannot take the name of a module.
  std::set<std::string> names_;
  struct Table {
    std::string module;
    Source src;
    // Entry k holds the line of element k + 1 of the deployment table. check_with_manager uses it
    // to turn an element number into a line.
    std::vector<int> object_lines;
  };
  std::vector<Table> tables_;
  std::vector<std::pair<int, std::vector<std::string>>> deferred_;  // lines that need the config
  std::vector<StoreFile> programs_;
  std::vector<StoreFile> device_files_;  // device modules and their firmware, each once
  std::string program_lines_;
  // A starting value only: read() replaces it from the controller lines before check_with_manager
  // uses it.
  bool simulation_ = true;
  // Set once the project lists the moviq_mc deliverable, and handed to the manager's reader.
  bool library_ = false;
};

bool ProjectReader::project_file(int line, const std::string& name, Source* src) {
  const fs::path p(name);
  // has_root_name catches a Windows name such as "C:x", which is not absolute and yet would leave
  // the folder when joined.
  if (name.empty() || p.is_absolute() || p.has_root_name()) {
    return fail(line, "file " + name + " is not a name inside the project folder");
  }
  // Judged as the name resolves: "sub/../x" stays inside, a link that leads
  // out does not, whatever the name looks like.
  std::error_code ec;
  const fs::path root = fs::canonical(folder_, ec);
  // weakly_canonical accepts a path whose last parts do not exist, so a missing file gets its
  // message from read_regular_file further down and not from this check.
  const fs::path full = fs::weakly_canonical(fs::path(folder_) / p, ec);
  const fs::path rel = full.lexically_relative(root);
  // With the root at /p, "sub/../x" resolves to /p/x and gives "x", while "../q/x" gives "../q/x"
  // and is refused for its first part. An empty result means that no relative path could be
  // formed.
  if (ec || rel.empty() || *rel.begin() == "..") {
    return fail(line, "file " + name + " leaves the project folder");
  }
  // The path as the project writes it, not the resolved one, so that messages show the name the
  // user knows.
  src->path = join(folder_, name);
  std::string why;
  if (!oz::read_regular_file(src->path, kProjectFileMax, &src->text, &why)) return fail(line, why);
  return true;
}

bool ProjectReader::code_file(int line, const std::string& name, std::string* path) {
  // Unlike project files, code files may not sit in subfolders: the name is also used as a file
  // name directly in the store.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return fail(line, "code file " + name + " is not a plain file name");
  }
  if (options_.code_folder.empty()) {
    return fail(line, "no code folder given (--code) for " + name);
  }
  std::error_code ec;
  const fs::path p = fs::path(options_.code_folder) / name;
  if (!fs::exists(p, ec)) return fail(line, "no code for " + name + " in " + options_.code_folder);
  // Copied into the store, where moviq-vc takes it as large as a module image.
  std::string why;
  // Only checked here. The content is read when write_store copies the file, so the file has to
  // stay in place until then.
  if (!oz::check_regular_file(p.string(), oz::kModuleImageMax, &why)) return fail(line, why);
  *path = p.string();
  return true;
}

// Checks the name and reserves it in one step. Call it once for each module or program, since a
// second call with the same name fails.
bool ProjectReader::module_name(int line, const std::string& name) {
  if (!oz::image::valid_name(name)) {
    return fail(line, "module name " + name + " is not 1..10 characters a-z A-Z 0-9 _");
  }
  if (!names_.insert(name).second) return fail(line, "module " + name + " given twice");
  return true;
}

bool ProjectReader::line_configuration(int line, const std::vector<std::string>& w) {
  if (w.size() != 2) return fail(line, "expected: configuration <file>");
  if (config_line_ != 0) return fail(line, "configuration given twice");
  // Reserves the fixed name of the configuration module, so no other line can take it.
  if (!module_name(line, man::ncCFG_MODULE_NAME)) return false;
  config_line_ = line;
  if (!project_file(line, w[1], &config_src_)) return false;
  // Only fills config_ and interfaces_. The module itself is made in read() after all lines have
  // been handled, and goes to the front of the list.
  return parse_nc_config(config_src_, &config_, &interfaces_, faults_);
}

// Runs from the deferred list in read(), not at the line's own turn. The line number passed along
// still points to the right place in the project file.
bool ProjectReader::line_deployment(int line, const std::vector<std::string>& w) {
  if (w.size() != 3) return fail(line, "expected: deployment <module> <file>");
  if (!module_name(line, w[1])) return false;
  Table t;
  t.module = w[1];
  if (!project_file(line, w[2], &t.src)) return false;
  if (!check_deployment(t.src, &t.object_lines, faults_)) return false;
  // The CNC product's table belongs to the CNC (owner 144).
  const uint8_t owner = w[1] == "TRONXMAP" ? ncMOD_SUB_KIND_CNC : ncMOD_SUB_KIND_MOTION;
  modules_.push_back({w[1], depl_image(w[1], t.src.text, owner), ""});
  // t is moved away here, so the image above has to be made from its text first.
  tables_.push_back(std::move(t));
  return true;
}

bool ProjectReader::line_module(int line, const std::vector<std::string>& w) {
  const std::string& kind = w[0];
  if (w.size() != 3) return fail(line, "expected: " + kind + " <module> <file>");
  if (!module_name(line, w[1])) return false;
  Source src;
  if (!project_file(line, w[2], &src)) return false;
  Bytes image;
  if (kind == "init-parameters") {
    // interfaces_ must be filled by now, which the deferral of these lines in read() ensures.
    InitParSpec plan;
    if (!parse_init_par(src, interfaces_, &plan, faults_)) return false;
    image = init_par_image(w[1], plan);
  } else if (kind == "drive-parameters") {
    if (!check_vtr_par_table(src, faults_)) return false;
    image = vtr_par_table_image(w[1], src.text);
  } else if (kind == "error-texts") {
    std::vector<TextEntry> errors;
    std::vector<TextEntry> params;
    if (!parse_error_texts(src, &errors, &params, faults_)) return false;
    image = error_text_image(w[1], kManagerVersion, text_table(errors), text_table(params));
  } else if (kind == "cam-profile") {
    Bytes profile;
    if (!parse_cam_profile(src, &profile, faults_)) return false;
    image = cam_profile_image(w[1], profile);
  } else {
    // The remaining kind is data-block. read() passes on only the kinds it has compared, so a new
    // kind needs a branch above as well as a place there.
    DataBlockPlan plan;
    if (!parse_data_block(src, &plan, faults_)) return false;
    image = data_block_image(w[1], plan.node, plan.par_id, plan.data);
  }
  // The image makers report data that does not fit by returning an empty image, so the test covers
  // every branch at once.
  if (image.empty()) return fail(line, "module " + w[1] + " does not fit a module image");
  modules_.push_back({w[1], image, ""});
  return true;
}

bool ProjectReader::line_os_module(int line, const std::vector<std::string>& w) {
  if (w.size() != 3) return fail(line, "expected: os-module <moviqbsl|moviqsys> <file>");
  if (w[1] != "moviqbsl" && w[1] != "moviqsys") {
    return fail(line, "os-module " + w[1] + " is not moviqbsl or moviqsys");
  }
  if (!module_name(line, w[1])) return false;
  Source src;
  if (!project_file(line, w[2], &src)) return false;
  OsModulePlan plan;
  if (!parse_os_module(src, &plan, faults_)) return false;
  // payloads and contents.modules run in parallel: payload i names the file whose bytes belong to
  // module i. These files follow the same rules as any project file and must lie inside the
  // project folder.
  for (size_t i = 0; i < plan.payloads.size(); ++i) {
    Source payload;
    if (!project_file(line, plan.payloads[i].first, &payload)) {
      return false;
    }
    plan.contents.modules[i].payload.assign(payload.text.begin(), payload.text.end());
  }
  const Bytes image = os_module_image(w[1], os_module_data(plan.contents));
  if (image.empty()) return fail(line, "module " + w[1] + " does not fit a module image");
  modules_.push_back({w[1], image, ""});
  return true;
}

bool ProjectReader::line_deliverable(int line, const std::vector<std::string>& w) {
  if (w.size() != 2) return fail(line, "expected: deliverable <name>");
  const Deliverable* d = nullptr;
  for (const Deliverable& k : kDeliverables) {
    if (w[1] == k.name) d = &k;
  }
  if (d == nullptr) {
    return fail(line, "deliverable " + w[1] + " is not moviqman, moviq_mc, moviqsim or moviqkpd");
  }
  if (!module_name(line, w[1])) return false;
  PlannedModule m{w[1], {}, ""};
  if (d->code_required && !code_file(line, w[1] + ".so", &m.code)) return false;
  m.image = w[1] == "moviqman" ? manager_image() : code_module_image(w[1], d->type);
  // The manager's reader is told whether the library is part of the project, so this must be set
  // before check_with_manager runs.
  if (w[1] == "moviq_mc") library_ = true;
  modules_.push_back(m);
  return true;
}

// Collects the code files a plk-node line needs. The line itself is checked later by
// parse_controller_cfg, so words that do not fit are passed over here.
bool ProjectReader::plk_device_files(int line, const std::vector<std::string>& w) {
  size_t at = 0;
  while (at < w.size() && w[at] != "device") ++at;
  // Without the word "device", or with nothing behind it, there are no files to collect, and that
  // is no fault at this point.
  if (at + 1 >= w.size()) return true;
  // The firmware is moviqsim.so unless the line names another. "device a.so" yields a.so and
  // moviqsim.so; "device a.so firmware b.so" yields a.so and b.so.
  std::vector<std::string> names{w[at + 1], "moviqsim.so"};
  for (size_t i = at + 2; i + 1 < w.size(); ++i) {
    if (w[i] == "firmware") names[1] = w[i + 1];
  }
  for (const std::string& name : names) {
    bool known = false;
    for (const StoreFile& f : device_files_) known = known || f.name == name;
    // Several nodes may share a device module or firmware. It is looked up and listed once.
    if (known) continue;
    std::string path;
    if (!code_file(line, name, &path)) return false;
    device_files_.push_back({name, {}, path});
  }
  return true;
}

bool ProjectReader::line_program(int line, const std::vector<std::string>& w) {
  // program <name> <taskclass> <file.so>: the file comes from the code folder.
  if (w.size() != 4) return fail(line, "expected: program <name> <taskclass> <file.so>");
  // The program's name shares one set with the modules, but the file in the store keeps the name
  // it has in the code folder.
  if (!module_name(line, w[1])) return false;
  std::string path;
  if (!code_file(line, w[3], &path)) return false;
  programs_.push_back({w[3], {}, path});
  // The task class is passed on as text. The program line also goes into the text that
  // parse_controller_cfg checks.
  program_lines_ += "program " + w[1] + " " + w[2] + " " + w[3] + "\n";
  return true;
}

bool ProjectReader::check_with_manager() {
  // The manager's own reader, in a controller that holds the images, decides
  // whether the configuration and deployment are sound.
  oz::ControllerConfig config;
  config.single_cpu = false;
  // read_configuration takes no controller as an argument, so this one has to exist while it runs.
  // Its logbook is read afterwards to explain a failure.
  oz::Controller controller(config);
  std::string why;
  for (const PlannedModule& m : modules_) {
    if (!controller.install_module(m.image, &why)) {
      // Reported at the configuration line, as a PlannedModule does not keep the line it came
      // from. The module's name in the message tells which one failed.
      return fail(config_line_, "module " + m.name + ": " + why);
    }
  }
  ConfigReading reading;
  read_configuration(simulation_, library_, kManagerVersion, &reading);
  if (reading.result == kNoOsFunctions) return fail(config_line_, "no OS functions");
  // Only ncCFG_FAILED refuses the project; any other result lets it pass.
  if (reading.result != man::ncCFG_FAILED) return true;
  const man::NcCfgError& e = reading.error;

  // What the reader logged, and where: the deployment table and its element
  // when it names them, else the configuration.
  std::string texts;
  std::string table;
  uint32_t element = 0;
  const std::string prefix = "NC Mapping table: ";
  for (const oz::LogEntry& entry : controller.logbook()) {
    // Entries from other sources are not part of the reader's explanation and are left out.
    if (entry.source != oz::LogSource::ER_write_string) continue;
    if (entry.text == "NC object number (see info)") {
      // This entry carries only a position, so it selects the line and adds nothing to the
      // message. If there are several, the last one counts.
      element = entry.info;
    } else if (entry.text.rfind(prefix, 0) == 0) {
      // What follows the prefix is the module name of the table. For "NC Mapping table: abc" it is
      // "abc", which is compared with the names in tables_ below.
      table = entry.text.substr(prefix.size());
    } else {
      if (!texts.empty()) texts += "; ";
      texts += entry.text;
      if (entry.info != 0) texts += " (" + std::to_string(entry.info) + ")";
    }
  }
  if (e.error != 0) {
    if (!texts.empty()) texts += "; ";
    texts += "error " + std::to_string(e.error) + " (information " + std::to_string(e.info) + ")";
  }
  for (const Table& t : tables_) {
    if (t.module != table) continue;
    const int line =
        element >= 1 && element <= t.object_lines.size() ? t.object_lines[element - 1] : 1;
    return faults_.fail(t.src, line, texts);
  }
  // No table was named, or none of this project, so the fault goes to the configuration file as a
  // whole.
  return faults_.fail(config_src_, 1, texts);
}

// The order of the phases matters: all lines first, then the controller text, then the deferred
// lines, then the configuration module and the manager's check. store is touched only after all of
// them have succeeded.
bool ProjectReader::read(BuiltStore* store) {
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return faults_.fail(folder_, 0, "not a project folder");
  std::string project;
  std::string why;
  if (!oz::read_regular_file(project_path_, kProjectFileMax, &project, &why)) {
    faults_.set(why);
    return false;
  }
  // The controller lines are checked as controller.cfg checks them, at
  // their own line numbers (the other lines are blank for that check).
  std::string controller_text;
  std::istringstream in(project);
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    const std::vector<std::string> w = words_of(text);
    const bool controller_line =
        !w.empty() && (w[0] == "os-version" || w[0] == "simulation-mark" || w[0] == "taskclass" ||
                       w[0] == "variable" || w[0] == "powerlink" || w[0] == "plk-node" ||
                       w[0] == "io-module" || w[0] == "logbook");
    if (controller_line || (!w.empty() && w[0] == "program")) {
      // Cuts off a comment. Without a '#', find gives npos and substr keeps the whole line.
      controller_text += text.substr(0, text.find('#'));
    }
    controller_text += "\n";
    if (w.empty()) continue;
    bool ok = true;
    if (controller_line) {
      // Holds only the controller lines, without the blank ones, as this text goes into the
      // finished controller.cfg.
      controller_lines_ += text.substr(0, text.find('#')) + "\n";
      if (w[0] == "plk-node") ok = plk_device_files(line, w);
    } else if (w[0] == "configuration") {
      ok = line_configuration(line, w);
    } else if (w[0] == "deployment" || w[0] == "init-parameters") {
      // Put aside even when the configuration came earlier, so the order of these lines in the
      // project makes no difference to whether they work.
      deferred_.emplace_back(line, w);  // they need the configuration's interfaces
    } else if (w[0] == "drive-parameters" || w[0] == "error-texts" || w[0] == "data-block" ||
               w[0] == "cam-profile") {
      ok = line_module(line, w);
    } else if (w[0] == "deliverable") {
      ok = line_deliverable(line, w);
    } else if (w[0] == "os-module") {
      ok = line_os_module(line, w);
    } else if (w[0] == "program") {
      ok = line_program(line, w);
    } else {
      ok = fail(line, "'" + w[0] + "' is not a line of a project file");
    }
    if (!ok) return false;
  }
  // Program lines are part of this text, so their form is checked here too, although they are
  // written from program_lines_.
  if (!oz::parse_controller_cfg(controller_text, project_path_, folder_, &controller_, &why)) {
    faults_.set(why);
    return false;
  }
  // Of the values the mark can take, only 3 counts as a simulation for the manager's reader.
  simulation_ = controller_.controller.simulation_mark == 3;
  if (config_line_ == 0) return faults_.fail(project_path_, 0, "no configuration line");
  // Runs in the order of the project file, but behind all other modules. A deployment A written
  // before an error-texts B therefore ends up after B.
  for (const auto& [deferred_line, w] : deferred_) {
    const bool ok =
        w[0] == "deployment" ? line_deployment(deferred_line, w) : line_module(deferred_line, w);
    if (!ok) return false;
  }
  const Bytes section = nc_cfg_section(config_);
  // The configuration goes to the front wherever its line stood, so it is installed first and
  // listed first in controller.cfg.
  modules_.insert(modules_.begin(), {man::ncCFG_MODULE_NAME, nc_cfg_image(section), ""});
  if (!check_with_manager()) return false;

  // controller.cfg: the controller lines, the modules in order, the programs.
  std::string cfg = "# Made by moviq-cfg from " + project_path_ + "\n" + controller_lines_;
  store->files.clear();
  // Holds the first place for controller.cfg. Its text grows in the loop below and is filled into
  // files[0] at the end, so nothing may be inserted before it.
  store->files.push_back({oz::kConfigFileName, {}, ""});
  for (const PlannedModule& m : modules_) {
    const std::string image = m.name + ".img";
    // An entry has either bytes or a source path to copy from. An image has bytes; the shared
    // object below has a path.
    store->files.push_back({image, m.image, ""});
    cfg += "module " + image;
    if (!m.code.empty()) {
      const std::string so = m.name + ".so";
      store->files.push_back({so, {}, m.code});
      cfg += " " + so;
    }
    cfg += "\n";
  }
  cfg += program_lines_;
  for (const StoreFile& p : programs_) store->files.push_back(p);
  for (const StoreFile& d : device_files_) {
    // A device file may be in the store already, for instance moviqsim.so as both default firmware
    // and deliverable. Both entries come from the code folder under the same name, so one is
    // enough.
    bool known = false;
    for (const StoreFile& f : store->files) known = known || f.name == d.name;
    if (!known) store->files.push_back(d);
  }
  store->files[0].bytes.assign(cfg.begin(), cfg.end());
  return true;
}

}  // namespace

// Returns true with store filled, or false with the message in error. error is left alone on
// success.
bool build_project(const std::string& folder, const BuildOptions& options, BuiltStore* store,
                   std::string* error) {
  ProjectReader reader(folder, options);
  if (reader.read(store)) {
    // write_store needs this folder to refuse a target that is the project folder or contains it.
    store->project_folder = folder;
    return true;
  }
  *error = reader.error();
  return false;
}

namespace {

// True when `folder` holds the mark of a store this tool wrote.
bool marked_store(const fs::path& folder) {
  const fs::path mark = folder / kStoreMarkName;
  std::error_code ec;
  // symlink_status does not follow links, so a link with the name of the mark does not count as
  // one.
  if (!fs::is_regular_file(fs::symlink_status(mark, ec))) return false;
  std::string text;
  std::string why;
  // The text must match exactly. The limit of 1024 bytes keeps a large file of that name from
  // being read in full.
  return oz::read_regular_file(mark.string(), 1024, &text, &why) && text == kStoreMarkText;
}

// A name beside `target` that nothing holds: ".<name><tag><k>".
fs::path free_name_beside(const fs::path& target, const char* tag) {
  std::error_code ec;
  for (int k = 0; k < 1000; ++k) {
    const fs::path p =
        target.parent_path() / ("." + target.filename().string() + tag + std::to_string(k));
    // symlink_status sees a dangling link as existing, where a plain exists would call the name
    // free.
    if (!fs::exists(fs::symlink_status(p, ec))) return p;
  }
  // All 1000 names are taken. The caller has to test for the empty path.
  return {};
}

// A folder as it resolves: absolute, links followed, "." and ".." taken, no
// separator at its end; empty when it cannot be resolved.
fs::path resolved_folder(const std::string& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return {};
  // "/a/b/" ends in an empty file name and becomes "/a/b". Without this, comparing paths and
  // taking parent_path() or filename() in write_store would go wrong.
  if (p.filename().empty() && p != p.root_path()) p = p.parent_path();
  return p;
}

}  // namespace

// Writes the store into a new folder beside the target and swaps it in by renaming. Until the
// swap, a failure leaves an existing store untouched.
bool write_store(const BuiltStore& store, const std::string& store_folder, std::string* error) {
  auto refuse = [&](const std::string& what) {
    *error = oz::printable(store_folder + ": " + what);
    return false;
  };
  std::error_code ec;
  const fs::path target = resolved_folder(store_folder);
  // The root has no parent to hold the new folder and no name to derive one from.
  if (target.empty() || target == target.root_path()) return refuse("not a folder name");
  if (!store.project_folder.empty()) {
    const fs::path project = resolved_folder(store.project_folder);
    if (project.empty()) return refuse("cannot resolve the project folder " + store.project_folder);
    if (project == target) return refuse("is the project folder");
    const fs::path inside = project.lexically_relative(target);
    // A relative path that does not start with ".." means the project lies below the target, and
    // replacing the target would delete it. For target /a and project /a/p the path is "p", which
    // is refused; for target /a/out it is "../p", which passes.
    if (!inside.empty() && *inside.begin() != "..") {
      return refuse("contains the project folder " + store.project_folder);
    }
  }
  // The target is already resolved. The status is taken once and also decides further down whether
  // an old store has to be moved aside.
  const fs::file_status existing = fs::symlink_status(target, ec);
  if (fs::exists(existing)) {
    if (!fs::is_directory(existing)) return refuse("exists and is not a folder");
    // An empty folder holds nothing to lose; any other must be a store.
    if (!marked_store(target) && !fs::is_empty(target, ec)) {
      return refuse("exists and is not a module store");
    }
  }
  // A fresh folder beside the store, renamed at the end.
  fs::path temp;
  for (int k = 0; k < 1000; ++k) {
    // Placed in the same parent folder, so the final step can be a rename and not a copy.
    temp = target.parent_path() / ("." + target.filename().string() + ".new" + std::to_string(k));
    // create_directory returns false when the name is already taken, so a folder left by another
    // run is never reused.
    if (fs::create_directory(temp, ec)) break;
    temp.clear();
  }
  if (temp.empty()) return refuse("cannot make a folder beside it");
  // From here on each failure has to go through give_up and not refuse, or the half-written folder
  // would stay behind.
  auto give_up = [&](const std::string& what) {
    fs::remove_all(temp, ec);
    *error = oz::printable(what);
    return false;
  };
  std::vector<StoreFile> files = store.files;
  const std::string mark = kStoreMarkText;
  // The mark lets a later run recognize the folder as a store and replace it; see marked_store.
  files.push_back({kStoreMarkName, Bytes(mark.begin(), mark.end()), ""});
  for (const StoreFile& f : files) {
    const fs::path p = temp / f.name;
    if (!f.source.empty()) {
      // Two programs may use the same shared object and then list it twice. overwrite_existing
      // lets the second copy pass.
      if (!fs::copy_file(f.source, p, fs::copy_options::overwrite_existing, ec)) {
        return give_up(f.source + ": cannot copy: " + ec.message());
      }
      continue;
    }
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.bytes.data()),
              static_cast<std::streamsize>(f.bytes.size()));
    // Closed before the test, because closing flushes the buffer and a full disk may show only
    // then.
    out.close();
    if (!out) return give_up(p.string() + ": cannot write");
  }
  // An old store moves aside first and goes once the new one is in place.
  fs::path old;
  if (fs::exists(existing)) {
    old = free_name_beside(target, ".old");
    if (old.empty()) return give_up(store_folder + ": cannot move the old store aside");
    fs::rename(target, old, ec);
    // The old store is still at its place here, so only the new folder has to go.
    if (ec) return give_up(store_folder + ": cannot replace: " + ec.message());
  }
  fs::rename(temp, target, ec);
  if (ec) {
    // Saved first, because the rename that restores the old store and the clean-up in give_up both
    // overwrite ec.
    const std::string why = ec.message();
    if (!old.empty()) fs::rename(old, target, ec);
    return give_up(store_folder + ": cannot rename the new store into place: " + why);
  }
  // The new store is already in place, so a failure to delete the old one does not turn the result
  // into an error; the folder merely remains beside it.
  if (!old.empty()) fs::remove_all(old, ec);
  return true;
}

}  // namespace cfgtool
