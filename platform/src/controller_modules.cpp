// The harness's way into the module store.
#include <string>
#include <vector>

#include "kernel.h"
#include "oz/vc.h"

namespace oz {

bool Controller::install_module(const std::vector<uint8_t>& image, std::string* error) {
  // A power cycle carries the store's data modules itself.
  record(true, [](Controller&) {});
  Kernel& k = kernel();
  KernelGuard g(&k);
  if (image.size() > UINT32_MAX) {
    if (error != nullptr) *error = "image too large";
    return false;
  }
  return k.modules.install_copy(image.data(), static_cast<uint32_t>(image.size()), error) !=
         nullptr;
}

}  // namespace oz
