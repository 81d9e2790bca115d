// A client of the NC services loaded from the module store as any other
// module of the controller: it calls the OS services ncalloc and ncaccess as
// an application module does, asks for the network-global object in its
// init phase 1 (answer and result word into the variable "nc_client"), and
// exports two calls through which a test asks further questions from inside
// the module.
#include <cstdint>
#include <cstring>

#include "oz/anchor.h"
#include "oz/pv.h"

extern "C" uint16_t nc_client_alloc(uint16_t interface_code, uint16_t node, uint16_t type,
                                    uint16_t index, uint32_t* result) {
  return ncalloc(interface_code, node, type, index, result);
}

extern "C" uint16_t nc_client_access(uint8_t mode, const char* name, uint32_t* result) {
  return ncaccess(mode, name, result);
}

extern "C" uint32_t nc_client_init(uint32_t phase) __asm__("__ZUK__ENTRY_INIT__");
extern "C" uint32_t nc_client_init(uint32_t phase) {
  if (phase != 1) return 0;
  uint32_t out[2] = {0xFFFF, 0};
  out[0] = nc_client_alloc(0x8000, 1, 12, 1, &out[1]);
  void* address = nullptr;
  uint32_t size = 0;
  if (PVx_access("nc_client", &address, &size, nullptr) == 0 && size >= sizeof out) {
    std::memcpy(address, out, sizeof out);
  }
  return 0;
}
