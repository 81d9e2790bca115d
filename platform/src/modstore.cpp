// The module store: installed module images, the older interface's module
// table, module memory, and the OS services that reach them by name, handle,
// table entry or data object identifier.
#include "modstore.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

#include "kernel.h"
#include "oz/dataobj.h"
#include "oz/store.h"

namespace oz {

namespace {

constexpr uint32_t kTableSlots = 256;
constexpr uint32_t kHandleTag = 0x4D000000u;
constexpr uint32_t kHandleTagMask = 0xFF000000u;
// The largest single block of module memory handed out: a store's module
// image may be as large.
constexpr uint32_t kMaxModuleMemory = kModuleImageMax;
// NC data modules of this NC module type keep their data in section 1.
constexpr uint8_t kKindDataInSection1 = 20;

void put_u32le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t address_word(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

struct ModuleStore::Impl {
  struct Block {
    uint32_t size;
    uint32_t type;
    bool store_owned;  // an installed copy, not memory handed out to a caller
  };

  std::vector<std::unique_ptr<LoadedModule>> modules;  // install order, removed ones kept
  std::array<LoadedModule*, kTableSlots> slots{};       // live modules by table slot
  std::unique_ptr<uint8_t[]> table{new uint8_t[kTableSlots * SS_MODULE_ENTRY_SIZE]()};
  std::map<uintptr_t, Block> blocks;                    // module memory by start address

  // The block holding `address` and its start, or end().
  std::map<uintptr_t, Block>::const_iterator block_of(const void* address) const {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    auto it = blocks.upper_bound(a);
    if (it == blocks.begin()) return blocks.end();
    --it;
    return a - it->first < it->second.size ? it : blocks.end();
  }

  void* new_block(uint32_t size, uint32_t type, bool store_owned) {
    if (size == 0 || size > kMaxModuleMemory) return nullptr;
    void* p = std::calloc(size, 1);
    if (p == nullptr) return nullptr;
    blocks[reinterpret_cast<uintptr_t>(p)] = Block{size, type, store_owned};
    return p;
  }

  void free_block(void* p) {
    blocks.erase(reinterpret_cast<uintptr_t>(p));
    std::free(p);
  }

  uint8_t* entry(uint32_t slot) { return table.get() + slot * SS_MODULE_ENTRY_SIZE; }

  void write_entry(const LoadedModule& m) {
    uint8_t* e = entry(m.index);
    std::memset(e, 0, SS_MODULE_ENTRY_SIZE);
    put_u32le(e + 0, m.index);
    image::to_zk(m.name, e + 4);
    e[13] = m.view.type;
    put_u32le(e + 16, address_word(m.image));
    e[30] = m.view.version;
    e[31] = m.view.revision;
  }

  LoadedModule* find(const std::string& name) {
    for (LoadedModule* m : slots) {
      if (m != nullptr && m->name == name) return m;
    }
    return nullptr;
  }

  // Enters a checked image; a live module of the same name is replaced and
  // its slot freed, the new one taking another slot so that the old handle
  // is no longer found.
  uint16_t install(uint8_t* bytes, image::ModuleView view, bool owns, LoadedModule** out) {
    LoadedModule* old = find(view.name);
    uint32_t slot = kTableSlots;
    for (uint32_t i = 0; i < kTableSlots; ++i) {
      if (slots[i] == nullptr && (old == nullptr || old->index != i)) {
        slot = i;
        break;
      }
    }
    if (slot == kTableSlots) return MO_ERR_FULL;
    if (old != nullptr) {
      old->removed = true;
      slots[old->index] = nullptr;
      std::memset(entry(old->index), 0, SS_MODULE_ENTRY_SIZE);
    }
    auto m = std::make_unique<LoadedModule>();
    m->index = slot;
    m->handle = kHandleTag | (slot + 1);
    m->name = view.name;
    m->length = view.total_length;
    m->view = std::move(view);
    m->image = bytes;
    m->owns_image = owns;
    slots[slot] = m.get();
    write_entry(*m);
    modules.push_back(std::move(m));
    if (out != nullptr) *out = modules.back().get();
    return RTK_OK;
  }
};

ModuleStore::ModuleStore() : impl_(std::make_unique<Impl>()) {}

ModuleStore::~ModuleStore() {
  for (auto& m : impl_->modules) {
    if (m->library != nullptr) dlclose(m->library);
  }
  for (auto& [address, block] : impl_->blocks) std::free(reinterpret_cast<void*>(address));
}

LoadedModule* ModuleStore::install_copy(const uint8_t* image, uint32_t length, std::string* error) {
  image::ModuleView view;
  if (!image::parse(image, length, &view, error)) return nullptr;
  auto* copy = static_cast<uint8_t*>(impl_->new_block(view.total_length, MO_MEMTYPE_MODULE, true));
  if (copy == nullptr) {
    if (error != nullptr) *error = "no memory for the module";
    return nullptr;
  }
  std::memcpy(copy, image, view.total_length);
  LoadedModule* m = nullptr;
  if (impl_->install(copy, std::move(view), true, &m) != RTK_OK) {
    impl_->free_block(copy);
    if (error != nullptr) *error = "the module table is full";
    return nullptr;
  }
  return m;
}

uint16_t ModuleStore::install_in_place(uint8_t* module, LoadedModule** out) {
  if (module == nullptr) return RTK_ERR_PARAM;
  // Inside module memory the image must end inside its block; elsewhere the
  // caller vouches for the header and the length it gives.
  const uint32_t readable = readable_length(module);
  if (readable != 0 && readable < MO_IMAGE_HEADER_SIZE) return MO_ERR_IMAGE;
  const uint32_t total = image::get_u32be(module + 14);
  if (readable != 0 && total > readable) return MO_ERR_IMAGE;
  image::ModuleView view;
  if (!image::parse(module, total, &view, nullptr)) return MO_ERR_IMAGE;
  return impl_->install(module, std::move(view), false, out);
}

LoadedModule* ModuleStore::find(const char* name) {
  if (name == nullptr) return nullptr;
  return impl_->find(name);
}

LoadedModule* ModuleStore::by_handle(MO_HANDLE handle) {
  if ((handle & kHandleTagMask) != kHandleTag) return nullptr;
  return by_identifier(handle & ~kHandleTagMask);
}

LoadedModule* ModuleStore::by_identifier(uint32_t identifier) {
  if (identifier == 0 || identifier > kTableSlots) return nullptr;
  return impl_->slots[identifier - 1];
}

LoadedModule* ModuleStore::by_table_entry(uint32_t entry_address) {
  const uint32_t base = address_word(impl_->table.get());
  if (entry_address < base) return nullptr;
  const uint32_t offset = entry_address - base;
  if (offset % SS_MODULE_ENTRY_SIZE != 0 || offset / SS_MODULE_ENTRY_SIZE >= kTableSlots) {
    return nullptr;
  }
  return impl_->slots[offset / SS_MODULE_ENTRY_SIZE];
}

std::vector<LoadedModule*> ModuleStore::installed() {
  std::vector<LoadedModule*> out;
  for (auto& m : impl_->modules) {
    if (!m->removed) out.push_back(m.get());
  }
  return out;
}

uint16_t ModuleStore::section(const LoadedModule& m, uint32_t section, uint8_t** address,
                              uint32_t* length) {
  uint8_t* a = nullptr;
  uint32_t l = 0;
  if (m.library != nullptr && (section == 1 || section == 2)) {
    a = section == 1 ? m.code_start : m.code_end;
    l = section == 1 ? static_cast<uint32_t>(m.code_end - m.code_start) : 0;
  } else if (section < m.view.section_start.size()) {
    a = m.image + m.view.section_start[section];
    l = m.view.section_length[section];
  } else {
    return MO_ERR_SECTION;
  }
  if (address != nullptr) *address = a;
  if (length != nullptr) *length = l;
  return RTK_OK;
}

void* ModuleStore::allocate(uint32_t size, uint32_t memory_type) {
  return impl_->new_block(size, memory_type == 0 ? MO_MEMTYPE_MODULE : memory_type, false);
}

uint16_t ModuleStore::release(void* module) {
  auto it = impl_->blocks.find(reinterpret_cast<uintptr_t>(module));
  if (module == nullptr || it == impl_->blocks.end() || it->second.store_owned) {
    return RTK_ERR_BAD_FREE;
  }
  const uintptr_t start = it->first;
  const uintptr_t end = start + it->second.size;
  for (LoadedModule* m : impl_->slots) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(m != nullptr ? m->image : nullptr);
    if (m != nullptr && a >= start && a < end) return MO_ERR_EXISTS;
  }
  impl_->free_block(module);
  return RTK_OK;
}

bool ModuleStore::is_module_memory(const void* address) const {
  return impl_->block_of(address) != impl_->blocks.end();
}

uint32_t ModuleStore::memory_type(const void* address) const {
  auto it = impl_->block_of(address);
  return it == impl_->blocks.end() ? MO_MEMTYPE_NONE : it->second.type;
}

uint16_t ModuleStore::flush(const void* module, uint32_t length) const {
  auto it = impl_->block_of(module);
  if (it == impl_->blocks.end()) return MO_ERR_NOT_FOUND;
  if (length > readable_length(module)) return MO_ERR_RANGE;
  return RTK_OK;
}

uint32_t ModuleStore::readable_length(const void* address) const {
  auto it = impl_->block_of(address);
  if (it == impl_->blocks.end()) return 0;
  return static_cast<uint32_t>(it->first + it->second.size - reinterpret_cast<uintptr_t>(address));
}

uint8_t* ModuleStore::table() { return impl_->table.get(); }

uint32_t ModuleStore::table_entries() const { return kTableSlots; }

}  // namespace oz

using oz::Kernel;
using oz::KernelGuard;
using oz::LoadedModule;
using oz::ModuleStore;

namespace {

// Runs `f` on the module of a handle under the kernel lock; `none` when there
// is no controller or no such module.
template <typename T, typename F>
T with_module(MO_HANDLE handle, T none, F f) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return none;
  KernelGuard g(k);
  LoadedModule* m = k->modules.by_handle(handle);
  return m == nullptr ? none : f(*k, *m);
}

}  // namespace

