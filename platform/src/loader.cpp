// Code modules: shared objects loaded into the controller, one load per
// module, so that a copied module has globals of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "kernel.h"
#include "oz/modstore.h"
#include "oz/store.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

using ModuleInit = uint32_t (*)(uint32_t phase);
using ProgramFunction = void (*)();

struct CodeRange {
  const char* path;
  uint8_t* start = nullptr;
  uint8_t* end = nullptr;
};

// The executable segment of the loaded object at `path`.
int find_code(struct dl_phdr_info* info, size_t, void* data) {
  CodeRange* r = static_cast<CodeRange*>(data);
  if (info->dlpi_name == nullptr || std::strcmp(info->dlpi_name, r->path) != 0) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
      r->start = reinterpret_cast<uint8_t*>(info->dlpi_addr + ph.p_vaddr);
      r->end = r->start + ph.p_memsz;
      return 1;
    }
  }
  return 1;
}

struct SegmentShare {
  const char* path;  // the loaded copy
  int source = -1;   // an earlier copy of the same file
};

// Maps the read-only segments (code, constants) of the loaded copy at
// `path` from the earlier copy `source` in place, where the bytes are the
// same: the copies of one library then run on the same physical pages, as
// the loads of one file in separate processes do, and many copies do not
// crowd the caches. The writable segment (globals, the loader's
// relocations) stays the copy's own.
// The two ranges hold the same bytes. Compared without the address checker:
// the read-only segment of an instrumented library holds the poisoned red
// zones around its globals, which are bytes of the file like any other.
__attribute__((no_sanitize_address)) bool same_bytes(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const volatile unsigned char*>(a);
  const auto* y = static_cast<const volatile unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

int share_segments(struct dl_phdr_info* info, size_t, void* data) {
  const SegmentShare* s = static_cast<const SegmentShare*>(data);
  if (info->dlpi_name == nullptr || std::strcmp(info->dlpi_name, s->path) != 0) return 0;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The headers lie in a segment that is mapped anew below.
  const std::vector<ElfW(Phdr)> headers(info->dlpi_phdr, info->dlpi_phdr + info->dlpi_phnum);
  for (const ElfW(Phdr)& ph : headers) {
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0 || ph.p_filesz == 0 ||
        ph.p_memsz != ph.p_filesz) {
      continue;
    }
    const uintptr_t at = info->dlpi_addr + ph.p_vaddr;
    if ((at & (page - 1)) != (ph.p_offset & (page - 1))) continue;
    const uintptr_t start = at & ~(page - 1);
    const off_t offset = static_cast<off_t>(ph.p_offset & ~(page - 1));
    const size_t length = at + ph.p_filesz - start;
    void* probe = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, s->source, offset);
    if (probe == MAP_FAILED) continue;
    const bool same = same_bytes(probe, reinterpret_cast<const void*>(start), length);
    munmap(probe, length);
    if (!same) continue;
    const int prot = (ph.p_flags & PF_X) != 0 ? PROT_READ | PROT_EXEC : PROT_READ;
    mmap(reinterpret_cast<void*>(start), length, prot, MAP_PRIVATE | MAP_FIXED, s->source, offset);
  }
  return 1;
}

// A fresh copy of `library` in `folder` (a new file for every load, which
// the dynamic loader then maps anew, with its own globals), opened: the
// handle and *copy, or null with *error. `first_copies` names the first
// copy of each library in the folder, whose read-only pages the later
// copies share; a copy of a copy shares the pages of the one it copies.
void* open_copy(const std::string& folder, const std::string& library, const std::string& tail,
                std::map<std::string, std::string>& first_copies, std::string* copy,
                std::string* error) {
  static uint32_t loads = 0;
  *copy = folder + "/" + std::to_string(++loads) + "-" + tail;
  std::error_code ec;
  fs::copy_file(library, *copy, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    *error = library + ": cannot copy: " + ec.message();
    return nullptr;
  }
  void* handle = dlopen(copy->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) {
    // A library in the folder is a copy itself (a copied module's).
    const std::string& first = fs::path(library).parent_path() == fs::path(folder)
                                   ? library
                                   : first_copies.try_emplace(library, *copy).first->second;
    const int source = first == *copy ? -1 : open(first.c_str(), O_RDONLY | O_CLOEXEC);
    if (source >= 0) {
      SegmentShare share{copy->c_str(), source};
      dl_iterate_phdr(&share_segments, &share);
      close(source);
    }
  }
  if (handle == nullptr) {
    const char* text = dlerror();
    std::string why = text != nullptr ? text : "unknown error";
    // The loader names the copy; the user knows the original.
    for (size_t at = why.find(*copy); at != std::string::npos; at = why.find(*copy, at)) {
      why.replace(at, copy->size(), library);
      at += library.size();
    }
    *error = library + ": cannot load: " + why;
  }
  return handle;
}

}  // namespace

