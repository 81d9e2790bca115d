// The function-block framework: ParID decoding, creation through 777, block
// parameter messages, input binding by ParID and the cyclic function list.
#include "drive/runtime/fb/fctblk.h"

#include <gtest/gtest.h>

#include <string>

#include "drive/runtime/fb/cycfct_list.h"
#include "frame_drive.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;

// A small block type for the tests: parameter 0 the input ParID, 1 the
// output (input + 1), 2 the mode (1: running).
struct IncBlock {
  uint32_t par[3];
  // The cyclic list works on this embedded element itself, so a new function written into it takes
  // effect without entering it again.
  drv::CycFctEl el;
  // Not null once inc_init_fct has run, as inc_cycl_fct reads through it unchecked.
  const int32_t* input;
};

void inc_cycl_fct(void* argument) {
  auto* b = static_cast<IncBlock*>(argument);
  b->par[1] = static_cast<uint32_t>(*b->input + 1);
}

// The source is resolved into a local first, so a refused ParID leaves both the pointer and the
// stored ParID as they were and the two stay in step.
void inc_wr_input(drv::ParIdWrRec* rec) {
  auto* b = static_cast<IncBlock*>(rec->fb_instance);
  const uint16_t parid = drv::rec_u16(rec);
  const int32_t* p = nullptr;
  if (drv::get_i4_ptr_rd(&p, parid) != 0) return;
  b->input = p;
  b->par[0] = parid;
}

// Any non-zero mode starts the block. The element stays listed either way and only its function is
// swapped, with dummy_fct as the idle one.
void inc_wr_mode(drv::ParIdWrRec* rec) {
  auto* b = static_cast<IncBlock*>(rec->fb_instance);
  b->par[2] = drv::rec_u8(rec);
  b->el.function = b->par[2] != 0 ? &inc_cycl_fct : &drv::dummy_fct;
}

// Enters the block idle, so it computes nothing until the mode is written. Input 0 stands in until
// a source is bound.
void inc_init_fct(void* instance) {
  auto* b = static_cast<IncBlock*>(instance);
  b->input = &drv::dummy_zero;
  drv::enter_cycfct_el(&b->el, &drv::dummy_fct, b);
}

constexpr uint32_t kRw = drv::ParIdAttr::readable | drv::ParIdAttr::writable | drv::ParIdAttr::write_on |
                         drv::ParIdAttr::cyclic;
// The index is the parameter number and must match the use of IncBlock::par. The output has
// neither a write function nor the writable bit. The shift binds tighter than the |, so only the
// number before it is shifted.
constexpr drv::FctBlkParInfo kIncPars[] = {
    {&inc_wr_input, kRw | 6u << drv::ParIdAttr::type_shift},
    {nullptr, drv::ParIdAttr::readable | 4u << drv::ParIdAttr::type_shift},
    {&inc_wr_mode, kRw | 5u << drv::ParIdAttr::type_shift},
};
// The 3 must equal the number of entries in kIncPars; parameter 3 is the first one refused.
constexpr drv::FctBlkInfo kIncType = {kIncPars, &inc_init_fct, drv::fctblk_type_attr(3, sizeof(IncBlock))};
// The test type takes the place of a registered type (the comparator) and
// gives it back.
constexpr unsigned kType = 13;

class FctBlk : public drvtest::FrameDrive {
 protected:
  void SetUp() override {
    FrameDrive::SetUp();
    // The table is global to the process, so the old entry is saved before it is overwritten, for
    // TearDown to put back.
    registered_ = drv::fctblk_info_tab[kType];
    drv::fctblk_info_tab[kType] = &kIncType;
  }
  void TearDown() override { drv::fctblk_info_tab[kType] = registered_; }
  static uint16_t par(unsigned p, unsigned instance = 3) { return parid::FctBlkParId(kType, p, instance); }

 private:
  const drv::FctBlkInfo* registered_ = nullptr;
};

struct Decode {
  uint16_t parid;
  unsigned type, instance, parameter;
};

class FctBlkDecoding : public ::testing::TestWithParam<Decode> {};

TEST_P(FctBlkDecoding, SplitsTypeInstanceAndParameter) {
  const auto d = drv::fctblk_decode(GetParam().parid);
  EXPECT_EQ(d.type, GetParam().type);
  EXPECT_EQ(d.instance, GetParam().instance);
  EXPECT_EQ(d.parameter, GetParam().parameter);
}

