// controller.cfg of a store on any text: it is refused with a printable
// message that names the file, or it configures a controller that takes
// every POWERLINK interface it names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "oz/store.h"
#include "oz/vc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  oz::StoreDescription store;
  std::string error;
  if (!oz::parse_controller_cfg(text, "store/controller.cfg", "store", &store, &error)) {
    if (error.rfind("store/controller.cfg:", 0) != 0 || oz::printable(error) != error) {
      __builtin_trap();
    }
    return 0;
  }
  store.controller.single_cpu = false;  // as fuzz::any_cpu()
  oz::Controller controller(store.controller);
  for (const oz::LogEntry& e : controller.logbook()) {
    if (e.source == oz::LogSource::controller && e.severity == 1) __builtin_trap();
  }
  return 0;
}
