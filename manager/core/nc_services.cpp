// The NC services ncalloc and ncaccess (see nc_services.h).
#include "nc_services.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_idle_msg.h"
#include "dgx_motion.h"
#include "nc_action.h"
#include "nc_crit_section.h"
#include "nc_err_rec.h"
#include "nc_idle_task.h"
#include "nc_msg_text.h"
#include "nc_parval.h"
#include "net_trace.h"

namespace man {

namespace {

// Results of the services are u32, so an address is cut to 32 bits; it is whole only where
// pointers have that size.
uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

template <class F>
uint32_t entry_address(F* function) {
  return address(reinterpret_cast<const void*>(function));
}

// The manager services of interface 0x8000, node 0xFFFF: true with the
// address in `result` when (type, index) names one.
bool manager_service(NcList* list, uint16_t type, uint16_t index, uint32_t* result) {
  // False does not refuse the request: ncalloc_hw then goes on to look for an object with the same
  // numbers.
  if (type == ncSVC_TYPE) {
    switch (index) {
      case ncSVC_NC_LIST: *result = address(list); return true;
      case ncSVC_VERSIONS:
        // The list's two version words, the first in the low half; the list
        // keeps the manager version once, so both halves carry it.
        *result = uint32_t{list->man_version} | uint32_t{list->man_version} << 16;
        return true;
      case ncSVC_CNC_ACTION: *result = entry_address(&CNC_ncaction_hw); return true;
      case ncSVC_PAR_STRUCT: *result = entry_address(&McNcaction_pParStruct); return true;
      case ncSVC_TEST_LINK: *result = address(list->test_link); return true;
      case ncSVC_MESSAGE_TEXT: *result = entry_address(&message_text_export); return true;
      case ncSVC_TRACE_MC_FB: *result = entry_address(&NetTraceInfo_MC_FB); return true;
      case ncSVC_CNC_OBJECTS:
        // The axis structures the deployment gives to the CNC: u32 count,
        // then their addresses.
        if (list->marked_axes == nullptr) return false;
        *result = address(list->marked_axes);
        return true;
      case ncSVC_ENTER_ERROR: *result = entry_address(&EnterErrorRecord); return true;
      case ncSVC_TRACE_6B: *result = entry_address(&NetTraceInfo_pardat6B); return true;
      case ncSVC_HW_INFO: *result = entry_address(&VantorHwInfoVersionIndependent); return true;
      default: return false;
    }
  }
  if (type == ncSVC_TYPE_SIM_CFG && index == 1) {
    *result = address(&list->sim_cfg);
    return true;
  }
  // The index counts from 1: index 2 answers the address of kpd_cfg[1].
  if (type == ncSVC_TYPE_KPD_CFG && (index == 1 || index == 2)) {
    *result = address(&list->kpd_cfg[index - 1]);
    return true;
  }
  return false;
}

// The record of an object given by its user structure (word 0 of every
// user structure), or null.
NcObjRecord* record_of(void* user) {
  // Reads the first word of the structure without checking it, so `user` must be null or point to
  // a real user structure.
  return user != nullptr ? static_cast<NcUserHead*>(user)->nc_obj : nullptr;
}

// Types 11 and 12: the multi-axis trace objects of the two slots and the
// network-global object, all on interface 0x8000, node 1.
uint16_t global_object(NcList* list, uint16_t interface_code, uint16_t node, uint16_t type,
                       uint16_t index, uint32_t* result) {
  if (interface_code != ncSVC_INTERFACE || node != 1) return ncERR_NO_OBJECT;
  void* user = nullptr;
  if (type == ncTYPE_TRACE_OBJ) {
    if (index != 1 && index != 2) return ncERR_NO_OBJECT;
    user = index == 1 ? list->trace_user : list->trace_user2;
  } else {
    if (index != 1) return ncERR_NO_OBJECT;
    user = list->net_global;
  }
  if (user == nullptr) return ncERR_NO_OBJECT;
  *result = address(user);
  // The address is already in the result here, so a caller gets it together with the manager
  // error, but the object is not enabled.
  if (list->man_error != 0) return ncERR_MANAGER_IN_ERROR;
  NcObjRecord* o = record_of(user);
  // An object without a record is still answered with 0; there is just nothing to enable.
  if (o != nullptr) {
    o->enabled = static_cast<uint8_t>(o->enabled | ncOBJ_ENABLED);
    if ((o->enabled & ncOBJ_ENABLED_LIBRARY) == 0) o->retry_on_busy = 1;
  }
  return 0;
}

// The node number carries two values, the interface index in its high byte and the node in its low
// byte: 0x0203 finds node 3 on index 2. The walk ends at module_count or at a null link, whichever
// comes first.
NcModRecord* find_module(NcList* list, uint16_t interface_code, uint16_t node) {
  NcModRecord* m = list->first_module;
  for (uint32_t i = 0; m != nullptr && i < list->module_count; ++i, m = m->next) {
    if (m->if_code == interface_code && m->node == (node & 0xFF) && m->if_index == (node >> 8)) {
      return m;
    }
  }
  return nullptr;
}

// The channel counts from 0, unlike the index that ncalloc_hw is given. Null when the module has
// no such object.
NcObjRecord* find_object(NcModRecord* m, uint16_t type, uint16_t channel) {
  NcObjRecord* o = m->first_object;
  for (uint32_t i = 0; o != nullptr && i < m->obj_count; ++i, o = o->next) {
    if (o->type == type && o->channel == channel) return o;
  }
  return nullptr;
}

}  // namespace

// Common end of ncalloc_hw and ncaccess_hw: counts the object as used, then enables it. The count
// comes first, so an object refused below for an error or an unmapped channel is counted all the
// same.
uint16_t ncalloc_standard_nc_obj(NcModRecord* module, NcObjRecord* object) {
  if (object->depl == nullptr) {
    // Test and increment have to be one step: two tasks that both saw in_use 0 would count the
    // object twice in the module. A repeated allocation finds in_use set and leaves the count
    // alone. The guard ends with this block, before the checks below.
    NcCritGuard guard(module->nc_list, ncCRIT_GLVAR);
    if (object->in_use == 0) {
      object->in_use = 1;
      ++module->in_use;
    }
  }
  // A module in configuration error, or the whole manager in error: the
  // object is handed out but not enabled.
  const NcList* list = module->nc_list;
  if (module->cfg_error != 0 || (list != nullptr && list->man_error != 0)) {
    return ncERR_MANAGER_IN_ERROR;
  }
  // The range check must stand first, as the channel is used as an index right after it.
  if (object->channel >= ncMOD_CHANNELS || module->channels[object->channel].mapped == 0) {
    return ncERR_ALLOC_NO_DRIVE;
  }
  object->enabled = static_cast<uint8_t>(object->enabled | ncOBJ_ENABLED);
  // The module object of the same channel is enabled along with the object, if there is one.
  NcObjRecord* module_object = find_object(module, ncMODULE, object->channel);
  if (module_object != nullptr) {
    module_object->enabled = static_cast<uint8_t>(module_object->enabled | ncOBJ_ENABLED);
  }
  return 0;
}

// Tries the manager services first, then the motion interface, and last the objects of the
// modules. The result is zeroed at the start and filled as soon as an address is found, so an
// error answer can come with a valid address: callers must look at the return value as well.
uint16_t ncalloc_hw(uint16_t interface_code, uint16_t node, uint16_t type, uint16_t index,
                    uint32_t* result, void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  if (result == nullptr || list == nullptr) return ncERR_NO_OBJECT;
  *result = 0;
  if (interface_code == ncSVC_INTERFACE && node == ncSVC_NODE &&
      manager_service(list, type, index, result)) {
    return list->man_error != 0 ? ncERR_MANAGER_IN_ERROR : 0;
  }
  if (interface_code == ncDGX_INTERFACE && node == ncDGX_NODE && type == ncDGX_TYPE &&
      index == ncDGX_INDEX) {
    return dgx_motion_alloc(list, result);
  }
  // The entries above do not depend on the object list and are answered even while it is empty.
  if (list->object_count == 0) return ncERR_NO_OBJECT;
  if (type == ncTYPE_TRACE_OBJ || type == ncTYPE_NET_GLOBAL) {
    return global_object(list, interface_code, node, type, index, result);
  }
  NcModRecord* m = find_module(list, interface_code, node);
  // Index 0 is refused because the subtraction below would wrap it to channel 65535. Index 3 means
  // channel 2.
  if (m == nullptr || index == 0) return ncERR_NO_OBJECT;
  NcObjRecord* o = find_object(m, type, static_cast<uint16_t>(index - 1));
  if (o == nullptr || o->user == nullptr) return ncERR_NO_OBJECT;
  *result = address(o->user);
  return ncalloc_standard_nc_obj(m, o);
}

// Finds an object by its deployment name. The name must match in full, upper and lower case
// included, and the first match decides.
uint16_t ncaccess_hw(uint8_t mode, const char* access_name, uint32_t* result, void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  if (result == nullptr || list == nullptr) return ncERR_NO_OBJECT;
  *result = 0;
  if (access_name == nullptr || list->depl == nullptr) return ncERR_NO_OBJECT;
  const size_t length = std::strlen(access_name);
  for (uint32_t i = 0; i < list->depl_count; ++i) {
    NcDeplRecord& d = list->depl[i];
    // The lengths are compared first, so memcmp reads only as many bytes as both names have.
    if (!nc_depl_text_given(d.name) || d.name.length != length ||
        std::memcmp(d.name.text, access_name, length) != 0) {
      continue;
    }
    NcObjRecord* o = d.object;
    // The name is known but leads to no usable object. This ends the search with an error of its
    // own, so that it can be told from an unknown name.
    if (o == nullptr || o->user == nullptr || o->module == nullptr) return ncERR_ACCESS_NO_OBJECT;
    *result = address(o->user);
    // A look-up leaves the object as it is: neither counted as used nor enabled.
    if (mode == ncACCESS_LOOK_UP) return 0;
    return ncalloc_standard_nc_obj(o->module, o);
  }
  return ncERR_NO_OBJECT;
}

// ---- VantorHwInfoVersionIndependent ----

namespace {
constexpr uint16_t kHwNullHandle = 10731;
constexpr uint16_t kHwOwner = 10743;
constexpr uint16_t kHwType = 10724;
constexpr uint16_t kHwVersion = 10728;
constexpr uint16_t kHwSize = 10732;
constexpr uint8_t kOwnerManager = 0x80;
constexpr uint8_t kOwnerCnc = 0x90;
constexpr uint32_t kHwInfoBytes = 8;
// Bytes of the axis structure the information is made of.
constexpr uint32_t kAxHwPresent = 76;
constexpr uint32_t kAxHwKind = 78;
constexpr uint32_t kAxHwByte = 80;
constexpr uint32_t kAxWord10 = 10;
constexpr uint32_t kAxNetInitialised = 172;
}  // namespace

// Each check makes the next one possible: the record is read only after the null check, its fields
// are trusted only after the self check. The output is untouched unless all of them pass.
uint16_t VantorHwInfoVersionIndependent(const void* axis, uint8_t* output, uint32_t size,
                                        uint16_t version) {
  if (axis == nullptr) return ncERR_ACCESS_NO_OBJECT;
  const auto* a = static_cast<const uint8_t*>(axis);
  NcObjRecord* o = nullptr;
  // The first word of the axis structure is the address of its object record, as in record_of.
  std::memcpy(&o, a, sizeof o);
  if (o == nullptr) return kHwNullHandle;
  // A record holds its own address; any other value means that the first word did not lead to an
  // object record.
  if (o->self != o) return ncERR_ACCESS_NO_OBJECT;
  if (o->owner != kOwnerManager && o->owner != kOwnerCnc) return kHwOwner;
  if (o->type != ncAXIS && o->type != ncV_AXIS) return kHwType;
  if (version != 1) return kHwVersion;
  // The size must be exactly 8, not just large enough.
  if (size != kHwInfoBytes || output == nullptr) return kHwSize;
  output[0] = a[kAxHwPresent];
  output[1] = a[kAxNetInitialised];
  output[2] = a[kAxHwKind];
  output[3] = a[kAxHwByte];
  moviq::put_u16le(output + 4, moviq::get_u16le(a + kAxWord10));
  // The owner goes into the high byte: 0x80 gives 0x8000, stored as the bytes 00 80.
  moviq::put_u16le(output + 6, static_cast<uint16_t>(o->owner << 8));
  return 0;
}

// ---- McNcaction_pParStruct ----

namespace {
constexpr uint16_t kErrNoRequest = 10729;
// Also answered for a pair without function or argument, just as kErrNoRequest is for a zero
// value.
constexpr uint16_t kErrNoProgram = 10730;
constexpr uint16_t kErrTaskClass = 10728;
constexpr uint16_t kErrSubject = 10722;
constexpr uint16_t kErrAction = 10723;
constexpr uint16_t kSubjDataModule = 301;
constexpr uint16_t kActCreate = 341;
constexpr uint16_t kSubjTask = 0xFFFF;
constexpr uint16_t kActTaskClass = 1;
constexpr uint16_t kActInstall = 2;
constexpr uint16_t kSubjParId = 16;
constexpr uint16_t kActParInfo = 268;
constexpr uint16_t kTrCall = 0xFFD3;
constexpr uint16_t kTrResult = 0xFFD4;
constexpr uint16_t kPairPending = 0xFFFF;
// The data-module request: u32 result, done, error, 2 bytes, error record.
constexpr uint32_t kDmResult = 0;
constexpr uint32_t kDmDone = 4;
constexpr uint32_t kDmError = 5;
constexpr uint32_t kDmRecord = 8;
// The ParID-information request: u16 ParID, 2 bytes, u16 type and length.
constexpr uint32_t kPiParId = 0;
constexpr uint32_t kPiAnswer = 4;
}  // namespace

// `subject` picks the group and `action` the call within it; each group reads `request` in a
// layout of its own. Creating a data module and installing a pair are only posted to the idle
// task, so 0 then means accepted, not finished. The other calls are complete on return.
uint16_t McNcaction_pParStruct_execute(NcList* list, void* request, uint32_t value,
                                       uint16_t subject, uint16_t action) {
  if (request == nullptr) return kErrNoRequest;
  auto* r = static_cast<uint8_t*>(request);
  switch (subject) {
    case kSubjDataModule: {
      if (action != kActCreate) return kErrAction;
      // Cleared before the post, so that the result of an earlier use is not taken for the new
      // one. The message carries only the address of the request, which therefore has to stay in
      // place until the idle task has dealt with it.
      moviq::put_u32le(r + kDmResult, 0);
      r[kDmDone] = 0;
      r[kDmError] = 0;
      std::memset(r + kDmRecord, 0, sizeof(NcErrRecord));
      return nc_idle_msg_post(list, NcIdleMsg{ncIDLE_CREATE_DATA_MODULE, address(r), 0, 0});
    }
    case kSubjTask: {
      if (action == kActTaskClass) {
        const uint32_t program =
            list->oz.TcGetCurrentProgramId != nullptr ? list->oz.TcGetCurrentProgramId() : 0;
        // Program 0 means that the caller has no program of its own to find a task class for.
        if (program == 0) return kErrNoProgram;
        r[0] = static_cast<uint8_t>(list->oz.cypGetTcNo != nullptr ? list->oz.cypGetTcNo(program)
                                                                   : 0);
        return 0;
      }
      if (action != kActInstall) return kErrAction;
      auto* pair = static_cast<NcPairRequest*>(request);
      // Must come before the table access below, which uses the class minus 1 as index: class 1 is
      // entry 0.
      if (pair->task_class < 1 || pair->task_class > OZ_TASKCLASS_COUNT) return kErrTaskClass;
      if (value == 0) return kErrNoRequest;
      if (pair->function == nullptr || pair->argument == 0) return kErrNoProgram;
      // The class already has a pair. It is kept, the new one is not installed, and the caller
      // sees status 0 at once.
      if (list->mc_task_recs[pair->task_class - 1].pair != nullptr) {
        pair->status = 0;
        return 0;
      }
      // Set before the post: written afterwards, it could overwrite a status the idle task has
      // already entered.
      pair->status = kPairPending;
      return nc_idle_msg_post(list, NcIdleMsg{ncIDLE_INSTALL_PAIR, address(r), value, 0});
    }
    case kSubjParId:
      if (action != kActParInfo) return kErrAction;
      // Question and answer share one block: the ParID is read from offset 0, the type and length
      // are written from offset 4.
      info_par_dat(list, moviq::get_u16le(r + kPiParId), r + kPiAnswer);
      return 0;
    default:
      return kErrSubject;
  }
}

uint16_t McNcaction_pParStruct(NcList* list, void* request, uint32_t value, uint16_t subject,
                               uint16_t action, uint16_t fb_number) {
  if (list == nullptr) return kErrNoRequest;
  // Decided once, so that a change of fb_trace during the call cannot leave a result in the trace
  // without its call. A call with block number 0 is not traced.
  const bool trace = list->fb_trace == 1 && fb_number != 0;
  if (trace) {
    write_global_info_net_trace(list, list->first_module, ntKIND_GLOBAL, kTrCall, fb_number,
                                subject, action);
  }
  const uint16_t answer = McNcaction_pParStruct_execute(list, request, value, subject, action);
  // Only failures get a second trace entry; a call entry without one was answered with 0.
  if (trace && answer != 0) {
    write_global_info_net_trace(list, list->first_module, ntKIND_GLOBAL, kTrResult, answer, 0, 0);
  }
  return answer;
}

}  // namespace man