// For instances 0 to 7 the ParID is type * 512 + parameter * 8 + instance: 6667 = 13 * 512 + 1 * 8
// + 3, and 33791 = 65 * 512 + 63 * 8 + 7. Instance 8 is in a second range that starts at 0x8400
// with type 6, hence the - 3072 (6 * 512).
INSTANTIATE_TEST_SUITE_P(Cases, FctBlkDecoding,
                         ::testing::Values(Decode{6659, 13, 3, 0}, Decode{6667, 13, 3, 1},
                                           Decode{0x8400 + 13 * 512 - 3072, 13, 8, 0},
                                           Decode{33791, 65, 7, 63}, Decode{3072, 6, 0, 0}));

// 6659 and 6667 are parameters 0 and 1 of the same instance 3. The second creation is accepted but
// must keep the pointer, or the block would lose its state.
TEST_F(FctBlk, CreateMakesOneInstanceWhicheverParameterNamesIt) {
  EXPECT_EQ(cwrite(777, u16le(6659)).parid, 777);
  void* first = axis->fctblk.inst[kType][3];
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cwrite(777, u16le(6667)).parid, 777);
  EXPECT_EQ(axis->fctblk.inst[kType][3], first);
}

// By the same split 2048 is 4 * 512, type 4, and 15360 is 30 * 512, type 30.
TEST_F(FctBlk, CreateRefusesTypesWithoutTable) {
  for (const uint16_t p : {uint16_t{2048}, uint16_t{15360}}) {
    const auto a = cwrite(777, u16le(p));
    EXPECT_EQ(a.error(), drv::kErrOutsideRange) << p;
    EXPECT_EQ(a.info(), 0u);
  }
}

struct Access {
  const char* name;
  bool write;
  uint16_t parid;
  uint16_t error;
};

class FctBlkAccess : public FctBlk, public ::testing::WithParamInterface<Access> {};

TEST_P(FctBlkAccess, InvalidAccessIsAnswered) {
  // Only instance 3 is created, so instance 4 is missing while the other two cases reach an
  // existing block.
  ASSERT_EQ(cwrite(777, u16le(par(0))).parid, 777);
  const auto a = GetParam().write ? cwrite(GetParam().parid, u32le(1)) : cread(GetParam().parid);
  EXPECT_EQ(a.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FctBlkAccess,
    ::testing::Values(Access{"NeverCreated", false, parid::FctBlkParId(kType, 0, 4), drv::kErrInvalidParId},
                      Access{"ParameterBeyondType", false, parid::FctBlkParId(kType, 3, 3), drv::kErrInvalidParId},
                      Access{"ReadOnlyOutput", true, parid::FctBlkParId(kType, 1, 3), drv::kErrReadOnly}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FctBlk, ABlockBoundByParIdRunsInTheCyclicList) {
  ASSERT_EQ(cwrite(777, u16le(par(0))).parid, 777);
  ASSERT_EQ(cwrite(par(0), u16le(584)).parid, par(0));
  ASSERT_EQ(cwrite(par(2), {1}).parid, par(2));
  axis->svc.user_i4[0] = 41;
  // The read request below runs a cycle of its own; this one before it makes sure the output is
  // already computed from 41.
  cycle();
  EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(cread(par(1)).data.data())), 42);
  EXPECT_EQ(moviq::get_u16le(cread(par(0)).data.data()), 584);
}

TEST_F(FctBlk, ARefusedBindingKeepsThePreviousOne) {
  ASSERT_EQ(cwrite(777, u16le(par(0))).parid, 777);
  ASSERT_EQ(cwrite(par(0), u16le(584)).parid, par(0));
  const auto a = cwrite(par(0), u16le(586));  // an R4 source on an integer input
  EXPECT_EQ(a.error(), drv::kErrCycRdParId);
  EXPECT_EQ(a.info(), 586u);
  EXPECT_EQ(moviq::get_u16le(cread(par(0)).data.data()), 584);
  // ParID 0 is accepted as a source and reads as zero, so the running block gives 0 + 1.
  ASSERT_EQ(cwrite(par(0), u16le(0)).parid, par(0));
  ASSERT_EQ(cwrite(par(2), {1}).parid, par(2));
  cycle();
  EXPECT_EQ(moviq::get_u32le(cread(par(1)).data.data()), 1u);
}

