// The web diagnostics service's handed-over functions (see oz/websvc.h).
// They belong to the running controller: a new kernel starts without any.
#include "oz/websvc.h"

#include <array>
#include <cstdint>

#include "kernel.h"
#include "oz/status.h"
#include "websvc_state.h"

namespace oz {

namespace {

constexpr size_t kExitFunctions = 8;
std::array<WebSvcExitFunction, kExitFunctions> g_exit_functions{};

struct Buffer {
  uintptr_t start;
  uint32_t length;
};
constexpr size_t kBuffers = 8;
std::array<Buffer, kBuffers> g_buffers{};

uint32_t address_of(WebSvcExitFunction f) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f));
}

}  // namespace

void websvc_reset() {
  g_exit_functions.fill(nullptr);
  g_buffers.fill(Buffer{});
}

}  // namespace oz

extern "C" {

uint16_t WebSvcRegisterExitFunction(WebSvcExitFunction function) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (function == nullptr) return RTK_ERR_PARAM;
  oz::KernelGuard g(k);
  for (WebSvcExitFunction& f : oz::g_exit_functions) {
    if (f == function) return RTK_OK;
  }
  for (WebSvcExitFunction& f : oz::g_exit_functions) {
    if (f == nullptr) {
      f = function;
      return RTK_OK;
    }
  }
  return RTK_ERR_NO_MEMORY;
}

WebSvcExitFunction WebSvcExitFunctionOf(uint32_t address) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr || address == 0) return nullptr;
  oz::KernelGuard g(k);
  for (WebSvcExitFunction f : oz::g_exit_functions) {
    if (f != nullptr && oz::address_of(f) == address) return f;
  }
  return nullptr;
}

uint16_t WebSvcRegisterBuffer(const void* data, uint32_t length) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  const auto start = reinterpret_cast<uintptr_t>(data);
  if (data == nullptr || length == 0 || length > UINTPTR_MAX - start) return RTK_ERR_PARAM;
  oz::KernelGuard g(k);
  for (oz::Buffer& b : oz::g_buffers) {
    if (b.length == 0) {
      b = oz::Buffer{start, length};
      return RTK_OK;
    }
  }
  return RTK_ERR_NO_MEMORY;
}

uint16_t WebSvcUnregisterBuffer(const void* data) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  oz::KernelGuard g(k);
  for (oz::Buffer& b : oz::g_buffers) {
    if (b.length != 0 && b.start == reinterpret_cast<uintptr_t>(data)) {
      b = oz::Buffer{};
      return RTK_OK;
    }
  }
  return RTK_ERR_NOT_FOUND;
}

uint8_t WebSvcBufferOf(uint32_t address, uint32_t* available) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return 0;
  oz::KernelGuard g(k);
  for (const oz::Buffer& b : oz::g_buffers) {
    if (b.length != 0 && address >= b.start && address - b.start < b.length) {
      if (available != nullptr) *available = static_cast<uint32_t>(b.length - (address - b.start));
      return 1;
    }
  }
  return 0;
}

}  // extern "C"
