// The OS file library: one sandbox folder per kernel, a sub-folder per file
// device, files reached only through descriptors of those folders.
//
// Every host call names a file relative to the device folder's descriptor
// and never follows a symbolic link (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW), and a
// name never holds a separator, so nothing outside the device folder can be
// reached whatever the name says or the folder holds.
//
// The sandbox lies in the kernel's run folder, which goes with the kernel.
// It is found again by the kernel it belongs to and by its folder still
// existing: a later kernel made at the same address starts afresh.
#define _FILE_OFFSET_BITS 64  // 64-bit offsets, sizes and inode numbers on the 32-bit build

#include "oz/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel.h"

namespace oz {
namespace {

struct Device {
  std::string name;
  int dir = -1;
  uint32_t capacity = kFileDeviceCapacity;
};

struct OpenFile {
  int fd = -1;  // -1: the slot is free
  uint32_t mode = FILE_MODE_READ;
  dev_t dev = 0;
  ino_t ino = 0;
  size_t device = 0;  // index into Sandbox::devices
};

// A stream of oz_fopen: it counts as an open file, for reading, or for
// writing when its mode writes.
struct Stream {
  FILE* file = nullptr;
  bool writes = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

struct Sandbox {
  Kernel* kernel = nullptr;
  int root = -1;
  std::string root_path;
  std::vector<Device> devices;
  std::array<OpenFile, FILE_OPEN_MAX> files{};
  std::vector<Stream> streams;

