// Module images from a store: the image reader on any bytes, as they come
// and with their checksum words made right (so that the mutations reach the
// header and the section table behind them), and a module it accepts
// installed in the module store and read back section by section.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "oz/image.h"
#include "oz/modstore.h"
#include "oz/vc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const auto length = static_cast<uint32_t>(size);
  oz::image::ModuleView view;
  std::string error;
  oz::image::parse(data, length, &view, &error);

  std::vector<uint8_t> image(data, data + size);
  if (!oz::image::write_checksums(image.data(), length) ||
      !oz::image::parse(image.data(), length, &view, &error)) {
    return 0;
  }
  for (size_t k = 0; k < view.section_start.size(); ++k) {
    fuzz::touch(image.data() + view.section_start[k], view.section_length[k]);
  }
  oz::Controller controller(fuzz::any_cpu());
  if (!controller.install_module(image, &error)) return 0;
  for (uint32_t k = 0; k <= view.section_start.size(); ++k) {
    void* address = nullptr;
    uint32_t section_length = 0;
    if (MO_read(view.name.c_str(), k, &address, &section_length) == 0 && address != nullptr) {
      fuzz::touch(address, section_length);
    }
    MO_section_lng(view.name.c_str(), k);
  }
  return 0;
}
