// The single-record loaders MC_ZK_InitAutEvent, MC_ZK_InitAutPar and
// MC_ZK_InitAutState on the block bench: how the three differ (FB number
// recorded, refused axis states, entries left out while the automat block
// runs, list format, shadows kept, done step), the entries each sends, the
// values they raise, and their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_camaut.h"
#include "mc_zk_initautrecord.h"

namespace {

using fixtures::BlockBench;
using fixtures::ListOutcome;

// The pair that picks the sent parameter lists out of the bench's action log; the checks for "one
// list sent" and "nothing sent" both filter by it.
constexpr uint16_t kParList = 567;
constexpr uint16_t kWrite = 512;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Real-axis ParIDs of the roles.
constexpr uint16_t kStateSel = 507, kEventSel = 508, kEventType = 513, kEventAttr = 514,
                   kEventAction = 528, kNextState = 515;
// A list can hold one ParID several times: InitAutPar sends kRelIndex and kRelPos four times, as
// index and position pairs, so a lookup by ParID alone does not identify those entries.
constexpr uint16_t kMasterSrc = 503, kAddMaster = 579, kAddSlave = 581, kStartPos = 504,
                   kInterval = 505, kRelIndex = 1204, kRelPos = 1205, kStartState = 495,
                   kRelDist = 549, kMaxVel = 506, kFactorParId = 795, kLatchParId = 605,
                   kEvent1 = 611, kEvent2 = 937, kEvent3 = 938, kEvent4 = 939;
constexpr uint16_t kStateMasterParId = 637, kCamIndex = 509, kMasterFactor = 519,
                   kSlaveFactor = 520, kMasterComp = 511, kSlaveComp = 512, kCompMode = 510,
                   kRelEntry = 1077, kJolt = 639, kAcc1 = 766, kAcc2 = 768, kMinVel = 613,
                   kMaxVelComp = 764, kMinMasterComp = 523, kMinSlaveComp = 607,
                   kMaxSlaveComp = 609, kRepeatInit = 521, kRepeat = 522;

// One loader behind a common face: its instance and its call.
class Loader {
 public:
  // Needed because the loaders are owned and deleted through std::unique_ptr<Loader>, while the
  // object behind it is a LoaderOf.
  virtual ~Loader() = default;
  virtual void call() = 0;
  // A reference, so that a test can write the input through the common face; the outputs come back
  // by value.
  virtual uint8_t& execute() = 0;
  virtual uint8_t done() const = 0;
  virtual uint8_t error() const = 0;
  virtual uint16_t error_id() const = 0;
  virtual uint8_t step() const = 0;
};

// Binds a block's instance type to its function at compile time. T must have Execute, Done, Error,
// ErrorID and Step; Fn must take a pointer to that same T.
template <class T, void (*Fn)(T*)>
class LoaderOf : public Loader {
 public:
  void call() override { Fn(&p); }
  uint8_t& execute() override { return p.Execute; }
  uint8_t done() const override { return p.Done; }
  uint8_t error() const override { return p.Error; }
  uint16_t error_id() const override { return p.ErrorID; }
  uint8_t step() const override { return p.Step; }
  // Value-initialised: an input that a make function does not set is zero or null, e.g.
  // CompLimitsUsed in make_state. Public, so that tests reach the inputs that are not in the
  // common face.
  T p{};
};

using Event = LoaderOf<MC_ZK_InitAutEvent_typ, MC_ZK_InitAutEvent>;
using Par = LoaderOf<MC_ZK_InitAutPar_typ, MC_ZK_InitAutPar>;
using State = LoaderOf<MC_ZK_InitAutState_typ, MC_ZK_InitAutState>;

// Inputs the block accepts as they stand. The error cases start from them and spoil one thing, so
// a value changed here must stay acceptable or those cases fail for the wrong reason.
std::unique_ptr<Loader> make_event(BlockBench& b) {
  auto l = std::make_unique<Event>();
  l->p.Slave = b.real();
  l->p.StateIndex = 2;
  l->p.EventIndex = 1;
  l->p.Type = 12;
  l->p.Attribute = 12;
  l->p.Action = 1;
  l->p.NextState = 4;
  return l;
}
std::unique_ptr<Loader> make_par(BlockBench& b) {
  auto l = std::make_unique<Par>();
  l->p.Slave = b.real();
  l->p.Master = b.virt();
  l->p.StartInterval = 360.0f;
  l->p.MaxMasterVelocity = 100.0f;
  // These two ParIDs must match the 1000 and 1001 that LoaderDifferences expects in the shadows
  // after the list is done.
  l->p.AddMasterParID = 1000;
  l->p.AddSlaveParID = 1001;
  return l;
}
// CompLimitsUsed stays 0, so the limit entries are left out of the list and the zero accelerations
// do no harm.
std::unique_ptr<Loader> make_state(BlockBench& b) {
  auto l = std::make_unique<State>();
  l->p.Slave = b.real();
  l->p.Master = b.virt();
  l->p.StateIndex = 3;
  l->p.CamDataIndex = 7;
  l->p.MasterFactor = 100;
  l->p.SlaveFactor = 200;
  l->p.CompMode = 31;
  return l;
}
// A state whose eight limits are sent, each one the drive takes.
void with_limits(State& l) {
  // The accelerations must be set here: once the limits are used, an acceleration of 0 is refused
  // with 29217. Call this before spoiling a limit, since it overwrites three of them.
  l.p.CompLimitsUsed = 1;
  l.p.MaxSlaveCompVelocity = 10.0f;
  l.p.MaxSlaveCompAccel1 = 100.0f;
  l.p.MaxSlaveCompAccel2 = 100.0f;
}

// One row for each loader. The test body has no branch by block type other than through these
// fields and the FB number.
struct DiffCase {
  const char* name;
  std::unique_ptr<Loader> (*make)(BlockBench&);
  uint16_t fb;
  std::vector<uint16_t> refused;       // PLCopenAxisStates refused with 29255
  std::vector<uint16_t> left_out_2051;  // ParIDs not sent while the automat block runs
  uint16_t format;
  bool shadows;  // the list keeps the additive-axis shadows
  // The Step value while Done is up and Execute is still TRUE; it falls back to 0 once Execute is
  // dropped.
  uint8_t done_step;
};

class LoaderDifferences : public ::testing::TestWithParam<DiffCase> {
 protected:
  LoaderDifferences() {
    fixtures::BenchOptions o;
    o.factor = 10;
    b_ = std::make_unique<BlockBench>(o);
  }
  // The real axis is the slave in all three make functions, so its object carries the axis state,
  // the list lock and the shadows looked at here.
  mc::McObj* obj() { return BlockBench::obj(b_->real()); }
  std::unique_ptr<BlockBench> b_;
};

TEST_P(LoaderDifferences, OneListEachWithTheBlocksOwnRules) {
  const DiffCase& c = GetParam();
  // One instance goes through all phases below. A new run needs Execute to have been FALSE for a
  // call, so a phase that is followed by another ends by dropping it.
  std::unique_ptr<Loader> l = c.make(*b_);

  // Refused axis states: nothing sent, the list lock free again.
  for (const uint16_t state : c.refused) {
    SCOPED_TRACE(state);
    obj()->PLCopenAxisState = state;
    l->execute() = 1;
    l->call();
    EXPECT_EQ(l->error(), 1);
    EXPECT_EQ(l->error_id(), 29255);
    EXPECT_TRUE(b_->actions(kParList, kWrite).empty());
    // The lock belongs to the axis, not to the loader: left taken by a refused call, it would
    // still be there for the next run on this axis.
    EXPECT_EQ(obj()->par_list_lock, 0);
    EXPECT_EQ(b_->traces().back().event, 65470);
    EXPECT_EQ(b_->traces().back().fb, c.fb);
    // Acknowledges the error and gives the next state in the loop a fresh start of Execute;
    // without it the second state would only see the old error.
    l->execute() = 0;
    l->call();
    EXPECT_EQ(l->error(), 0);
  }

  // A run: one list; the drive takes it; Done in the block's done step.
  obj()->PLCopenAxisState = 512;
  // A copy, not a reference: the run may change the shadows, and the comparisons below need the
  // values from before it.
  const mc::CamAutParShadow before = obj()->cam_shadow;
  l->execute() = 1;
  l->call();
  ASSERT_EQ(b_->actions(kParList, kWrite).size(), 1u);
  // Also a copy, because clear_actions empties the log before the last phase compares its entry
  // count with this list.
  const fixtures::BenchAction sent = b_->actions(kParList, kWrite)[0];
  EXPECT_EQ(sent.format, c.format);
  EXPECT_EQ(sent.flags, 0x8000);
  EXPECT_EQ(sent.fb, c.fb);
  EXPECT_EQ(obj()->CamAutDataFB, c.fb);
  // Sending the list is not enough for Done; the block has to wait for the drive's answer, which
  // the bench gives in the next line.
  EXPECT_EQ(l->done(), 0);
  b_->complete_list(b_->real(), ListOutcome::kDone);
  l->call();
  EXPECT_EQ(l->done(), 1);
  EXPECT_EQ(l->error(), 0);
  EXPECT_EQ(l->step(), c.done_step);
  EXPECT_EQ(obj()->par_list_lock, 0);
  if (c.shadows) {
    EXPECT_EQ(obj()->cam_shadow.global.add_master, 1000);
    EXPECT_EQ(obj()->cam_shadow.global.add_slave, 1001);
    // Puts the two additive-axis fields back to their old values in a copy and compares the whole
    // structure. That way a change to any other shadow field shows up without naming the fields
    // one by one.
    mc::CamAutParShadow rest = obj()->cam_shadow;
    rest.global.add_master = before.global.add_master;
    rest.global.add_slave = before.global.add_slave;
    EXPECT_EQ(std::memcmp(&rest, &before, sizeof rest), 0);
  } else {
    EXPECT_EQ(std::memcmp(&obj()->cam_shadow, &before, sizeof before), 0);
  }
  l->execute() = 0;
  l->call();
  EXPECT_EQ(l->done(), 0);
  EXPECT_EQ(l->step(), 0);

  // While the automat block runs (2051).
  if (!c.left_out_2051.empty() || c.fb != 8) {
    obj()->PLCopenAxisState = 2051;
    b_->clear_actions();
    l->execute() = 1;
    l->call();
    ASSERT_EQ(b_->actions(kParList, kWrite).size(), 1u);
    const std::vector<uint16_t> ids = fixtures::par_ids(b_->actions(kParList, kWrite)[0]);
    for (const uint16_t id : c.left_out_2051) {
      EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
    }
    // The count catches entries dropped beyond the expected ones: for InitAutState the list must
    // be exactly two shorter than the one sent in state 512, for InitAutPar equally long.
    EXPECT_EQ(ids.size(), fixtures::par_ids(sent).size() - c.left_out_2051.size());
  }
}

// The names become part of the test names, so they must be unique within the suite and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Loaders, LoaderDifferences,
    ::testing::Values(
        DiffCase{"InitAutEvent", make_event, 8, {2049, 2050, 2051}, {}, 254, false, 30},
        DiffCase{"InitAutPar", make_par, 9, {2049, 2050}, {}, 255, true, 30},
        DiffCase{"InitAutState", make_state, 10, {2049, 2050}, {kStateMasterParId, kCompMode},
                 254, false, 200}),
    [](const auto& c) { return std::string(c.param.name); });