  Sandbox() = default;
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox() {
    for (OpenFile& f : files) {
      if (f.fd >= 0) close(f.fd);
    }
    for (const Stream& s : streams) std::fclose(s.file);
    for (Device& d : devices) close(d.dir);
    if (root >= 0) close(root);
  }
};

Sandbox* g_sandbox = nullptr;

// The name of a temporary copy; it holds "..", so no caller can name it.
constexpr const char kCopyTemporary[] = "..copy";

bool valid_device_name(const char* name, size_t n) {
  if (n == 0 || n > FILE_DEVICE_NAME_MAX) return false;
  if (n == 1 && name[0] == ':') return false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '$' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// FILE_OK when `name` is a plain file name of this library (see oz/fileio.h).
// Reads at most FILE_NAME_MAX + 1 characters.
uint16_t check_name(const char* name) {
  if (name == nullptr) return FILE_ERR_BAD_NAME;
  const size_t n = strnlen(name, FILE_NAME_MAX + 1);
  if (n == 0 || n > FILE_NAME_MAX) return FILE_ERR_BAD_NAME;
  if (std::strcmp(name, ".") == 0 || std::strstr(name, "..") != nullptr) return FILE_ERR_BAD_NAME;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c >= 0x7F || c == '/' || c == '\\' || c == ':') return FILE_ERR_BAD_NAME;
  }
  return FILE_OK;
}

uint16_t status_of_errno(int e) {
  switch (e) {
    case ENOENT:
      return FILE_ERR_NOT_FOUND;
    case EEXIST:
      return FILE_ERR_EXISTS;
    case ELOOP:
    case EISDIR:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EMLINK:
      return FILE_ERR_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FILE_ERR_NO_SPACE;
    case EMFILE:
    case ENFILE:
      return FILE_ERR_TOO_MANY;
    default:
      return FILE_ERR_IO;
  }
}

// FILE_OK when a stat describes a file this library may use: a plain file
// with a single link (a second link could be a way out of the device).
uint16_t check_plain(const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return FILE_ERR_DENIED;
  return FILE_OK;
}

// What `name` is in `dir`, without following a link: FILE_OK for a plain
// file (its stat in *st), FILE_ERR_NOT_FOUND, FILE_ERR_DENIED, FILE_ERR_IO.
uint16_t look_up(int dir, const char* name, struct stat* st) {
  if (fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW) != 0) return status_of_errno(errno);
  return check_plain(*st);
}

bool folder_alive(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// Makes (or finds) the sub-folder `name` of `parent` and opens it.
int open_folder(int parent, const char* name) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool add_device(Sandbox* s, const std::string& name, uint32_t capacity) {
  if (!valid_device_name(name.c_str(), name.size()) || capacity > kFileDeviceCapacityMax) {
    return false;
  }
  for (const Device& d : s->devices) {
    if (d.name == name) return false;
  }
  const int dir = open_folder(s->root, name.c_str());
  if (dir < 0) return false;
  s->devices.push_back(Device{name, dir, capacity});
  return true;
}

// The sandbox of kernel `k`, made on first use; a sandbox of an earlier
// kernel is closed first. Null when the folder cannot be made. Mutex held.
Sandbox* sandbox_locked(Kernel* k) {
  if (g_sandbox != nullptr && (g_sandbox->kernel != k || !folder_alive(g_sandbox->root))) {
    delete g_sandbox;
    g_sandbox = nullptr;
  }
  if (g_sandbox != nullptr) return g_sandbox;
  const std::string& run = k->file_root.empty() ? k->run_folder.path() : k->file_root;
  if (run.empty()) return nullptr;
  const int run_dir = open(run.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (run_dir < 0) return nullptr;
  const int root = open_folder(run_dir, "files");
  close(run_dir);
  if (root < 0) return nullptr;
  auto* s = new Sandbox;
  s->kernel = k;
  s->root = root;
  s->root_path = run + "/files";
  if (!add_device(s, "C:", kFileDeviceCapacity) || !add_device(s, "USER", kFileDeviceCapacity)) {
    delete s;
    return nullptr;
  }
  g_sandbox = s;
  return s;
}

// The device named by a caller's string (read up to FILE_DEVICE_NAME_MAX + 1
// characters), or null.
Device* find_device(Sandbox* s, const char* device, size_t* index) {
  if (device == nullptr) return nullptr;
  const size_t n = strnlen(device, FILE_DEVICE_NAME_MAX + 1);
  if (!valid_device_name(device, n)) return nullptr;
  for (size_t i = 0; i < s->devices.size(); ++i) {
    Device& d = s->devices[i];
    if (d.name.size() == n && std::memcmp(d.name.data(), device, n) == 0) {
      if (index != nullptr) *index = i;
      return &d;
    }
  }
  return nullptr;
}

OpenFile* find_file(Sandbox* s, uint32_t ident) {
  if (ident == 0 || ident > FILE_OPEN_MAX) return nullptr;
  OpenFile& f = s->files[ident - 1];
  return f.fd >= 0 ? &f : nullptr;
}

OpenFile* free_slot(Sandbox* s, uint32_t* ident) {
  for (uint32_t i = 0; i < FILE_OPEN_MAX; ++i) {
    if (s->files[i].fd < 0) {
      *ident = i + 1;
      return &s->files[i];
    }
  }
  return nullptr;
}

// True when the file of `st` is open, through the file calls or as a
// stream; with `writers_only`, only when it is open for writing.
bool in_use(const Sandbox* s, const struct stat& st, bool writers_only) {
  for (const OpenFile& f : s->files) {
    if (f.fd < 0 || f.dev != st.st_dev || f.ino != st.st_ino) continue;
    if (!writers_only || f.mode != FILE_MODE_READ) return true;
  }
  for (const Stream& f : s->streams) {
    if (f.dev != st.st_dev || f.ino != st.st_ino) continue;
    if (!writers_only || f.writes) return true;
  }
  return false;
}

// Bytes held by the plain files of a device folder; false when it cannot be
// listed.
bool used_bytes(int dir, uint64_t* bytes) {
  const int fd = dup(dir);
  if (fd < 0) return false;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return false;
  }
  rewinddir(d);  // the duplicate shares the folder's read position with earlier listings
  uint64_t sum = 0;
  while (const dirent* e = readdir(d)) {
    struct stat st;
    if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      sum += static_cast<uint64_t>(st.st_size);
    }
  }
  closedir(d);
  *bytes = sum;
  return true;
}

// FILE_OK when a device may grow by `growth` bytes.
uint16_t check_space(const Device& d, uint64_t growth) {
  if (growth == 0) return FILE_OK;
  uint64_t used = 0;
  if (!used_bytes(d.dir, &used)) return FILE_ERR_IO;
  return used + growth > d.capacity ? FILE_ERR_NO_SPACE : FILE_OK;
}

bool read_all(int fd, uint64_t offset, uint8_t* out, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<uint32_t>(n);
  }
  return true;
}

