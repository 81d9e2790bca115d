// NC data modules as fuzz input: the pieces (see fuzz_input.h) are the NC
// module information bytes 2..11 of section 0 and the sections 1.. of the
// module; the target builds a sound image around them, so that the
// mutations reach the manager's reader instead of the image checks.
#pragma once

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "module_writer.h"
#include "oz/image.h"

namespace fuzz {

inline constexpr size_t kInfoBytes = 10;

// The image of a data module of `kind` from `pieces` (info, sections...).
inline Bytes data_module(const std::string& name, uint8_t kind, const std::vector<Bytes>& pieces) {
  cfgtool::DataModuleSpec plan;
  plan.name = name;
  plan.kind = kind;
  if (!pieces.empty()) {
    plan.info = pieces[0];
    plan.info.resize(kInfoBytes);
  }
  for (size_t k = 1; k < pieces.size(); ++k) plan.sections.push_back(pieces[k]);
  return cfgtool::data_module_image(plan);
}

// The pieces of a data module image (the inverse of data_module, for seeds):
// empty when it is no image.
inline std::vector<Bytes> module_pieces(const Bytes& image) {
  oz::image::ModuleView v;
  std::string error;
  if (!oz::image::parse(image.data(), static_cast<uint32_t>(image.size()), &v, &error)) return {};
  std::vector<Bytes> pieces{Bytes(v.nc_info.begin() + 2, v.nc_info.end())};
  // The last section is the padding data_module adds again.
  for (size_t k = 1; k + 1 < v.section_start.size(); ++k) {
    const uint8_t* p = image.data() + v.section_start[k];
    pieces.emplace_back(p, p + v.section_length[k]);
  }
  return pieces;
}

}  // namespace fuzz
