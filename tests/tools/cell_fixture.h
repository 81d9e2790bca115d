// What the tests that run the default cell (examples/cell) in the virtual
// controller share: the cell's project built into a store, as it stands or
// with one text of one of its files changed, the manager's NcList as the
// manager published it in the anchor chain, and a store booted until the
// manager is operating.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cfg_project.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace cfgtest {

// The NcList of the manager's anchor element, null before the manager
// published it.
inline NcList* published_list(oz::Controller& controller) {
  const uint8_t* anchor = controller.anchor_block();
  auto address = [](const uint8_t* p) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(moviq::get_u32le(p)));
  };
  for (const uint8_t* e = address(anchor + OZ_ANCHOR_CHAIN_HEAD); e != nullptr;
       e = address(e + OZ_ELEMENT_NEXT)) {
    if (e[OZ_ELEMENT_OWNER] == OZ_OWNER_MOTION && moviq::get_u32le(e + OZ_ELEMENT_NCALLOC) != 0) {
      return reinterpret_cast<NcList*>(address(e + OZ_ELEMENT_NCLIST));
    }
  }
  return nullptr;
}

// The store loaded into a virtual controller, booted and run until the
// manager is operating (at most 5 s of simulated time: a drive on a
// POWERLINK node boots through its boot loader and has its type plates
// read, one request per idle-task tick): the controller,
// null when the store does not load, and in `*list` the manager's NcList.
// `add_programs` adds the test's programs before the boot.
inline std::unique_ptr<oz::Controller> boot_until_operating(
    const std::string& store, NcList** list,
    const std::function<void(oz::Controller&)>& add_programs = nullptr) {
  *list = nullptr;
  std::string error;
  std::unique_ptr<oz::Controller> controller = oz::Controller::load_store(store, &error);
  EXPECT_NE(controller, nullptr) << error;
  if (controller == nullptr) return nullptr;
  if (add_programs) add_programs(*controller);
  controller->boot();
  EXPECT_TRUE(controller->init_failures().empty());
  *list = published_list(*controller);
  EXPECT_NE(*list, nullptr);
  if (*list == nullptr) return controller;
  controller->run_until([list] { return (*list)->man_state == ncMAN_OPERATING; }, 5000000);
  EXPECT_EQ((*list)->man_state, ncMAN_OPERATING);
  return controller;
}

// One change of a cell file: its first `old_text` becomes `new_text`.
struct CellEdit {
  std::string file;
  std::string old_text;
  std::string new_text;
};

// A file added to the cell's project: its name and its bytes.
struct CellFile {
  std::string name;
  std::string bytes;
};

// The cell's project copied into the scratch folder `name`_project with the
// edits made in order (an edit repeated changes the next place) and the
// files `added` written beside, built into `name`_store: the store's path,
// "" when a text is not in its file.
inline std::string cell_store(const std::string& name, const std::vector<CellEdit>& edits,
                              const std::vector<CellFile>& added = {}) {
  const fs::path project = scratch(name + "_project");
  for (const auto& entry : fs::directory_iterator(fs::path(MOVIQ_SOURCE_DIR) / "examples/cell")) {
    fs::copy(entry.path(), project / entry.path().filename());
  }
  for (const CellFile& f : added) {
    std::ofstream(project / f.name, std::ios::binary | std::ios::trunc) << f.bytes;
  }
  for (const CellEdit& e : edits) {
    const fs::path path = project / e.file;
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t at = text.find(e.old_text);
    if (at == std::string::npos) return "";
    text.replace(at, e.old_text.size(), e.new_text);
    std::ofstream(path, std::ios::trunc) << text;
  }
  const fs::path store = scratch(name + "_store");
  EXPECT_EQ(build(project, store, MOVIQSIM_DIR), "");
  return store.string();
}

// The cell's project with the first `old_text` of `file` replaced by
// `new_text` (no change when both are empty), built into `name`_store.
inline std::string cell_store(const std::string& name, const std::string& file = "",
                              const std::string& old_text = "", const std::string& new_text = "") {
  if (file.empty()) return cell_store(name, std::vector<CellEdit>{});
  return cell_store(name, std::vector<CellEdit>{{file, old_text, new_text}});
}

// The default cell with the library, the first node's drives (its axis and
// its virtual axis) in complete simulation, and the first axis with a
// position period of `period` drive units (so that it moves without having
// been homed), with the edits `more` made after these, built into
// `name`_store.
inline std::string complete_sim_store(const std::string& name, int32_t period,
                                      const std::vector<CellEdit>& more = {}) {
  const std::string axis = "Name=\"gAxis01\"";
  const std::string node1 = "NodeNumber=\"1\" Channel=\"1\" VantorSimulation=\"";
  std::vector<CellEdit> edits = {
      {"project.cfg", "deliverable moviqman\n", "deliverable moviqman\ndeliverable moviq_mc\n"},
      {"moviqmap.xml", axis, axis + " PLCopen_ModPos=\"" + std::to_string(period) + ",1\""},
      {"moviqmap.xml", node1 + "STANDARD\"", node1 + "COMPLETE\""},
      {"moviqmap.xml", node1 + "STANDARD\"", node1 + "COMPLETE\""}};
  edits.insert(edits.end(), more.begin(), more.end());
  return cell_store(name, edits);
}

// The project folder `project` copied into the scratch folder `name`_project
// with the first `line` of its project.cfg taken out (a program the test
// replaces with its own), built into `name`_store: the store's path, ""
// when project.cfg has no such line.
inline std::string project_store_without(const std::string& name, const fs::path& project,
                                         const std::string& line) {
  const fs::path copy = scratch(name + "_project");
  for (const auto& entry : fs::directory_iterator(project)) {
    fs::copy(entry.path(), copy / entry.path().filename());
  }
  const fs::path cfg = copy / "project.cfg";
  std::ifstream in(cfg);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t at = text.find(line);
  if (at == std::string::npos) return "";
  text.erase(at, line.size());
  std::ofstream(cfg, std::ios::trunc) << text;
  const fs::path store = scratch(name + "_store");
  EXPECT_EQ(build(copy, store, MOVIQSIM_DIR), "");
  return store.string();
}

}  // namespace cfgtest