class Loaders : public ::testing::Test {
 protected:
  Loaders() {
    fixtures::BenchOptions o;
    o.factor = 10;
    b_ = std::make_unique<BlockBench>(o);
  }
  // Runs the loader until it sent its list; the list.
  template <class L>
  fixtures::BenchAction sent_by(L& l) {
    // The loop calls the block only while the log holds no parameter list. Before a second use on
    // the same bench, clear the actions and drop Execute for a call; otherwise the old list comes
    // back and the block is never called. Five calls are the limit, and an error ends the loop
    // early.
    l.execute() = 1;
    for (int i = 0; i < 5 && b_->actions(kParList, kWrite).empty() && l.error() == 0; ++i) {
      l.call();
    }
    EXPECT_EQ(l.error_id(), 0);
    const auto lists = b_->actions(kParList, kWrite);
    return lists.empty() ? fixtures::BenchAction{} : lists.back();
  }
  // A new bench for each test, built in the constructor because the factor has to be set in the
  // options first. With factor 10, a position of 2.5 goes out as 25.
  std::unique_ptr<BlockBench> b_;
};

TEST_F(Loaders, InitAutEventSendsItsSixDirectEntries) {
  std::unique_ptr<Loader> l = make_event(*b_);
  const fixtures::BenchAction s = sent_by(*l);
  // The order counts as well as the content: the state and event selectors come ahead of the four
  // values that belong to them.
  EXPECT_EQ(fixtures::par_ids(s), (std::vector<uint16_t>{kStateSel, kEventSel, kEventType,
                                                         kEventAttr, kEventAction, kNextState}));
  EXPECT_EQ(s.entries[0].value[0], 2);
  EXPECT_EQ(s.entries[1].value[0], 1);
  EXPECT_EQ(s.entries[2].value[0], 12);
  EXPECT_EQ(s.entries[3].value[0], 12);
  EXPECT_EQ(fixtures::entry_i32(s.entries[4]), 1);
  EXPECT_EQ(s.entries[4].length, 4);  // the action is a UDINT
  EXPECT_EQ(s.entries[5].value[0], 4);
  // Without a shadow pointer an entry leaves the axis's shadows as they are, in line with the
  // unchanged cam_shadow in LoaderDifferences.
  for (const ParListEntry& e : s.entries) EXPECT_EQ(e.shadow, nullptr);
}