namespace {

// A live NC data module by data object identifier, or null.
LoadedModule* data_object(ModuleStore& store, uint32_t identifier) {
  LoadedModule* m = store.by_identifier(identifier);
  return m != nullptr && m->view.type == MO_TYPE_NC_DATA ? m : nullptr;
}

uint32_t data_section(const LoadedModule& m) {
  return m.view.kind() == oz::kKindDataInSection1 ? 1u : 2u;
}

int32_t negative(uint16_t status) { return -int32_t{status}; }

}  // namespace

extern "C" {

uint16_t oz_moFindByName(const char* name, MO_HANDLE* handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (handle == nullptr) return RTK_ERR_PARAM;
  *handle = 0;
  if (name == nullptr || !oz::image::valid_name(name)) return MO_ERR_NAME;
  KernelGuard g(k);
  LoadedModule* m = k->modules.find(name);
  if (m == nullptr) return MO_ERR_NOT_FOUND;
  *handle = m->handle;
  return RTK_OK;
}

uint16_t oz_moGetFirst(MO_HANDLE* handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (handle == nullptr) return RTK_ERR_PARAM;
  *handle = 0;
  KernelGuard g(k);
  std::vector<LoadedModule*> all = k->modules.installed();
  if (all.empty()) return MO_ERR_NOT_FOUND;
  *handle = all.front()->handle;
  return RTK_OK;
}

uint16_t oz_moGetNext(MO_HANDLE handle, MO_HANDLE* next) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (next == nullptr) return RTK_ERR_PARAM;
  *next = 0;
  KernelGuard g(k);
  std::vector<LoadedModule*> all = k->modules.installed();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i]->handle != handle) continue;
    if (i + 1 == all.size()) return MO_ERR_NOT_FOUND;
    *next = all[i + 1]->handle;
    return RTK_OK;
  }
  return MO_ERR_NOT_FOUND;
}

