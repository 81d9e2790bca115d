// Files of the host that a store or a project names: read whole, bounded,
// and only when they are regular files; and texts made fit for a terminal.
#define _FILE_OFFSET_BITS 64  // sizes of files beyond 2 GiB on the 32-bit build

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "oz/store.h"

namespace oz {
namespace {

// Reads into `bytes` (a std::string or a std::vector<uint8_t>).
template <typename Bytes>
bool read_bounded(const std::string& path, uint64_t limit, Bytes* bytes, std::string* error) {
  auto fail = [&](const std::string& what) {
    *error = printable(path) + ": " + what;
    return false;
  };
  // O_NONBLOCK: opening a FIFO does not wait for a writer; it is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return fail(errno == ENOENT ? "no such file" : std::string("cannot read: ") + std::strerror(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    return fail(std::string("cannot read: ") + std::strerror(e));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return fail("not a regular file");
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > limit) {
    close(fd);
    return fail("too large (" + std::to_string(size) + " bytes)");
  }
  // The size read, and one byte more to see whether the file grew meanwhile.
  bytes->resize(static_cast<size_t>(size) + 1);
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = read(fd, reinterpret_cast<char*>(bytes->data()) + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      close(fd);
      bytes->clear();
      return fail(std::string("cannot read: ") + std::strerror(e));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done > size) {
    bytes->clear();
    return fail("too large (it grows while it is read)");
  }
  bytes->resize(done);
  return true;
}

// The length of the valid UTF-8 sequence of a printable character (U+00A0
// and above) at `p`, 0 when there is none.
size_t printable_utf8(const unsigned char* p, size_t n) {
  size_t length = 0;
  uint32_t c = 0;
  if (p[0] >= 0xC2 && p[0] <= 0xDF) {
    length = 2;
    c = p[0] & 0x1Fu;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    length = 3;
    c = p[0] & 0x0Fu;
  } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
    length = 4;
    c = p[0] & 0x07u;
  } else {
    return 0;
  }
  if (length > n) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = c << 6 | (p[i] & 0x3Fu);
  }
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool valid = c >= kSmallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
  return valid && c >= 0xA0 ? length : 0;
}

}  // namespace

bool check_regular_file(const std::string& path, uint64_t limit, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    const int e = errno;
    *error = printable(path) +
             (e == ENOENT ? std::string(": no such file") : ": cannot read: " + std::string(std::strerror(e)));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = printable(path) + ": not a regular file";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    *error = printable(path) + ": too large (" + std::to_string(st.st_size) + " bytes)";
    return false;
  }
  return true;
}

bool read_regular_file(const std::string& path, uint64_t limit, std::string* bytes,
                       std::string* error) {
  return read_bounded(path, limit, bytes, error);
}

bool read_regular_file(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes,
                       std::string* error) {
  return read_bounded(path, limit, bytes, error);
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (const size_t length = printable_utf8(p + i, n - i)) {
      out.append(text.data() + i, length);
      i += length;
      continue;
    }
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
    ++i;
  }
  return out;
}

}  // namespace oz
