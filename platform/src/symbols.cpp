// The symbol tables, the anchor block and the NC services the OS forwards to
// the motion manager.
#include <dlfcn.h>

#include <cstring>

#include "kernel.h"
#include "oz/dataobj.h"
#include "oz/dateconv.h"
#include "oz/fileio.h"
#include "oz/hwtree.h"
#include "oz/logbook.h"
#include "oz/modstore.h"
#include "oz/plk.h"
#include "oz/symtab.h"
#include "oz/sios.h"

namespace oz {

void register_os_symbols(std::map<std::string, Symbol>& symbols) {
  // Every OS function that the package binds by name. The tables do not say
  // which table a caller uses, so each name is in both.
  const std::pair<const char*, void*> names[] = {
      // task classes and dynamic cyclic programs
      {"_TcGetCurrentProgramId", reinterpret_cast<void*>(&oz_TcGetCurrentProgramId)},
      {"_cypGetTcNo", reinterpret_cast<void*>(&oz_cypGetTcNo)},
      {"_cypCreateDynamicProg", reinterpret_cast<void*>(&oz_cypCreateDynamicProg)},
      {"_cypCreateDynamicProgEx", reinterpret_cast<void*>(&oz_cypCreateDynamicProgEx)},
      {"_cypDeleteDynamicProg", reinterpret_cast<void*>(&oz_cypDeleteDynamicProg)},
      {"_TcNo2Name", reinterpret_cast<void*>(&oz_TcNo2Name)},
      {"_TcGetHandle", reinterpret_cast<void*>(&oz_TcGetHandle)},
      {"_TcInfoGetCyclicPriority", reinterpret_cast<void*>(&oz_TcInfoGetCyclicPriority)},
      {"_TcInfoGetCycleOutputReleaseDisplacement",
       reinterpret_cast<void*>(&oz_TcInfoGetCycleOutputReleaseDisplacement)},
      {"_OZRegDirectGetLong", reinterpret_cast<void*>(&oz_OZRegDirectGetLong)},
      // module store, newer interface
      {"_moGetFirst", reinterpret_cast<void*>(&oz_moGetFirst)},
      {"_moGetNext", reinterpret_cast<void*>(&oz_moGetNext)},
      {"_moFindByName", reinterpret_cast<void*>(&oz_moFindByName)},
      {"_moHandleToDataObjId", reinterpret_cast<void*>(&oz_moHandleToDataObjId)},
      {"_moGetNameRef", reinterpret_cast<void*>(&oz_moGetNameRef)},
      {"_moGetModulePtr", reinterpret_cast<void*>(&oz_moGetModulePtr)},
      {"_moGetType", reinterpret_cast<void*>(&oz_moGetType)},
      {"_moGetMemType", reinterpret_cast<void*>(&oz_moGetMemType)},
      {"_moAttach", reinterpret_cast<void*>(&oz_moAttach)},
      {"_moDetach", reinterpret_cast<void*>(&oz_moDetach)},
      {"_moOffset", reinterpret_cast<void*>(&oz_moOffset)},
      {"_moReadS", reinterpret_cast<void*>(&oz_moReadS)},
      {"_moGetVersion", reinterpret_cast<void*>(&oz_moGetVersion)},
      {"_moGetRevision", reinterpret_cast<void*>(&oz_moGetRevision)},
      {"_ZK_installEx", reinterpret_cast<void*>(&oz_ZK_installEx)},
      // module store, older interface
      {"_SS_get_tab", reinterpret_cast<void*>(&oz_SS_get_tab)},
      {"_ZK_install", reinterpret_cast<void*>(&oz_ZK_install)},
      {"_MO_modul_search", reinterpret_cast<void*>(&oz_MO_modul_search)},
      {"_CopyZkmModuleByName", reinterpret_cast<void*>(&oz_CopyZkmModuleByName)},
      // data objects, dates, logbooks
      {"ncda_wr", reinterpret_cast<void*>(&ncda_wr)},
      {"DT_TO_DTStructure", reinterpret_cast<void*>(&DT_TO_DTStructure)},
      {"DTStructure_TO_DT", reinterpret_cast<void*>(&DTStructure_TO_DT)},
      {"_OzLogGetInfo", reinterpret_cast<void*>(&oz_OzLogGetInfo)},
      {"_OzLogRead", reinterpret_cast<void*>(&oz_OzLogRead)},
      {"_OzLogWrite", reinterpret_cast<void*>(&oz_OzLogWrite)},
      {"_UserLogEvent", reinterpret_cast<void*>(&oz_UserLogEvent)},
      // I/O scheduler
      {"_siosGetTimeStamp", reinterpret_cast<void*>(&oz_siosGetTimeStamp)},
      {"_siosGetTimeUsec", reinterpret_cast<void*>(&oz_siosGetTimeUsec)},
      {"_siosGetTickUsec", reinterpret_cast<void*>(&oz_siosGetTickUsec)},
      {"_siosClockGetTime", reinterpret_cast<void*>(&oz_siosClockGetTime)},
      {"_siosSubscribeNotification", reinterpret_cast<void*>(&oz_siosSubscribeNotification)},
      {"_siosActivateNotification", reinterpret_cast<void*>(&oz_siosActivateNotification)},
      {"_siosUnsubscribeNotification", reinterpret_cast<void*>(&oz_siosUnsubscribeNotification)},
      {"_siosTakeDataTypeMutex", reinterpret_cast<void*>(&oz_siosTakeDataTypeMutex)},
      {"_siosReleaseDataTypeMutex", reinterpret_cast<void*>(&oz_siosReleaseDataTypeMutex)},
      {"_siosCheckCycleTimeOn", reinterpret_cast<void*>(&oz_siosCheckCycleTimeOn)},
      {"_imgConsumerAlloc", reinterpret_cast<void*>(&oz_imgConsumerAlloc)},
      {"_imgConsumerAct", reinterpret_cast<void*>(&oz_imgConsumerAct)},
      {"_imgConsumerNodeImage", reinterpret_cast<void*>(&oz_imgConsumerNodeImage)},
      // file library, dump stream and hardware tree
      {"FileCreate", reinterpret_cast<void*>(&FileCreate)},
      {"FileOpen", reinterpret_cast<void*>(&FileOpen)},
      {"FileClose", reinterpret_cast<void*>(&FileClose)},
      {"FileRead", reinterpret_cast<void*>(&FileRead)},
      {"FileWrite", reinterpret_cast<void*>(&FileWrite)},
      {"FileCopy", reinterpret_cast<void*>(&FileCopy)},
      {"FileDelete", reinterpret_cast<void*>(&FileDelete)},
      {"_fopen", reinterpret_cast<void*>(&oz_fopen)},
      {"_fclose", reinterpret_cast<void*>(&oz_fclose)},
      {"_hwtreeShowEx", reinterpret_cast<void*>(&oz_hwtreeShowEx)},
      // POWERLINK
      {"plConfig", reinterpret_cast<void*>(&plConfig)},
      {"plCECreate", reinterpret_cast<void*>(&plCECreate)},
      {"plCEDelete", reinterpret_cast<void*>(&plCEDelete)},
      {"plState", reinterpret_cast<void*>(&plState)},
      {"plAction", reinterpret_cast<void*>(&plAction)},
      {"plAcycOpen", reinterpret_cast<void*>(&plAcycOpen)},
      {"plAcycClose", reinterpret_cast<void*>(&plAcycClose)},
      {"plAcycRead", reinterpret_cast<void*>(&plAcycRead)},
      {"plAcycInvite", reinterpret_cast<void*>(&plAcycInvite)},
      {"plAcycWrite", reinterpret_cast<void*>(&plAcycWrite)},
      {"plGetNodeInfo", reinterpret_cast<void*>(&plGetNodeInfo)},
      // the NC service the drive modules find by name
      {"ncalloc", reinterpret_cast<void*>(&ncalloc)},
  };
  for (const auto& [name, address] : names) symbols[name] = Symbol{address, true, true};
}

uint16_t Kernel::find_symbol(const char* name, bool global_table, void** address) {
  if (name == nullptr || address == nullptr) return RTK_ERR_PARAM;
  *address = nullptr;
  KernelGuard g(this);
  auto it = symbols.find(name);
  if (it != symbols.end() &&
      (global_table ? it->second.in_global_functions : it->second.in_os_symbols)) {
    *address = it->second.address;
    return RTK_OK;
  }
  // Then what the loaded code modules export themselves (not what they
  // merely link against).
  for (LoadedModule* m : modules.installed()) {
    if (m->library == nullptr) continue;
    void* p = dlsym(m->library, name);
    Dl_info info{};
    if (p != nullptr && dladdr(p, &info) != 0 && info.dli_fname != nullptr &&
        m->library_path == info.dli_fname) {
      *address = p;
      return RTK_OK;
    }
  }
  return RTK_ERR_NOT_FOUND;
}

}  // namespace oz

