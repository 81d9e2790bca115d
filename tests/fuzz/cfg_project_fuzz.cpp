// moviq-cfg's readers of a project folder on any text, picked by the first
// input byte: 0 project.cfg (the whole project read and checked, the other
// files those of the default cell), 1 the NC configuration, 2 a deployment
// table, 3 init parameters, 4 error texts, 5 a data block, 6 a
// drive-parameter table. Each reads the text or refuses it with one
// printable message that names the file; what it accepts is made into its
// module.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cell_config.h"
#include "oz/store.h"
#include "project.h"
#include "sources.h"

namespace {

namespace fs = std::filesystem;

// A scratch copy of the default cell and a code folder with the
// deliverables' files (their bytes are not read), made once.
struct Folders {
  fs::path project;
  fs::path code;
  Folders() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/moviq-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    const fs::path root = pattern;
    project = root / "cell";
    code = root / "code";
    fs::create_directories(code);
    fs::copy(MOVIQ_CELL_DIR, project, fs::copy_options::recursive);
    for (const char* so : {"moviqman.so", "moviq_mc.so", "moviqsim.so", "moviqkpd.so"}) {
      std::ofstream(code / so) << "code";
    }
  }
};

void check_message(const cfgtool::Faults& f, const std::string& path) {
  const std::string& e = f.error();
  if (e.rfind(path, 0) != 0 || oz::printable(e) != e) __builtin_trap();
}

void project_file(const std::string& text) {
  static const Folders* folders = new Folders;
  std::ofstream(folders->project / cfgtool::kProjectFileName, std::ios::binary | std::ios::trunc)
      << text;
  cfgtool::BuildOptions options;
  options.code_folder = folders->code.string();
  cfgtool::BuiltStore store;
  std::string error;
  if (!cfgtool::build_project(folders->project.string(), options, &store, &error) &&
      (error.empty() || oz::printable(error) != error)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 7 == 0) {
    project_file(text);
    return 0;
  }
  const cfgtool::Source src{"project/file", text};
  cfgtool::Faults f;
  bool ok = false;
  switch (data[0] % 7) {
    case 1: {
      cfgtool::NcCfgSpec plan;
      cfgtool::ProjectInterfaces names;
      ok = cfgtool::parse_nc_config(src, &plan, &names, f);
      if (ok) cfgtool::nc_cfg_image(cfgtool::nc_cfg_section(plan));
      break;
    }
    case 2: {
      std::vector<int> lines;
      ok = cfgtool::check_deployment(src, &lines, f);
      break;
    }
    case 3: {
      cfgtool::InitParSpec plan;
      ok = cfgtool::parse_init_par(src, fuzz::cell_config().interfaces, &plan, f);
      if (ok) cfgtool::init_par_image("ipar", plan);
      break;
    }
    case 4: {
      std::vector<cfgtool::TextEntry> errors;
      std::vector<cfgtool::TextEntry> params;
      ok = cfgtool::parse_error_texts(src, &errors, &params, f);
      if (ok) {
        cfgtool::error_text_image("etx", cfgtool::kManagerVersion, cfgtool::text_table(errors),
                                  cfgtool::text_table(params));
      }
      break;
    }
    case 5: {
      cfgtool::DataBlockPlan plan;
      ok = cfgtool::parse_data_block(src, &plan, f);
      if (ok) cfgtool::data_block_image("dbl", plan.node, plan.par_id, plan.data);
      break;
    }
    default:
      ok = cfgtool::check_vtr_par_table(src, f);
      break;
  }
  if (!ok) check_message(f, src.path);
  return 0;
}