RunFolder::~RunFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

const std::string& RunFolder::path() {
  if (path_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/moviq-vc-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  return path_;
}

LoadedModule* Kernel::load_code_module(const uint8_t* image, uint32_t length,
                                       const std::string& library, uint32_t task_class,
                                       std::string* error) {
  image::ModuleView view;
  if (!image::parse(image, length, &view, error)) return nullptr;
  const bool program = view.type == MO_TYPE_PROGRAM;
  if (program && task_class_exists(task_class) == false) {
    *error = "program module " + view.name + ": task class " + std::to_string(task_class) +
             " is not configured";
    return nullptr;
  }
  const std::string& folder = run_folder.path();
  if (folder.empty()) {
    *error = "cannot make a run folder for the code modules";
    return nullptr;
  }
  std::string copy;
  void* handle =
      open_copy(folder, library, view.name + ".so", run_folder.first_copies, &copy, error);
  if (handle == nullptr) return nullptr;
  ModuleEntry init;
  ModuleEntry exit;
  ProgramEntry cyclic_entry;
  ProgramEntry init_entry;
  const std::string name = view.name;
  if (program) {
    auto cyclic = reinterpret_cast<ProgramFunction>(dlsym(handle, kCyclicEntry));
    auto pinit = reinterpret_cast<ProgramFunction>(dlsym(handle, kInitEntry));
    if (cyclic == nullptr) {
      dlclose(handle);
      *error = library + ": program " + name + " exports no " + kCyclicEntry;
      return nullptr;
    }
    cyclic_entry = [cyclic] { cyclic(); };
    if (pinit != nullptr) init_entry = [pinit] { pinit(); };
  } else {
    auto minit = reinterpret_cast<ModuleInit>(dlsym(handle, kModuleInitEntry));
    auto mexit = reinterpret_cast<ModuleInit>(dlsym(handle, kModuleExitEntry));
    if (minit == nullptr) {
      dlclose(handle);
      *error = library + ": module " + name + " exports no " + kModuleInitEntry;
      return nullptr;
    }
    init = [this, minit, name](uint32_t phase) {
      const uint32_t r = minit(phase);
      if (r != 0) record_init_failure(name + ": init phase " + std::to_string(phase) +
                                      " answered " + std::to_string(r));
    };
    if (mexit != nullptr) exit = [mexit](uint32_t phase) { mexit(phase); };
  }
  lock();
  LoadedModule* m = modules.install_copy(image, length, error);
  if (m != nullptr) {
    CodeRange range{copy.c_str()};
    dl_iterate_phdr(&find_code, &range);
    m->library = handle;
    m->library_path = copy;
    m->code_start = range.start;
    m->code_end = range.end;
  }
  unlock();
  if (m == nullptr) {
    dlclose(handle);
    return nullptr;
  }
  if (program) {
    add_application_program(task_class, name, std::move(cyclic_entry), std::move(init_entry));
  } else {
    add_module(Module{name, std::move(init), std::move(exit)});
  }
  return m;
}

uint16_t Kernel::copy_module(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr || !image::valid_name(destination)) {
    return MO_ERR_NAME;
  }
  std::vector<uint8_t> copy;
  std::string library;
  uint32_t task_class = 0;
  {
    KernelGuard g(this);
    LoadedModule* m = modules.find(source);
    if (m == nullptr) return MO_ERR_NOT_FOUND;
    if (modules.find(destination) != nullptr) return MO_ERR_EXISTS;
    copy.assign(m->image, m->image + m->length);
    library = m->library_path;
    if (m->library != nullptr && m->view.type == MO_TYPE_PROGRAM) {
      for (auto& [id, p] : programs_) {
        if (!p->dynamic && p->name == m->name) task_class = p->task_class;
      }
    }
  }
  // The copy carries its own name.
  if (!image::to_zk(destination, copy.data() + 4) || !image::write_checksums(copy.data(),
                                                                            static_cast<uint32_t>(copy.size()))) {
    return MO_ERR_IMAGE;
  }
  std::string error;
  if (library.empty()) {
    KernelGuard g(this);
    const bool ok =
        modules.install_copy(copy.data(), static_cast<uint32_t>(copy.size()), &error) != nullptr;
    return ok ? uint16_t{RTK_OK} : uint16_t{MO_ERR_IMAGE};
  }
  if (load_code_module(copy.data(), static_cast<uint32_t>(copy.size()), library, task_class,
                       &error) == nullptr) {
    KernelGuard g(this);
    log_locked(LogSource::controller, 0, 0, 1, error.c_str());
    return MO_ERR_IMAGE;
  }
  return RTK_OK;
}

}  // namespace oz

