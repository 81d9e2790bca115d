// A small NcList built the way the list build lays it out, for tests of the
// manager parts that work on it before the list build exists: per module its
// record and nine objects (axes, virtual axes and module objects of channels
// 0..2) with their user structures, error sections and error FIFOs, and
// deployment records that name objects.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"

// Error records compare and print as a whole in tests.
inline bool operator==(const NcErrRecord& a, const NcErrRecord& b) {
  return a.par_id == b.par_id && a.error == b.error && a.info == b.info;
}
inline std::ostream& operator<<(std::ostream& os, const NcErrRecord& r) {
  return os << "{" << r.par_id << ", " << r.error << ", " << r.info << "}";
}

namespace fixtures {

struct FixtureModule {
  uint16_t if_code = 0x8001;  // POWERLINK
  uint8_t node = 1;
  uint8_t if_index = 0;
};

// The user structure of a module object (424 bytes; error section at 240).
struct ModuleObjUser {
  uint8_t head[240];
  NcErrSection err;
  uint8_t rest[136];
};
static_assert(sizeof(ModuleObjUser) == 424);

class NcListFixture {
 public:
  explicit NcListFixture(const std::vector<FixtureModule>& modules, uint16_t man_version = 0x5082);
  NcListFixture(const NcListFixture&) = delete;
  NcListFixture& operator=(const NcListFixture&) = delete;
  ~NcListFixture();

  NcList* list() { return list_.get(); }
  NcModRecord* module(size_t i) { return &modules_[i]; }
  // Type ncAXIS, ncV_AXIS or ncMODULE, channel 0..2.
  NcObjRecord* object(size_t module, uint16_t type, uint16_t channel);
  MOVIQAXIS_typ* axis(size_t module, uint16_t type, uint16_t channel);

  // A deployment record that names `object` (its deployment pointer is set)
  // and, when not empty, the init-parameter module `init_module`.
  NcDeplRecord* add_depl(NcObjRecord* object, const std::string& init_module);

 private:
  std::unique_ptr<NcList> list_;
  std::vector<NcModRecord> modules_;
  std::vector<NcObjRecord> objects_;
  std::vector<MOVIQAXIS_typ> axes_;         // 6 per module
  std::vector<ModuleObjUser> module_objs_;  // 3 per module
  std::vector<NcDeplRecord> depl_;
  std::deque<std::string> texts_;
};

// The records of an object's error list in order: the displayed one, then
// those in its FIFO.
std::vector<NcErrRecord> error_list(const NcObjRecord* object);

}  // namespace fixtures
