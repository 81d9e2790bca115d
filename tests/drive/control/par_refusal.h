// A ParID write that the drive must refuse: the error it answers, and the
// value it leaves as it was (read back in the type's width). One table of
// cases per suite: derive the suite from RefusalTest<Fixture>.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "frame_drive.h"

namespace drvtest {

struct RefusalCase {
  const char* name;
  uint16_t parid;
  Bytes value;
  uint16_t error;
};
inline void PrintTo(const RefusalCase& r, std::ostream* os) { *os << r.name; }
inline std::string refusal_name(const ::testing::TestParamInfo<RefusalCase>& p) { return p.param.name; }

template <class Fixture>
class RefusalTest : public Fixture, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void expect_refused() {
    const RefusalCase& r = this->GetParam();
    const uint32_t before = this->read_u32(r.parid);
    EXPECT_EQ(this->cwrite(r.parid, r.value).error(), r.error);
    EXPECT_EQ(this->read_u32(r.parid), before);
  }
};

}  // namespace drvtest
