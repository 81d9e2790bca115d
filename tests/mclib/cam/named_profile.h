// A profile installed on the virtual controller as a named cam data object
// (type 27), as the calculation blocks find it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module_fixtures.h"
#include "moviq/cam_poly_data.h"
#include "oz/vc.h"

namespace cam_checks {

template <size_t N>
void store_named(oz::Controller& vc, const char* name, const CamPolyDataN<N>& p) {
  std::vector<uint8_t> bytes(cam_poly_data_size(static_cast<uint32_t>(p.poly_count)));
  std::memcpy(bytes.data(), &p, bytes.size());
  std::string error;
  EXPECT_TRUE(vc.install_module(
      fixtures::data_module_image({name, 27, 128, 0x5082, fixtures::Bytes(10, 0), {{0}, bytes}}), &error))
      << error;
}

}  // namespace cam_checks