void* oz_moGetModulePtr(MO_HANDLE handle, uint32_t offset, uint32_t length) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return nullptr;
  KernelGuard g(k);
  LoadedModule* m = k->modules.by_handle(handle);
  if (m == nullptr || uint64_t{offset} + length > m->length) return nullptr;
  return m->image + offset;
}

uint32_t oz_moGetType(MO_HANDLE handle) {
  return with_module(handle, uint32_t{0}, [](Kernel&, LoadedModule& m) { return uint32_t{m.view.type}; });
}

uint32_t oz_moGetMemType(MO_HANDLE handle) {
  return with_module(handle, uint32_t{MO_MEMTYPE_NONE}, [](Kernel& k, LoadedModule& m) {
    // Images installed in place outside module memory still count as modules.
    const uint32_t type = k.modules.memory_type(m.image);
    return type == MO_MEMTYPE_NONE ? uint32_t{MO_MEMTYPE_MODULE} : type;
  });
}

uint32_t oz_moGetVersion(MO_HANDLE handle) {
  return with_module(handle, uint32_t{0}, [](Kernel&, LoadedModule& m) { return uint32_t{m.view.version}; });
}

uint32_t oz_moGetRevision(MO_HANDLE handle) {
  return with_module(handle, uint32_t{0}, [](Kernel&, LoadedModule& m) { return uint32_t{m.view.revision}; });
}

const char* oz_moGetNameRef(MO_HANDLE handle) {
  return with_module(handle, static_cast<const char*>(nullptr),
                     [](Kernel&, LoadedModule& m) { return m.name.c_str(); });
}

