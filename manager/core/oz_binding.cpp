// Binding of OS functions by name, module-store and memory operations.
#include "oz_binding.h"

#include <cstdio>
#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_data_module.h"
#include "nc_errors.h"
#include "oz/logger.h"
#include "oz/memory.h"

namespace man {

namespace {

// The newer module-store set in binding order; entry i has bit 2^i.
constexpr const char* kNewerMoSet[ncMO_NEWER_SET_COUNT] = {
    "_moGetFirst",   "_moGetNext",      "_moFindByName", "_moHandleToDataObjId",
    "_moGetNameRef", "_moGetModulePtr", "_moGetType",    "_moGetMemType",
    "_moAttach",     "_moDetach",       "_moOffset",     "_moReadS",
    "_moGetVersion", "_moGetRevision",  "_ZK_installEx"};

// The older set with the masks of its functions.
struct OlderMoFunction {
  const char* name;
  // Bit set in the mask of missing functions when the look-up of this name fails.
  uint32_t mask;
};
// The bits do not follow the binding order: _SS_get_tab is bound first but has bit 2. A mask of 5
// (1 + 4) means that _ZK_install and _MO_modul_search are missing.
constexpr OlderMoFunction kZkInstall{"_ZK_install", 1};
constexpr OlderMoFunction kSsGetTab{"_SS_get_tab", 2};
constexpr OlderMoFunction kMoModulSearch{"_MO_modul_search", 4};
// In the order of their mask bits, as they are logged.
constexpr OlderMoFunction kOlderMoSet[ncMO_OLDER_SET_COUNT] = {kZkInstall, kSsGetTab,
                                                               kMoModulSearch};

// The text of a missing global function: a quote, the name and "\" (see info)".
void log_missing_global(uint16_t event, uint32_t info, uint8_t severity, const char* name) {
  char text[ER_TEXT_MAX + 1];
  // snprintf cuts a name that is too long for the buffer and still terminates the text.
  std::snprintf(text, sizeof text, "\"%s\" (see info)", name);
  ER_write_string(event, info, severity, 0, text);
}

}  // namespace

namespace {

// Looks a name up; 0 and the address when found, else 1 with the address 0
// and the look-up's status in *status.
uint16_t look_up(const char* name, void** address, OzSymbolLookup lookup, uint16_t* status) {
  void* found = nullptr;
  *status = (name != nullptr && lookup != nullptr) ? lookup(name, &found) : 1;
  // An address written by a look-up that then reports an error is dropped, so callers see either a
  // usable address or null.
  if (*status != 0) found = nullptr;
  // Written on failure too: a missing function overwrites an older pointer with null.
  if (address != nullptr) *address = found;
  // A look-up that reports status 0 but yields a null address also counts as missing; the status
  // passed on is then 0.
  return *status == 0 && found != nullptr ? 0 : 1;
}

}  // namespace

// Looks up through look_up and logs a failure by severity: an error as ncEV_ERROR, a warning as
// ncEV_INFO, any other severity not at all. The look-up status goes into the info field of the
// entry, which the text points to. The result is 1 whether or not something was logged.
uint16_t get_p_global_function(const char* name, void** address, uint8_t severity,
                               OzSymbolLookup lookup) {
  uint16_t status = 0;
  if (look_up(name, address, lookup, &status) == 0) return 0;
  if (severity == ncSEV_ERROR) {
    log_missing_global(ncEV_ERROR, status, ncSEV_ERROR, name == nullptr ? "" : name);
  } else if (severity == ncSEV_WARNING) {
    log_missing_global(ncEV_INFO, status, ncSEV_WARNING, name == nullptr ? "" : name);
  }
  return 1;
}

// Same scheme as get_p_global_function, but the entry holds the bare name and info 0; the look-up
// status is not logged.
uint16_t get_p_oz_function(const char* name, void** address, uint8_t severity,
                           OzSymbolLookup lookup) {
  uint16_t status = 0;
  if (look_up(name, address, lookup, &status) == 0) return 0;
  if (severity == ncSEV_ERROR) {
    ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, name == nullptr ? "" : name);
  } else if (severity == ncSEV_WARNING) {
    ER_write_string(ncEV_INFO, 0, ncSEV_WARNING, 0, name == nullptr ? "" : name);
  }
  return 1;
}

// Tries all fifteen names even after a failure, so that the mask names every missing one. If only
// _moFindByName (index 2) is missing, the mask is 4 and the result 1.
uint16_t InitOzFunct_DatObj_New(NcOzFunctTable* t, uint32_t* mask, OzSymbolLookup lookup) {
  uint32_t missing = 0;
  uint32_t i = 0;
  // Generic because the table entries have different function pointer types. Each call takes the
  // next name through i, so the calls below must keep exactly the order of kNewerMoSet; a swapped
  // pair would put a function behind the wrong pointer type.
  auto bind = [&](auto& entry) {
    if (bind_oz_function(kNewerMoSet[i], entry, 0, lookup) != 0) missing |= 1u << i;
    ++i;
  };
  bind(t->moGetFirst);
  bind(t->moGetNext);
  bind(t->moFindByName);
  bind(t->moHandleToDataObjId);
  bind(t->moGetNameRef);
  bind(t->moGetModulePtr);
  bind(t->moGetType);
  bind(t->moGetMemType);
  bind(t->moAttach);
  bind(t->moDetach);
  bind(t->moOffset);
  bind(t->moReadS);
  bind(t->moGetVersion);
  bind(t->moGetRevision);
  bind(t->ZK_installEx);
  if (mask != nullptr) *mask = missing;
  return missing != 0 ? 1 : 0;
}

