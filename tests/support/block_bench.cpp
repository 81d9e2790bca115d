// The block bench (see block_bench.h).
#include "block_bench.h"

#include <cstring>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_axis_startup.h"
#include "mc_init.h"

namespace fixtures {

namespace {

// The manager entries are plain function pointers without a context argument, so they find their
// bench here. One bench can be served at a time: a second one would take over the calls of the
// first.
BlockBench* g_bench = nullptr;

constexpr uint16_t kMovingWord = 0x4000;  // the manager's mark of an accepted movement list
constexpr uint32_t kDataSize = 228;
constexpr uint32_t kStopVariant = 92;  // the manager's placement in the object data record
constexpr uint32_t kUnitUs = 10000;

// Writes by byte offset from the start of the axis structure; the copy avoids reading or writing
// the field through a foreign pointer type.
void put_f32(MOVIQAXIS_typ* a, uint32_t offset, float v) {
  std::memcpy(reinterpret_cast<uint8_t*>(a) + offset, &v, sizeof v);
}

}  // namespace

// Keeps the order of the list and its duplicates, so a test can compare the exact sequence a block
// sent.
std::vector<uint16_t> par_ids(const BenchAction& list) {
  std::vector<uint16_t> ids;
  for (const ParListEntry& e : list.entries) ids.push_back(e.par_id);
  return ids;
}

// Takes the value's bytes as they are, without conversion: an entry that holds the integer 1 does
// not read as 1.0 here. The caller has to know the parameter's type.
float entry_f32(const ParListEntry& e) {
  float v;
  std::memcpy(&v, e.value, sizeof v);
  return v;
}

int32_t entry_i32(const ParListEntry& e) {
  int32_t v;
  std::memcpy(&v, e.value, sizeof v);
  return v;
}

// Everything the library reaches through pointers, in one heap block whose addresses hold for the
// bench's lifetime. It is created zeroed, so a field the constructor does not set starts as 0 or
// null.
struct BlockBench::Records {
  NcList list;
  NcModRecord module;
  mc::McList mc_list;
  mc::McMod mod;
  mc::McObj objs[2];
  NcObjRecord headers[2];
  MOVIQAXIS_typ axes[2];
  alignas(8) uint8_t data[2][kDataSize];
  ncNET_GLOBAL net_global;
  NcObjRecord net_header;
  mc::McMsgTextRecord msg_text;
  alignas(4) uint8_t data_obj_request[mc::mcDATA_OBJ_RECORD_SIZE];
  alignas(4) uint8_t default_image[mc::mcDEFAULT_IMAGE_SIZE];
  alignas(8) uint8_t equ_sys[mc::mcEQU_SYS_SIZE];
};

BlockBench::BlockBench(const BenchOptions& o) : r_(new Records{}) {
  // Taken before the globals are overwritten at the end of the constructor; the destructor puts
  // this copy back.
  saved_ = mc::globals();
  g_bench = this;
  Records& r = *r_;
  r.list.revision = 2;
  r.list.module_count = 1;
  r.list.first_module = &r.module;
  r.list.first_object = &r.headers[0];
  r.list.value40 = ncLIST_VALUE_40;
  r.module.if_code = mc::mcIF_POWERLINK;
  r.module.nc_list = &r.list;
  r.module.first_object = &r.headers[0];
  r.module.obj_count = 2;
  // Actions arrive through the module record, while trace, error and parameter structure calls go
  // through the globals set at the end.
  r.module.mc_ncaction_hw = &BlockBench::action_entry;
  r.mc_list.module_count = 1;
  r.mc_list.channel_count = 1;
  r.mc_list.mc_mods = &r.mod;
  r.mc_list.mc_objs = r.objs;
  r.mod.axis = &r.objs[0];
  r.mod.cyclic_running = 1;  // the channel's telegram is set up

  // Index 0 is the real axis and index 1 the virtual one, in the list order real, then virtual.
  // Both share the module, the McMod and the node.
  for (int i = 0; i < 2; ++i) {
    const bool real = i == 0;
    NcObjRecord& h = r.headers[i];
    MOVIQAXIS_typ& a = r.axes[i];
    mc::McObj& obj = r.objs[i];
    h.user = &a;
    h.self = &h;
    h.owner = 0x80;
    h.channel_exists = 1;
    h.type = real ? ncAXIS : ncV_AXIS;
    h.module = &r.module;
    h.next = real ? &r.headers[1] : nullptr;
    h.mc_obj = &obj;
    h.data = r.data[i];
    h.err_section = &a.err;
    h.user_size = ncAXIS_STRUCT_SIZE;
    h.data_size = kDataSize;

    a.nc_obj = &h;
    a.size = ncAXIS_STRUCT_SIZE;
    a.network_type = 1;
    a.node = 5;
    a.obj_type = h.type;
    std::strncpy(a.name, real ? "X1" : "X1_VAX", sizeof a.name - 1);
    a.net_initialised = 1;
    a.global_initialised = 1;
    a.drive_ready = 1;
    a.homed = real ? 1 : 0;
    a.request.status = 0xFFFE;
    for (uint32_t off : {376u, 380u}) put_f32(&a, off, o.max_speed);
    for (uint32_t off : {384u, 388u, 392u, 396u}) put_f32(&a, off, o.max_acc);
    // The same basis values go into basis_shadow below. Change both together, or the axis and its
    // shadow start out different.
    for (uint32_t off : {760u, 764u}) put_f32(&a, off, o.basis_speed);
    for (uint32_t off : {768u, 772u, 776u, 780u}) put_f32(&a, off, o.basis_acc);

    // The data record gets the factor as given, even below 1, while the modulo data below holds it
    // limited.
    std::memcpy(r.data[i] + 0, &o.period, 4);
    std::memcpy(r.data[i] + 4, &o.factor, 4);

    obj.mc_list = &r.mc_list;
    obj.mc_mod = &r.mod;
    obj.nc_obj = &h;
    obj.par_id_table = real ? mc::kRealAxisParIDs : mc::kVirtualAxisParIDs;
    mc::McModuloData& m = obj.modulo;
    m.period = o.period;
    // A factor below 1 counts as 1, which keeps the three divisions below from dividing by zero. A
    // factor of 4 gives inverses of 0.25 and a half inverse of 0.125; a factor of 0 gives 1 and
    // 0.5.
    m.factor = o.factor < 1 ? 1 : o.factor;
    m.inv_factor = 1.0f / static_cast<float>(m.factor);
    m.inv_factor_f64 = 1.0 / static_cast<double>(m.factor);
    m.half_inv_factor = 0.5f / static_cast<float>(m.factor);
    mc::setPLCopenParameters(&obj, &a);
    // What the axis start-up leaves: the speed limits, the basis-move
    // shadows as the drive holds them, the list free, the start-up done.
    obj.speed_limit_pos = real ? o.max_speed : 4294967296.0f;
    obj.speed_limit_neg = real ? o.max_speed : 4294967296.0f;
    const float shadows[6] = {o.basis_speed, o.basis_speed, o.basis_acc,
                              o.basis_acc,   o.basis_acc,   o.basis_acc};
    std::memcpy(obj.basis_shadow, shadows, sizeof shadows);
    obj.par_list.transferred = 1;
    obj.startup_done = 1;
    // A test on the real axis therefore begins in Disabled, one on the virtual axis in Standstill.
    obj.PLCopenAxisState = real ? mc::mcSTATE_DISABLED : mc::mcSTATE_STANDSTILL;
    // The cam automat shadows as after a drive restart.
    mc::fill_default_image(r.default_image);
    // Both axes point at the one image in the records, so a change to it shows on both.
    obj.default_image = r.default_image;
    mc::reset_cam_shadows(&obj, &a);
  }

  // The network-global object, on the module's action entry.
  r.net_header.user = &r.net_global;
  // This header is not chained behind the axes and not counted in obj_count; it is reached through
  // net_global. Its user is no axis, which on_action has to tell apart.
  r.net_header.self = &r.net_header;
  r.net_header.owner = 0x80;
  r.net_header.type = ncNET_GLOBAL_OBJ;
  r.net_header.module = &r.module;
  r.net_header.err_section = &r.net_global.err;
  r.net_global.head.nc_obj = &r.net_header;
  r.net_global.head.size = sizeof(ncNET_GLOBAL);
  r.net_global.head.obj_type = ncNET_GLOBAL_OBJ;
  r.net_global.net_phase = ncNET_PHASE_OPERATIONAL;
  r.net_global.operating = 1;
  r.mc_list.net_global = &r.net_global;
  r.msg_text.message_text_export = reinterpret_cast<void*>(&BlockBench::text_entry);
  r.mc_list.msg_text = &r.msg_text;
  r.mc_list.data_obj_request = r.data_obj_request;
  r.mc_list.equ_sys = r.equ_sys;

  // Installs the bench in the library's process-wide globals. From here on library calls reach the
  // static entries below, which pass them to g_bench.
  mc::McGlobals& g = mc::globals();
  g.mc_list = &r.mc_list;
  g.nc_list = &r.list;
  g.failed = 0;
  g.NetTraceInfo_MC_FB = &BlockBench::trace_entry;
  g.EnterErrorRecord = &BlockBench::error_entry;
  g.McNcaction_pParStruct = &BlockBench::par_struct_entry;
}

// The globals go back first, while the records they point at still exist; the members are freed
// after this body.
BlockBench::~BlockBench() {
  mc::globals() = saved_;
  g_bench = nullptr;
}

MOVIQAXIS_typ* BlockBench::real() { return &r_->axes[0]; }
MOVIQAXIS_typ* BlockBench::virt() { return &r_->axes[1]; }
mc::McObj* BlockBench::obj(MOVIQAXIS_typ* axis) { return mc::mc_obj_of(axis); }
uint8_t* BlockBench::data(MOVIQAXIS_typ* axis) {
  return static_cast<uint8_t*>(axis->nc_obj->data);
}
NcList* BlockBench::list() { return &r_->list; }
ncNET_GLOBAL* BlockBench::net_global() { return &r_->net_global; }
NcObjRecord* BlockBench::net_global_header() { return &r_->net_header; }
mc::McMsgTextRecord* BlockBench::msg_text() { return &r_->msg_text; }
uint8_t* BlockBench::data_obj_request() { return r_->data_obj_request; }

// Appends behind the records already held, so the displayed one changes only when the list was
// empty.
void BlockBench::push_error(NcObjRecord* object, const NcErrRecord& record) {
  lists_[object].push_back(record);
  show_errors(object);
}

// The section shows the counts by kind and the oldest record, as the
// manager keeps them.
void BlockBench::show_errors(NcObjRecord* object) {
  NcErrSection* s = object->err_section;
  const std::deque<NcErrRecord>& l = lists_[object];
  // Counts afresh from the whole list on each change. Error 29217 lies in 29200 to 29699 and
  // counts as a block error, 32769 has the top bit set and counts as a warning, and 1 is a plain
  // error.
  s->errors = s->warnings = s->fb_errors = 0;
  for (const NcErrRecord& e : l) {
    if (e.error >= 29200 && e.error <= 29699) {
      ++s->fb_errors;
    } else if ((e.error & 0x8000) != 0) {
      ++s->warnings;
    } else {
      ++s->errors;
    }
  }
  // An empty list shows a cleared record, so nothing of the last acknowledged error stays visible.
  s->displayed = l.empty() ? NcErrRecord{} : l.front();
}

// Answers at once with no text lines and status 0, and counts the call for the test.
void BlockBench::text_entry(NcList* /*list*/, NcMsgTextRequest* request, uint32_t /*mode*/) {
  if (g_bench == nullptr) return;
  ++g_bench->text_calls_;
  request->lines = 0;
  request->status = 0;
}

// Queues results for one subject and action; each matching call uses up one. With times 2 the
// first two calls get the result and the third succeeds again. Further calls of answer add behind
// what is still queued.
void BlockBench::answer(uint16_t subject, uint16_t action, uint16_t result, uint32_t times) {
  auto& q = answers_[{subject, action}];
  for (uint32_t i = 0; i < times; ++i) q.push_back(result);
}

std::vector<BenchAction> BlockBench::actions(uint16_t subject, uint16_t action) const {
  std::vector<BenchAction> out;
  for (const BenchAction& a : actions_) {
    if (a.subject == subject && a.action == action) out.push_back(a);
  }
  return out;
}

uint16_t BlockBench::action_entry(void* object, uint16_t subject, uint16_t action, uint16_t fb) {
  if (g_bench == nullptr) return mc::mcERR_NO_ACTION_ENTRY;
  return g_bench->on_action(static_cast<NcObjRecord*>(object), subject, action, fb);
}

// Plays the manager for one action: takes a scripted result if one is queued, otherwise carries
// out the effect a test relies on, and logs the call either way.
uint16_t BlockBench::on_action(NcObjRecord* h, uint16_t subject, uint16_t action, uint16_t fb) {
  constexpr uint16_t kLibWrite = 2560;
  constexpr uint16_t kLibRead = 2313;
  // For the network-global object axis stays null, so the branches below that use it are for axis
  // actions only.
  auto* axis = h == &r_->net_header ? nullptr : static_cast<MOVIQAXIS_typ*>(h->user);
  BenchAction rec{axis, subject, action, fb, 0, {}, 0, 0, 0, {}};
  auto it = answers_.find({subject, action});
  if (it != answers_.end() && !it->second.empty()) {
    // A result other than 0 skips all effects below, so a refused action leaves the axis and its
    // list untouched. A queued 0 behaves like no entry.
    rec.result = it->second.front();
    it->second.pop_front();
  }
  if (rec.result == 0 && subject == mc::mcSUBJECT_ERROR) {
    // The error list of an object the test filled with push_error.
    NcErrSection* s = h->err_section;
    auto list = lists_.find(h);
    if (action == mc::mcACTION_ACKNOWLEDGE && list != lists_.end() && !list->second.empty()) {
      // Drops the oldest record and shows the next: with two pushed errors, one acknowledge leaves
      // the second displayed and the counts one lower.
      list->second.pop_front();
      show_errors(h);
    } else if (action == 271 && list != lists_.end()) {
      s->text_request = 0;
      s->text_status = 0;
    } else if (action == 281) {
      s->cmd_error_done = s->cmd_error_error = 0;
    }
  } else if (rec.result == 0) {
    if (subject == mc::mcSUBJECT_PAR_LIST && (action == mc::mcACTION_PAR_LIST || action == kLibWrite)) {
      // The block hands its list over through request.data, which must point at a ParList by now.
      auto* l = static_cast<ParList*>(axis->request.data);
      const auto* first = static_cast<const ParListEntry*>(l->first_entry);
      const uint32_t n = l->length / sizeof(ParListEntry);
      // Copied, since the block may rebuild its list for the next command. The length is in bytes;
      // a list longer than the maximum is logged without entries instead of being read past its
      // end.
      rec.entries.assign(first, first + (n <= ncPARLIST_MAX_ENTRIES ? n : 0));
      rec.format = l->format;
      rec.flags = l->flags;
      // The list now counts as under way. It stays so until the test calls complete_list, so a
      // block can be watched while it waits.
      l->transferred = 0;
      l->done = l->error = l->refused = 0;
      // A movement list marks the axis as soon as it is accepted, before the drive moves;
      // complete_list takes the mark away if the list fails.
      if ((l->flags & ncPARLIST_MOVEMENT) != 0) axis->move_subject = kMovingWord;
    } else if (subject == mc::mcSUBJECT_PAR_LIST &&
               (action == mc::mcACTION_READ_PARID || action == kLibRead)) {
      // A list read back: the entries stay as the block built them.
      auto* l = static_cast<ParList*>(axis->request.data);
      rec.format = l->format;
      rec.flags = l->flags;
      if (l->format == ncPARLIST_F_ADDRESS) {
        const auto* e = static_cast<const uint8_t*>(l->first_entry);
        // Entries of this format are 8 bytes long with the ParID in the first two, so a length of
        // 24 gives three IDs.
        for (uint32_t i = 0; i < l->length / 8; ++i) {
          uint16_t par_id;
          std::memcpy(&par_id, e + 8 * i, sizeof par_id);
          rec.read_par_ids.push_back(par_id);
        }
      }
      l->transferred = 0;
      l->done = l->error = l->refused = 0;
    } else if (subject == ncSUBJECT_SERVICE && action == ncACTION_INFO) {
      rec.requested_par_id = axis->request.par_id;
      // The information is answered at once, with the type in status and the length in length;
      // 0xFFFF in both means the test has not described the ParID.
      describe_into(axis->request.par_id, &axis->request.status, &axis->request.length);
    } else if (subject == ncSUBJECT_SERVICE) {
      rec.requested_par_id = axis->request.par_id;
      // Status 0 leaves the service open until the test calls answer_read, answer_write or
      // answer_service.
      axis->request.status = 0;
    } else if (subject == 105 && action == 258 && controller_follows) {
      // Without controller_follows the action succeeds but the controller stays as it is, which
      // lets a test hold a block in its waiting step.
      axis->ctrl_on = 1;
    } else if (subject == 3 && action == 261) {
      // The stop stays busy until the test calls finish_stop.
      data(axis)[mc::mcAXDATA_STOP_BUSY] = 1;
    }
  }
  // Logged last, so the record holds the result and all that was read from the request.
  actions_.push_back(rec);
  return rec.result;
}

// Ends the list that on_action left under way. It works on the axis object's own par_list and does
// not check that a list was sent.
void BlockBench::complete_list(MOVIQAXIS_typ* axis, ListOutcome outcome) {
  ParList& l = obj(axis)->par_list;
  constexpr uint32_t kReadEntrySize = 8;  // format 0
  const uint32_t n =
      l.length / (l.format == ncPARLIST_F_ADDRESS ? kReadEntrySize : sizeof(ParListEntry));
  switch (outcome) {
    case ListOutcome::kDone:
      // The address format is left out because its 8-byte entries are not ParListEntry records;
      // answer_list_read delivers those values.
      for (uint32_t i = 0; l.format != ncPARLIST_F_ADDRESS && i < n && i < ncPARLIST_MAX_ENTRIES;
           ++i) {
        const ParListEntry& e = l.entries[i];
        if (l.format == ncPARLIST_F_SHADOW && e.shadow != nullptr) {
          // Brings the shadow up to the value the drive has now taken, at most 8 bytes: a length
          // of 4 copies 4, a length of 12 copies 8.
          std::memcpy(e.shadow->value, e.value, e.length < 8 ? e.length : 8);
        }
      }
      l.done = 1;
      // After success the movement mark stays; drive_moving and drive_at_target carry the axis on
      // from there.
      l.transferred = n;
      break;
    case ListOutcome::kError:
      l.error = 1;
      if ((l.flags & ncPARLIST_MOVEMENT) != 0) axis->move_subject = 0;
      break;
    case ListOutcome::kRefused:
      l.refused = 1;
      if ((l.flags & ncPARLIST_MOVEMENT) != 0) axis->move_subject = 0;
      break;
  }
}

// Delivers a value to each entry with this ParID and leaves the list under way, so call it before
// complete_list. The length must fit the variable the entry points at.
void BlockBench::answer_list_read(MOVIQAXIS_typ* axis, uint16_t par_id, const void* value,
                                  uint8_t length) {
  const ParList& l = obj(axis)->par_list;
  if (l.format != ncPARLIST_F_ADDRESS) return;
  const auto* e = static_cast<const uint8_t*>(l.first_entry);
  for (uint32_t i = 0; e != nullptr && i < l.length / 8; ++i) {
    uint16_t id;
    uint32_t destination;
    std::memcpy(&id, e + 8 * i, sizeof id);
    std::memcpy(&destination, e + 8 * i + 4, sizeof destination);
    // The destination is a 32-bit address in bytes 4 to 7 of the entry; 0 means there is nowhere
    // to write.
    if (id == par_id && destination != 0) {
      std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(destination)), value, length);
    }
  }
}

