// A controller that boots the motion manager (see manager_boot.h).
#include "manager_boot.h"

#include <gtest/gtest.h>

#include "anchor_element.h"
#include "moviq/byte_access.h"
#include "nc_man_init.h"
#include "oz/anchor.h"

namespace fixtures {

// The unset fields keep their defaults: no deployment table, no extra images, and the manager's
// own image installed.
ManagerSetup default_manager_setup() {
  ManagerSetup s;
  s.cfg.plk = {{"IF1", {1, 2}}};
  s.cfg.net_init_mode = 1;
  s.controller.task_classes[1].cycle_us = 400;
  s.controller.task_classes[3].cycle_us = 10000;
  return s;
}

// A failed install is recorded with the builder's message but doesn't stop construction, so the
// later modules still go in and a test can still call boot() after a failure.
ManagerBoot::ManagerBoot(const ManagerSetup& setup)
    : controller_(std::make_unique<oz::Controller>(setup.controller)) {
  std::string error;
  auto install = [&](const Bytes& image) {
    EXPECT_TRUE(controller_->install_module(image, &error)) << error;
  };
  install(nc_cfg_image(nc_cfg_section(setup.cfg)));
  if (!setup.depl_xml.empty()) install(depl_image("MOVIQMAP", setup.depl_xml));
  if (setup.manager_image) install(cfgtool::manager_image());
  for (const Bytes& image : setup.images) install(image);
  if (setup.before) controller_->add_module("before", setup.before);
  controller_->add_module(
      "moviqman", [](uint32_t phase) { man::nc_man_init(phase); },
      [](uint32_t) { man::nc_man_exit(); });
}

NcList* ManagerBoot::list() const {
  NcList* list = nullptr;
  // A non-zero status from the manager becomes null, so callers test one value only.
  return man::get_p_nc_list(&list) == 0 ? list : nullptr;
}

// Follows the 32-bit little-endian addresses from the anchor block until a zero one. The limit of
// 16 elements ends the walk even if the chain loops, so a result of 16 may be a cut-off chain.
std::vector<const uint8_t*> ManagerBoot::chain() const {
  std::vector<const uint8_t*> out;
  const uint8_t* anchor = controller_->anchor_block();
  auto next = [](const uint8_t* p) {
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(moviq::get_u32le(p)));
  };
  for (const uint8_t* e = next(anchor + OZ_ANCHOR_CHAIN_HEAD); e != nullptr && out.size() < 16;
       e = next(e + OZ_ELEMENT_NEXT)) {
    out.push_back(e);
  }
  return out;
}

}  // namespace fixtures