uint16_t InitOzFunct_DatObj_Old(NcOzFunctTable* t, uint32_t* mask, OzSymbolLookup lookup) {
  uint32_t missing = 0;
  // In the order of the table.
  if (bind_oz_function(kSsGetTab.name, t->SS_get_tab, 0, lookup) != 0) missing |= kSsGetTab.mask;
  if (bind_oz_function(kZkInstall.name, t->ZK_install, 0, lookup) != 0) missing |= kZkInstall.mask;
  if (bind_oz_function(kMoModulSearch.name, t->MO_modul_search, 0, lookup) != 0) {
    missing |= kMoModulSearch.mask;
  }
  if (mask != nullptr) *mask = missing;
  return missing != 0 ? 1 : 0;
}

// Returns 0 when one complete module-store set and both task-class functions are bound, else 1.
// The steps after a failure do not run, so after a 1 the later entries have not been set by this
// call. Missing functions of step 4 do not change the result.
uint16_t InitOzFunct(NcOzFunctTable* t, const OzLookup& lookup) {
  if (t == nullptr) return 1;
  t->older_mo_interface = 0;
  t->dyn_programs = 0;

  // 1. The newer module-store set; 2. the older one only when the newer is
  // incomplete.
  uint32_t newer = 0;
  InitOzFunct_DatObj_New(t, &newer, lookup.os);
  if (newer == 0) {
    // The older set is not looked up in this branch, so its entries are cleared rather than left
    // with whatever the table held.
    t->SS_get_tab = nullptr;
    t->ZK_install = nullptr;
    t->MO_modul_search = nullptr;
  } else {
    uint32_t older = 0;
    InitOzFunct_DatObj_Old(t, &older, lookup.os);
    if (older == 0) {
      // Newer functions that were found stay bound beside the older set, so this flag, not a
      // single non-null entry, tells which set is complete.
      t->older_mo_interface = 1;
    } else {
      // Only reached when neither set is complete. Each missing name gets its own entry with the
      // whole mask as info: newer = 0x804 logs _moFindByName (bit 2) and _moReadS (bit 11), both
      // with 0x804.
      for (uint32_t i = 0; i < ncMO_NEWER_SET_COUNT; ++i) {
        if ((newer & (1u << i)) != 0) {
          log_missing_global(ncEV_MO_FUNCTION_MISSING, newer, ncSEV_ERROR, kNewerMoSet[i]);
        }
      }
      for (const OlderMoFunction& f : kOlderMoSet) {
        if ((older & f.mask) != 0) {
          log_missing_global(ncEV_MO_FUNCTION_MISSING, older, ncSEV_ERROR, f.name);
        }
      }
      return 1;
    }
  }

  // 3. The task-class functions the dispatcher needs.
  const uint16_t program =
      bind_oz_function("_TcGetCurrentProgramId", t->TcGetCurrentProgramId, ncSEV_ERROR, lookup.os);
  // Looked up before either result is tested, so that both missing names are reported in one
  // start.
  const uint16_t class_of = bind_oz_function("_cypGetTcNo", t->cypGetTcNo, ncSEV_ERROR, lookup.os);
  if (program != 0 || class_of != 0) return 1;

  // 4. The rest of the table, in the order of its offsets.
  bind_oz_function("_siosGetTimeStamp", t->siosGetTimeStamp, ncSEV_WARNING, lookup.os);
  bind_oz_function("_siosClockGetTime", t->siosClockGetTime, 0, lookup.os);
  bind_global_function("DT_TO_DTStructure", t->DT_TO_DTStructure_fn, 0, lookup.global);
  bind_global_function("DTStructure_TO_DT", t->DTStructure_TO_DT_fn, 0, lookup.global);
  bind_oz_function("_cypCreateDynamicProg", t->cypCreateDynamicProg, 0, lookup.os);
  bind_oz_function("_cypCreateDynamicProgEx", t->cypCreateDynamicProgEx, 0, lookup.os);
  bind_oz_function("_cypDeleteDynamicProg", t->cypDeleteDynamicProg, 0, lookup.os);
  bind_oz_function("_UserLogEvent", t->UserLogEvent, 0, lookup.os);
  bind_oz_function("_siosGetTimeUsec", t->siosGetTimeUsec, 0, lookup.os);
  bind_oz_function("_siosGetTickUsec", t->siosGetTickUsec, 0, lookup.os);
  bind_oz_function("_TcNo2Name", t->TcNo2Name, 0, lookup.os);
  bind_oz_function("_TcGetHandle", t->TcGetHandle, 0, lookup.os);
  bind_oz_function("_TcInfoGetCycleOutputReleaseDisplacement",
                   t->TcInfoGetCycleOutputReleaseDisplacement, 0, lookup.os);
  bind_oz_function("_OZRegDirectGetLong", t->OZRegDirectGetLong, 0, lookup.os);
  bind_oz_function("_CopyZkmModuleByName", t->CopyZkmModuleByName, 0, lookup.os);
  // Creating alone is not enough: the delete function and at least one of the two create functions
  // must be there.
  t->dyn_programs = (t->cypDeleteDynamicProg != nullptr &&
                     (t->cypCreateDynamicProg != nullptr || t->cypCreateDynamicProgEx != nullptr))
                        ? 1
                        : 0;
  return 0;
}