// The input is never bound, so the block adds 1 to the zero set at creation. The values in the
// cyclic data start at byte 2.
TEST_F(FctBlk, ABlockOutputIsASourceForTheFromDriveData) {
  ASSERT_EQ(cwrite(777, u16le(par(0))).parid, 777);
  ASSERT_EQ(cwrite(par(2), {1}).parid, par(2));
  ASSERT_EQ(cwrite(236, u16le(par(1))).parid, 236);
  put_to_drv_values({});
  cycle();
  EXPECT_EQ(moviq::get_u32le(fr_drv_cyc() + 2), 1u);
}

// The half a source lacks points at a zero, so both pointers can be read whatever the source type:
// 586 supplies only a fraction, 584 only an integer.
TEST_F(FctBlk, PositionSourcesSplitIntoIntegerAndFraction) {
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  ASSERT_EQ(drv::get_intflo_ptr(&integer, &fraction, 586), 0);
  EXPECT_EQ(integer, &drv::dummy_zero);
  EXPECT_EQ(reinterpret_cast<const void*>(fraction), &axis->svc.user_r4[0]);
  ASSERT_EQ(drv::get_intflo_ptr(&integer, &fraction, 584), 0);
  EXPECT_EQ(reinterpret_cast<const void*>(integer), &axis->svc.user_i4[0]);
  EXPECT_EQ(fraction, &drv::dummy_r4_zero);
}

// ---- the cyclic function list ----

std::string ran;
struct Named {
  drv::CycFctEl el;
  char name[3];
};
void note(void* argument) { ran += static_cast<Named*>(argument)->name; }
// Removes the element while the list is being executed, the case in which a walk could lose its
// successor.
void note_and_leave(void* argument) {
  note(argument);
  drv::delete_cycfct_el(&static_cast<Named*>(argument)->el);
}

class CycFctList : public drvtest::FrameDrive {
 protected:
  void SetUp() override {
    FrameDrive::SetUp();
    // The string is global and would otherwise carry over the names from the test before.
    ran.clear();
  }
};

// The entries are deliberately mixed. Within a segment the order of entry holds, at the front too:
// F2 runs after F1, not before it.
TEST_F(CycFctList, SegmentsRunFrontThenBlocksThenSystem) {
  Named s1{{}, "S1"}, m1{{}, "M1"}, f1{{}, "F1"}, m2{{}, "M2"}, s2{{}, "S2"}, f2{{}, "F2"};
  drv::enter_cycsysfct(&s1.el, &note, &s1);
  drv::enter_cycfct_el(&m1.el, &note, &m1);
  drv::enter_cycsysfct_front(&f1.el, &note, &f1);
  drv::enter_cycfct_el(&m2.el, &note, &m2);
  drv::enter_cycsysfct(&s2.el, &note, &s2);
  drv::enter_cycsysfct_front(&f2.el, &note, &f2);
  drv::execute_cycfctlist();
  EXPECT_EQ(ran, "F1F2M1M2S1S2");
  // The elements are locals, so they must leave the list before the test returns or it would point
  // into a dead stack frame.
  for (Named* n : {&s1, &m1, &f1, &m2, &s2, &f2}) drv::delete_cycfct_el(&n->el);
}

// The second entry differs in function and argument, so a replacement would show as B and a double
// listing as AAAA. Two passes giving AA prove neither happened.
TEST_F(CycFctList, EnteringTwiceKeepsTheFirstAndDeletingAnUnlistedElementDoesNothing) {
  Named a{{}, "A"}, b{{}, "B"}, c{{}, "C"};
  drv::enter_cycfct_el(&a.el, &note, &a);
  drv::enter_cycfct_el(&a.el, &note_and_leave, &b);
  drv::delete_cycfct_el(&c.el);
  drv::execute_cycfctlist();
  drv::execute_cycfctlist();
  EXPECT_EQ(ran, "AA");
  drv::delete_cycfct_el(&a.el);
}

// C must still run in the pass in which B leaves, giving ABC, and the second pass gives AC. B is
// already out, so only A and C are deleted at the end.
TEST_F(CycFctList, AnElementThatDeletesItselfDoesNotStopTheList) {
  Named a{{}, "A"}, b{{}, "B"}, c{{}, "C"};
  drv::enter_cycfct_el(&a.el, &note, &a);
  drv::enter_cycfct_el(&b.el, &note_and_leave, &b);
  drv::enter_cycfct_el(&c.el, &note, &c);
  drv::execute_cycfctlist();
  drv::execute_cycfctlist();
  EXPECT_EQ(ran, "ABCAC");
  drv::delete_cycfct_el(&a.el);
  drv::delete_cycfct_el(&c.el);
}

}  // namespace
