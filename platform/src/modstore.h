// The module store of one controller: the modules installed at boot from the
// store and those installed while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oz/image.h"
#include "oz/modstore.h"

namespace oz {

struct LoadedModule {
  uint32_t index = 0;           // slot of the older module table; identifier = index + 1
  MO_HANDLE handle = 0;         // handle of the newer interface
  std::string name;
  image::ModuleView view;       // header as installed
  uint8_t* image = nullptr;     // module memory holding the image
  uint32_t length = 0;
  bool owns_image = false;      // the store frees it
  bool removed = false;         // replaced by a later install of the same name
  uint32_t attach_count = 0;
  // Code modules: the loaded shared object and the range of its code, which
  // sections 1 and 2 give.
  void* library = nullptr;
  uint8_t* code_start = nullptr;
  uint8_t* code_end = nullptr;
  std::string library_path;
};

class ModuleStore {
 public:
  ModuleStore();
  ~ModuleStore();
  ModuleStore(const ModuleStore&) = delete;
  ModuleStore& operator=(const ModuleStore&) = delete;

  // Installs a copy of an image (checked); a module of that name is replaced.
  // Null and *error when the image is refused.
  LoadedModule* install_copy(const uint8_t* image, uint32_t length, std::string* error);
  // Installs module memory in place (the image stays where it is).
  uint16_t install_in_place(uint8_t* module, LoadedModule** out);

  LoadedModule* find(const char* name);  // installed, not removed
  LoadedModule* by_handle(MO_HANDLE handle);
  LoadedModule* by_identifier(uint32_t identifier);
  LoadedModule* by_table_entry(uint32_t entry_address);
  std::vector<LoadedModule*> installed();  // in install order

  // Address and length of a section (code sections 1 and 2 of a loaded code
  // module give its code range).
  uint16_t section(const LoadedModule& m, uint32_t section, uint8_t** address, uint32_t* length);

  // Module memory handed out by ZkmAllocModuleMemory.
  void* allocate(uint32_t size, uint32_t memory_type);
  uint16_t release(void* module);
  bool is_module_memory(const void* address) const;
  // The memory type of the module memory block holding `address`
  // (MO_MEMTYPE_NONE outside any).
  uint32_t memory_type(const void* address) const;
  // 0 when [module, module + length) lies inside one module memory block.
  uint16_t flush(const void* module, uint32_t length) const;
  // The bytes readable from `address` to the end of its module memory block,
  // 0 outside module memory.
  uint32_t readable_length(const void* address) const;

  uint8_t* table();              // the older interface's module table
  uint32_t table_entries() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace oz