using oz::Kernel;

namespace {

uint32_t get_u32le(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The first element of the anchor chain owned by the motion manager with a
// non-zero entry at `entry_offset`, or null. The walk is bounded, so that a
// chain that loops back on itself cannot hang the caller.
const uint8_t* published_element(size_t entry_offset) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return nullptr;
  uint32_t next = get_u32le(k->anchor_block() + OZ_ANCHOR_CHAIN_HEAD);
  for (int hops = 0; next != 0 && hops < 256; ++hops) {
    const uint8_t* e = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(next));
    if (e[OZ_ELEMENT_OWNER] == OZ_OWNER_MOTION && get_u32le(e + entry_offset) != 0) return e;
    next = get_u32le(e + OZ_ELEMENT_NEXT);
  }
  return nullptr;
}

template <typename Entry>
Entry entry_of(const uint8_t* element, size_t offset) {
  return reinterpret_cast<Entry>(static_cast<uintptr_t>(get_u32le(element + offset)));
}

void* nc_list_of(const uint8_t* element) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(get_u32le(element + OZ_ELEMENT_NCLIST)));
}

}  // namespace

extern "C" {

uint8_t** GetRpsAnchorAddress(uint32_t /*index*/) {
  Kernel* k = Kernel::instance();
  return k == nullptr ? nullptr : k->anchor_pointer();
}

uint16_t SystemGotSearch(const char* name, void** address) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  return k->find_symbol(name, true, address);
}