TEST_F(Loaders, InitAutStateSendsTheStateAndItsLimitsOnlyWhenAsked) {
  auto l = std::make_unique<State>();
  // make_state returns the common face, so the cast gets back to the typed inputs. They are copied
  // out before the temporary loader is destroyed at the end of the statement.
  l->p = static_cast<State*>(make_state(*b_).get())->p;
  l->p.RepeatCountInit = 0;
  l->p.RepeatCount = 5;
  l->p.MasterCompDistance = 2.5f;   // the virtual master: factor 10
  l->p.SlaveCompDistance = -1.25f;
  fixtures::BenchAction s = sent_by(*l);
  EXPECT_EQ(fixtures::par_ids(s),
            (std::vector<uint16_t>{kStateSel, kStateMasterParId, kRepeat, kCamIndex, kMasterFactor,
                                   kSlaveFactor, kCompMode, kMasterComp, kSlaveComp, kRelEntry}));
  EXPECT_EQ(fixtures::entry_i32(s.entries[7]), 25);
  // -1.25 x 10 = -12.5, which goes out as -13: halves are rounded away from zero, where plain
  // truncation would give -12.
  EXPECT_EQ(fixtures::entry_i32(s.entries[8]), -13);
  EXPECT_EQ(fixtures::entry_i32(s.entries[9]), 0);  // the relative entry distance, always 0

  // With the limits and a repeat count init; under a master ParID the
  // master distances go unconverted.
  b_->complete_list(b_->real(), ListOutcome::kDone);
  // The block sees the finished list in this call. Execute is then dropped for one call and the
  // log cleared, so that the same instance can send a second list and sent_by does not pick up the
  // first.
  l->call();
  l->execute() = 0;
  l->call();
  b_->clear_actions();
  l->p.RepeatCountInit = 2;
  l->p.CompLimitsUsed = 1;
  l->p.MasterParID = 1234;
  l->p.MinMasterCompDistance = 7.4f;
  l->p.MaxSlaveCompVelocity = 3.0f;
  l->p.MaxSlaveCompAccel1 = l->p.MaxSlaveCompAccel2 = 50.0f;
  l->p.CompJoltTime = 0.02f;
  s = sent_by(*l);
  // RepeatCountInit adds its entry right behind the repeat count, which moves the following
  // entries up by one: kMasterComp is entry 7 above and entry 8 here. The eight limits follow at
  // the end, as entries 11 to 18.
  EXPECT_EQ(fixtures::par_ids(s),
            (std::vector<uint16_t>{kStateSel, kStateMasterParId, kRepeat, kRepeatInit, kCamIndex,
                                   kMasterFactor, kSlaveFactor, kCompMode, kMasterComp,
                                   kSlaveComp, kRelEntry, kMinMasterComp, kMinSlaveComp,
                                   kMaxSlaveComp, kMinVel, kMaxVelComp, kAcc1, kAcc2, kJolt}));
  // Only the low word is compared, as it holds the ParID; the upper bits of the entry are not
  // checked here.
  EXPECT_EQ(fixtures::entry_i32(s.entries[1]) & 0xFFFF, 1234);
  // Rounding still applies without the factor: 2.5 becomes 3, and the 7.4 in the next line becomes
  // 7.
  EXPECT_EQ(fixtures::entry_i32(s.entries[8]), 3);  // 2.5 unconverted
  EXPECT_EQ(fixtures::entry_i32(s.entries[11]), 7);
  EXPECT_EQ(fixtures::entry_f32(s.entries[15]), 30.0f);  // x the slave's factor
  // The jolt time goes out as given; the slave's factor that turns the speed 3.0 into 30.0 does
  // not touch it.
  EXPECT_EQ(fixtures::entry_f32(s.entries[18]), 0.02f);
}