void BlockBench::answer_read(MOVIQAXIS_typ* axis, int32_t value) {
  // The value is stored before the status, as the status repeating the ParID is what tells the
  // block that the read is finished. request.data must have room for 4 bytes.
  std::memcpy(axis->request.data, &value, sizeof value);
  axis->request.status = axis->request.par_id;
}

void BlockBench::answer_service(MOVIQAXIS_typ* axis, uint16_t answer) {
  axis->request.status = answer;
}

void BlockBench::describe(uint16_t par_id, uint16_t type, uint16_t length) {
  // A second description of the same ParID replaces the first.
  descriptors_[par_id] = {type, length};
}

void BlockBench::describe_into(uint16_t par_id, uint16_t* type, uint16_t* length) const {
  auto it = descriptors_.find(par_id);
  *type = it != descriptors_.end() ? it->second.first : 0xFFFF;
  *length = it != descriptors_.end() ? it->second.second : 0xFFFF;
}

// Serves two requests, saving a data object and asking for a ParID's type and length; anything
// else is refused with 10722 and not logged.
uint16_t BlockBench::par_struct_entry(NcList* /*list*/, void* request, uint32_t /*value*/,
                                      uint16_t subject, uint16_t action, uint16_t fb) {
  constexpr uint16_t kSubjectParId = 16;
  constexpr uint16_t kSubjectDataObject = 301;
  constexpr uint16_t kErrSubject = 10722;
  if (g_bench != nullptr && subject == kSubjectDataObject && action == ncACTION_SAVE) {
    BenchAction rec{nullptr, subject, action, fb, 0, {}, 0, 0, 0, {}};
    auto it = g_bench->answers_.find({subject, action});
    if (it != g_bench->answers_.end() && !it->second.empty()) {
      rec.result = it->second.front();
      it->second.pop_front();
    }
    constexpr uint32_t kAnswerBytes = 16;  // ident, done, error, the error record
    // Cleared on success only, so the request shows neither done nor error until the test fills in
    // the answer; the bytes behind the first 16 stay as the block wrote them.
    if (rec.result == 0) std::memset(request, 0, kAnswerBytes);
    g_bench->actions_.push_back(rec);
    return rec.result;
  }
  if (g_bench == nullptr || subject != kSubjectParId || action != ncACTION_INFO) {
    return kErrSubject;
  }
  auto* r = static_cast<uint16_t*>(request);  // {ParID, spare, type, length}
  // Logged in infos_, not in actions_, so actions() does not find these calls.
  g_bench->infos_.push_back({r[0], fb});
  g_bench->describe_into(r[0], &r[2], &r[3]);
  return 0;
}

