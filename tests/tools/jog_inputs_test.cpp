// The jog example's store (the default cell with the library and the
// jog_inputs program, both drives in complete simulation), run in the
// virtual controller: the program gets to its end without a block error,
// the forced reference switch and trigger 1 are read back from the drive,
// each jog leaves the first axis where its step says, and the forcing is
// released at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "cell_fixture.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "oz/vc.h"

namespace {

constexpr uint64_t kRunUs = 8000000;  // the program ends at about 7 s

// The logbook row of a step, "" when the program did not log it.
std::string step_row(const std::string& logbook, const std::string& step) {
  std::istringstream lines(logbook);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("  " + step + " ") != std::string::npos) return line;
  }
  return "";
}

TEST(JogInputsExample, JogsTheAxisToItsLimitsAndTargetWithItsInputsForced) {
  NcList* list = nullptr;
  std::unique_ptr<oz::Controller> controller =
      cfgtest::boot_until_operating(JOG_INPUTS_STORE, &list);
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(list, nullptr);
  controller->run_for(kRunUs);
  const std::string logbook = controller->logbook_text();
  ASSERT_NE(logbook.find("jog_inputs: finished"), std::string::npos) << logbook;
  EXPECT_EQ(logbook.find("failed"), std::string::npos) << logbook;
  EXPECT_NE(step_row(logbook, "read switch").find("reference switch 1"), std::string::npos)
      << logbook;
  EXPECT_NE(step_row(logbook, "read trigger").find("trigger 1 8"), std::string::npos) << logbook;
  // The rows give the set and the actual position: the limit jogs end at
  // their limits, the target jog at its target.
  EXPECT_NE(step_row(logbook, "jog upper").find("40000.0    40000.0"), std::string::npos)
      << logbook;
  EXPECT_NE(step_row(logbook, "jog lower").find("LimitReached 1"), std::string::npos) << logbook;
  EXPECT_NE(step_row(logbook, "jog target").find("25000.0    25000.0"), std::string::npos)
      << logbook;
  EXPECT_NE(step_row(logbook, "jog").find("20000.0 | JogVelocity"), std::string::npos) << logbook;
  EXPECT_NE(step_row(logbook, "power off").find("Disabled"), std::string::npos) << logbook;
  for (const NcObjRecord* o = list->first_object; o != nullptr; o = o->next) {
    if (o->type != ncAXIS || o->user == nullptr) continue;
    const auto* a = static_cast<const MOVIQAXIS_typ*>(o->user);
    if (std::strcmp(a->name, "gAxis01") == 0) {
      EXPECT_EQ(a->err.errors, 0);
    }
  }
}

}  // namespace