extern "C" uint16_t oz_CopyZkmModuleByName(const char* source, const char* destination) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  return k->copy_module(source, destination);
}

namespace oz {

void* Kernel::load_library_copy(const std::string& library, std::string* error) {
  const std::string& folder = run_folder.path();
  if (folder.empty()) {
    *error = "cannot make a run folder for the code modules";
    return nullptr;
  }
  std::string copy;
  void* handle = open_copy(folder, library, fs::path(library).filename().string(),
                           run_folder.first_copies, &copy, error);
  if (handle == nullptr) return nullptr;
  library_copies.push_back(handle);
  return handle;
}

namespace {

using PlkDeviceMake = bool (*)(const PlkDeviceHost* host, uint32_t bus, uint32_t node,
                               const char* arguments, PlkDevice* device, std::string* error);

std::string g_device_folder;  // the folder of the device being made

void* load_copy_for_device(const char* library, const char* symbol, std::string* error) {
  Kernel* k = Kernel::instance();
  if (k == nullptr || library == nullptr || symbol == nullptr) {
    *error = "no controller";
    return nullptr;
  }
  const fs::path path = fs::path(library).is_absolute() ? fs::path(library)
                                                        : fs::path(g_device_folder) / library;
  void* handle = k->load_library_copy(path.string(), error);
  if (handle == nullptr) return nullptr;
  void* address = dlsym(handle, symbol);
  if (address == nullptr) *error = path.string() + " exports no " + symbol;
  return address;
}

}  // namespace

bool Kernel::make_plk_device(uint32_t bus, const PlkNodeConfig& node, std::string* error) {
  void* handle = load_library_copy(node.device_module, error);
  if (handle == nullptr) return false;
  auto make = reinterpret_cast<PlkDeviceMake>(dlsym(handle, kPlkDeviceMakeEntry));
  if (make == nullptr) {
    *error = node.device_module + " exports no " + kPlkDeviceMakeEntry;
    return false;
  }
  g_device_folder = node.device_folder;
  PlkDeviceHost host;
  host.folder = node.device_folder.c_str();
  host.load_copy = &load_copy_for_device;
  host.pdo = node.pdo_mapping.data();
  host.pdo_count = static_cast<uint32_t>(node.pdo_mapping.size());
  if (device_memory != nullptr) {
    const auto kept = device_memory->kept.find({bus, node.node});
    if (kept != device_memory->kept.end()) {
      host.kept = kept->second.data();
      host.kept_length = static_cast<uint32_t>(kept->second.size());
    }
  }
  PlkDevice device;
  if (!make(&host, bus, node.node, node.device_arguments.c_str(), &device, error)) return false;
  made_devices.push_back({bus, node.node, device});
  return set_plk_device(bus, node.node, device);
}

void Kernel::release_plk_devices() {
  for (MadeDevice& m : made_devices) {
    PlkDevice& d = m.device;
    if (d.power != nullptr) d.power(d.context, false);
    if (d.keep != nullptr && device_memory != nullptr) {
      std::vector<uint8_t> bytes;
      d.keep(d.context, &bytes);
      device_memory->kept[{m.bus, m.node}] = std::move(bytes);
    }
    if (d.release != nullptr) d.release(d.context);
  }
  made_devices.clear();
  for (void* h : library_copies) dlclose(h);
  library_copies.clear();
}

}  // namespace oz