int write_all(int fd, uint64_t offset, const uint8_t* data, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    const ssize_t n = pwrite(fd, data + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

// Copies `length` bytes of `from` into the new file `to`; 0 or an errno.
int copy_bytes(int from, int to, uint64_t length) {
  std::vector<uint8_t> buffer(64u << 10);
  uint64_t done = 0;
  while (done < length) {
    const uint64_t left = length - done;
    const uint32_t n = static_cast<uint32_t>(left < buffer.size() ? left : buffer.size());
    if (!read_all(from, done, buffer.data(), n)) return EIO;
    const int e = write_all(to, done, buffer.data(), n);
    if (e != 0) return e;
    done += n;
  }
  return 0;
}

}  // namespace

bool add_file_device(const std::string& device, uint32_t capacity) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return false;
  KernelGuard g(k);
  Sandbox* s = sandbox_locked(k);
  return s != nullptr && add_device(s, device, capacity);
}

std::string file_device_folder(const std::string& device) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return {};
  KernelGuard g(k);
  Sandbox* s = sandbox_locked(k);
  if (s == nullptr || device.size() > FILE_DEVICE_NAME_MAX) return {};
  const Device* d = find_device(s, device.c_str(), nullptr);
  return d != nullptr ? s->root_path + "/" + d->name : std::string();
}

bool file_stream_known_locked(void* stream) {
  if (stream == nullptr || g_sandbox == nullptr || g_sandbox->kernel != Kernel::instance()) {
    return false;
  }
  for (const Stream& f : g_sandbox->streams) {
    if (f.file == stream) return true;
  }
  return false;
}

void close_file_library(Kernel* kernel) {
  if (g_sandbox != nullptr && g_sandbox->kernel == kernel) {
    delete g_sandbox;
    g_sandbox = nullptr;
  }
}

}  // namespace oz

