// Recording versions of every module step the drive frame calls: each notes
// its name and the axis it ran for, so that a test sees the order of a
// cycle and of an axis's initialisation.
#pragma once

#include <string>
#include <vector>

#include "drive/runtime/kpd_module.h"

namespace drvtest {

struct Call {
  std::string name;
  const drv::DrvAxisRecord* glax;
  const drv::DrvAxisRecord* glob_ax;
  const drv::KpdNodeCom* glob_kpd_ptr;
};

std::vector<Call>& calls();
// The names of the calls, in order.
std::vector<std::string> call_names();
void note(const char* name);

// Puts a recording function into every hook of the current axis.
void install_recording_hooks(drv::DrvAxisRecord* axis);

}  // namespace drvtest
