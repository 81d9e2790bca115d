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

uint32_t address_of(WebSvcExitFunction f) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f));
}

}  // namespace

void websvc_reset() { g_exit_functions.fill(nullptr); }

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

}  // extern "C"
