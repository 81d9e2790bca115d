// A virtual controller that boots the motion manager from its configuration
// modules: the manager's code linked in (its init and exit entries as a
// module of the controller), the NC configuration, an optional deployment
// table and the manager's own module image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module_fixtures.h"
#include "moviq/nc_list.h"
#include "oz/vc.h"

namespace fixtures {

struct ManagerSetup {
  NcCfgSpec cfg;             // the NC configuration
  std::string depl_xml;      // the table "MOVIQMAP", none when empty
  bool manager_image = true;  // install the image of "moviqman"
  oz::ControllerConfig controller;
  // Images installed beside the manager's.
  std::vector<Bytes> images;
  // A module added before the manager, with its init entry (to make an OS
  // object exist before the manager's start-up, say).
  std::function<void(uint32_t phase)> before;
};

// Two POWERLINK nodes on "IF1" (nine objects each), the manager in task
// class 1 at 400 µs, its link task's class 3 at 10 ms.
ManagerSetup default_manager_setup();

class ManagerBoot {
 public:
  // Builds the controller and installs the modules; boot() runs the phases.
  explicit ManagerBoot(const ManagerSetup& setup);
  oz::Controller& controller() { return *controller_; }
  void boot() { controller_->boot(); }
  // The NcList of the published manager, or null.
  NcList* list() const;
  // The anchor chain's elements in order.
  std::vector<const uint8_t*> chain() const;

 private:
  std::unique_ptr<oz::Controller> controller_;
};

}  // namespace fixtures
