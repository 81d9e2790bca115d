// The manager's drive parameters on any bytes. First input byte even: a
// drive-parameter table in XML (kind 16), read parameter by parameter with
// each value converted for its ParID as the network start-up sends it. Odd:
// the drive-parameter configuration (section 1 of "moviqcfg") checked and
// its channel lists walked record by record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drive_par_tables.h"
#include "module_bench.h"
#include "nc_parval.h"
#include "nc_vtr_par.h"
#include "par_desc_fixture.h"

namespace {

// Section 1 of the manager's text module: the ParID catalogue's descriptors.
const fuzz::Bytes& catalogue_descriptors() {
  static const fuzz::Bytes table = [] {
    const fuzz::Bytes text_module = cfgtool::manager_text_module();
    oz::image::ModuleView v;
    std::string error;
    if (!oz::image::parse(text_module.data(), static_cast<uint32_t>(text_module.size()), &v,
                          &error)) {
      __builtin_trap();
    }
    const uint8_t* p = text_module.data() + v.section_start[1];
    return fuzz::Bytes(p, p + v.section_length[1]);
  }();
  return table;
}

void table(const char* text, uint32_t length) {
  static fixtures::NcListFixture* nc = [] {
    auto* f = new fixtures::NcListFixture({{0x8001, 1, 0}});
    fixtures::set_par_desc(f->list(), catalogue_descriptors());
    return f;
  }();
  man::NcVtrParTable t;
  NcErrRecord error{};
  if (man::init_xml_vtr_par(&t, text, length, &error) != 0) return;
  for (uint32_t k = 0; k <= length && man::rd_next_xml_vtr_par(&t, &error) == 1; ++k) {
    uint8_t value[256];
    uint16_t n = 0;
    man::convert_text_to_wr_dat(nc->list(), t.par_id, t.value, sizeof t.value, value, sizeof value,
                                &n);
  }
}

void configuration(const fuzz::Bytes& section1) {
  fuzz::ModuleBench bench(cfgtool::nc_cfg_image({0}, cfgtool::kManagerVersion, section1),
                          {{0x8001, 1, 0}});
  if (!bench.installed || man::read_p_cfg_vtr_par(bench.list()) != 0) return;
  NcModRecord* module = bench.nc.module(0);
  man::VtrParInit_clear(module);
  for (uint8_t c = 0; c < 3; ++c) {
    NcErrRecord error{};
    for (size_t k = 0; k <= section1.size() && man::VtrParInit_get_next_cfg_par(module, &error, c) != 0 &&
                       error.error == 0;
         ++k) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > UINT32_MAX) return 0;
  if ((data[0] & 1) == 0) {
    table(reinterpret_cast<const char*>(data) + 1, static_cast<uint32_t>(size - 1));
  } else {
    configuration(fuzz::Bytes(data + 1, data + size));
  }
  return 0;
}
