// Holding one of the manager's OS critical sections for a scope.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "oz/rtk.h"

namespace man {

// Enters the section on construction and leaves it on destruction. A
// section that was never created (identifier 0, the start-up failed before
// it) or that cannot be entered is not held; the work then runs unguarded
// rather than being dropped, as in a manager whose start-up stopped early.
class NcCritGuard {
 public:
  NcCritGuard(const NcList* list, NcCritSectionIndex which)
      : ident_(list != nullptr ? list->crit_sections[which] : 0) {
    entered_ = ident_ != 0 && RtkEnterCriticalSection(ident_) == 0;
  }
  ~NcCritGuard() {
    if (entered_) RtkLeaveCriticalSection(ident_);
  }
  NcCritGuard(const NcCritGuard&) = delete;
  NcCritGuard& operator=(const NcCritGuard&) = delete;

 private:
  RTK_IDENT ident_;
  bool entered_ = false;
};

}  // namespace man