TEST_F(Loaders, InitAutStateOfTheBaseStateSendsItsSelectorAlone) {
  auto l = std::make_unique<State>();
  l->p = static_cast<State*>(make_state(*b_).get())->p;
  l->p.StateIndex = 0;
  // Asks for limits whose accelerations are still 0. For another state this is refused
  // (StateAcceleration0), but for state 0 the limits are neither sent nor a reason for an error.
  l->p.CompLimitsUsed = 1;
  const fixtures::BenchAction s = sent_by(*l);
  ASSERT_EQ(fixtures::par_ids(s), (std::vector<uint16_t>{kStateSel}));
  EXPECT_EQ(s.entries[0].value[0], 0);
  b_->complete_list(b_->real(), ListOutcome::kDone);
  l->call();
  EXPECT_EQ(l->p.Done, 1);
}

// Interval and speed each have a floor of 1 in the list. 0.04 x 10 = 0.4 for both: the interval
// would be rounded to 0 and goes out as 1, the speed goes out as 1.0 instead of 0.4.
TEST_F(Loaders, InitAutParSendsTheGlobalPartWithRaisedIntervalAndSpeed) {
  auto l = std::make_unique<Par>();
  l->p = static_cast<Par*>(make_par(*b_).get())->p;
  l->p.Master = b_->real();  // the master's position is role 0 of the real axis
  l->p.StartInterval = 0.04f;      // x 10 = 0.4 (+ half a unit): 0
  l->p.MaxMasterVelocity = 0.04f;  // x 10 = 0.4
  l->p.StartState = 2;
  l->p.StartPosition = -1.0f;
  l->p.FactorParID = 300;
  l->p.EventParID = 301;
  l->p.LatchParID = 302;
  const fixtures::BenchAction s = sent_by(*l);
  // 22 entries, and the checks below go by position. The additive axes are entries 6 and 7, the
  // event ParIDs 9 to 12, the index and position pairs 13 to 20, the latch ParID 21.
  EXPECT_EQ(fixtures::par_ids(s),
            (std::vector<uint16_t>{kMasterSrc, kStartPos, kInterval, kStartState, kRelDist,
                                   kMaxVel, kAddMaster, kAddSlave, kFactorParId, kEvent1,
                                   kEvent2, kEvent3, kEvent4, kRelIndex, kRelPos, kRelIndex,
                                   kRelPos, kRelIndex, kRelPos, kRelIndex, kRelPos,
                                   kLatchParId}));
  EXPECT_EQ(fixtures::entry_i32(s.entries[0]) & 0xFFFF, 428);
  EXPECT_EQ(fixtures::entry_i32(s.entries[1]), -10);
  EXPECT_EQ(fixtures::entry_i32(s.entries[2]), 1);
  EXPECT_EQ(fixtures::entry_f32(s.entries[5]), 1.0f);
  EXPECT_EQ(fixtures::entry_i32(s.entries[9]) & 0xFFFF, 301);
  // EventParID fills the first of the four event entries; the second is still sent, with 0 in its
  // low word.
  EXPECT_EQ(fixtures::entry_i32(s.entries[10]) & 0xFFFF, 0);
  for (uint8_t i = 0; i < 4; ++i) {
    // For i = 0 this is the pair 13 and 14, for i = 3 the pair 19 and 20: the indices run from 1
    // to 4, each with position 0.
    EXPECT_EQ(s.entries[13 + 2 * i].value[0], i + 1);
    EXPECT_EQ(fixtures::entry_i32(s.entries[14 + 2 * i]), 0);
  }
  // Only the additive axes point at their shadows.
  for (size_t i = 0; i < s.entries.size(); ++i) {
    EXPECT_EQ(s.entries[i].shadow != nullptr, i == 6 || i == 7) << i;
  }
  const mc::McObj* o = BlockBench::obj(b_->real());
  EXPECT_EQ(o->cam_master.MasterSource, 428);
  EXPECT_EQ(o->cam_master.MasterAxis, b_->real());
  // The speed is not recorded for a master axis, although one was given and sent. Under a master
  // ParID it is, as the next test shows with 40.0.
  EXPECT_EQ(o->cam_master.MasterVmax, 0.0f);
}