extern "C" {

uint16_t FileOpen(const char* device, const char* name, uint32_t mode, uint32_t* ident,
                  uint32_t* length) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return FILE_ERR_BAD_DEVICE;
  oz::KernelGuard g(k);
  if (k->fault_locked("file-busy")) return FILE_BUSY;
  if (ident == nullptr || mode > FILE_MODE_READ_WRITE) return FILE_ERR_PARAM;
  oz::Sandbox* s = oz::sandbox_locked(k);
  if (s == nullptr) return FILE_ERR_IO;
  size_t device_index = 0;
  const oz::Device* d = oz::find_device(s, device, &device_index);
  if (d == nullptr) return FILE_ERR_BAD_DEVICE;
  if (const uint16_t bad = oz::check_name(name)) return bad;
  if (k->fault_locked("file-open")) return FILE_ERR_IO;
  uint32_t id = 0;
  oz::OpenFile* slot = oz::free_slot(s, &id);
  if (slot == nullptr) return FILE_ERR_TOO_MANY;

  static constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
  const int fd =
      openat(d->dir, name, kAccess[mode] | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return oz::status_of_errno(errno);
  struct stat st;
  uint16_t status = FILE_ERR_IO;
  if (fstat(fd, &st) == 0) status = oz::check_plain(st);
  if (status == FILE_OK && st.st_size > static_cast<off_t>(UINT32_MAX)) status = FILE_ERR_RANGE;
  if (status == FILE_OK && oz::in_use(s, st, mode == FILE_MODE_READ)) status = FILE_ERR_DENIED;
  if (status != FILE_OK) {
    close(fd);
    return status;
  }
  *slot = oz::OpenFile{fd, mode, st.st_dev, st.st_ino, device_index};
  *ident = id;
  if (length != nullptr) *length = static_cast<uint32_t>(st.st_size);
  return FILE_OK;
}

uint16_t FileCreate(const char* device, const char* name, uint32_t* ident) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return FILE_ERR_BAD_DEVICE;
  oz::KernelGuard g(k);
  if (k->fault_locked("file-busy")) return FILE_BUSY;
  if (ident == nullptr) return FILE_ERR_PARAM;
  oz::Sandbox* s = oz::sandbox_locked(k);
  if (s == nullptr) return FILE_ERR_IO;
  size_t device_index = 0;
  const oz::Device* d = oz::find_device(s, device, &device_index);
  if (d == nullptr) return FILE_ERR_BAD_DEVICE;
  if (const uint16_t bad = oz::check_name(name)) return bad;
  if (k->fault_locked("file-create")) return FILE_ERR_IO;
  uint32_t id = 0;
  oz::OpenFile* slot = oz::free_slot(s, &id);
  if (slot == nullptr) return FILE_ERR_TOO_MANY;

  struct stat st;
  const uint16_t found = oz::look_up(d->dir, name, &st);
  if (found == FILE_OK) return FILE_ERR_EXISTS;
  if (found != FILE_ERR_NOT_FOUND) return found;
  // O_EXCL with O_NOFOLLOW: a name that became a link meanwhile is refused.
  const int fd =
      openat(d->dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return oz::status_of_errno(errno);
  if (fstat(fd, &st) != 0) {
    close(fd);
    unlinkat(d->dir, name, 0);
    return FILE_ERR_IO;
  }
  *slot = oz::OpenFile{fd, FILE_MODE_READ_WRITE, st.st_dev, st.st_ino, device_index};
  *ident = id;
  return FILE_OK;
}

uint16_t FileRead(uint32_t ident, uint32_t offset, void* buffer, uint32_t length) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return FILE_ERR_BAD_IDENT;
  oz::KernelGuard g(k);
  if (k->fault_locked("file-busy")) return FILE_BUSY;
  oz::Sandbox* s = oz::sandbox_locked(k);
  if (s == nullptr) return FILE_ERR_BAD_IDENT;
  const oz::OpenFile* f = oz::find_file(s, ident);
  if (f == nullptr) return FILE_ERR_BAD_IDENT;
  if (buffer == nullptr && length > 0) return FILE_ERR_PARAM;
  if (f->mode == FILE_MODE_WRITE) return FILE_ERR_DENIED;
  if (k->fault_locked("file-read")) return FILE_ERR_IO;
  struct stat st;
  if (fstat(f->fd, &st) != 0) return FILE_ERR_IO;
  if (static_cast<uint64_t>(offset) + length > static_cast<uint64_t>(st.st_size)) {
    return FILE_ERR_RANGE;
  }
  if (length == 0) return FILE_OK;
  return oz::read_all(f->fd, offset, static_cast<uint8_t*>(buffer), length) ? FILE_OK : FILE_ERR_IO;
}

uint16_t FileWrite(uint32_t ident, uint32_t offset, const void* data, uint32_t length) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return FILE_ERR_BAD_IDENT;
  oz::KernelGuard g(k);
  if (k->fault_locked("file-busy")) return FILE_BUSY;
  oz::Sandbox* s = oz::sandbox_locked(k);
  if (s == nullptr) return FILE_ERR_BAD_IDENT;
  const oz::OpenFile* f = oz::find_file(s, ident);
  if (f == nullptr) return FILE_ERR_BAD_IDENT;
  if (data == nullptr && length > 0) return FILE_ERR_PARAM;
  if (f->mode == FILE_MODE_READ) return FILE_ERR_DENIED;
  if (k->fault_locked("file-write")) return FILE_ERR_IO;
  struct stat st;
  if (fstat(f->fd, &st) != 0) return FILE_ERR_IO;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (offset > size) return FILE_ERR_RANGE;
  const uint64_t end = static_cast<uint64_t>(offset) + length;
  if (const uint16_t space = oz::check_space(s->devices[f->device], end > size ? end - size : 0)) {
    return space;
  }
  if (length == 0) return FILE_OK;
  const int e = oz::write_all(f->fd, offset, static_cast<const uint8_t*>(data), length);
  if (e != 0) {
    // Nothing of a failed write stays behind the old end.
    if (end > size && ftruncate(f->fd, static_cast<off_t>(size)) != 0) return FILE_ERR_IO;
    return oz::status_of_errno(e);
  }
  return FILE_OK;
}

