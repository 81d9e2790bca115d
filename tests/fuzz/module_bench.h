// The manager's side of the targets that fuzz its module readers: a
// controller for one input holding the module made from the input, and a
// small NcList bound to the controller's OS functions.
#pragma once

#include <string>
#include <vector>

#include "fuzz_modules.h"
#include "nc_list_fixture.h"
#include "oz/vc.h"
#include "oz_binding.h"

namespace fuzz {

struct ModuleBench {
  oz::Controller controller{any_cpu()};
  fixtures::NcListFixture nc;
  bool installed = false;  // the image was made and installed

  ModuleBench(const Bytes& image, const std::vector<fixtures::FixtureModule>& modules)
      : nc(modules) {
    std::string why;
    installed = !image.empty() && controller.install_module(image, &why);
    if (man::InitOzFunct(&nc.list()->oz) != 0) __builtin_trap();
  }
  NcList* list() { return nc.list(); }
};

}  // namespace fuzz
