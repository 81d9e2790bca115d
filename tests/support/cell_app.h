// What an application program of a cell test uses: a block bound by its
// exported name from the loaded library (as an application finds it in the
// OS symbol table), an axis structure found by its name, and values of the
// axis structure read by offset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "oz/anchor.h"

namespace fixtures {

// The function the loaded modules export under `name`, null when none does.
template <class F>
F bind_block(const char* name) {
  void* address = nullptr;
  EXPECT_EQ(sysSymFindByName(name, &address), 0) << name;
  return reinterpret_cast<F>(address);
}

// The axis structure of the axis object named `name`, or null.
inline MOVIQAXIS_typ* find_axis(NcList* list, const char* name) {
  for (const NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    for (NcObjRecord* o = m->first_object; o != nullptr && o->module == m; o = o->next) {
      auto* a = static_cast<MOVIQAXIS_typ*>(o->user);
      if (o->type == ncAXIS && a != nullptr && std::strncmp(a->name, name, sizeof a->name) == 0) {
        return a;
      }
    }
  }
  return nullptr;
}

inline float axis_f32(const MOVIQAXIS_typ* a, uint32_t offset) {
  float v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, sizeof v);
  return v;
}

// One request of the manager's ParID service on a ParID of `axis`, as an
// application program makes it: `post` hands the request to the program's
// next cycle, `run_until` runs the controller until the answer is in. True
// when the drive answered for the ParID.
inline bool drive_par_id_request(
    MOVIQAXIS_typ* axis, uint16_t par_id, uint16_t action, uint32_t* value,
    const std::function<void(std::function<void()>)>& post,
    const std::function<bool(const std::function<bool()>&)>& run_until) {
  constexpr uint16_t kSubjectParId = 165;
  bool sent = false;
  post([axis, par_id, action, value, &sent] {
    axis->request.par_id = par_id;
    axis->request.data = value;
    EXPECT_EQ(ncaction(axis->nc_obj, kSubjectParId, action), 0);
    sent = true;
  });
  EXPECT_TRUE(run_until([axis, par_id, &sent] {
    return sent && (axis->request.status == par_id || axis->request.status == 0xFFFF);
  }));
  return axis->request.status == par_id;
}

// The drive's value of a ParID of `axis`, read through the manager's ParID
// service (0xDEADBEEF when no answer came; a narrower value fills only its
// own bytes).
inline uint32_t read_drive_par_id(
    MOVIQAXIS_typ* axis, uint16_t par_id, const std::function<void(std::function<void()>)>& post,
    const std::function<bool(const std::function<bool()>&)>& run_until) {
  constexpr uint16_t kActionRead = 265;
  uint32_t value = 0xDEADBEEF;
  EXPECT_TRUE(drive_par_id_request(axis, par_id, kActionRead, &value, post, run_until)) << par_id;
  return value;
}

// Writes `value` (its 4 bytes) to a ParID of `axis` through the manager's
// ParID service; false when the drive did not accept it.
inline bool write_drive_par_id(
    MOVIQAXIS_typ* axis, uint16_t par_id, uint32_t value,
    const std::function<void(std::function<void()>)>& post,
    const std::function<bool(const std::function<bool()>&)>& run_until) {
  constexpr uint16_t kActionWrite = 264;
  return drive_par_id_request(axis, par_id, kActionWrite, &value, post, run_until);
}

inline int32_t axis_i32(const MOVIQAXIS_typ* a, uint32_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, sizeof v);
  return v;
}

}  // namespace fixtures