uint16_t vc_add_symbol(const char* name, void* address) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (name == nullptr) return RTK_ERR_PARAM;
  oz::KernelGuard g(k);
  k->symbols[name] = oz::Symbol{address, true, true};
  return RTK_OK;
}

uint16_t sysSymFindByName(const char* name, void** address) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  return k->find_symbol(name, false, address);
}

uint16_t ncalloc(uint16_t interface_code, uint16_t node, uint16_t type, uint16_t index,
                 uint32_t* result) {
  if (result != nullptr) *result = 0;
  const uint8_t* e = published_element(OZ_ELEMENT_NCALLOC);
  if (e == nullptr) return NC_ERR_NO_MANAGER;
  return entry_of<NcAllocHw>(e, OZ_ELEMENT_NCALLOC)(interface_code, node, type, index, result,
                                                   nc_list_of(e));
}

uint16_t ncaccess(uint8_t mode, const char* access_name, uint32_t* result) {
  if (result != nullptr) *result = 0;
  const uint8_t* e = published_element(OZ_ELEMENT_NCACCESS);
  if (e == nullptr) return NC_ERR_NO_MANAGER;
  return entry_of<NcAccessHw>(e, OZ_ELEMENT_NCACCESS)(mode, access_name, result, nc_list_of(e));
}

uint16_t ncaction(void* object, uint16_t subject, uint16_t action) {
  constexpr uint16_t kBadObject = 10721;
  constexpr uint16_t kNoEntry = 10720;
  if (object == nullptr) return kBadObject;
  const uint8_t* record = static_cast<const uint8_t*>(object);
  const uint8_t* table =
      reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(get_u32le(record + 8)));
  if (table == nullptr) return kBadObject;
  const uint16_t count = static_cast<uint16_t>(table[0] | (table[1] << 8));
  if (count == 0 || get_u32le(table + 4) == 0) return kNoEntry;
  return entry_of<NcActionHw>(table, 4)(object, subject, action);
}

}  // extern "C"
