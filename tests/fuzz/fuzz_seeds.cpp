// The seed corpora of the fuzz targets, made at build time: the default cell
// (examples/cell) built into its store by the configuration tool's readers
// and writers, the small readable seeds beside this file made into the
// modules they describe, ParID requests from the ParID table, and the
// binary motor table of a started drive.
//
//   fuzz_seeds CELL_FOLDER SEED_FOLDER OUT_FOLDER
//
// writes OUT_FOLDER/<target>/<seed> for every target, in the input form that
// target reads (see each *_fuzz.cpp).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "drive/control/motor/motor_data.h"
#include "drive_bench.h"
#include "fuzz_modules.h"
#include "project.h"
#include "sources.h"

namespace {

namespace fs = std::filesystem;
using fuzz::Bytes;

fs::path g_out;

void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path folder = g_out / target;
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes with_selector(uint8_t selector, const Bytes& bytes) {
  Bytes out{selector};
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_seeds: %s\n", what.c_str());
  std::exit(1);
}

Bytes section(const Bytes& image, size_t k) {
  oz::image::ModuleView v;
  std::string error;
  if (!oz::image::parse(image.data(), static_cast<uint32_t>(image.size()), &v, &error) ||
      k >= v.section_start.size()) {
    fail("not a module image with section " + std::to_string(k));
  }
  const uint8_t* p = image.data() + v.section_start[k];
  return Bytes(p, p + v.section_length[k]);
}

cfgtool::Source source(const fs::path& file) {
  return {file.string(), fuzz::source_text(file.string())};
}

// The cell's store, with empty files standing in for the deliverables' code.
std::map<std::string, Bytes> cell_store(const fs::path& cell, const fs::path& scratch) {
  const fs::path code = scratch / "code";
  fs::create_directories(code);
  for (const char* so : {"moviqman.so", "moviq_mc.so", "moviqsim.so", "moviqkpd.so"}) {
    std::ofstream(code / so) << "code";
  }
  cfgtool::BuildOptions options;
  options.code_folder = code.string();
  cfgtool::BuiltStore store;
  std::string error;
  if (!cfgtool::build_project(cell.string(), options, &store, &error)) fail(error);
  std::map<std::string, Bytes> files;
  for (const cfgtool::StoreFile& f : store.files) {
    if (f.source.empty()) files[f.name] = f.bytes;
  }
  return files;
}

void cell_seeds(const fs::path& cell, const fs::path& seeds, const fs::path& scratch) {
  std::map<std::string, Bytes> store = cell_store(cell, scratch);
  seed("controller_cfg", "cell", store.at("controller.cfg"));
  seed("controller_cfg", "every_line", fuzz::bytes_of(fuzz::source_text(seeds / "controller.cfg")));
  for (const auto& [name, bytes] : store) {
    // The manager's image (its text module) is too large to be a good seed.
    if (name.ends_with(".img") && name != "moviqman.img") seed("module_image", name, bytes);
  }
  seed("nc_config", "cell", section(store.at("moviqcfg.img"), 2));
  const Bytes map = section(store.at("MOVIQMAP.img"), 2);
  seed("deployment", "motion", with_selector(0, map));
  seed("deployment", "cnc", with_selector(1, map));
  seed("init_par", "axis", fuzz::framed(fuzz::module_pieces(store.at("ipax.img"))));
  seed("init_par", "vaxis", fuzz::framed(fuzz::module_pieces(store.at("ipvax.img"))));

  const struct {
    uint8_t selector;
    fs::path file;
  } kProjectFiles[] = {{0, cell / "project.cfg"},  {1, cell / "nc_config.xml"},
                       {2, cell / "moviqmap.xml"}, {3, cell / "axis.ipar"},
                       {3, cell / "vaxis.ipar"},   {4, seeds / "texts.etx"},
                       {5, seeds / "node1.dbl"},   {6, seeds / "params.xml"}};
  for (const auto& f : kProjectFiles) {
    seed("cfg_project", f.file.filename().string(),
         with_selector(f.selector, fuzz::bytes_of(fuzz::source_text(f.file.string()))));
  }
  for (const char* xml : {"nc_config.xml", "moviqmap.xml"}) {
    seed("xml_reader", xml, fuzz::bytes_of(fuzz::source_text(cell / xml)));
  }
  seed("xml_reader", "params.xml", fuzz::bytes_of(fuzz::source_text(seeds / "params.xml")));
}

void module_seeds(const fs::path& seeds) {
  cfgtool::Faults f;
  std::vector<cfgtool::TextEntry> errors;
  std::vector<cfgtool::TextEntry> params;
  if (!cfgtool::parse_error_texts(source(seeds / "texts.etx"), &errors, &params, f)) {
    fail(f.error());
  }
  const Bytes etx = cfgtool::error_text_image("etx1", cfgtool::kManagerVersion,
                                              cfgtool::text_table(errors),
                                              cfgtool::text_table(params));
  seed("error_text", "texts", fuzz::framed(fuzz::module_pieces(etx)));
  seed("module_image", "etx1.img", etx);

  cfgtool::DataBlockPlan plan;
  if (!cfgtool::parse_data_block(source(seeds / "node1.dbl"), &plan, f)) fail(f.error());
  const Bytes dbl = cfgtool::data_block_image("dbl1", plan.node, plan.par_id, plan.data);
  seed("data_block", "node1", fuzz::framed(fuzz::module_pieces(dbl)));
  seed("module_image", "dbl1.img", dbl);

  const std::string table = fuzz::source_text(seeds / "params.xml");
  seed("drive_par", "table", with_selector(0, fuzz::bytes_of(table)));
  seed("module_image", "vtr1.img", cfgtool::vtr_par_table_image("vtr1", table));
  // The drive-parameter configuration: two parameters on channel 1 of node 1.
  Bytes list = cfgtool::vtr_cfg_record(120, {0x00, 0x00, 0x7a, 0x44});
  const Bytes second = cfgtool::vtr_cfg_record(1193, {20, 0}, 0x5080);
  list.insert(list.end(), second.begin(), second.end());
  list.insert(list.end(), {0, 0});
  seed("drive_par", "configuration",
       with_selector(1, cfgtool::vtr_cfg_section({{0, 1, 0, list}})));
}

void request(Bytes* out, uint8_t kind, uint16_t parid, const Bytes& data) {
  out->insert(out->end(), {kind, static_cast<uint8_t>(parid), static_cast<uint8_t>(parid >> 8),
                           static_cast<uint8_t>(data.size())});
  out->insert(out->end(), data.begin(), data.end());
}

constexpr uint8_t kRead = 0, kWrite = 1, kAcyclic = 2;

void drive_seeds() {
  // Reads of every readable ParID, over both channels, and writes of zeros
  // to every writable one, a file of requests per hundred ParIDs.
  for (uint16_t first = 0; first < drv::kParIdTabSize; first += 100) {
    Bytes reads;
    Bytes writes;
    for (uint16_t p = first; p < first + 100 && p < drv::kParIdTabSize; ++p) {
      const uint32_t attr = drv::parid_attr(p);
      if ((attr & parid::ParIdAttr::readable) != 0 && reads.size() < 60 * 4) {
        request(&reads, p % 2 == 0 ? kRead : kRead | kAcyclic, p, {});
      }
      if ((attr & parid::ParIdAttr::writable) != 0 && writes.size() < 60 * 8) {
        request(&writes, kWrite, p, {0, 0, 0, 0});
      }
    }
    const std::string n = std::to_string(first);
    if (!reads.empty()) seed("parid_msg", "reads" + n, reads);
    if (!writes.empty()) seed("parid_msg", "writes" + n, writes);
  }

  // Per block ParID (index 4 on in fuzz::block_parids): an upload read
  // segment by segment, and a download of 300 bytes.
  const std::vector<uint16_t> ids = fuzz::block_parids();
  for (uint16_t i = 4; i < ids.size(); ++i) {
    Bytes up;
    request(&up, kRead | kAcyclic, i, {});
    request(&up, kRead | kAcyclic, 0, {});
    request(&up, kRead | kAcyclic, 1, {});
    request(&up, kRead, i, {});
    for (int k = 0; k < 4; ++k) request(&up, kRead, 0, {});
    request(&up, kRead, 1, {});
    seed("blk_transfer", "upload" + std::to_string(ids[i]), up);
    Bytes down;
    request(&down, kWrite | kAcyclic, i, {0x2C, 0x01, 0, 0});
    request(&down, kWrite | kAcyclic, 2, Bytes(252, 0x5A));
    request(&down, kWrite | kAcyclic, 3, Bytes(48, 0xA5));
    seed("blk_transfer", "download" + std::to_string(ids[i]), down);
  }

  // The binary table of a started drive's active motor data.
  fuzz::DriveBench bench;
  bench.start();
  std::vector<uint16_t> words(drv::mot_tab_bin_size.new_format / 2u + 1u);
  drv::MotorBinWriter w{};
  drv::oem2bin_init(w, words);
  uint16_t r = 0;
  while ((r = drv::oem2bin_iter(w)) == 0) {
  }
  if (r != 1) fail("the motor table of the active data cannot be written");
  words.resize(words[0] / 2u);
  Bytes table;
  for (uint16_t v : words) table.insert(table.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  seed("motor_table", "active", table);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: fuzz_seeds CELL_FOLDER SEED_FOLDER OUT_FOLDER");
  g_out = argv[3];
  const fs::path scratch = g_out / ".scratch";
  fs::remove_all(g_out);
  cell_seeds(argv[1], argv[2], scratch);
  module_seeds(argv[2]);
  drive_seeds();
  fs::remove_all(scratch);
  return 0;
}