void BlockBench::answer_write(MOVIQAXIS_typ* axis, bool accepted) {
  // Accepted means the status repeats the ParID, as for a read; 0xFFFF stands for a refusal.
  axis->request.status = accepted ? axis->request.par_id : 0xFFFF;
}

// Clears the variant, busy and lock bytes together, so no part of the stop remains in the data
// record.
void BlockBench::finish_stop(MOVIQAXIS_typ* axis) {
  uint8_t* d = data(axis);
  d[kStopVariant] = 0;
  d[mc::mcAXDATA_STOP_BUSY] = 0;
  d[mc::mcAXDATA_STOP_LOCK] = 0;
}

void BlockBench::drive_moving(MOVIQAXIS_typ* axis) {
  axis->move_subject = 1;
  axis->in_position = 0;
}

void BlockBench::drive_at_target(MOVIQAXIS_typ* axis) {
  axis->move_subject = 0;
  axis->in_position = 1;
}

void BlockBench::drive_velocity(MOVIQAXIS_typ* axis, float velocity) {
  put_f32(axis, 1108, velocity);
  // A velocity of 0 leaves last_act_vel alone, so it still holds the last speed and direction of
  // the movement.
  if (velocity != 0.0f) obj(axis)->last_act_vel = velocity;
}

void BlockBench::advance_us(uint32_t us) {
  // The time word counts units of 10000 us and the rest is carried over: three calls with 4000 us
  // advance it by 1 and keep 2000 us.
  time_rest_us_ += us;
  r_->list.os_time_word += time_rest_us_ / kUnitUs;
  time_rest_us_ %= kUnitUs;
}

