// The default cell (examples/cell) as the fixed part of the manager's
// configuration targets: its NC configuration section, its interface names
// and its deployment table.
#pragma once

#include <string>

#include "fuzz_input.h"
#include "module_writer.h"
#include "sources.h"

namespace fuzz {

struct CellConfig {
  Bytes section;                        // section 2 of "moviqcfg"
  cfgtool::ProjectInterfaces interfaces;
  std::string deployment;               // the text of "MOVIQMAP"
};

inline const CellConfig& cell_config() {
  static const CellConfig cell = [] {
    CellConfig c;
    cfgtool::Source src{MOVIQ_CELL_DIR "/nc_config.xml", source_text(MOVIQ_CELL_DIR "/nc_config.xml")};
    cfgtool::NcCfgSpec plan;
    cfgtool::Faults faults;
    if (!cfgtool::parse_nc_config(src, &plan, &c.interfaces, faults)) __builtin_trap();
    c.section = cfgtool::nc_cfg_section(plan);
    c.deployment = source_text(MOVIQ_CELL_DIR "/moviqmap.xml");
    return c;
  }();
  return cell;
}

}  // namespace fuzz
