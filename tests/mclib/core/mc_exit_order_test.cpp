// The order of the library's exit, write by write: the callback pairs in
// the NcList are cleared first, then an axis's link and the axis-state
// address in its object data record, and only then is the McList freed.
#include <gtest/gtest.h>

#include <cstring>

#include "exit_watch.h"
#include "mc_boot.h"
#include "mc_globals.h"
#include "mc_init.h"

namespace {

TEST(McExit, WritesTheCallbacksThenTheLinksThenFreesTheBlock) {
  mctest::McBoot vc;
  NcList* list = vc.boot.list();
  NcObjRecord* header = mc::getP_ObjEle(mctest::module_at(list, mctest::kNode5), ncAXIS, 0);
  ASSERT_NE(header->mc_obj, nullptr);
  mctest::ExitWatch w;
  ASSERT_TRUE(mctest::start_exit_watch(&w, list, header, mc::globals().mc_list));
  mc::exitMCLibrary(1);
  mctest::stop_exit_watch(&w, true);
  EXPECT_EQ(mctest::exit_order_faults(w), "");
  void* state = &state;
  std::memcpy(&state, static_cast<uint8_t*>(header->data) + 20, sizeof state);
  EXPECT_EQ(state, nullptr);
}

}  // namespace