void BlockBench::trace_entry(NcList* /*list*/, NcObjRecord* const* handle, uint8_t /*kind*/,
                             uint16_t event, uint16_t fb, uint32_t info, uint32_t /*reserved*/) {
  if (g_bench == nullptr) return;
  // A trace without an object is logged with a null axis instead of being dropped.
  MOVIQAXIS_typ* axis =
      handle != nullptr && *handle != nullptr ? static_cast<MOVIQAXIS_typ*>((*handle)->user)
                                              : nullptr;
  g_bench->traces_.push_back({axis, event, fb, info});
}

uint16_t BlockBench::error_entry(NcList* /*list*/, NcObjRecord* const* handle,
                                 const NcErrRecord* rec) {
  if (g_bench == nullptr || handle == nullptr) return 0;
  // Filed under the object's header with the error number alone. These are the errors blocks
  // report, kept apart from the lists push_error fills.
  g_bench->errors_[*handle].push_back(rec->error);
  return 0;
}

std::vector<uint16_t> BlockBench::net_global_errors() const {
  auto it = errors_.find(&r_->net_header);
  return it != errors_.end() ? it->second : std::vector<uint16_t>{};
}

std::vector<uint16_t> BlockBench::errors(MOVIQAXIS_typ* axis) const {
  // A null axis looks up the errors reported with a null object header.
  auto it = errors_.find(axis != nullptr ? axis->nc_obj : nullptr);
  return it != errors_.end() ? it->second : std::vector<uint16_t>{};
}

// Sets the telegram up for both axes through one entry. The objects keep its address, so the
// caller's entry must live as long as the bench is used.
void plk_telegram_up(BlockBench& b, mc::McModEntry& entry) {
  // records, stride, record bytes, slots per record, ... (the POWERLINK layout)
  static constexpr uint8_t kLayout[12] = {8, 18, 20, 6, 4, 2, 48, 0, 18, 6, 0, 0};
  mc::McObj* obj = BlockBench::obj(b.real());
  // The layout is static because the entry keeps only a pointer to it.
  entry.cyc_layout = kLayout;
  entry.mc_list = obj->mc_list;
  for (MOVIQAXIS_typ* a : {b.real(), b.virt()}) BlockBench::obj(a)->mod_entry = &entry;
  mc::McMod* mod = obj->mc_mod;
  mod->read_capacity = 18;
  mod->write_capacity = 18;
  mod->telegram_setup_done = 1;
  mod->channel_setup_state = 9;
}

}  // namespace fixtures