TEST_F(Loaders, InitAutParUnderAMasterParIdAndWithARunningShift) {
  auto l = std::make_unique<Par>();
  l->p = static_cast<Par*>(make_par(*b_).get())->p;
  // A null master is accepted here because MasterParID is set; without one it ends in 29200
  // (ParNoMaster).
  l->p.Master = nullptr;  // the slave's drive
  l->p.MasterParID = 1500;
  l->p.StartPosition = 2.5f;
  l->p.MaxMasterVelocity = 40.0f;
  // No additive master of its own, while the shadow already holds one. The entry for ParID 579
  // must then be missing, as sending it would replace the running shift's source.
  l->p.AddMasterParID = 0;
  BlockBench::obj(b_->real())->cam_shadow.global.add_master = 0x8C11;  // a phase shift runs
  const fixtures::BenchAction s = sent_by(*l);
  const std::vector<uint16_t> ids = fixtures::par_ids(s);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), kAddMaster), 0);
  EXPECT_EQ(fixtures::entry_i32(s.entries[0]) & 0xFFFF, 1500);
  EXPECT_EQ(fixtures::entry_i32(s.entries[1]), 3);  // unconverted
  // Without a master axis there is no factor to apply: 40.0 goes out as it is, not as 400.0.
  EXPECT_EQ(fixtures::entry_f32(s.entries[5]), 40.0f);
  const mc::McObj* o = BlockBench::obj(b_->real());
  EXPECT_EQ(o->cam_master.MasterParID, 1500);
  EXPECT_EQ(o->cam_master.MasterVmax, 40.0f);
}

