// Per-axis state of the autotuning that the axis record has no field for:
// one place per axis of the module, taken by an axis at its first use and
// kept from then on.
#pragma once

#include "drive/runtime/drv_axis.h"

namespace drv {

template <typename T, int N = 64>
class TunePlaces {
 public:
  // The current axis' value (value-initialised when it first takes a
  // place); null when all places are taken by other axes.
  T* current() {
    for (Place& p : places_)
      if (p.axis == glax) return &p.value;
    for (Place& p : places_) {
      if (p.axis == nullptr) {
        p = Place{};
        p.axis = glax;
        return &p.value;
      }
    }
    return nullptr;
  }

 private:
  struct Place {
    const DrvAxisRecord* axis;
    T value;
  };
  Place places_[N]{};
};

}  // namespace drv