uint16_t FileClose(uint32_t ident) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return FILE_ERR_BAD_IDENT;
  oz::KernelGuard g(k);
  if (k->fault_locked("file-busy")) return FILE_BUSY;
  oz::Sandbox* s = oz::sandbox_locked(k);
  if (s == nullptr) return FILE_ERR_BAD_IDENT;
  oz::OpenFile* f = oz::find_file(s, ident);
  if (f == nullptr) return FILE_ERR_BAD_IDENT;
  if (k->fault_locked("file-close")) return FILE_ERR_IO;
  const int rc = close(f->fd);
  *f = oz::OpenFile{};  // closed either way: the descriptor is gone
  return rc == 0 ? FILE_OK : FILE_ERR_IO;
}

uint16_t FileDelete(const char* device, const char* name) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return FILE_ERR_BAD_DEVICE;
  oz::KernelGuard g(k);
  if (k->fault_locked("file-busy")) return FILE_BUSY;
  oz::Sandbox* s = oz::sandbox_locked(k);
  if (s == nullptr) return FILE_ERR_IO;
  const oz::Device* d = oz::find_device(s, device, nullptr);
  if (d == nullptr) return FILE_ERR_BAD_DEVICE;
  if (const uint16_t bad = oz::check_name(name)) return bad;
  if (k->fault_locked("file-delete")) return FILE_ERR_IO;
  struct stat st;
  if (const uint16_t bad = oz::look_up(d->dir, name, &st)) return bad;
  if (oz::in_use(s, st, false)) return FILE_ERR_DENIED;
  if (unlinkat(d->dir, name, 0) != 0) return oz::status_of_errno(errno);
  return FILE_OK;
}

uint16_t FileCopy(const char* source_device, const char* source_name,
                  const char* destination_device, const char* destination_name, uint32_t options) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return FILE_ERR_BAD_DEVICE;
  oz::KernelGuard g(k);
  if (k->fault_locked("file-busy")) return FILE_BUSY;
  if ((options & ~static_cast<uint32_t>(FILE_COPY_OVERWRITE)) != 0) return FILE_ERR_PARAM;
  oz::Sandbox* s = oz::sandbox_locked(k);
  if (s == nullptr) return FILE_ERR_IO;
  const oz::Device* from = oz::find_device(s, source_device, nullptr);
  const oz::Device* to = oz::find_device(s, destination_device, nullptr);
  if (from == nullptr || to == nullptr) return FILE_ERR_BAD_DEVICE;
  if (const uint16_t bad = oz::check_name(source_name)) return bad;
  if (const uint16_t bad = oz::check_name(destination_name)) return bad;
  if (k->fault_locked("file-copy")) return FILE_ERR_IO;

  struct stat source;
  if (const uint16_t bad = oz::look_up(from->dir, source_name, &source)) return bad;
  struct stat existing;
  const uint16_t found = oz::look_up(to->dir, destination_name, &existing);
  uint64_t replaced = 0;
  if (found == FILE_OK) {
    if ((options & FILE_COPY_OVERWRITE) == 0) return FILE_ERR_EXISTS;
    if (oz::in_use(s, existing, false)) return FILE_ERR_DENIED;
    replaced = static_cast<uint64_t>(existing.st_size);
  } else if (found != FILE_ERR_NOT_FOUND) {
    return found;
  }
  const uint64_t size = static_cast<uint64_t>(source.st_size);
  if (const uint16_t space = oz::check_space(*to, size > replaced ? size - replaced : 0)) {
    return space;
  }

  const int in =
      openat(from->dir, source_name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return oz::status_of_errno(errno);
  struct stat opened;
  if (fstat(in, &opened) != 0 || opened.st_dev != source.st_dev || opened.st_ino != source.st_ino ||
      oz::check_plain(opened) != FILE_OK) {
    close(in);
    return FILE_ERR_DENIED;
  }
  // The copy is made under a name no caller can give, then put in place
  // whole: a rename where it may replace, a link where it may not.
  unlinkat(to->dir, oz::kCopyTemporary, 0);
  const int out = openat(to->dir, oz::kCopyTemporary,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return oz::status_of_errno(errno);
  }
  int e = oz::copy_bytes(in, out, static_cast<uint64_t>(opened.st_size));
  close(in);
  if (close(out) != 0 && e == 0) e = EIO;
  if (e == 0) {
    const bool overwrite = (options & FILE_COPY_OVERWRITE) != 0;
    const int rc = overwrite ? renameat(to->dir, oz::kCopyTemporary, to->dir, destination_name)
                             : linkat(to->dir, oz::kCopyTemporary, to->dir, destination_name, 0);
    if (rc != 0) e = errno;
  }
  unlinkat(to->dir, oz::kCopyTemporary, 0);
  if (e != 0) return oz::status_of_errno(e);
  return FILE_OK;
}

