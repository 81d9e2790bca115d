// Faults on purpose: each injected fault reaches the caller with the
// service's own failure status, after the calls it lets pass.
#include <gtest/gtest.h>

#include "oz/memory.h"
#include "oz/modstore.h"
#include "oz/rtk.h"
#include "oz/vc.h"

namespace {

TEST(Faults, EachServiceFailsWithItsOwnStatus) {
  oz::Controller vc;
  void* p = nullptr;
  // Memory: the third allocation fails, whichever allocator it is.
  vc.inject_fault("memory", 1, 2);
  EXPECT_EQ(SM_malloc(1, 16, &p), RTK_OK);
  EXPECT_EQ(TMP_alloc(16, &p), RTK_OK);
  EXPECT_EQ(RtkAllocateMemory(16, 0x8003, &p), RTK_ERR_NO_MEMORY);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(RtkAllocateMemory(16, 0x8003, &p), RTK_OK);  // only one call fails
  vc.inject_fault("memory");
  EXPECT_EQ(ZkmAllocModuleMemory(64, MO_MEMTYPE_MODULE), nullptr);

  RTK_IDENT id = 0;
  vc.inject_fault("task-create:MoviqNcIdleTask");
  EXPECT_EQ(RtkCreateTask("MoviqNcIdleTask", 10, 0x4000, 0, 0, [](void*) {}, nullptr, &id),
            RTK_ERR_NO_MEMORY);
  EXPECT_EQ(RtkCreateTask("Other", 10, 0x4000, 0, 0, [](void*) {}, nullptr, &id), RTK_OK);

  vc.inject_fault("fifo-create");
  EXPECT_EQ(RtkCreateFifo("MoviqMsgFifo", 160, 0, &id), RTK_ERR_NO_MEMORY);
  ASSERT_EQ(RtkCreateFifo("MoviqMsgFifo", 160, 0, &id), RTK_OK);
  vc.inject_fault("fifo-write:MoviqMsgFifo", 2);
  const uint8_t msg[16] = {5};
  EXPECT_EQ(RtkWriteFifo(id, msg, 16), RTK_ERR_FIFO_FULL);
  EXPECT_EQ(RtkWriteFifo(id, msg, 16), RTK_ERR_FIFO_FULL);
  EXPECT_EQ(RtkWriteFifo(id, msg, 16), RTK_OK);
  uint8_t in[16] = {};
  EXPECT_EQ(RtkReadFifo(id, in, 16, 0), RTK_OK);  // nothing of the refused writes arrived
  EXPECT_EQ(RtkReadFifo(id, in, 16, 0), RTK_ERR_TIMEOUT);

  vc.inject_fault("critical-section-create:MoviqNwcCritS");
  EXPECT_EQ(RtkCreateCriticalSection("MoviqNwcCritS", &id), RTK_ERR_NO_MEMORY);
  ASSERT_EQ(RtkCreateCriticalSection("MoviqGlVarCritS", &id), RTK_OK);
  vc.inject_fault("critical-section-enter:MoviqGlVarCritS");
  EXPECT_NE(RtkEnterCriticalSection(id), RTK_OK);
  EXPECT_EQ(RtkLeaveCriticalSection(id), RTK_ERR_NOT_OWNER);  // it was not entered
  EXPECT_EQ(RtkEnterCriticalSection(id), RTK_OK);
  EXPECT_EQ(RtkLeaveCriticalSection(id), RTK_OK);

  vc.inject_fault("semaphore-create");
  EXPECT_EQ(RtkCreateSemaphore("MoviqSiosStartSema", 0, &id), RTK_ERR_NO_MEMORY);
}

}  // namespace