uint32_t oz_moHandleToDataObjId(MO_HANDLE handle) {
  return with_module(handle, uint32_t{0}, [](Kernel&, LoadedModule& m) {
    return m.view.type != MO_TYPE_NC_DATA ? 0 : m.index + 1;
  });
}

uint16_t oz_moAttach(MO_HANDLE handle, uint32_t argument) {
  (void)argument;
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  LoadedModule* m = k->modules.by_handle(handle);
  if (m == nullptr) return MO_ERR_NOT_FOUND;
  ++m->attach_count;
  return RTK_OK;
}

uint16_t oz_moDetach(MO_HANDLE handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  LoadedModule* m = k->modules.by_handle(handle);
  if (m == nullptr) return MO_ERR_NOT_FOUND;
  if (m->attach_count == 0) return MO_ERR_NOT_ATTACHED;
  --m->attach_count;
  return RTK_OK;
}

int32_t oz_moOffset(MO_HANDLE handle, uint32_t section) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return negative(RTK_ERR_NOT_CONFIGURED);
  KernelGuard g(k);
  LoadedModule* m = k->modules.by_handle(handle);
  if (m == nullptr) return negative(MO_ERR_NOT_FOUND);
  if (m->attach_count == 0) return negative(MO_ERR_NOT_ATTACHED);
  if (section >= m->view.section_start.size()) return negative(MO_ERR_SECTION);
  return static_cast<int32_t>(m->view.section_start[section]);
}

int32_t oz_moReadS(MO_HANDLE handle, void* destination, uint32_t offset, uint32_t length) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return negative(RTK_ERR_NOT_CONFIGURED);
  KernelGuard g(k);
  LoadedModule* m = k->modules.by_handle(handle);
  if (m == nullptr) return negative(MO_ERR_NOT_FOUND);
  if (m->attach_count == 0) return negative(MO_ERR_NOT_ATTACHED);
  if (uint64_t{offset} + length > m->length) return negative(MO_ERR_RANGE);
  if (length == 0) return 0;
  if (destination == nullptr) return negative(RTK_ERR_PARAM);
  std::memcpy(destination, m->image + offset, length);
  return static_cast<int32_t>(length);
}

uint16_t oz_ZK_installEx(void* module, uint32_t options, MO_HANDLE* handle) {
  (void)options;
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (handle != nullptr) *handle = 0;
  KernelGuard g(k);
  LoadedModule* m = nullptr;
  const uint16_t status = k->modules.install_in_place(static_cast<uint8_t*>(module), &m);
  if (status == RTK_OK && handle != nullptr) *handle = m->handle;
  return status;
}

uint16_t oz_SS_get_tab(uint32_t table, void** start, uint32_t* entry_count, uint32_t* entry_size) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (start == nullptr) return RTK_ERR_PARAM;
  *start = nullptr;
  if (table != SS_MODULE_TABLE) return RTK_ERR_NOT_FOUND;
  KernelGuard g(k);
  *start = k->modules.table();
  if (entry_count != nullptr) *entry_count = k->modules.table_entries();
  if (entry_size != nullptr) *entry_size = SS_MODULE_ENTRY_SIZE;
  return RTK_OK;
}

uint16_t oz_MO_modul_search(const char* name, uint32_t* handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (handle == nullptr) return RTK_ERR_PARAM;
  *handle = 0;
  if (name == nullptr || !oz::image::valid_name(name)) return MO_ERR_NAME;
  KernelGuard g(k);
  LoadedModule* m = k->modules.find(name);
  if (m == nullptr) return MO_ERR_NOT_FOUND;
  *handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k->modules.table()) +
                                  m->index * SS_MODULE_ENTRY_SIZE);
  return RTK_OK;
}

uint16_t oz_ZK_install(void* module, uint32_t* index) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (index != nullptr) *index = 0;
  KernelGuard g(k);
  LoadedModule* m = nullptr;
  const uint16_t status = k->modules.install_in_place(static_cast<uint8_t*>(module), &m);
  if (status == RTK_OK && index != nullptr) *index = m->index;
  return status;
}

uint16_t MO_read(const char* name, uint32_t section, void** address, uint32_t* length) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (address != nullptr) *address = nullptr;
  if (length != nullptr) *length = 0;
  if (name == nullptr || !oz::image::valid_name(name)) return MO_ERR_NAME;
  KernelGuard g(k);
  LoadedModule* m = k->modules.find(name);
  if (m == nullptr) return MO_ERR_NOT_FOUND;
  uint8_t* a = nullptr;
  uint32_t l = 0;
  const uint16_t status = k->modules.section(*m, section, &a, &l);
  if (status != RTK_OK) return status;
  if (address != nullptr) *address = a;
  if (length != nullptr) *length = l;
  return RTK_OK;
}