void* oz_fopen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  // The mode: r, w or a, then at most one '+' and one 'b' in either order.
  const size_t mode_length = strnlen(mode, 4);
  if (mode_length == 0 || mode_length > 3) return nullptr;
  const char kind = mode[0];
  if (kind != 'r' && kind != 'w' && kind != 'a') return nullptr;
  bool plus = false;
  bool binary = false;
  for (size_t i = 1; i < mode_length; ++i) {
    bool& seen = mode[i] == '+' ? plus : binary;
    if ((mode[i] != '+' && mode[i] != 'b') || seen) return nullptr;
    seen = true;
  }
  // The path: device, one backslash, file name.
  const size_t longest = FILE_DEVICE_NAME_MAX + 1 + FILE_NAME_MAX;
  const size_t n = strnlen(path, longest + 1);
  if (n > longest) return nullptr;
  const char* separator = static_cast<const char*>(std::memchr(path, '\\', n));
  if (separator == nullptr) return nullptr;
  const std::string device(path, static_cast<size_t>(separator - path));
  const char* name = separator + 1;

  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return nullptr;
  oz::KernelGuard g(k);
  oz::Sandbox* s = oz::sandbox_locked(k);
  if (s == nullptr) return nullptr;
  const oz::Device* d = oz::find_device(s, device.c_str(), nullptr);
  if (d == nullptr || oz::check_name(name) != FILE_OK) return nullptr;
  if (k->fault_locked("fopen")) return nullptr;

  const bool writes = kind != 'r' || plus;
  int flags = plus ? O_RDWR : (kind == 'r' ? O_RDONLY : O_WRONLY);
  if (kind != 'r') flags |= O_CREAT;
  if (kind == 'a') flags |= O_APPEND;
  const int fd = openat(d->dir, name, flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  // Truncation waits for the checks, so that a refused file keeps its bytes.
  if (fstat(fd, &st) != 0 || oz::check_plain(st) != FILE_OK || oz::in_use(s, st, !writes) ||
      (kind == 'w' && ftruncate(fd, 0) != 0)) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, mode);
  if (f == nullptr) {
    close(fd);
    return nullptr;
  }
  s->streams.push_back(oz::Stream{f, writes, st.st_dev, st.st_ino});
  return f;
}

int oz_fclose(void* stream) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr || stream == nullptr) return EOF;
  oz::KernelGuard g(k);
  oz::Sandbox* s = oz::sandbox_locked(k);
  if (s == nullptr) return EOF;
  for (size_t i = 0; i < s->streams.size(); ++i) {
    if (s->streams[i].file == stream) {
      s->streams.erase(s->streams.begin() + static_cast<std::ptrdiff_t>(i));
      return std::fclose(static_cast<FILE*>(stream)) == 0 ? 0 : EOF;
    }
  }
  return EOF;
}

}  // extern "C"