uint16_t nc_read_ncda_fun(NcList* list, OzSymbolLookup lookup) {
  NcDaWrFn entry = nullptr;
  const uint16_t r = bind_global_function("ncda_wr", entry, ncSEV_ERROR, lookup);
  // Stored on failure too, as null, so the list never keeps an earlier address.
  if (list != nullptr) list->ncda_wr = entry;
  return r;
}

void nc_read_fileio_fun(NcList* list, OzSymbolLookup lookup) {
  if (list == nullptr) return;
  NcFileIoFunct* f = &list->file_functions;
  *f = NcFileIoFunct{};
  // In this order; the first missing one ends the binding.
  if (bind_global_function("FileCreate", f->FileCreate, 0, lookup) != 0 ||
      bind_global_function("FileOpen", f->FileOpen, 0, lookup) != 0 ||
      bind_global_function("FileClose", f->FileClose, 0, lookup) != 0 ||
      bind_global_function("FileRead", f->FileRead, 0, lookup) != 0 ||
      bind_global_function("FileWrite", f->FileWrite, 0, lookup) != 0 ||
      bind_global_function("FileCopy", f->FileCopy, 0, lookup) != 0 ||
      bind_global_function("FileDelete", f->FileDelete, 0, lookup) != 0) {
    return;
  }
  // Reached only with all seven functions bound. After an early return some pointers may be set,
  // so users must test this flag and not a single pointer.
  f->available = 1;
}

// Reverses the scale: class 1 gives 8, class 8 gives 1. Class 0 and classes above 8 give 0.
uint8_t nc_taskclass_priority(uint8_t task_class) {
  return (task_class >= 1 && task_class <= 8) ? static_cast<uint8_t>(9 - task_class) : 0;
}

int32_t ncMemAlloc(uint32_t size, void** memory) {
  if (memory == nullptr) return -1;
  *memory = nullptr;
  // Success needs both status 0 and a non-null address; otherwise the caller gets -1 and a null
  // pointer.
  if (SM_malloc(1, size, memory) != 0 || *memory == nullptr) {
    *memory = nullptr;
    return -1;
  }
  return 0;
}

// Null is ignored. The size is handed on to SM_free, so the caller has to keep the size of the
// block.
void ncMemFree(void* memory, uint32_t size) {
  if (memory != nullptr) SM_free(1, memory, size);
}

// Needs a module-store handle: a module known only by its address gives 1, as in ncMoDetach.
uint16_t ncMoAttach(const NcMoHandle* m, uint32_t argument) {
  if (m == nullptr || m->handle == 0 || m->functions == nullptr ||
      m->functions->moAttach == nullptr) {
    return 1;
  }
  return m->functions->moAttach(m->handle, argument);
}

uint16_t ncMoDetach(const NcMoHandle* m) {
  if (m == nullptr || m->handle == 0 || m->functions == nullptr ||
      m->functions->moDetach == nullptr) {
    return 1;
  }
  return m->functions->moDetach(m->handle);
}

int32_t ncMoRead(const NcMoHandle* m, void* destination, uint32_t offset, uint32_t length) {
  if (m == nullptr || destination == nullptr) return -1;
  // The handle takes precedence. If it is set but moReadS is not bound, the read fails with -1 and
  // does not fall back to the address.
  if (m->handle != 0) {
    if (m->functions == nullptr || m->functions->moReadS == nullptr) return -1;
    return m->functions->moReadS(m->handle, destination, offset, length);
  }
  if (m->address != nullptr) {
    // Direct copy for a module without a handle; the caller must keep offset + length inside the
    // module.
    std::memcpy(destination, m->address + offset, length);
    return static_cast<int32_t>(length);
  }
  return -1;
}

const uint8_t* ptrMoHeaderData(const uint8_t* base, uint32_t offset) { return base + offset; }

const uint8_t* ptrMoSectionData(const uint8_t* module, uint8_t section, uint32_t offset) {
  // The section table holds 4-byte big-endian offsets counted from the module start. Section 3 is
  // read at ncMOD_SECTION_TABLE + 12; if that entry is 0x200, offset 8 gives module + 0x208.
  const uint32_t section_offset = moviq::get_u32be(module + ncMOD_SECTION_TABLE + 4u * section);
  return module + offset + section_offset;
}

}  // namespace man
