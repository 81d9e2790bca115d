// The default cell with a drive-over-I/O interface (node 3, the servo axis
// gKpdAxis03, node 4, the stepper axis gKpdAxis04, in the manager's class)
// whose encoders, drives and digital I/O are the virtual controller's
// simulated I/O modules (io-module lines of the project), and the library.
// The application program fills the axes' AX_HwPv at its init
// (`fill_hw_pv`).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cell_fixture.h"
#include "moviq/byte_access.h"
#include "oz/pv.h"

namespace kpdcell {

// The store of the cell (scratch folders `name`_...), with the edits
// `variant` made after the cell's own and the extra `files`.
inline std::string kpd_cell_store(const std::string& name, const std::vector<cfgtest::CellEdit>& variant,
                                  const std::vector<cfgtest::CellFile>& files) {
  std::vector<cfgtest::CellEdit> edits{
          {"nc_config.xml", "<Powerlink Name=\"IF1\"/>",
           "<Powerlink Name=\"IF1\"/>\n  <DriveOverIo Name=\"KPD1\" TaskClass=\"0\"/>"},
          {"moviqmap.xml", "</NcDeployment>",
           "  <NcObject Type=\"ncAXIS\" Name=\"gKpdAxis03\" InterfaceType=\"KPD\" "
           "InterfaceName=\"KPD1\" NodeNumber=\"3\" Channel=\"1\" InitParameterModule=\"ipax\"/>\n"
           "  <NcObject Type=\"ncAXIS\" Name=\"gKpdAxis04\" InterfaceType=\"KPD\" "
           "InterfaceName=\"KPD1\" NodeNumber=\"4\" Channel=\"1\" InitParameterModule=\"ipax\"/>\n</NcDeployment>"},
          {"project.cfg", "simulation-mark 3\n", "simulation-mark 0\n"},
          {"project.cfg", "deliverable moviqsim\n",
           "deliverable moviqsim\ndeliverable moviqkpd\ndeliverable moviq_mc\n"
           "variable gKpdAxis03_HW 256\n"
           "io-module servo Kpd3Drv class 1 full-speed 100000\n"
           "io-module encoder16 Kpd3Enc class 1 motor Kpd3Drv\n"
           "io-module dido Kpd3DiDo class 1\n"
           "variable gKpdAxis04_HW 256\n"
           "io-module stepper16 Kpd4Drv class 1\n"
           "io-module encoder16 Kpd4Enc class 1 motor Kpd4Drv\n"
           "io-module dido Kpd4DiDo class 1\n"}};
  edits.insert(edits.end(), variant.begin(), variant.end());
  return cfgtest::cell_store(name, edits, files);
}

// The axis's interfaces: encoder 1 (16-bit), the servo drive, the digital
// I/O; encoder 2 and the triggers off. The cell's init parameters leave the
// digital inputs active low, so the limit and reference switches are wired
// normally closed: free, they read 1 (bytes 6..8 of the digital I/O).
inline void fill_hw_pv(unsigned node, uint16_t drive_type) {
  const std::string n = "Kpd" + std::to_string(node);
  void* address = nullptr;
  if (PVx_access((n + "DiDo").c_str(), &address, nullptr, nullptr) != 0) return;
  std::memset(static_cast<uint8_t*>(address) + 6, 1, 3);
  if (PVx_access(("gKpdAxis0" + std::to_string(node) + "_HW").c_str(), &address, nullptr, nullptr) != 0) return;
  auto* b = static_cast<uint8_t*>(address);
  const uint16_t types[6] = {100, 0, drive_type, 0, 0, 140};
  const std::string names[6] = {n + "Enc", "", n + "Drv", "", "", n + "DiDo"};
  for (unsigned k = 0; k < 6; ++k) {
    moviq::put_u16le(b + 2 * k, types[k]);
    std::memcpy(b + 12 + 34 * k, names[k].data(), names[k].size());
  }
}

}  // namespace kpdcell