// Errors of the loaders: a bad input, a master the block cannot use, a list
// the drive refused; nothing is sent before the error, the list lock is free
// afterwards and Execute FALSE clears the error.
struct ErrorCase {
  const char* name;
  std::unique_ptr<Loader> (*make)(BlockBench&);
  // Runs after make and before the first call. It gets the bench too, since some cases spoil the
  // master axis and not an input of the loader.
  std::function<void(Loader&, BlockBench&)> setup;
  uint16_t error;
  // FALSE means that the first call must already raise the error. TRUE means that this call sends
  // the list and the error comes from the drive's answer.
  bool after_transfer = false;
};

template <class L>
std::function<void(Loader&, BlockBench&)> with(std::function<void(L&, BlockBench&)> f) {
  // The cast is unchecked, so L must be the type that the make function of the same case creates.
  // L has to be written out, as it cannot be deduced from a lambda.
  return [f](Loader& l, BlockBench& b) { f(static_cast<L&>(l), b); };
}

// Takes the bench from Loaders and adds only the parameter interface; TestWithParam would bring in
// a second ::testing::Test base.
class LoaderErrors : public Loaders, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LoaderErrors, EndInTheirErrorWithTheListLockFree) {
  const ErrorCase& c = GetParam();
  std::unique_ptr<Loader> l = c.make(*b_);
  c.setup(*l, *b_);
  l->execute() = 1;
  l->call();
  if (c.after_transfer) {
    ASSERT_EQ(b_->actions(kParList, kWrite).size(), 1u);
    // A list the drive refuses gives 29217, the same number as a bad input, so the error number
    // alone does not tell whether anything was sent.
    b_->complete_list(b_->real(), ListOutcome::kError);
    l->call();
  } else {
    EXPECT_TRUE(b_->actions(kParList, kWrite).empty());
  }
  EXPECT_EQ(l->error(), 1);
  EXPECT_EQ(l->error_id(), c.error);
  EXPECT_EQ(BlockBench::obj(b_->real())->par_list_lock, 0);
  EXPECT_EQ(b_->traces().back().event, 65470);
  l->execute() = 0;
  l->call();
  EXPECT_EQ(l->error(), 0);
  EXPECT_EQ(l->error_id(), 0);
}