uint32_t MO_section_lng(const char* name, uint32_t section) {
  uint32_t length = 0;
  return MO_read(name, section, nullptr, &length) == RTK_OK ? length : 0;
}

uint16_t MO_chk_checksum(void* module, uint32_t mode) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (module == nullptr || mode > 1) return RTK_ERR_PARAM;
  auto* bytes = static_cast<uint8_t*>(module);
  KernelGuard g(k);
  // Inside module memory nothing beyond its block is read or written.
  const uint32_t readable = k->modules.readable_length(module);
  if (readable != 0 && readable < MO_IMAGE_HEADER_SIZE) return MO_ERR_IMAGE;
  if (bytes[0] != 0x2B || bytes[1] != 0x97) return MO_ERR_IMAGE;
  const uint32_t total = oz::image::get_u32be(bytes + 14);
  if (readable != 0 && total > readable) return MO_ERR_IMAGE;
  const bool ok = mode == 1 ? oz::image::write_checksums(bytes, total)
                            : oz::image::checksums_ok(bytes, total);
  if (!ok) return MO_ERR_IMAGE;
  return RTK_OK;
}

void* ZkmAllocModuleMemory(uint32_t size, uint32_t memory_type) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return nullptr;
  KernelGuard g(k);
  if (k->fault_locked("memory")) return nullptr;
  return k->modules.allocate(size, memory_type);
}

uint16_t ZkmFlushModuleMemory(void* module, uint32_t length) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (module == nullptr) return RTK_ERR_PARAM;
  KernelGuard g(k);
  return k->modules.flush(module, length);
}

uint16_t ZkmFreeModuleMemory(void* module) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  return k->modules.release(module);
}

uint32_t MEM_gettyp(const void* address) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return MO_MEMTYPE_NONE;
  KernelGuard g(k);
  return k->modules.memory_type(address);
}

uint16_t conv_asc2zkstr(const char* text, uint8_t* zk) {
  if (text == nullptr || zk == nullptr) return MO_ERR_NAME;
  if (!oz::image::to_zk(text, zk)) return MO_ERR_NAME;
  return RTK_OK;
}

uint16_t conv_zkstr2asc(const uint8_t* zk, char* text) {
  if (zk == nullptr || text == nullptr) return MO_ERR_NAME;
  const std::string name = oz::image::from_zk(zk);
  text[0] = '\0';
  if (name.empty()) return MO_ERR_NAME;
  std::memcpy(text, name.c_str(), name.size() + 1);
  return RTK_OK;
}

uint16_t ncda_id(uint32_t type, const char* name, uint32_t* identifier) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (identifier == nullptr || name == nullptr) return NCDA_ERR_PARAM;
  *identifier = 0;
  KernelGuard g(k);
  LoadedModule* m = k->modules.find(name);
  if (m == nullptr || m->view.type != MO_TYPE_NC_DATA || m->view.kind() != type) {
    return NCDA_ERR_NOT_FOUND;
  }
  *identifier = m->index + 1;
  return RTK_OK;
}

uint16_t ncda_inf(uint32_t identifier, void** data, uint32_t* length, uint32_t* type) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  LoadedModule* m = data_object(k->modules, identifier);
  uint8_t* a = nullptr;
  uint32_t l = 0;
  if (m == nullptr || k->modules.section(*m, data_section(*m), &a, &l) != RTK_OK) {
    return NCDA_ERR_NOT_FOUND;
  }
  if (data != nullptr) *data = a;
  if (length != nullptr) *length = l;
  if (type != nullptr) *type = m->view.kind();
  return RTK_OK;
}

uint16_t ncda_wr(uint32_t identifier, uint32_t offset, const void* data, uint32_t length) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (data == nullptr || length == 0) return NCDA_ERR_PARAM;
  KernelGuard g(k);
  LoadedModule* m = data_object(k->modules, identifier);
  uint8_t* a = nullptr;
  uint32_t l = 0;
  if (m == nullptr || k->modules.section(*m, data_section(*m), &a, &l) != RTK_OK) {
    return NCDA_ERR_NOT_FOUND;
  }
  if (uint64_t{offset} + length > l) return NCDA_ERR_RANGE;
  std::memcpy(a + offset, data, length);
  // The module stays a valid image: the checksum words of the groups the
  // data went into follow it.
  const auto at = static_cast<uint32_t>(a - m->image) + offset;
  oz::image::refresh_checksums(m->image, m->length, at, at + length);
  return RTK_OK;
}

}  // extern "C"
