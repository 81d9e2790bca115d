// The start and the exit of the function-block library (see mc_init.h).
#include "mc_init.h"

#include <cstring>

#include "mc_cycle_begin.h"
#include "mc_cyclic_data.h"
#include "mc_globals.h"
#include "moviq/byte_access.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/memory.h"

namespace mc {

// Binds the function-block library to the axis manager at the start and releases it at the exit.
// mc_init runs initMCLibrary, which finds the manager's list, counts its modules and channels,
// allocates one zeroed block divided up by layout, binds the manager's entries, links the axis
// objects and installs the per-cycle functions last. A failure ends this at the step reached and
// is recorded in the shared McGlobals, which the blocks read. What was bound by then stays until
// exitMCLibrary undoes it. That McGlobals is a static in globals(), created at its first call.
McGlobals& globals() {
  static McGlobals g;
  return g;
}

namespace {

// ncalloc addresses of what the library binds.
constexpr uint16_t kTypeCanIfElement = 255;

// Fields of the manager's records that the start reads by offset: the
// version and size words of the network-global and trace objects, the
// period and units factor of an axis's object data record and the word that
// receives the address of the axis state, the limits of the axis structure.
constexpr uint32_t kObjSize = 4;     // u16 size of a user structure
constexpr uint32_t kObjVersion = 8;  // u16 manager version of a user structure
constexpr uint32_t kAxDataPeriod = 0;
constexpr uint32_t kAxDataFactor = 4;
constexpr uint32_t kAxDataStateAddress = 20;
constexpr uint32_t kAxMaxSpeedPos = 376;  // f32, drive units/s
constexpr uint32_t kAxMaxAccPos = 384;    // f32
constexpr uint32_t kAxMaxDecPos = 388;    // f32
constexpr uint32_t kAxSwEndPos = 408;     // i32, drive units
constexpr uint32_t kAxSwEndNeg = 412;     // i32
constexpr uint32_t kAxLagStop = 424;      // f32
constexpr uint32_t kAxBasisMove = 760;    // 6 x f32
constexpr uint32_t kAxActVelocity = 1108;  // f32 monitor value
constexpr uint16_t kNetDriveIo = 129;
constexpr uint16_t kNetPowerlink = 1;

// These are the limits of a signed 24-bit integer, 2^23 - 1 and -2^23. A float holds every integer
// in this range exactly.
constexpr int32_t kPeriodMax = 8388607;
constexpr int32_t kSwEndNegMin = -8388608;

const uint8_t kLayoutPlk[12] = {8, 18, 20, 6, 4, 2, 48, 0, 18, 6, 0, 0};
const uint8_t kLayoutIo[12] = {8, 38, 40, 12, 8, 4, 96, 0, 30, 10, 0, 0};
const uint8_t kLayoutOther[12] = {4, 8, 8, 6, 4, 2, 24, 0, 8, 6, 0, 0};

float get_f32(const uint8_t* p) {
  const uint32_t w = moviq::get_u32le(p);
  float f;
  // Copies the bits, as a cast would convert the number: the word 0x3F800000 must give 1.0, not
  // 1065353216.
  std::memcpy(&f, &w, 4);
  return f;
}

int32_t get_i32(const uint8_t* p) { return static_cast<int32_t>(moviq::get_u32le(p)); }
void put_i32(uint8_t* p, int32_t v) { moviq::put_u32le(p, static_cast<uint32_t>(v)); }

// Logs the particular reason and returns the one common abort number, so a step can log and leave
// with a single return statement.
uint16_t fail(uint32_t info, const char* text) {
  ERRxwarning(mcLOG_INIT_DETAIL, info, text);
  return mcERR_INIT_ABORTED;
}

// Status 10600 is accepted as well: the manager is in error, but the entry may still have been
// delivered. Callers therefore also test the address word for 0.
bool bound(uint16_t status) { return status == 0 || status == mcERR_MANAGER_IN_ERROR; }

uint16_t alloc(uint16_t node, uint16_t type, uint16_t index, uint32_t* out) {
  *out = 0;
  // *out is cleared before the call because initMCLibrary uses one word for its look-ups; an
  // address left from the one before could otherwise pass for a result.
  const uint16_t s = ncalloc(ncSVC_INTERFACE, node, type, index, out);
  globals().ncalloc_status = s;
  return s;
}

template <class T>
T* at(uint32_t word) {
  // The manager passes addresses as 32-bit words; the step through uintptr_t widens them to the
  // pointer size where that is larger.
  return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

// Where each part of the block lies, from its counts.
struct Layout {
  // Byte offsets from the start of the block, where the McList itself lies; end is the size to
  // allocate.
  uint32_t mod_entries, mc_mods, mc_objs, real_table, virtual_table, default_image, net_if_eles,
      other_nets, can_mods, reserved, msg_text, data_obj, equ_sys, end;
};

Layout layout(uint32_t modules, uint32_t channels, uint32_t can_nets, uint32_t other_nets,
              uint32_t can_modules) {
  Layout l{};
  uint32_t c = sizeof(McList);
  // Returns the present end and moves it on by size. No padding is added, so the size of each part
  // must leave the next one aligned. A part with a count of 0 takes no room and shares its offset
  // with the part after it.
  auto place = [&c](uint32_t size) {
    const uint32_t here = c;
    c += size;
    return here;
  };
  l.mod_entries = place(sizeof(McModEntry) * modules);
  l.mc_mods = place(sizeof(McMod) * channels);
  // Two objects for each channel, the real axis and then the virtual one: 3 channels give 6
  // objects.
  l.mc_objs = place(2 * sizeof(McObj) * channels);
  l.real_table = place(2 * mcPARID_ROLES);
  l.virtual_table = place(2 * mcPARID_ROLES);
  l.default_image = place(mcDEFAULT_IMAGE_SIZE);
  l.net_if_eles = place(sizeof(McNetIfEle) * can_nets);
  l.other_nets = place(mcOTHER_NET_RECORD_SIZE * other_nets);
  l.can_mods = place(mcCAN_MOD_RECORD_SIZE * can_modules);
  l.reserved = place(mcRESERVED_AREA_SIZE);
  l.msg_text = place(mcMSG_TEXT_RECORD_SIZE);
  l.data_obj = place(mcDATA_OBJ_RECORD_SIZE);
  l.equ_sys = place(mcEQU_SYS_SIZE);
  l.end = c;
  return l;
}

// Step 14 for one axis object; false when its axis structure is not an
// axis structure (the start stops).
bool link_object(McList* ml, McModEntry* entry, McMod* mod, McObj* obj, NcObjRecord* header,
                 const uint16_t* real_table, const uint16_t* virtual_table,
                 const uint8_t* default_image) {
  // A channel may lack one kind of axis. Its object then stays zeroed, with a null nc_obj, and the
  // start goes on.
  if (header == nullptr) return true;
  header->mc_obj = obj;
  obj->nc_obj = header;
  obj->mc_list = ml;
  obj->mod_entry = entry;
  obj->mc_mod = mod;
  // An axis with a CNC number takes the whole channel out of the library. The links above are set
  // even so, which lets axisValid find the excluded mark and unbind clear the header again.
  if (header->cnc_number != 0 || mod->excluded != 0) {
    mod->excluded = 1;
    return true;
  }
  auto* axis = static_cast<MOVIQAXIS_typ*>(header->user);
  // Tested before the reads by fixed offset below, which hold only for a structure of exactly this
  // size.
  if (axis == nullptr || axis->size != ncAXIS_STRUCT_SIZE) {
    fail(axis == nullptr ? 0 : axis->size, "MOVIQAXIS_typ, invalid size");
    return false;
  }
  obj->par_id_table = axis->obj_type == ncV_AXIS ? virtual_table : real_table;
  obj->default_image = default_image;
  // The layout belongs to the module entry, so each linked axis of the module writes it and the
  // last one stands.
  entry->cyc_layout = axis->network_type == kNetDriveIo     ? ml->layout_io
                      : axis->network_type == kNetPowerlink ? ml->layout_plk
                                                            : ml->layout_other;
  auto* data = static_cast<uint8_t*>(header->data);
  auto* bytes = reinterpret_cast<uint8_t*>(axis);
  uint32_t factor = data != nullptr ? moviq::get_u32le(data + kAxDataFactor) : 1;
  // A factor of 0 becomes 1, as it is divided by below; without a data record it is 1 as well.
  if (factor < 1) factor = 1;
  const uint32_t raw_period = data != nullptr ? moviq::get_u32le(data + kAxDataPeriod) : 0;
  McModuloData& m = obj->modulo;
  m.factor = factor;
  // The reciprocals are stored so that later code can multiply: a factor of 1000 gives 0.001 and,
  // as the half, 0.0005.
  m.inv_factor = 1.0f / static_cast<float>(factor);
  m.inv_factor_f64 = 1.0 / static_cast<double>(factor);
  m.half_inv_factor = 0.5f / static_cast<float>(factor);
  // The comparison is unsigned, so a period stored as a negative number reads as a very large one
  // and is treated as out of range too.
  if (raw_period >= 1 && raw_period <= static_cast<uint32_t>(kPeriodMax)) {
    m.period = static_cast<int32_t>(raw_period);
  } else {
    m.period = 0;
    const int32_t pos = get_i32(bytes + kAxSwEndPos);
    const int32_t neg = get_i32(bytes + kAxSwEndNeg);
    // Without a usable period the software ends are kept within the 24-bit range. A positive end
    // of 10000000 becomes 8388607; an end already inside the range is not written.
    if (pos > kPeriodMax || neg < kSwEndNegMin) {
      // One byte longer than the field and zero-filled, so a name that fills its field completely
      // still ends with a terminator.
      char name[sizeof axis->name + 1] = {};
      std::memcpy(name, axis->name, sizeof axis->name);
      ERRxwarning(mcLOG_PERIOD, 0, name);
      ERRxwarning(mcLOG_PERIOD, 0, "PLCopen MC axis period is zero");
      ERRxwarning(mcLOG_PERIOD, 0, "POS_SW_END adjusted to 8388607");
      ERRxwarning(mcLOG_PERIOD, 0, "NEG_SW_END adjusted to -8388608");
      if (pos > kPeriodMax) put_i32(bytes + kAxSwEndPos, kPeriodMax);
      if (neg < kSwEndNegMin) put_i32(bytes + kAxSwEndNeg, kSwEndNegMin);
    }
  }
  // Must follow the modulo data and the adjusted software ends, because it scales with inv_factor
  // and reads the ends back from the axis structure.
  setPLCopenParameters(obj, axis);
  static_assert(sizeof obj->axis_name == sizeof axis->name);
  std::memcpy(obj->axis_name, axis->name, sizeof obj->axis_name);
  // Both name fields have the same size, so a name that fills its field loses its last character
  // to the terminator.
  obj->axis_name[sizeof obj->axis_name - 1] = '\0';
  obj->homing_mode = axis->lib_byte720;
  obj->homing_option = axis->lib_byte724;
  // The manager's record now holds an address inside the library's block; unbind sets it back to 0
  // before that block is freed.
  if (data != nullptr) moviq::put_ptr_le(data + kAxDataStateAddress, &obj->PLCopenAxisState);
  // With startup_done still 0 from the zeroed block, initDone reports 0 for this axis until its
  // start-up has run.
  obj->McInitState = 0;
  obj->PLCopenAxisState = 0;
  return true;
}

}  // namespace

// Indexed by role. An object gets this table or the virtual one by its axis type, so a role must
// have the same index in both; a new role needs an entry in each.
const uint16_t kRealAxisParIDs[mcPARID_ROLES] = {
    428,  128,  126,  127,  98,   119,  120,  121,  123,  122,  124,  125,  248,  117,  161,  162,
    163,  165,  164,  166,  169,  170,  115,  168,  1028, 1009, 1065, 623,  928,  929,  930,  931,
    1417, 780,  778,  643,  641,  1015, 1016, 1017, 1018, 1019, 1020, 503,  579,  581,  637,  504,
    926,  505,  1204, 1205, 495,  549,  506,  795,  605,  611,  937,  938,  939,  516,  518,  507,
    508,  513,  514,  528,  515,  509,  519,  520,  511,  512,  510,  1077, 527,  502,  900,  517,
    529,  633,  619,  639,  766,  768,  613,  764,  523,  607,  609,  521,  522,  1067, 771,  194,
    920,  798,  0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    111,  113,  277};

const uint16_t kVirtualAxisParIDs[mcPARID_ROLES] = {
    412,  799,  0,    0,    0,    0,    0,    0,    0,    0,    0,    415,  0,    783,  404,  405,
    406,  408,  407,  409,  402,  403,  400,  401,  1029, 1027, 1066, 0,    932,  933,  934,  935,
    1418, 781,  779,  644,  642,  1021, 1022, 1023, 1024, 1025, 1026, 552,  580,  582,  638,  553,
    927,  554,  1206, 1207, 496,  550,  555,  796,  606,  940,  941,  942,  943,  565,  567,  556,
    557,  562,  563,  574,  564,  558,  568,  569,  560,  561,  559,  1078, 573,  551,  901,  566,
    575,  634,  621,  640,  767,  769,  614,  765,  572,  608,  610,  570,  571,  1068, 0,    195,
    921,  1079, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    412,  412,  0};

// The fields not set here are zero through the empty initializer. One copy of the image lies in
// the block, and the linked axis objects point to it, so it must not be changed for a single axis.
CamAutParShadow camaut_default_image() {
  CamAutParShadow d{};
  d.global.start_interval = 16777216;
  d.global.max_master_vel = 1.0f;
  for (CamAutShadowState& st : d.state) {
    st.master_factor = 1;
    st.slave_factor = 1;
    // The drive's reset values of the master compensation distance and the
    // slave's minimum one, so that the first write of any value after a
    // reset is sent.
    st.master_comp = 0;
    st.min_master_comp = 1;
    // The range is symmetric: -2147483647 is one above the lowest 32-bit integer, so its negative
    // still fits.
    st.min_slave_comp = -2147483647;
    st.max_slave_comp = 2147483647;
  }
  return d;
}

void fill_default_image(uint8_t* image) {
  const CamAutParShadow d = camaut_default_image();
  // The structure is copied whole, so mcDEFAULT_IMAGE_SIZE must be at least its size; otherwise
  // the copy would run into the CAN network records placed after it.
  std::memcpy(image, &d, sizeof d);
}

// Looks up a function by name and returns the status in any case. The mode only sets the report: 0
// is silent, 1 logs a fatal error and any other value a warning.
uint16_t GetFPAsLib(const char* name, void** address, uint8_t report_mode) {
  const uint16_t status = SystemGotSearch(name, address);
  if (status != 0 && report_mode != 0) {
    char text[96];
    std::strncpy(text, "Function ", sizeof text - 1);
    text[sizeof text - 1] = '\0';
    // The count given to strncat leaves out the terminator, which it adds itself. After the 9
    // characters of the first part, 86 are left for the name; a longer one is cut, and then
    // nothing of the last part fits.
    std::strncat(text, name, sizeof text - 1 - std::strlen(text));
    std::strncat(text, " not found", sizeof text - 1 - std::strlen(text));
    if (report_mode == 1) {
      ERRxfatal(mcLOG_INIT_DETAIL, status, text);
    } else {
      ERRxwarning(mcLOG_INIT_DETAIL, status, text);
    }
  }
  return status;
}

// The objects of a module are a run within a longer list. The walk ends after obj_count objects or
// at the first one of another module, whichever comes first; null tells link_object that the
// channel has no axis of this type.
NcObjRecord* getP_ObjEle(NcModRecord* module, uint16_t type, uint16_t channel) {
  if (module == nullptr) return nullptr;
  NcObjRecord* o = module->first_object;
  for (uint16_t i = 0; o != nullptr && i < module->obj_count; ++i, o = o->next) {
    if (o->module != module) break;
    if (o->type == type && o->channel == channel) return o;
  }
  return nullptr;
}

// Turns drive units into the user's units, so modulo.inv_factor must be set before: with a factor
// of 1000 an end of 5000000 becomes 5000. Beyond 2^24 the conversion of an end to float rounds.
void setPLCopenLimits(McObj* obj, const MOVIQAXIS_typ* axis) {
  const auto* b = reinterpret_cast<const uint8_t*>(axis);
  const float inv = obj->modulo.inv_factor;
  obj->sw_limit_pos = static_cast<float>(get_i32(b + kAxSwEndPos)) * inv;
  obj->sw_limit_neg = static_cast<float>(get_i32(b + kAxSwEndNeg)) * inv;
  obj->max_pos_lag = get_f32(b + kAxLagStop) * inv;
  // The system and the application limit start out equal, both from the value for the positive
  // direction.
  obj->max_vel_sys = obj->max_vel_appl = get_f32(b + kAxMaxSpeedPos) * inv;
  obj->max_acc_sys = obj->max_acc_appl = get_f32(b + kAxMaxAccPos) * inv;
  obj->max_dec_sys = obj->max_dec_appl = get_f32(b + kAxMaxDecPos) * inv;
}

void setPLCopenBasisMove(McObj* obj, const MOVIQAXIS_typ* axis) {
  const auto* b = reinterpret_cast<const uint8_t*>(axis);
  const float inv = obj->modulo.inv_factor;
  obj->velocity_override = static_cast<float>(axis->override_a);
  // The override above is taken unscaled, these six values are scaled. They lie at 760 to 780;
  // entries 3 and 5, at 772 and 780, are the decelerations that CopyDecelLimit reads directly in
  // drive units.
  for (uint32_t i = 0; i < 6; ++i) obj->basis_move[i] = get_f32(b + kAxBasisMove + 4 * i) * inv;
}

// Expects obj->modulo to be complete, since the scaling, the units factor and the period come from
// it.
void setPLCopenParameters(McObj* obj, const MOVIQAXIS_typ* axis) {
  const auto* b = reinterpret_cast<const uint8_t*>(axis);
  setPLCopenLimits(obj, axis);
  setPLCopenBasisMove(obj, axis);
  obj->enable_limit_pos = 1;
  obj->enable_limit_neg = 1;
  obj->enable_lag = 1;
  // This is the mode that makes CopyDecelLimit use the limit values on a real axis and the
  // basis-move deceleration on a virtual one.
  obj->limit_subst_mode = 255;
  obj->act_vel = get_f32(b + kAxActVelocity) * obj->modulo.inv_factor;
  obj->cmd_vel = 0.0f;
  obj->units_factor = obj->modulo.factor;
  obj->period = obj->modulo.period;
  obj->param_byte2 = 2;
  obj->param_byte1 = 1;
  obj->stop_config = 255;
  obj->sw_ends_ignored = 0;
  obj->param_zero = 0;
}

// Searches the channels for receive entries whose master is the real or the virtual axis of mod,
// and marks them as not configured and not chosen. The master pointer itself is left in place.
void ClearMasterInInformation(const McMod* mod) {
  if (mod == nullptr || mod->axis == nullptr) return;
  const McList* ml = mod->axis->mc_list;
  auto structure = [](const McObj* o) {
    return o->nc_obj != nullptr ? static_cast<const MOVIQAXIS_typ*>(o->nc_obj->user) : nullptr;
  };
  const MOVIQAXIS_typ* real = structure(mod->axis);
  // The virtual object follows the real one directly, as initMCLibrary lays them out in pairs.
  const MOVIQAXIS_typ* virt = structure(mod->axis + 1);
  if (ml == nullptr) return;
  for (uint32_t ch = 0; ch < ml->channel_count; ++ch) {
    McMod& m = ml->mc_mods[ch];
    const McObj* axis = m.axis;
    if (axis == nullptr || axis->nc_obj == nullptr || m.excluded != 0 ||
        axis->nc_obj->not_usable != 0) {
      continue;
    }
    for (MasterReceiveChannel& r : m.master_receive) {
      // The null test is needed: if the channel lacks one kind of axis, real or virt is null and
      // would otherwise match the unused entries.
      if (r.master == nullptr || (r.master != real && r.master != virt)) continue;
      r.configured = 0;
      r.chosen = 0;
    }
  }
}

// Returns 0, 10690 when there is no manager configuration, or 29498 after the reason has been
// logged. Nothing is undone here on a failure; nc_list and mc_list are stored as soon as they are
// usable, so that unbind can tell how far the start got.
uint16_t initMCLibrary() {
  McGlobals& g = globals();
  uint32_t word = 0;
  // 1..2: the NcList and its versions.
  uint16_t s = alloc(ncSVC_NODE, ncSVC_TYPE, ncSVC_NC_LIST, &word);
  // Kept apart from the other failures and not logged, so that mc_init can mark the library as
  // failed without giving a warning.
  if (s == mcERR_NO_MANAGER) return mcERR_NO_MANAGER;
  if (s != 0 || word == 0) return fail(s, "MOVIQ_MC: Error when accessing MOVIQMAN NcConfig");
  NcList* nl = at<NcList>(word);
  if (nl->revision != mcNC_LIST_REV) return fail(nl->revision, "wrong revision MC_NC_LIST_REV");
  if (nl->man_version < mcMAN_VERSION_MIN) return fail(nl->man_version, "NC-Man not supporting MC-lib");
  // The lowest four bits are ignored: 0x5080 to 0x508F pass, 0x5090 does not.
  if ((nl->man_version & 0xFFF0) != mcMAN_VERSION_FAMILY) {
    return fail(nl->man_version, "NC-Man, MC-Lib version mismatch");
  }
  if (nl->module_count == 0) return fail(0, "no NC-objects found");
  g.nc_list = nl;

  // 3: the counts.
  uint32_t channels = 0, can_modules = 0, can_nets = 0, other_nets = 0, modules = 0;
  // Ends at the end of the list or at module_count, whichever comes first. modules then holds the
  // number of records really walked, and the later loops rely on it to stay within the list.
  for (NcModRecord* m = nl->first_module; m != nullptr && modules < nl->module_count;
       m = m->next, ++modules) {
    channels += m->used_channels < ncMOD_CHANNELS ? m->used_channels : ncMOD_CHANNELS;
    if (m->if_code == mcIF_CAN) {
      ++can_modules;
      // The highest interface index plus one, not the number of different networks: networks 0 and
      // 2 give 3 records, so that the index can be used directly.
      if (m->if_index + 1u > can_nets) can_nets = m->if_index + 1u;
    } else if (m->if_index + 1u > other_nets) {
      other_nets = m->if_index + 1u;
    }
  }

  // 4: the block.
  const Layout l = layout(modules, channels, can_nets, other_nets, can_modules);
  void* block = nullptr;
  const uint16_t as = TMP_alloc(l.end, &block);
  if (as != 0 || block == nullptr) return fail(as, "error allocating global memory");
  // Later steps depend on the zeros: null headers for absent axes, excluded and startup_done at 0,
  // and the module counters of the networks.
  std::memset(block, 0, l.end);
  auto* base = static_cast<uint8_t*>(block);
  auto* ml = static_cast<McList*>(block);
  g.mc_list = ml;
  ml->length = l.end;
  ml->module_count = nl->module_count;
  ml->channel_count = static_cast<uint16_t>(channels);
  ml->mod_entries = reinterpret_cast<McModEntry*>(base + l.mod_entries);
  ml->mc_mods = reinterpret_cast<McMod*>(base + l.mc_mods);
  ml->mc_objs = reinterpret_cast<McObj*>(base + l.mc_objs);
  ml->can_net_count = static_cast<uint8_t>(can_nets);
  ml->other_net_count = static_cast<uint8_t>(other_nets);
  ml->net_if_eles = reinterpret_cast<McNetIfEle*>(base + l.net_if_eles);
  ml->other_net_records = base + l.other_nets;
  ml->can_mod_records = base + l.can_mods;
  ml->reserved_area = base + l.reserved;
  ml->msg_text = reinterpret_cast<McMsgTextRecord*>(base + l.msg_text);
  ml->data_obj_request = base + l.data_obj;
  ml->equ_sys = base + l.equ_sys;

  // 5: the POWERLINK action function (its absence is no error).
  GetFPAsLib("plAction", &ml->plAction, 0);

  // 6..11: the manager's objects and entries.
  s = alloc(1, ncTYPE_NET_GLOBAL, 1, &word);
  if (!bound(s) || word == 0) return fail(s, "MOVIQ_MC: MOVIQMAN pNetGlobal not available");
  ml->net_global = at<void>(word);
  const uint8_t* ng = static_cast<const uint8_t*>(ml->net_global);
  // The size is checked before the version is read, since both are fetched by fixed offset.
  if (moviq::get_u16le(ng + kObjSize) != mcNET_GLOBAL_SIZE) {
    return fail(moviq::get_u16le(ng + kObjSize), "ncNET_GLOBAL, invalid size");
  }
  const uint16_t family = moviq::get_u16le(ng + kObjVersion) & 0xFFF0;
  if (family != mcMAN_VERSION_FAMILY) {
    return fail(moviq::get_u16le(ng + kObjVersion), "NC-Man, MC-Lib version mismatch");
  }
  s = alloc(ncSVC_NODE, ncSVC_TYPE, ncSVC_MESSAGE_TEXT, &word);
  if (!bound(s) || word == 0) return fail(s, "MOVIQ_MC: MOVIQMAN pMessageText not available");
  ml->msg_text->message_text_export = at<void>(word);
  s = alloc(1, ncTYPE_TRACE_OBJ, 1, &word);
  if (!bound(s) || word == 0) return fail(s, "MOVIQ_MC: MOVIQMAN pMultiAxTrace not available");
  ml->trace_obj = at<void>(word);
  const uint8_t* tr = static_cast<const uint8_t*>(ml->trace_obj);
  if (moviq::get_u16le(tr + kObjSize) != mcTRACE_OBJ_SIZE) {
    return fail(moviq::get_u16le(tr + kObjSize), "MOVIQ_MC: MOVIQMAN pMultiAxTrace not available");
  }
  // The trace object must belong to the same version family as the network-global object, again
  // without the lowest four bits.
  if ((moviq::get_u16le(tr + kObjVersion) & 0xFFF0) != family) {
    return fail(moviq::get_u16le(tr + kObjVersion), "NC-Man, MC-Lib version mismatch");
  }
  s = alloc(ncSVC_NODE, ncSVC_TYPE, ncSVC_TRACE_MC_FB, &word);
  if (!bound(s) || word == 0) {
    return fail(s, "MOVIQ_MC: MOVIQMAN p_NetTraceInfo_MC_FB not available");
  }
  g.NetTraceInfo_MC_FB = reinterpret_cast<McTraceFn>(static_cast<uintptr_t>(word));
  s = alloc(ncSVC_NODE, ncSVC_TYPE, ncSVC_PAR_STRUCT, &word);
  // Requires status 0; unlike at the other entries, 10600 ends the start here.
  if (s != 0 || word == 0) return fail(s, "MOVIQ_MC: MOVIQMAN p_McNcaction_pParStruct not available");
  g.McNcaction_pParStruct = reinterpret_cast<McParStructFn>(static_cast<uintptr_t>(word));
  s = alloc(ncSVC_NODE, ncSVC_TYPE, ncSVC_ENTER_ERROR, &word);
  if (!bound(s) || word == 0) {
    return fail(s, "MOVIQ_MC: MOVIQMAN p_EnterErrorRecord not available");
  }
  g.EnterErrorRecord = reinterpret_cast<McEnterErrorFn>(static_cast<uintptr_t>(word));

  // 12: the tables, the default image and the cyclic layouts.
  auto* real_table = reinterpret_cast<uint16_t*>(base + l.real_table);
  auto* virtual_table = reinterpret_cast<uint16_t*>(base + l.virtual_table);
  // The copies lie in the block, so the table pointers in the axis objects stay valid exactly as
  // long as the objects do.
  std::memcpy(real_table, kRealAxisParIDs, sizeof kRealAxisParIDs);
  std::memcpy(virtual_table, kVirtualAxisParIDs, sizeof kVirtualAxisParIDs);
  uint8_t* default_image = base + l.default_image;
  fill_default_image(default_image);
  std::memcpy(ml->layout_plk, kLayoutPlk, sizeof kLayoutPlk);
  std::memcpy(ml->layout_io, kLayoutIo, sizeof kLayoutIo);
  std::memcpy(ml->layout_other, kLayoutOther, sizeof kLayoutOther);

  // 13: the CAN networks' interface elements. The CAN module records of a
  // network follow those of the networks before it, also of one whose
  // element could not be bound, so that no two networks share records.
  uint32_t can_module_sum = 0;
  for (uint32_t j = 0; j < can_nets; ++j) {
    McNetIfEle& ne = ml->net_if_eles[j];
    // Taken before this network's modules are added: with 3 modules on network 0 and 2 on network
    // 1, the first records are 0 and 3.
    const uint32_t first_record = can_module_sum;
    uint32_t counted = 0;
    for (NcModRecord* m = nl->first_module; m != nullptr && counted < modules;
         m = m->next, ++counted) {
      if (m->if_code == mcIF_CAN && m->if_index == j) ++can_module_sum;
    }
    // The low byte of the node is 1 and the high byte the network: network 2 gives 513.
    s = alloc(static_cast<uint16_t>(1 + 256 * j), kTypeCanIfElement, 1, &word);
    if (!bound(s) || word == 0) {
      ERRxwarning(mcLOG_INIT_DETAIL, j * 256, "Cyc. to drive (info=mod_adr,cob_idx)");
      // A network that cannot be bound costs only a warning; its if_element stays null and the
      // other networks are still set up.
      continue;
    }
    ne.if_element = at<uint8_t>(word);
    uint8_t used = 0;
    // Counts the occupied 8-byte slots from the front and stops at the first one whose leading 6
    // bytes are all zero, or after 8 slots. Occupied slots behind a gap are not counted.
    while (used < 8 && (moviq::get_u32le(ne.if_element + 8 * used) != 0 ||
                        moviq::get_u16le(ne.if_element + 8 * used + 4) != 0)) {
      ++used;
    }
    ne.used_slots = used;
    ne.first_can_module = ml->can_mod_records + mcCAN_MOD_RECORD_SIZE * first_record;
  }

  // 14..15: the module entries, channels and axis objects.
  NcModRecord* m = nl->first_module;
  uint32_t first_channel = 0;
  for (uint32_t i = 0; i < modules; ++i, m = m->next) {
    McModEntry* e = &ml->mod_entries[i];
    e->mc_list = ml;
    e->nc_mod = m;
    // Stands for modules without a linked axis; link_object replaces it by the layout for the
    // axis's network.
    e->cyc_layout = ml->layout_other;
    e->first_mc_mod = &ml->mc_mods[first_channel];
    const uint16_t used =
        m->used_channels < ncMOD_CHANNELS ? m->used_channels : uint16_t{ncMOD_CHANNELS};
    bool any_served = false;
    for (uint16_t c = 0; c < used; ++c) {
      const uint32_t ch = first_channel + c;
      McMod* mod = &ml->mc_mods[ch];
      // Even indices hold the real axes and odd ones the virtual axes: channel 3 has objects 6 and
      // 7. link_object, ClearMasterInInformation and unbind all depend on this pairing.
      McObj* axis_obj = &ml->mc_objs[2 * ch];
      mod->axis = axis_obj;
      // The real axis is linked first. A false from either ends the whole start, and link_object
      // has already logged the reason.
      if (!link_object(ml, e, mod, axis_obj, getP_ObjEle(m, ncAXIS, c), real_table,
                       virtual_table, default_image) ||
          !link_object(ml, e, mod, axis_obj + 1, getP_ObjEle(m, ncV_AXIS, c), real_table,
                       virtual_table, default_image)) {
        return mcERR_INIT_ABORTED;
      }
      // Looked at only after both axes have been linked, as either of them can exclude the
      // channel.
      if (mod->excluded == 0) {
        any_served = true;
        if (m->if_code != mcIF_CAN) m->cyc_cfg[c].library = 1;
      }
      mod->telegram_setup_done = 0;
      mod->channel_setup_state = 0;
    }
    first_channel += used;
    if (m->if_code == mcIF_CAN) {
      if (m->if_index < can_nets) {
        McNetIfEle& ne = ml->net_if_eles[m->if_index];
        // The counter's old value becomes the index, so the modules of a network are numbered from
        // 0 in list order.
        e->net_index = ne.module_count++;
      }
    } else if (any_served && m->if_index < other_nets) {
      // The first byte of the network's record is the counter. A module without a served channel
      // gets no number and leaves no gap.
      uint8_t& count = ml->other_net_records[mcOTHER_NET_RECORD_SIZE * m->if_index];
      e->net_index = count++;
    }
  }

  // 16: the per-cycle functions, arguments first.
  nl->cycle_begin_arg = moviq::address_word(ml);
  nl->tc_arg = moviq::address_word(ml);
  // Set after the arguments and after all the set-up, so that a cycle that finds the function can
  // already use its argument and the data behind it.
  nl->cycle_begin_fn = reinterpret_cast<void*>(&cyclicBeginFunction);
  nl->tc_fn = reinterpret_cast<void*>(&TcFunctCyclicPlkData);
  return 0;
}

namespace {

// Undoes what a start did, in the order that stops the manager's per-cycle
// calls before anything they read goes away. Safe after a start that failed
// at any step: it touches only what was bound or allocated.
void unbind() {
  McGlobals& g = globals();
  if (g.nc_list != nullptr) {
    g.nc_list->cycle_begin_fn = nullptr;
    g.nc_list->tc_fn = nullptr;
    g.nc_list->cycle_begin_arg = 0;
    g.nc_list->tc_arg = 0;
  }
  if (McList* ml = g.mc_list; ml != nullptr) {
    // Covers both objects of each channel, including those that a failed start did not reach.
    for (uint32_t i = 0; i < 2u * ml->channel_count; ++i) {
      McObj& obj = ml->mc_objs[i];
      NcObjRecord* header = obj.nc_obj;
      // Such unreached objects have a null header. The second test leaves a header alone that no
      // longer points back to this object.
      if (header == nullptr || header->mc_obj != &obj) continue;
      header->mc_obj = nullptr;
      if (auto* data = static_cast<uint8_t*>(header->data); data != nullptr) {
        moviq::put_u32le(data + kAxDataStateAddress, 0);
      }
    }
    TMP_free(ml);
  }
  // Also clears failed. axisValid still refuses a new axis with 29490 afterwards, because nc_list
  // is null again.
  g = McGlobals{};
}

}  // namespace

// Returns 0 even when the start failed; the failure shows only in globals().failed, and for causes
// other than a missing manager configuration in a warning.
uint32_t mc_init(uint32_t phase) {
  if (phase != 1) return 0;
  McGlobals& g = globals();
  const uint16_t r = initMCLibrary();
  if (r != 0) {
    g.failed = 1;
    if (r != mcERR_NO_MANAGER) ERR_warning(r, mcINIT_WARNING_INFO);
  }
  return 0;
}

// Acts in phase 1 only, like mc_init, and may be called whether the start succeeded or not.
uint32_t exitMCLibrary(uint32_t phase) {
  if (phase != 1) return 0;
  unbind();
  return 0;
}

}  // namespace mc