// 29200 stands for a missing or unlinkable axis, 29489 for a pointer that is no configured axis,
// 29227 for a master on another node, 29217 for a bad value or a refused list. NaN or infinity in
// a limit is refused even with CompLimitsUsed 0 (StateInfiniteLimit, StateNaNJolt).
INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderErrors,
    ::testing::Values(
        ErrorCase{"EventNoSlave", make_event,
                  with<Event>([](Event& l, BlockBench&) { l.p.Slave = nullptr; }), 29200},
        ErrorCase{"EventRefusedByTheDrive", make_event, with<Event>([](Event&, BlockBench&) {}),
                  29217, true},
        // What the drive's automat does not have: refused before the list,
        // which the drive would have taken up to the refused entry.
        ErrorCase{"EventStateIndex15", make_event,
                  with<Event>([](Event& l, BlockBench&) { l.p.StateIndex = 15; }), 29217},
        ErrorCase{"EventIndex5", make_event,
                  with<Event>([](Event& l, BlockBench&) { l.p.EventIndex = 5; }), 29217},
        ErrorCase{"EventAttribute3", make_event,
                  with<Event>([](Event& l, BlockBench&) { l.p.Attribute = 3; }), 29217},
        ErrorCase{"EventAction0x10001", make_event,
                  with<Event>([](Event& l, BlockBench&) { l.p.Action = 0x10001; }), 29217},
        ErrorCase{"EventNextState15", make_event,
                  with<Event>([](Event& l, BlockBench&) { l.p.NextState = 15; }), 29217},
        ErrorCase{"ParStartState15", make_par,
                  with<Par>([](Par& l, BlockBench&) { l.p.StartState = 15; }), 29217},
        ErrorCase{"StateCompLimitsUsed2", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.CompLimitsUsed = 2; }), 29217},
        ErrorCase{"StateNaNDistance", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.SlaveCompDistance = kNaN; }), 29217},
        ErrorCase{"StateInfiniteLimit", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.MaxSlaveCompAccel2 = -kInf; }),
                  29217},
        ErrorCase{"StateNaNJolt", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.CompJoltTime = kNaN; }), 29217},
        // A value the drive's automat refuses: refused before the list, so
        // that the state keeps what it had.
        ErrorCase{"StateIndex15", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.StateIndex = 15; }), 29217},
        ErrorCase{"StateCamDataIndex15", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.CamDataIndex = 15; }), 29217},
        ErrorCase{"StateCamDataIndex0xFFFD", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.CamDataIndex = 0xFFFD; }), 29217},
        ErrorCase{"StateMasterFactor0", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.MasterFactor = 0; }), 29217},
        ErrorCase{"StateMasterFactorNegative", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.MasterFactor = -100; }), 29217},
        ErrorCase{"StateMasterFactorMax", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.MasterFactor = 0x7FFFFFFF; }),
                  29217},
        ErrorCase{"StateCompMode1", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.CompMode = 1; }), 29217},
        ErrorCase{"StateCompMode41", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.CompMode = 41; }), 29217},
        ErrorCase{"StateNegativeMinMasterComp", make_state,
                  with<State>([](State& l, BlockBench&) {
                    // Good limits first, so that the spoiled one is the only cause. Without this
                    // call CompLimitsUsed would be 0 and the range of the limit would not matter.
                    with_limits(l);
                    l.p.MinMasterCompDistance = -1.0f;
                  }),
                  29217},
        ErrorCase{"StateNegativeMaxSpeed", make_state,
                  with<State>([](State& l, BlockBench&) {
                    with_limits(l);
                    l.p.MaxSlaveCompVelocity = -1.0f;
                  }),
                  29217},
        ErrorCase{"StateHugeMinSpeed", make_state,
                  with<State>([](State& l, BlockBench&) {
                    with_limits(l);
                    // A finite value, so it is the range that refuses it and not the check for NaN
                    // and infinity; -1e6 is still taken in the bounds test.
                    l.p.MinSlaveCompVelocity = 1e30f;
                  }),
                  29217},
        ErrorCase{"StateAcceleration0", make_state,
                  with<State>([](State& l, BlockBench&) {
                    with_limits(l);
                    l.p.MaxSlaveCompAccel1 = 0.0f;
                  }),
                  29217},
        ErrorCase{"StateNegativeAcceleration2", make_state,
                  with<State>([](State& l, BlockBench&) {
                    with_limits(l);
                    l.p.MaxSlaveCompAccel2 = -5.0f;
                  }),
                  29217},
        ErrorCase{"StateJoltTime11", make_state,
                  with<State>([](State& l, BlockBench&) {
                    with_limits(l);
                    l.p.CompJoltTime = 11.0f;
                  }),
                  29217},
        ErrorCase{"EventType14", make_event,
                  with<Event>([](Event& l, BlockBench&) { l.p.Type = 14; }), 29217},
        ErrorCase{"EventAndInSlot3", make_event,
                  with<Event>([](Event& l, BlockBench&) {
                    // Sets both inputs because the case is about the pair of type and slot.
                    l.p.Type = 15;
                    l.p.EventIndex = 3;
                  }),
                  29217},
        ErrorCase{"StateNoMaster", make_state,
                  with<State>([](State& l, BlockBench&) { l.p.Master = nullptr; }), 29200},
        ErrorCase{"StateRefusedByTheDrive", make_state, with<State>([](State&, BlockBench&) {}),
                  29217, true},
        ErrorCase{"ParNaNStart", make_par,
                  with<Par>([](Par& l, BlockBench&) { l.p.StartPosition = kNaN; }), 29217},
        ErrorCase{"ParInfiniteInterval", make_par,
                  with<Par>([](Par& l, BlockBench&) { l.p.StartInterval = kInf; }), 29217},
        ErrorCase{"ParNaNDistance", make_par,
                  with<Par>([](Par& l, BlockBench&) { l.p.RelStartDistance = kNaN; }), 29217},
        ErrorCase{"ParInfiniteSpeed", make_par,
                  with<Par>([](Par& l, BlockBench&) { l.p.MaxMasterVelocity = kInf; }), 29217},
        ErrorCase{"ParNoMaster", make_par,
                  with<Par>([](Par& l, BlockBench&) { l.p.Master = nullptr; }), 29200},
        ErrorCase{"ParInvalidMasterWithParId", make_par,
                  with<Par>([](Par& l, BlockBench&) {
                    l.p.MasterParID = 1500;
                    // Static, because the loader keeps the address and reads it in calls made
                    // after this lambda has returned. Setting MasterParID as well shows that it
                    // does not excuse a bad pointer, only a null one.
                    static MOVIQAXIS_typ stray{};  // no axis of the configuration
                    l.p.Master = &stray;
                  }),
                  29489},
        ErrorCase{"ParMasterNotLinkable", make_par,
                  with<Par>([](Par&, BlockBench& b) { b.virt()->network_type = 0; }), 29200},
        ErrorCase{"ParMasterOnAnotherDrive", make_par,
                  with<Par>([](Par&, BlockBench& b) { b.virt()->node = 77; }), 29227},
        ErrorCase{"ParRefusedByTheDrive", make_par, with<Par>([](Par&, BlockBench&) {}), 29217,
                  true}),
    [](const auto& c) { return std::string(c.param.name); });

