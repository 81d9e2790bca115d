// A controller that boots the manager with its two configured POWERLINK
// nodes (1 and 2, no axis mapped) and two nodes the deployment adds (axes on
// node 5 channel 1 and node 6 channels 1 and 2), and then the
// function-block library as the module after it.
#pragma once

#include <memory>

#include "manager_boot.h"
#include "mc_frame.h"
#include "mc_init.h"

namespace mctest {

inline fixtures::ManagerSetup mc_manager_setup() {
  fixtures::ManagerSetup setup = fixtures::default_manager_setup();
  auto axis = [](const char* name, const char* node, const char* channel) {
    return fixtures::XmlAttrs{{"Name", name},           {"Type", "ncACHSE"},
                                {"InterfaceType", "Powerlink"}, {"InterfaceName", "IF1"},
                                {"NodeNumber", node},     {"Channel", channel}};
  };
  setup.depl_xml = fixtures::depl_xml({axis("X1", "5", "1"), axis("X2", "6", "1"),
                                       axis("X3", "6", "2")});
  return setup;
}

// The module record at `index` in NcList order (nodes 1, 2, 5, 6).
inline NcModRecord* module_at(NcList* list, uint32_t index) {
  NcModRecord* m = list->first_module;
  for (uint32_t i = 0; i < index && m != nullptr; ++i) m = m->next;
  return m;
}
inline constexpr uint32_t kNode5 = 2;
inline constexpr uint32_t kNode6 = 3;

struct McBoot {
  explicit McBoot(bool with_library = true) : boot(mc_manager_setup()) {
    if (with_library) {
      boot.controller().add_module(
          "moviq_mc", [](uint32_t phase) { mc::mc_init(phase); },
          [](uint32_t phase) { mc::exitMCLibrary(phase); });
    }
    boot.boot();
  }
  fixtures::ManagerBoot boot;
};

// The booted controller with node 5's axis and virtual axis ready for
// blocks: their channel present and their start-up done.
struct McAxes {
  McBoot vc;
  MOVIQAXIS_typ* real = nullptr;
  MOVIQAXIS_typ* virt = nullptr;
  McAxes() {
    NcModRecord* m = module_at(vc.boot.list(), kNode5);
    real = static_cast<MOVIQAXIS_typ*>(mc::getP_ObjEle(m, ncAXIS, 0)->user);
    virt = static_cast<MOVIQAXIS_typ*>(mc::getP_ObjEle(m, ncV_AXIS, 0)->user);
    for (MOVIQAXIS_typ* a : {real, virt}) {
      a->nc_obj->channel_exists = 1;
      obj(a)->startup_done = 1;
    }
  }
  static mc::McObj* obj(MOVIQAXIS_typ* a) { return mc::mc_obj_of(a); }
};

}  // namespace mctest