// The drive's own bounds are taken: every value here goes out in a list.
TEST_F(Loaders, InitAutStateSendsTheValuesAtTheDrivesBounds) {
  // The counterparts of the refused values above: CamDataIndex 14 against 15 and 0xFFFE against
  // 0xFFFD, CompMode 0, 30 and 40 against 1 and 41, MasterFactor 1 and 0x7FFFFFFE against 0 and
  // 0x7FFFFFFF. SlaveFactor may be negative, which MasterFactor may not.
  const std::function<void(State&)> bounds[] = {
      [](State& l) { l.p.CamDataIndex = 14; },
      [](State& l) { l.p.CamDataIndex = 0xFFFE; },
      [](State& l) { l.p.CamDataIndex = 0xFFFF; },
      [](State& l) { l.p.CamDataIndex = 0; },
      [](State& l) { l.p.CompMode = 0; },
      [](State& l) { l.p.CompMode = 30; },
      [](State& l) { l.p.CompMode = 40; },
      [](State& l) { l.p.MasterFactor = 0x7FFFFFFE; },
      [](State& l) { l.p.MasterFactor = 1; },
      [](State& l) { l.p.SlaveFactor = -7; },
      [](State& l) {
        // Several edges in one list: the jolt time at 10 (11 is refused), a maximum speed of 0 and
        // a negative minimum slave distance, whereas a negative minimum master distance is
        // refused.
        with_limits(l);
        l.p.CompJoltTime = 10.0f;
        l.p.MinSlaveCompVelocity = -1e6f;
        l.p.MaxSlaveCompVelocity = 0.0f;
        l.p.MinSlaveCompDistance = -5.0f;
      },
      // Bad limits that are not sent.
      [](State& l) { l.p.MaxSlaveCompAccel1 = 0.0f; },
  };
  for (size_t i = 0; i < std::size(bounds); ++i) {
    SCOPED_TRACE(i);
    auto l = std::make_unique<State>();
    l->p = static_cast<State*>(make_state(*b_).get())->p;
    bounds[i](*l);
    // The bench is shared by all passes while the loader is new in each, so the log is cleared to
    // make the count of 1 below refer to this pass alone.
    b_->clear_actions();
    l->execute() = 1;
    l->call();
    ASSERT_EQ(b_->actions(kParList, kWrite).size(), 1u);
    EXPECT_EQ(l->error(), 0);
    // The list has to be finished in each pass: it frees the axis's list lock, which the next
    // loader needs for its own list.
    b_->complete_list(b_->real(), ListOutcome::kDone);
    l->call();
    EXPECT_EQ(l->done(), 1);
    l->execute() = 0;
    l->call();
  }
}

TEST_F(Loaders, AChangedSlaveWhileTheListIsUnderWay) {
  std::unique_ptr<Loader> l = make_state(*b_);
  // Refers to the object that l owns, so the inputs changed through s are the ones that l->call()
  // works on.
  auto& s = static_cast<State&>(*l);
  s.p.Execute = 1;
  l->call();
  ASSERT_EQ(b_->actions(kParList, kWrite).size(), 1u);
  s.p.Slave = b_->virt();
  l->call();
  EXPECT_EQ(l->error_id(), 29208);
  // The lock to free is the one on the axis where the run began, not the one on the axis now in
  // Slave; otherwise the real axis would stay locked after the error.
  EXPECT_EQ(BlockBench::obj(b_->real())->par_list_lock, 0);
}

}  // namespace
