// Bad inputs of the coupling, shift, cam switch and cam blocks, in the
// virtual controller (bad_input_cell.h): the first axis is the slave, the
// first drive's virtual axis the master. Each bad value is refused by the
// block at its start with its error, before anything reaches the drive:
// the slave neither moves nor changes its state, and the block is ready
// again once its trigger falls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bad_input_cell.h"
#include "mc_cam_in.h"
#include "mc_cam_profile.h"
#include "mc_cam_table_select.h"
#include "mc_cam_sections.h"
#include "mc_camaut.h"
#include "mc_command.h"
#include "mc_digital_cam_switch.h"
#include "mc_gear_in.h"
#include "mc_gear_in_pos.h"
#include "mc_gear_out.h"
#include "mc_phasing.h"
#include "mc_zk_autcommand.h"
#include "mc_zk_autcontrol.h"
#include "mc_zk_check_aut_comp.h"
#include "mc_zk_mech_pos_dev_comp.h"
#include "mc_zk_autreset.h"
#include "mc_zk_cam_calc.h"
#include "mc_zk_cam_download.h"
#include "mc_zk_auto_cam_dwell.h"
#include "mc_zk_cam_dwell.h"
#include "mc_zk_cam_in.h"
#include "mc_zk_cam_transition.h"
#include "mc_zk_cross_cutter.h"
#include "mc_zk_gear_in.h"
#include "mc_zk_initautdata.h"
#include "mc_zk_initautrecord.h"
#include "mc_zk_offset_velocity.h"
#include "mc_zk_offset_zone.h"
#include "mc_zk_shift.h"

namespace {

using namespace badinput;

// A null reference and a stray one are told apart by their error: axis_cases and the cam switch
// test expect kAxisInvalid for a null pointer and kAxisStruct for a pointer to a structure that is
// no axis of the controller. A block that answered both with the same number would fail here.
constexpr uint16_t kAxisInvalid = mc::mcERR_AXIS_INVALID;  // 29200
constexpr uint16_t kAxisStruct = mc::mcERR_AXIS_STRUCT;    // 29489
// Expected in two situations: a decoupling block called on a slave that is not coupled, and a
// coupling start on a slave that a running gear coupling already holds.
constexpr uint16_t kNotAllowed = 29207;  // "This movement type is currently not allowed"
// The answer of MC_GearIn and MC_ZK_GearIn to a master ParID the drive refuses. MC_GearInPos and
// MC_CamIn answer the same ParIDs 1 and 0xFFFF with kRangeError, so the expected error has to be
// chosen per block.
constexpr uint16_t kSyncMove = mc::mcERR_SYNC_MOVE;  // 29229

// The tests without a running coupling collect their cases in a vector and hand it to
// expect_refused at the end. Those that need a coupled slave call couple_slave first, run the
// block under test through app_.block beside it, and set app_.background back to null when they
// finish.
class CellBadInputCoupling : public BadInputCell {
 protected:
  // The slave coupled 1:1 to the virtual axis by an MC_GearIn that the test
  // program calls before the block under test; null when it did not couple.
  std::shared_ptr<MC_GearIn_typ> couple_slave() {
    // The coupling is started and then left running: the function returns once InGear is set, and
    // the program goes on calling the block through app_.background. The caller gets the same
    // instance, so it can watch InGear or change an input while the coupling runs.
    auto gear_in = bind_block<void (*)(MC_GearIn_typ*)>("MC_GearIn");
    auto gear = std::make_shared<MC_GearIn_typ>();
    gear->Master = app_.master;
    gear->Slave = app_.axis;
    gear->RatioNumerator = gear->RatioDenominator = 1;
    gear->Acceleration = gear->Deceleration = kRamp;
    gear->Execute = 1;
    // The lambda holds its own copy of the shared pointer, so the instance stays alive for the
    // program's calls even when the caller drops the returned one. The inputs are filled before
    // this line, so the first call already sees a complete block with Execute set.
    app_.background = [gear_in, gear] { gear_in(gear.get()); };
    // Two ways to fail: neither InGear nor Error within the limit, or an end by Error. The second
    // test is needed because an error also ends the wait successfully.
    if (!run_until([gear] { return gear->InGear != 0 || gear->Error != 0; }, 2000000) ||
        gear->Error != 0) {
      // The ASSERT macros of GoogleTest return without a value and cannot be used in a function
      // that returns a pointer. The failure is recorded here and null returned, so a caller has to
      // stop by itself, as the tests do with ASSERT_NE(gear, nullptr).
      ADD_FAILURE() << "the slave did not couple: " << gear->ErrorID;
      return nullptr;
    }
    return gear;
  }
};

// An axis reference that is no axis: a zeroed axis structure the
// controller does not know.
MOVIQAXIS_typ g_stray_axis{};

// The same block with its slave (or axis) and, where it has one, its
// master replaced by a null or a stray reference.
template <class T>
void axis_cases(std::vector<Case>& out, const std::string& block,
                const std::function<void(T&)>& good, bool master_checked = true) {
  // One bad reference: the word for the case's name, the pointer put into the block and the error
  // that belongs to it.
  struct Ref {
    const char* name;
    MOVIQAXIS_typ* axis;
    uint16_t error;
  };
  // A block with a checked master gets four cases from this loop, for example MC_GearIn with slave
  // null, master null, slave stray and master stray. A block without a Master member, or one
  // called with master_checked false, gets the two slave cases.
  for (const Ref& r : {Ref{"null", nullptr, kAxisInvalid}, Ref{"stray", &g_stray_axis, kAxisStruct}}) {
    // The case runs later, when this loop and the caller's temporary function object are gone.
    // That is why good and r are captured by value; references to them would dangle by then.
    out.push_back(custom_case<T>(block + " slave " + r.name, block, r.error,
                                 [good, r](T& p, const App&) {
                                   // The good inputs go in first and the bad reference after them.
                                   // In the other order a good function that sets an axis would
                                   // overwrite the bad value, and the block would start instead of
                                   // refusing.
                                   good(p);
                                   // The choice is made at compile time by the member the block
                                   // type has: a coupling block has Slave, a single-axis block has
                                   // Axis. Only the branch that fits T is compiled, so one
                                   // template serves both kinds.
                                   if constexpr (requires { p.Slave; }) {
                                     p.Slave = r.axis;
                                   } else {
                                     p.Axis = r.axis;
                                   }
                                 }));
    // T{} is there for the type test and is not evaluated. With master_checked false the master is
    // skipped for blocks that accept a null master or merely latch it; a refusal expected there
    // would fail the test.
    if constexpr (requires { T{}.Master; }) {
      if (!master_checked) continue;
      out.push_back(custom_case<T>(block + " master " + r.name, block, r.error,
                                   [good, r](T& p, const App&) {
                                     good(p);
                                     p.Master = r.axis;
                                   }));
    }
  }
}

// The slave as its own master without a master ParID: it would follow its
// own set position, and any ratio but 1 or any shift would feed back.
template <class T>
void self_master_case(std::vector<Case>& out, const std::string& block,
                      const std::function<void(T&)>& good) {
  // The slave is taken from app when the case starts, which is why the lambda needs the App
  // argument. Both axis inputs are then valid references, so the axis checks pass and the expected
  // error is kRangeError and not one of the axis errors.
  out.push_back(custom_case<T>(block + " master=slave", block, kRangeError,
                               [good](T& p, const App& app) {
                                 good(p);
                                 p.Master = app.axis;
                               }));
}

// The good inputs of a block with the master left out: the master is then
// read as a ParID of the slave's own drive.
template <class T>
std::function<void(T&)> without_master(std::function<void(T&)> good) {
  // The returned function owns a copy of good and clears Master after running it, so the null wins
  // over whatever good wrote. A MasterParID set by good is kept, because it is what the block then
  // has to read.
  return [good](T& p) {
    good(p);
    p.Master = nullptr;
  };
}

// Each block gets a set of good inputs, and a case spoils one aspect of them, so a refusal can be
// traced to that input. The same bad value can have a different result per block, which is why the
// lists differ: a negative MasterMaxVelocity is an error for MC_ZK_GearIn but is replaced by the
// axis's limit in MC_GearIn.
TEST_F(CellBadInputCoupling, BadInputsOfTheGearCouplingsAreRefused) {
  using Gi = MC_GearIn_typ;
  using Zk = MC_ZK_GearIn_typ;
  using Gp = MC_GearInPos_typ;
  // A 1:1 ratio with valid ramps. The values have to be acceptable as a whole: if one of them were
  // refused, the cases built on them would still see an error, but not because of the input they
  // name.
  const auto good_gi = [](Gi& p) {
    p.RatioNumerator = 1;
    p.RatioDenominator = 1;
    p.Acceleration = p.Deceleration = kRamp;
    p.MasterMaxVelocity = 1000.0f;
  };
  // JoltTime, CouplingOptions and MasterMaxVelocity are left alone here, so the cases below are
  // the ones that give them a value.
  const auto good_zk = [](Zk& p) {
    p.RatioNumerator = 1;
    p.RatioDenominator = 1;
    p.Acceleration = p.Deceleration = kRamp;
  };
  // The baseline synchronises at master 1000 and slave 100, with a start distance of 500 master
  // units. SyncMode 3 is a valid mode; the cases below try 0, 7 and 255 around it.
  const auto good_gp = [](Gp& p) {
    p.RatioNumerator = 1;
    p.RatioDenominator = 1;
    p.MasterSyncPosition = 1000.0f;
    p.SlaveSyncPosition = 100.0f;
    p.SyncMode = 3;
    p.MasterStartDistance = 500.0f;
    p.Velocity = 10000.0f;
    p.Acceleration = kRamp;
    p.MasterMaxVelocity = 1000.0f;
  };
  std::vector<Case> cases;
  // A NaN compares false with every limit, so a check written as "value below minimum" or "value
  // above maximum" lets it through. These cases need a check for finite numbers in the block
  // itself.
  add_cases<Gi>(cases, "MC_GearIn",
                {{"Acceleration", &Gi::Acceleration}, {"Deceleration", &Gi::Deceleration},
                 {"MasterMaxVelocity", &Gi::MasterMaxVelocity}},
                kNonFinite, kRangeError, good_gi);
  // The ratio's denominator is unsigned here, so 0 is the value that cannot be divided by.
  // MC_ZK_GearIn takes a signed denominator and is therefore also tried with -1.
  add_cases<Gi, uint16_t>(cases, "MC_GearIn", {{"RatioDenominator", &Gi::RatioDenominator}}, {0},
                          kRangeError, good_gi);
  // No limit replaces a compensation acceleration of 0 or below with the
  // cell's limit mode; a small or negative deceleration and master speed
  // are replaced by the axis's limits.
  add_cases<Gi>(cases, "MC_GearIn", {{"Acceleration", &Gi::Acceleration}}, {0.0f, -1000.0f},
                kRangeError, good_gi);
  // The master as a ParID of the slave's own drive.
  add_cases<Gi>(cases, "MC_GearIn ParID", {{"MasterMaxVelocity", &Gi::MasterMaxVelocity}},
                kNonFinite, kRangeError, without_master<Gi>([good_gi](Gi& p) {
                  good_gi(p);
                  // A usable ParID belongs to the good inputs of this group. Without it the block
                  // would have neither a master axis nor a ParID to follow and could refuse for
                  // that reason, hiding whether the speed was checked.
                  p.MasterParID = 584;
                }));
  axis_cases<Gi>(cases, "MC_GearIn", good_gi);
  self_master_case<Gi>(cases, "MC_GearIn", good_gi);
  // A master ParID that is no position of the slave's drive: the drive
  // refuses the program at its master entry, before the start command.
  add_cases<Gi, uint16_t>(cases, "MC_GearIn ParID", {{"MasterParID", &Gi::MasterParID}},
                          {1, 0xFFFF}, kSyncMove, without_master<Gi>(good_gi));
  add_cases<Zk>(cases, "MC_ZK_GearIn",
                {{"Acceleration", &Zk::Acceleration}, {"Deceleration", &Zk::Deceleration},
                 {"JoltTime", &Zk::JoltTime}, {"MasterMaxVelocity", &Zk::MasterMaxVelocity}},
                kNonFinite, kRangeError, good_zk);
  // The jolt time has limits on both sides: -0.1 lies below the accepted range and 10.5 above it.
  // MC_ZK_InitAutState is held to the same two values for its CompJoltTime.
  add_cases<Zk>(cases, "MC_ZK_GearIn", {{"JoltTime", &Zk::JoltTime}}, {-0.1f, 10.5f}, kRangeError,
                good_zk);
  // MC_ZK_GearIn refuses a negative master speed. MC_GearIn does not and uses the axis's limit in
  // its place, so there is no matching case for it above.
  add_cases<Zk>(cases, "MC_ZK_GearIn", {{"MasterMaxVelocity", &Zk::MasterMaxVelocity}}, {-1.0f},
                kRangeError, good_zk);
  add_cases<Zk, int32_t>(cases, "MC_ZK_GearIn", {{"RatioDenominator", &Zk::RatioDenominator}},
                         {0, -1}, kRangeError, good_zk);
  // 8 is the smallest value with a bit set above the low three bits, and 255 has all eight bits
  // set. Both have to be refused, so unknown option bits may not simply be masked away.
  add_cases<Zk, uint8_t>(cases, "MC_ZK_GearIn", {{"CouplingOptions", &Zk::CouplingOptions}},
                         {8, 255}, kRangeError, good_zk);
  axis_cases<Zk>(cases, "MC_ZK_GearIn", good_zk);
  self_master_case<Zk>(cases, "MC_ZK_GearIn", good_zk);
  // The master entry is refused by the drive here and not by a check of the block's inputs, so the
  // error is the one of the synchronous start, as for MC_GearIn.
  add_cases<Zk, uint16_t>(cases, "MC_ZK_GearIn ParID", {{"MasterParID", &Zk::MasterParID}},
                          {1, 0xFFFF}, kSyncMove, without_master<Zk>(good_zk));
  add_cases<Gp>(cases, "MC_GearInPos",
                {{"MasterSyncPosition", &Gp::MasterSyncPosition},
                 {"SlaveSyncPosition", &Gp::SlaveSyncPosition},
                 {"MasterStartDistance", &Gp::MasterStartDistance},
                 {"Velocity", &Gp::Velocity},
                 {"Acceleration", &Gp::Acceleration},
                 {"MasterMaxVelocity", &Gp::MasterMaxVelocity}},
                kNonFinite, kRangeError, good_gp);
  // Negative values are tried for these three inputs, but 0 is not, so the list makes no promise
  // about a start distance, speed or acceleration of 0.
  add_cases<Gp>(cases, "MC_GearInPos",
                {{"MasterStartDistance", &Gp::MasterStartDistance}, {"Velocity", &Gp::Velocity},
                 {"Acceleration", &Gp::Acceleration}},
                {-1.0f}, kRangeError, good_gp);
  // 1e12 is a finite float and passes a check for NaN and infinity. It does not fit a signed
  // 32-bit position, which ends at 2147483647, so a range check has to stand before the
  // conversion.
  add_cases<Gp>(cases, "MC_GearInPos",
                {{"MasterSyncPosition", &Gp::MasterSyncPosition},
                 {"SlaveSyncPosition", &Gp::SlaveSyncPosition}},
                {1e12f, -1e12f}, kRangeError, good_gp);
  add_cases<Gp, uint16_t>(cases, "MC_GearInPos", {{"RatioDenominator", &Gp::RatioDenominator}},
                          {0}, kRangeError, good_gp);
  add_cases<Gp, uint8_t>(cases, "MC_GearInPos", {{"SyncMode", &Gp::SyncMode}}, {0, 7, 255},
                         kRangeError, good_gp);
  axis_cases<Gp>(cases, "MC_GearInPos", good_gp);
  self_master_case<Gp>(cases, "MC_GearInPos", good_gp);
  // The same two ParIDs as for the other gear blocks, but this block reports kRangeError for them.
  add_cases<Gp, uint16_t>(cases, "MC_GearInPos ParID", {{"MasterParID", &Gp::MasterParID}},
                          {1, 0xFFFF}, kRangeError, without_master<Gp>(good_gp));
  // Up to here the cases are only stored. Their fill functions run when they are started, so they
  // see the axes of the running controller and not a state from the time the list was built.
  expect_refused(cases);
}

// The cam blocks share most of their rules but not their numbers: 253 is the linear profile for
// MC_ZK_CamIn, MC_ZK_CamDwell and MC_ZK_CamTransition, while MC_CamIn uses 255 for it and refuses
// 253. Lists of bad table numbers must not be copied from one block to another.
TEST_F(CellBadInputCoupling, BadInputsOfTheCamCouplingAreRefused) {
  using Ci = MC_CamIn_typ;
  using Ts = MC_CamTableSelect_typ;
  // Both scalings are 1, and the profile is a built-in one, so the good inputs do not depend on a
  // cam having been loaded into a slot.
  const auto good_ci = [](Ci& p) {
    p.MasterScaling = p.SlaveScaling = 1.0f;
    p.CamTableID = 255;  // the built-in linear profile
  };
  const auto good_ts = [](Ts& p) { std::strcpy(p.CamTable, "CamA"); };
  std::vector<Case> cases;
  add_cases<Ci>(cases, "MC_CamIn",
                {{"MasterOffset", &Ci::MasterOffset}, {"SlaveOffset", &Ci::SlaveOffset},
                 {"MasterScaling", &Ci::MasterScaling}, {"SlaveScaling", &Ci::SlaveScaling}},
                kNonFinite, kRangeError, good_ci);
  add_cases<Ci>(cases, "MC_CamIn",
                {{"MasterOffset", &Ci::MasterOffset}, {"SlaveOffset", &Ci::SlaveOffset},
                 {"MasterScaling", &Ci::MasterScaling}, {"SlaveScaling", &Ci::SlaveScaling}},
                {1e12f, -1e12f}, kRangeError, good_ci);
  // The master scaling has to be above 0. SlaveScaling is left out of this case, so a zero or
  // negative slave scaling is not claimed to be an error.
  add_cases<Ci>(cases, "MC_CamIn", {{"MasterScaling", &Ci::MasterScaling}}, {0.0f, -1.0f},
                kRangeError, good_ci);
  // The accepted start modes are not one closed range from 0: 2 is refused, while the ParID group
  // below starts with mode 7.
  add_cases<Ci, uint8_t>(cases, "MC_CamIn", {{"StartMode", &Ci::StartMode}}, {2, 255}, kRangeError,
                         good_ci);
  // 0, 15 and 253 are refused by their number alone. Slots 1 and 14 in the next group are valid
  // numbers that hold no profile, and they end with the same error.
  add_cases<Ci, uint8_t>(cases, "MC_CamIn", {{"CamTableID", &Ci::CamTableID}}, {0, 15, 253},
                         mc::mcERR_CAM_TABLE_ID, good_ci);
  // A slot that holds no profile, with a start position away from the
  // slave: refused before the positioning moves it.
  add_cases<Ci, uint8_t>(cases, "MC_CamIn empty slot", {{"CamTableID", &Ci::CamTableID}},
                         {1, 14}, mc::mcERR_CAM_TABLE_ID, [good_ci](Ci& p) {
                           good_ci(p);
                           // With an offset of 1000 the slave would first have to be positioned.
                           // The empty slot has to be found before that movement, otherwise the
                           // block would report its error with the slave already moved.
                           p.SlaveOffset = 1000.0f;
                         });
  axis_cases<Ci>(cases, "MC_CamIn", good_ci);
  self_master_case<Ci>(cases, "MC_CamIn", good_ci);
  // A master ParID the drive does not have, or that has no type (a start
  // without positioning, so that the ParID is read at once).
  add_cases<Ci, uint16_t>(cases, "MC_CamIn ParID", {{"MasterParID", &Ci::MasterParID}},
                          {1, 0xFFFF}, kRangeError, without_master<Ci>([good_ci](Ci& p) {
                            good_ci(p);
                            // In this mode the start does no positioning, so the master ParID is
                            // read straight away and the drive's refusal is the first thing that
                            // can happen.
                            p.StartMode = 7;
                          }));
  // The fill function sets nothing, so the name stays empty. That has its own error, unlike the
  // name without an end in the next case, which is a range error.
  cases.push_back(custom_case<Ts>("MC_CamTableSelect no name", "MC_CamTableSelect",
                                  mc::mcERR_NO_CAM_NAME, [](Ts&, const App&) {}));
  cases.push_back(custom_case<Ts>("MC_CamTableSelect name without an end", "MC_CamTableSelect",
                                  kRangeError, [](Ts& p, const App&) {
                                    // Filling the whole array leaves no terminating zero. The
                                    // block has to limit its search for the end to the array's
                                    // size, or it would read on into the members behind the name.
                                    std::memset(p.CamTable, 'A', sizeof p.CamTable);
                                  }));
  // The master is only latched, never used: not checked.
  axis_cases<Ts>(cases, "MC_CamTableSelect", good_ts, false);
  using Zc = MC_ZK_CamIn_typ;
  // The factors are integers in this block and floats in MC_ZK_CamDwell and MC_ZK_CamTransition.
  // That is why MasterFactor and SlaveFactor are in the NaN lists of those two and not in the one
  // below.
  const auto good_zc = [](Zc& p) {
    p.CamTableID = 253;  // the built-in linear profile
    p.MasterFactor = 1000;
    p.SlaveFactor = 1000;
  };
  add_cases<Zc>(cases, "MC_ZK_CamIn",
                {{"MasterStartPosition", &Zc::MasterStartPosition},
                 {"LeadInEntryDistance", &Zc::LeadInEntryDistance},
                 {"ExitPosition", &Zc::ExitPosition},
                 {"LeadInMasterDistance", &Zc::LeadInMasterDistance},
                 {"LeadInSlaveDistance", &Zc::LeadInSlaveDistance},
                 {"LeadOutMasterDistance", &Zc::LeadOutMasterDistance},
                 {"LeadOutSlaveDistance", &Zc::LeadOutSlaveDistance},
                 {"MasterMaxVelocity", &Zc::MasterMaxVelocity}},
                kNonFinite, kRangeError, good_zc);
  add_cases<Zc>(cases, "MC_ZK_CamIn",
                {{"MasterStartPosition", &Zc::MasterStartPosition},
                 {"LeadInSlaveDistance", &Zc::LeadInSlaveDistance}},
                {1e12f, -1e12f}, kRangeError, good_zc);
  // The valid modes have gaps: 5 and 8 are refused here, while mode 7 is used as a good one in the
  // ParID test further down. A single upper limit in the block would not be enough.
  add_cases<Zc, uint16_t>(cases, "MC_ZK_CamIn", {{"CouplingMode", &Zc::CouplingMode}},
                          {1, 3, 5, 8, 9, 10, 12, 0xFFFF}, kRangeError, good_zc);
  // A lead-in or lead-out cam whose master factor the automat would divide by.
  add_cases<Zc, int32_t>(cases, "MC_ZK_CamIn lead cams",
                         {{"LeadInMasterFactor", &Zc::LeadInMasterFactor},
                          {"LeadOutMasterFactor", &Zc::LeadOutMasterFactor}},
                         {0, -1}, kRangeError, [good_zc](Zc& p) {
                           // The lead-in and lead-out cams are both selected with good factors, so
                           // that one factor set to 0 or -1 is the only fault. The division by a
                           // lead cam's master factor matters once such a cam is selected.
                           good_zc(p);
                           p.LeadInCamTableID = p.LeadOutCamTableID = 253;
                           p.LeadInMasterFactor = p.LeadOutMasterFactor = 1000;
                           p.LeadInSlaveFactor = p.LeadOutSlaveFactor = 1000;
                         });
  add_cases<Zc, int32_t>(cases, "MC_ZK_CamIn", {{"MasterFactor", &Zc::MasterFactor}}, {0, -1},
                         kRangeError, good_zc);
  // 15 and 254 are refused for the main cam and for both lead cams. The value 0 is tried in the
  // next case for the main cam alone, because the good inputs leave the two lead cam numbers
  // unset.
  add_cases<Zc, uint8_t>(cases, "MC_ZK_CamIn",
                         {{"CamTableID", &Zc::CamTableID}, {"LeadInCamTableID", &Zc::LeadInCamTableID},
                          {"LeadOutCamTableID", &Zc::LeadOutCamTableID}},
                         {15, 254}, mc::mcERR_CAM_TABLE_ID, good_zc);
  add_cases<Zc, uint8_t>(cases, "MC_ZK_CamIn", {{"CamTableID", &Zc::CamTableID}}, {0},
                         mc::mcERR_CAM_TABLE_ID, good_zc);
  axis_cases<Zc>(cases, "MC_ZK_CamIn", good_zc);
  self_master_case<Zc>(cases, "MC_ZK_CamIn", good_zc);
  // With no master axis and no MasterParID there is nothing to follow, and the null counts as an
  // invalid axis. With a ParID set, a null master is a legal input, which the ParID test below
  // relies on.
  cases.push_back(custom_case<Zc>("MC_ZK_CamIn no master", "MC_ZK_CamIn", kAxisInvalid,
                                  [good_zc](Zc& p, const App&) {
                                    good_zc(p);
                                    p.Master = nullptr;
                                  }));
  using Cd = MC_ZK_CamDwell_typ;
  // The factors are floats here, so besides the NaN cases they can also be too large: 1e12 and
  // -1e12 are refused for both below.
  const auto good_cd = [](Cd& p) {
    p.CamTableID = 253;  // the built-in linear profile
    p.MasterFactor = 1000.0f;
    p.SlaveFactor = 1000.0f;
  };
  add_cases<Cd>(cases, "MC_ZK_CamDwell",
                {{"LeadInMasterDistance", &Cd::LeadInMasterDistance},
                 {"LeadInSlaveDistance", &Cd::LeadInSlaveDistance},
                 {"LeadInEntryDistance", &Cd::LeadInEntryDistance},
                 {"LeadOutMasterDistance", &Cd::LeadOutMasterDistance},
                 {"LeadOutSlaveDistance", &Cd::LeadOutSlaveDistance},
                 {"ExitPosition", &Cd::ExitPosition},
                 {"MasterStartPosition", &Cd::MasterStartPosition},
                 {"DwellDistance", &Cd::DwellDistance},
                 {"MasterFactor", &Cd::MasterFactor},
                 {"SlaveFactor", &Cd::SlaveFactor},
                 {"MasterMaxVelocity", &Cd::MasterMaxVelocity}},
                kNonFinite, kRangeError, good_cd);
  add_cases<Cd>(cases, "MC_ZK_CamDwell",
                {{"MasterStartPosition", &Cd::MasterStartPosition},
                 {"LeadInSlaveDistance", &Cd::LeadInSlaveDistance},
                 {"MasterFactor", &Cd::MasterFactor},
                 {"SlaveFactor", &Cd::SlaveFactor}},
                {1e12f, -1e12f}, kRangeError, good_cd);
  // A negative dwell or entry distance is refused; 0 is not among the bad values.
  add_cases<Cd>(cases, "MC_ZK_CamDwell",
                {{"DwellDistance", &Cd::DwellDistance},
                 {"LeadInEntryDistance", &Cd::LeadInEntryDistance}},
                {-1.0f}, kRangeError, good_cd);
  // 255, the linear profile of MC_CamIn, is a bad number for this block, whose own linear profile
  // is 253.
  add_cases<Cd, uint8_t>(cases, "MC_ZK_CamDwell", {{"CamTableID", &Cd::CamTableID}},
                         {0, 15, 254, 255}, mc::mcERR_CAM_TABLE_ID, good_cd);
  axis_cases<Cd>(cases, "MC_ZK_CamDwell", good_cd);
  self_master_case<Cd>(cases, "MC_ZK_CamDwell", good_cd);
  using Ad = MC_ZK_AutoCamDwell_typ;
  // This block is given distances in place of a table number and factors, so its cases check the
  // two distances and there is no case for a bad cam slot.
  const auto good_ad = [](Ad& p) {
    p.MasterDistance = 1000.0f;
    p.SlaveDistance = 100.0f;
  };
  add_cases<Ad>(cases, "MC_ZK_AutoCamDwell",
                {{"LeadInMasterDistance", &Ad::LeadInMasterDistance},
                 {"LeadInSlaveDistance", &Ad::LeadInSlaveDistance},
                 {"LeadOutMasterDistance", &Ad::LeadOutMasterDistance},
                 {"LeadOutSlaveDistance", &Ad::LeadOutSlaveDistance},
                 {"MasterStartPosition", &Ad::MasterStartPosition},
                 {"DwellDistance", &Ad::DwellDistance},
                 {"MasterDistance", &Ad::MasterDistance},
                 {"SlaveDistance", &Ad::SlaveDistance},
                 {"MasterMaxVelocity", &Ad::MasterMaxVelocity}},
                kNonFinite, kRangeError, good_ad);
  add_cases<Ad>(cases, "MC_ZK_AutoCamDwell",
                {{"MasterDistance", &Ad::MasterDistance}, {"SlaveDistance", &Ad::SlaveDistance}},
                {1e12f, -1e12f}, kRangeError, good_ad);
  // The master distance has to be above 0. The slave distance is only checked for NaN, infinity
  // and size, so a zero or negative slave distance is not listed as bad.
  add_cases<Ad>(cases, "MC_ZK_AutoCamDwell", {{"MasterDistance", &Ad::MasterDistance}},
                {0.0f, -1000.0f}, kRangeError, good_ad);
  axis_cases<Ad>(cases, "MC_ZK_AutoCamDwell", good_ad);
  self_master_case<Ad>(cases, "MC_ZK_AutoCamDwell", good_ad);
  using Zt = MC_ZK_CamTransition_typ;
  // The transition options are set to 7, all three low bits, so the bad value 8 below differs from
  // the accepted ones by a bit above them.
  const auto good_zt = [](Zt& p) {
    p.CamTableID = 253;  // the built-in linear profile
    p.MasterFactor = 1000.0f;
    p.SlaveFactor = 1000.0f;
    p.MasterInterval = 2000.0f;
    p.SlaveInterval = 2000.0f;
    p.TransitionOptions = 7;
  };
  add_cases<Zt>(cases, "MC_ZK_CamTransition",
                {{"LeadInMasterDistance", &Zt::LeadInMasterDistance},
                 {"LeadInSlaveDistance", &Zt::LeadInSlaveDistance},
                 {"LeadInEntryDistance", &Zt::LeadInEntryDistance},
                 {"LeadOutMasterDistance", &Zt::LeadOutMasterDistance},
                 {"LeadOutSlaveDistance", &Zt::LeadOutSlaveDistance},
                 {"ExitPosition", &Zt::ExitPosition},
                 {"SlaveTailDistance", &Zt::SlaveTailDistance},
                 {"MasterInterval", &Zt::MasterInterval},
                 {"SlaveInterval", &Zt::SlaveInterval},
                 {"MasterStartPosition", &Zt::MasterStartPosition},
                 {"MasterFactor", &Zt::MasterFactor},
                 {"SlaveFactor", &Zt::SlaveFactor},
                 {"MasterMaxVelocity", &Zt::MasterMaxVelocity},
                 {"AdaptTime", &Zt::AdaptTime}},
                kNonFinite, kRangeError, good_zt);
  add_cases<Zt>(cases, "MC_ZK_CamTransition",
                {{"MasterStartPosition", &Zt::MasterStartPosition},
                 {"LeadOutSlaveDistance", &Zt::LeadOutSlaveDistance},
                 {"MasterFactor", &Zt::MasterFactor}},
                {1e12f, -1e12f}, kRangeError, good_zt);
  // An interval of 0 is refused as well as a negative one, unlike the distances of this block, for
  // which 0 is not tried.
  add_cases<Zt>(cases, "MC_ZK_CamTransition", {{"MasterInterval", &Zt::MasterInterval}},
                {0.0f, -1.0f}, kRangeError, good_zt);
  // AdaptMasterFactor is an integer input with the same bad values as the options: 8 and 0xFFFF.
  add_cases<Zt, uint16_t>(cases, "MC_ZK_CamTransition",
                          {{"TransitionOptions", &Zt::TransitionOptions},
                           {"AdaptMasterFactor", &Zt::AdaptMasterFactor}},
                          {8, 0xFFFF}, kRangeError, good_zt);
  add_cases<Zt, uint8_t>(cases, "MC_ZK_CamTransition", {{"CamTableID", &Zt::CamTableID}},
                         {0, 15, 254}, mc::mcERR_CAM_TABLE_ID, good_zt);
  axis_cases<Zt>(cases, "MC_ZK_CamTransition", good_zt);
  self_master_case<Zt>(cases, "MC_ZK_CamTransition", good_zt);
  cases.push_back(custom_case<Zt>("MC_ZK_CamTransition no master", "MC_ZK_CamTransition",
                                  kAxisInvalid, [good_zt](Zt& p, const App&) {
                                    good_zt(p);
                                    p.Master = nullptr;
                                  }));
  // Decoupling a slave that is not coupled.
  cases.push_back(custom_case<MC_GearOut_typ>("MC_GearOut uncoupled", "MC_GearOut", kNotAllowed,
                                              [](MC_GearOut_typ&, const App&) {}));
  cases.push_back(custom_case<MC_CamOut_typ>("MC_CamOut uncoupled", "MC_CamOut", kNotAllowed,
                                             [](MC_CamOut_typ&, const App&) {}));
  // These cases run on a slave that is not coupled, yet they expect the axis errors and not
  // kNotAllowed. The block therefore has to check the reference before it looks at the coupling
  // state.
  axis_cases<MC_GearOut_typ>(cases, "MC_GearOut", [](MC_GearOut_typ&) {});
  expect_refused(cases);
}

// MC_Phasing takes its shift at its start, so a bad PhaseShift is refused here. MC_ZK_Phasing and
// MC_ZK_Offset take theirs at the StartShift edge on a coupled slave, so their Shift is missing
// from the lists below and is checked by the test of the coupled slave.
TEST_F(CellBadInputCoupling, BadInputsOfThePhaseAndOffsetShiftsAreRefused) {
  using Ph = MC_Phasing_typ;
  using Sh = MC_ZK_Shift_typ;
  const auto good_ph = [](Ph& p) {
    p.PhaseShift = 100.0f;
    p.Velocity = 1000.0f;
    p.Acceleration = 10000.0f;
  };
  const auto good_sh = [](Sh& p) {
    p.Shift = 100.0f;
    p.Velocity = 1000.0f;
    p.Acceleration = 10000.0f;
    p.Mode = 1;
  };
  std::vector<Case> cases;
  add_cases<Ph>(cases, "MC_Phasing",
                {{"PhaseShift", &Ph::PhaseShift}, {"Velocity", &Ph::Velocity},
                 {"Acceleration", &Ph::Acceleration}},
                kNonFinite, kRangeError, good_ph);
  add_cases<Ph>(cases, "MC_Phasing", {{"PhaseShift", &Ph::PhaseShift}}, {1e12f, -1e12f},
                kRangeError, good_ph);
  // A shift with no speed or no acceleration would not come to an end, so both must be above 0; a
  // negative value is not turned into its amount.
  add_cases<Ph>(cases, "MC_Phasing",
                {{"Velocity", &Ph::Velocity}, {"Acceleration", &Ph::Acceleration}},
                {0.0f, -1000.0f}, kRangeError, good_ph);
  axis_cases<Ph>(cases, "MC_Phasing", good_ph);
  // Both blocks use the same instance type, so one list of cases covers them and differs only in
  // the function that is bound by name.
  for (const char* block : {"MC_ZK_Phasing", "MC_ZK_Offset"}) {
    const std::string b = block;
    add_cases<Sh>(cases, b,
                  {{"Velocity", &Sh::Velocity},
                   {"Acceleration", &Sh::Acceleration}, {"MasterDistance", &Sh::MasterDistance},
                   {"MasterMaxVelocity", &Sh::MasterMaxVelocity}},
                  kNonFinite, kRangeError, good_sh);
    add_cases<Sh>(cases, b, {{"MasterDistance", &Sh::MasterDistance}}, {1e12f, -1e12f},
                  kRangeError, good_sh);
    add_cases<Sh, uint16_t>(cases, b, {{"ShiftMode", &Sh::ShiftMode}}, {4, 0xFFFF}, kRangeError,
                            good_sh);
    // Mode 0 is refused, so the good inputs have to set a mode explicitly; they use 1.
    add_cases<Sh, uint16_t>(cases, b, {{"Mode", &Sh::Mode}}, {0, 9, 0xFFFF}, kRangeError, good_sh);
    axis_cases<Sh>(cases, b, good_sh);
  }
  expect_refused(cases);
}

// The inputs of this block lie in nested structures (Switches, TrackOptions, Outputs), which a
// plain pointer to a member of the block cannot reach. The cases therefore carry setter functions,
// and the two axis references are looped over by hand instead of through axis_cases.
TEST_F(CellBadInputCoupling, BadInputsOfTheDigitalCamSwitchAreRefused) {
  using Dc = MC_DigitalCamSwitch_typ;
  // The positions come from the virtual axis and the output belongs to the real one, so the block
  // has two axis inputs to check. The one switch is on from 100 to 200 within a period of 1000.
  const auto good = [](Dc& p, const App& app) {
    p.Axis = app.master;
    p.Switches.FirstOnPosition[0] = 100.0f;
    p.Switches.LastOnPosition[0] = 200.0f;
    p.Switches.Period = 1000.0f;
    p.Outputs.Axis = app.axis;
    p.Outputs.Module = 1;
    p.Outputs.Channel = 1;
    p.EnableMask = 1;
  };
  std::vector<Case> cases;
  // The setter takes a value so that one entry can be combined with each of the non-finite
  // numbers. Entries with a fixed bad value ignore the argument.
  struct Bad {
    std::string name;
    std::function<void(Dc&, float)> set;
  };
  // Index 15 is included although the good inputs fill index 0 alone, so a NaN in a switch entry
  // that looks unused is still refused.
  const Bad reals[] = {
      {"FirstOnPosition[0]", [](Dc& p, float v) { p.Switches.FirstOnPosition[0] = v; }},
      {"LastOnPosition[0]", [](Dc& p, float v) { p.Switches.LastOnPosition[0] = v; }},
      {"FirstOnPosition[15]", [](Dc& p, float v) { p.Switches.FirstOnPosition[15] = v; }},
      {"Period", [](Dc& p, float v) { p.Switches.Period = v; }},
      {"Hysteresis", [](Dc& p, float v) { p.TrackOptions.Hysteresis = v; }},
  };
  for (const Bad& b : reals) {
    // std::to_string turns these values into nan, inf and -inf, which keeps the case names
    // distinct and readable in a failure report.
    for (const float v : kNonFinite) {
      cases.push_back(custom_case<Dc>("MC_DigitalCamSwitch " + b.name + "=" + std::to_string(v),
                                      "MC_DigitalCamSwitch", kRangeError,
                                      [good, b, v](Dc& p, const App& app) {
                                        good(p, app);
                                        b.set(p, v);
                                      }));
    }
  }
  // Switch points the cam controller does not have (beyond its positions,
  // a last before its first, a negative period) and an output it does not
  // have.
  const Bad others[] = {
      {"FirstOnPosition[0]=1e12", [](Dc& p, float) { p.Switches.FirstOnPosition[0] = 1e12f; }},
      {"LastOnPosition[0]=-1e12", [](Dc& p, float) { p.Switches.LastOnPosition[0] = -1e12f; }},
      {"LastOnPosition[0]=50", [](Dc& p, float) { p.Switches.LastOnPosition[0] = 50.0f; }},
      {"Period=-1000", [](Dc& p, float) { p.Switches.Period = -1000.0f; }},
      {"Period=1e12", [](Dc& p, float) { p.Switches.Period = 1e12f; }},
      {"Hysteresis=1e12", [](Dc& p, float) { p.TrackOptions.Hysteresis = 1e12f; }},
      {"Module=0", [](Dc& p, float) { p.Outputs.Module = 0; }},
      {"Module=5", [](Dc& p, float) { p.Outputs.Module = 5; }},
      {"Channel=0", [](Dc& p, float) { p.Outputs.Channel = 0; }},
      {"Channel=11", [](Dc& p, float) { p.Outputs.Channel = 11; }},
  };
  // The 0.0f only fills the setter's signature. Some of these values are bad only together with
  // the good inputs: LastOnPosition 50 is a valid position by itself but lies before the
  // FirstOnPosition of 100.
  for (const Bad& b : others) {
    cases.push_back(custom_case<Dc>("MC_DigitalCamSwitch " + b.name, "MC_DigitalCamSwitch",
                                    kRangeError, [good, b](Dc& p, const App& app) {
                                      good(p, app);
                                      b.set(p, 0.0f);
                                    }));
  }
  // The cast gives the null pointer the same type as the second element; without it the list in
  // the loop would have no common type to deduce.
  for (MOVIQAXIS_typ* bad : {static_cast<MOVIQAXIS_typ*>(nullptr), &g_stray_axis}) {
    const uint16_t error = bad == nullptr ? kAxisInvalid : kAxisStruct;
    const std::string ref = bad == nullptr ? "null" : "stray";
    cases.push_back(custom_case<Dc>("MC_DigitalCamSwitch Axis " + ref, "MC_DigitalCamSwitch",
                                    error, [good, bad](Dc& p, const App& app) {
                                      good(p, app);
                                      p.Axis = bad;
                                    }));
    cases.push_back(custom_case<Dc>("MC_DigitalCamSwitch Outputs.Axis " + ref,
                                    "MC_DigitalCamSwitch", error,
                                    [good, bad](Dc& p, const App& app) {
                                      good(p, app);
                                      p.Outputs.Axis = bad;
                                    }));
  }
  expect_refused(cases);
}

// The cam automat's control and event loader, the automat position read,
// the profile download and save and the profile calculations refuse a bad
// value before anything is sent or stored.
TEST_F(CellBadInputCoupling, BadInputsOfTheCamAutomatAndProfileBlocksAreRefused) {
  using Ac = MC_ZK_AutControl_typ;
  using Ev = MC_ZK_InitAutEvent_typ;
  using Obj = MC_ZK_DownloadCamProfileObj_typ;
  using Dat = MC_ZK_DownloadCamProfileData_typ;
  using Sv = MC_ZK_SaveCamProfileObj_typ;
  using Pts = MC_ZK_CalcCamFromPoints_typ;
  using Sp = MC_ZK_GetCamSlavePosition_typ;
  using Mp = MC_ZK_GetCamMasterPosition_typ;
  // A profile of one line: 1000 master units, 500 slave units.
  static CamPolyData profile{};
  // The line's slope of 0.5 over a master length of 1000 gives 500, which matches y_period. A good
  // profile is needed so that the cases which pass it are refused for their index, position or
  // factor and not for the profile.
  profile.x_period = 1000;
  profile.y_period = 500;
  profile.poly_count = 1;
  profile.poly[0].a[1] = 0.5f;
  profile.poly[0].x_end = 1000.0f;
  // This one configuration is shared by many cases. It is static, so the fill functions can use it
  // without capturing it and the pointer given to a block stays valid, but each case has to reset
  // it before changing a value.
  static mc::CamAutConfig config{};
  static const float master[3] = {0.0f, 500.0f, 1000.0f};
  // The table serves the point calculation as its input and the reverse calculation as its output
  // buffer, so a case that needs certain values in it writes them when it starts.
  static float slave[3] = {};
  static CamPolyData calculated{};
  std::vector<Case> cases;
  // The automat control: a lock the drive does not have, no data, a
  // configuration with a value that is no number or a reserved value set.
  const auto good_ac = [](Ac& p) {
    p.Deceleration = kRamp;
    p.DataAddress = &config;
  };
  // InitData is not set in these cases, so the configuration is not the thing under test: a bad
  // lock is refused on its own.
  add_cases<Ac, uint8_t>(cases, "MC_ZK_AutControl", {{"ParLock", &Ac::ParLock}}, {3, 255},
                         kRangeError, good_ac);
  // A named change to a configuration. The same type is used for the MC_ZK_AutControl cases here
  // and for the MC_ZK_InitAutData cases further down.
  struct ConfigBad {
    const char* name;
    std::function<void(mc::CamAutConfig&)> set;
  };
  const ConfigBad configs[] = {
      {"StartPosition=nan", [](mc::CamAutConfig& c) { c.StartPosition = kNaN; }},
      {"MaxMasterVelocity=inf", [](mc::CamAutConfig& c) { c.MaxMasterVelocity = kInf; }},
      {"RelStartPosition[4]=-inf", [](mc::CamAutConfig& c) { c.RelStartPosition[3] = -kInf; }},
      {"StartState=15", [](mc::CamAutConfig& c) { c.StartState = 15; }},
      {"Reserved=1", [](mc::CamAutConfig& c) { c.Reserved = 1.0f; }},
  };
  for (const ConfigBad& b : configs) {
    cases.push_back(custom_case<Ac>(std::string("MC_ZK_AutControl ") + b.name, "MC_ZK_AutControl",
                                    kRangeError, [good_ac, b](Ac& p, const App& app) {
                                      // The reset and the bad value are applied when the case
                                      // starts and not while the list is built. Done in the loop
                                      // outside the lambda, the shared configuration would hold
                                      // just the last entry's value for all the cases.
                                      config = mc::CamAutConfig{};
                                      config.Master = app.master;
                                      b.set(config);
                                      good_ac(p);
                                      // InitData asks the block to take the configuration behind
                                      // DataAddress. Without it the bad value would not be looked
                                      // at.
                                      p.InitData = 1;
                                    }));
  }
  cases.push_back(custom_case<Ac>("MC_ZK_AutControl DataAddress=0", "MC_ZK_AutControl",
                                  mc::mcERR_DATA_ADDRESS, [](Ac& p, const App&) {
                                    // DataAddress is left null on purpose while InitData is set,
                                    // so the address has to be checked before the configuration is
                                    // read.
                                    p.Deceleration = kRamp;
                                    p.InitData = 1;
                                  }));
  axis_cases<Ac>(cases, "MC_ZK_AutControl", good_ac);
  // The automat command block: a halt deceleration that is no number, a
  // lock the drive does not have (sent once the block is valid).
  using Acm = MC_ZK_AutCommand_typ;
  // SetParLock belongs to the good inputs because this block uses ParLock on that command; the bad
  // lock numbers 3 and 255 would otherwise not be looked at.
  const auto good_acm = [](Acm& p) {
    p.Deceleration = kRamp;
    p.SetParLock = 1;
  };
  add_cases<Acm>(cases, "MC_ZK_AutCommand", {{"Deceleration", &Acm::Deceleration}}, kNonFinite,
                 kRangeError, good_acm);
  add_cases<Acm, uint8_t>(cases, "MC_ZK_AutCommand", {{"ParLock", &Acm::ParLock}}, {3, 255},
                          kRangeError, good_acm);
  axis_cases<Acm>(cases, "MC_ZK_AutCommand", good_acm);
  // The compensation-gear check: a mode it does not have, values that are
  // no number or beyond drive units; nothing reaches the drive.
  using Chk = MC_ZK_CheckAutCompensation_typ;
  // The slave's speed range is symmetric, from -400 to 400, and both accelerations are equal. Mode
  // 1 lies between the refused modes 0 and 5.
  const auto good_chk = [](Chk& p) {
    p.Mode = 1;
    p.MasterMaxVelocity = 100.0f;
    p.MasterCompDistance = 90.0f;
    p.SlaveCompDistance = 20.0f;
    p.StartSlope = 1.0f;
    p.SlaveMaxVelocity = 400.0f;
    p.SlaveMinVelocity = -400.0f;
    p.SlaveMaxAccel1 = p.SlaveMaxAccel2 = 2000.0f;
  };
  add_cases<Chk, uint16_t>(cases, "MC_ZK_CheckAutCompensation", {{"Mode", &Chk::Mode}},
                           {0, 5, 0xFFFF}, kRangeError, good_chk);
  add_cases<Chk>(cases, "MC_ZK_CheckAutCompensation",
                 {{"MasterMaxVelocity", &Chk::MasterMaxVelocity},
                  {"MasterCompDistance", &Chk::MasterCompDistance},
                  {"SlaveCompDistance", &Chk::SlaveCompDistance},
                  {"StartSlope", &Chk::StartSlope},
                  {"EndSlope", &Chk::EndSlope},
                  {"SlaveMaxVelocity", &Chk::SlaveMaxVelocity},
                  {"SlaveMinVelocity", &Chk::SlaveMinVelocity},
                  {"SlaveMaxAccel1", &Chk::SlaveMaxAccel1},
                  {"SlaveMaxAccel2", &Chk::SlaveMaxAccel2}},
                 kNonFinite, kRangeError, good_chk);
  // 3.0e38 is just below the largest float, about 3.4e38, so it is still a finite number. It is
  // refused because it does not fit the drive's units, which a check for finite values alone would
  // miss.
  add_cases<Chk>(cases, "MC_ZK_CheckAutCompensation",
                 {{"MasterCompDistance", &Chk::MasterCompDistance},
                  {"SlaveCompDistance", &Chk::SlaveCompDistance}},
                 {3.0e38f, -3.0e38f}, kRangeError, good_chk);
  // Without a master the master values are drive units: only a master
  // that is no axis is refused.
  axis_cases<Chk>(cases, "MC_ZK_CheckAutCompensation", good_chk, false);
  // The pitch-error and backlash compensation: modes and sources it does
  // not have, values that are no number, a negative backlash, tables
  // without data or with too many points.
  using Pbc = MC_ZK_MechPosDeviationComp_typ;
  // Three points are the smallest table that this block accepts in these tests: Count 3 is good,
  // and Count 2 ends with the error for too few points.
  static const float table_x[3] = {0.0f, 10.0f, 20.0f};
  static const float table_d[3] = {0.0f, 0.1f, 0.2f};
  // Mode 3 takes its points from Table. Mode 1 needs TablePositive and TableNegative instead, as
  // the later cases show, so the mode and the table have to be changed together.
  const auto good_pbc = [](Pbc& p) {
    p.Mode = 3;
    p.Table = {table_x, table_d, 3, {}};
  };
  // 256 and 262 are 0x100 and 0x106: the refused modes 0 and 6 again with bit 8 added. The added
  // bit must not make them pass.
  add_cases<Pbc, uint16_t>(cases, "MC_ZK_MechPosDeviationComp", {{"Mode", &Pbc::Mode}},
                           {0, 6, 256, 262, 0xFFFF}, kRangeError, good_pbc);
  add_cases<Pbc, uint16_t>(cases, "MC_ZK_MechPosDeviationComp",
                           {{"PositionSource", &Pbc::PositionSource}}, {3, 0xFFFF}, kRangeError,
                           good_pbc);
  add_cases<Pbc>(cases, "MC_ZK_MechPosDeviationComp",
                 {{"Backlash", &Pbc::Backlash},
                  {"FilterCompensationTime", &Pbc::FilterCompensationTime},
                  {"MaxFlangeChangeSpeed", &Pbc::MaxFlangeChangeSpeed},
                  {"CompensationTime", &Pbc::CompensationTime},
                  {"NoiseLimit", &Pbc::NoiseLimit},
                  {"BacklashInertia", &Pbc::BacklashInertia},
                  {"PositiveStartPosition", &Pbc::PositiveStartPosition},
                  {"NegativeStartPosition", &Pbc::NegativeStartPosition}},
                 kNonFinite, kRangeError, good_pbc);
  add_cases<Pbc>(cases, "MC_ZK_MechPosDeviationComp", {{"Backlash", &Pbc::Backlash}}, {-1.0f},
                 kRangeError, good_pbc);
  // The arrays hold three points, so the count has to be refused before the points are read; a
  // block that first walked the table would run past its end.
  cases.push_back(custom_case<Pbc>("MC_ZK_MechPosDeviationComp Table.Count=1001",
                                   "MC_ZK_MechPosDeviationComp", kRangeError,
                                   [good_pbc](Pbc& p, const App&) {
                                     good_pbc(p);
                                     p.Table.Count = 1001;
                                   }));
  cases.push_back(custom_case<Pbc>("MC_ZK_MechPosDeviationComp Table.Positions=0",
                                   "MC_ZK_MechPosDeviationComp", mc::mcERR_DATA_ADDRESS,
                                   [good_pbc](Pbc& p, const App&) {
                                     good_pbc(p);
                                     p.Table.Positions = nullptr;
                                   }));
  // The virtual axis is a valid reference, so this is neither kAxisInvalid nor kAxisStruct: the
  // axis exists but is of a kind this block does not work on.
  cases.push_back(custom_case<Pbc>("MC_ZK_MechPosDeviationComp Axis=virtual",
                                   "MC_ZK_MechPosDeviationComp", mc::mcERR_AXIS_TYPE,
                                   [good_pbc](Pbc& p, const App& app) {
                                     good_pbc(p);
                                     p.Axis = app.master;
                                   }));
  axis_cases<Pbc>(cases, "MC_ZK_MechPosDeviationComp", good_pbc);
  // Tables whose profile cannot be calculated: no deviations, too few
  // points, a point that is no number, positions that do not increase, a
  // last point beyond the drive's positions; a backlash table missing for
  // a mode that compensates each direction; an object name without its
  // end.
  static float bad_x[3] = {};
  // Writable copies of table_x and table_d. The cases damage single points in them and leave the
  // good tables untouched for the cases that use those.
  static float bad_d[3] = {};
  // The expected error is stored per entry, because the same table can fail in different ways: a
  // bad number, the order of the points, their count or the last position.
  struct TableBad {
    const char* name;
    std::function<void(Pbc&)> set;
    uint16_t error;
  };
  // The positions start as 0, 10, 20. Setting the middle one to 30 makes them fall from 30 to 20,
  // and setting it to 0 repeats the first, so equal positions are refused too. A last position of
  // 1e12 still increases, passes the order check and fails as a last position.
  const TableBad tables[] = {
      {"Table.Deviations=0", [](Pbc& p) { p.Table.Deviations = nullptr; }, mc::mcERR_DATA_ADDRESS},
      {"Table.Count=0", [](Pbc& p) { p.Table.Count = 0; }, kRangeError},
      {"Table.Count=2", [](Pbc& p) { p.Table.Count = 2; }, mc::mcERR_CAM_FEW_POINTS},
      {"Positions[1]=nan", [](Pbc&) { bad_x[1] = kNaN; }, kRangeError},
      {"Deviations[1]=inf", [](Pbc&) { bad_d[1] = kInf; }, kRangeError},
      {"Deviations[2]=-inf", [](Pbc&) { bad_d[2] = -kInf; }, kRangeError},
      {"Positions[1]=30", [](Pbc&) { bad_x[1] = 30.0f; }, mc::mcERR_CAM_NOT_MONOTONIC},
      {"Positions[1]=0", [](Pbc&) { bad_x[1] = 0.0f; }, mc::mcERR_CAM_NOT_MONOTONIC},
      {"Positions[2]=1e12", [](Pbc&) { bad_x[2] = 1e12f; }, mc::mcERR_CAM_LAST_POSITION},
      {"Mode=1 without TablePositive", [](Pbc& p) { p.Mode = 1; }, mc::mcERR_DATA_ADDRESS},
      {"Mode=1 without TableNegative",
       [](Pbc& p) {
         p.Mode = 1;
         // One direction is now complete, so the missing negative table is the only fault left.
         // The case before it leaves both out and fails at the positive one.
         p.TablePositive = p.Table;
       },
       mc::mcERR_DATA_ADDRESS},
      {"PositiveObjectName without an end",
       [](Pbc& p) { std::memset(p.PositiveObjectName, 'A', sizeof p.PositiveObjectName); },
       kRangeError},
      {"NegativeObjectName without an end",
       [](Pbc& p) {
         p.Mode = 1;
         // Both tables are filled in, because in mode 1 a missing table has an error of its own
         // and would hide the check of the name.
         p.TablePositive = p.TableNegative = p.Table;
         std::memset(p.NegativeObjectName, 'A', sizeof p.NegativeObjectName);
       },
       kRangeError},
  };
  for (const TableBad& t : tables) {
    cases.push_back(custom_case<Pbc>(std::string("MC_ZK_MechPosDeviationComp ") + t.name,
                                     "MC_ZK_MechPosDeviationComp", t.error,
                                     [t](Pbc& p, const App&) {
                                       // The points are restored at the start of each case.
                                       // Without this a NaN written by one case would still be in
                                       // the table for the following ones, and they would fail
                                       // with its error instead of their own.
                                       for (int i = 0; i < 3; ++i) {
                                         bad_x[i] = table_x[i];
                                         bad_d[i] = table_d[i];
                                       }
                                       p.Mode = 3;
                                       p.Table = {bad_x, bad_d, 3, {}};
                                       // The change comes after the good inputs, since it may
                                       // replace the mode, the count or a table pointer set just
                                       // above.
                                       t.set(p);
                                     }));
  }
  // The null master was left out by axis_cases because it is a legal input of this block. A master
  // that is given but is no axis still has to be refused, and this case covers it.
  cases.push_back(custom_case<Chk>("MC_ZK_CheckAutCompensation master stray",
                                   "MC_ZK_CheckAutCompensation", kAxisStruct,
                                   [good_chk](Chk& p, const App&) {
                                     good_chk(p);
                                     p.Master = &g_stray_axis;
                                   }));
  // An event record the automat does not have.
  const auto good_ev = [](Ev& p) {
    // State 1 with an event of type 12 that leads to state 2. The same type and next state appear
    // in the configuration cases below as the good part of an event.
    p.StateIndex = 1;
    p.Type = 12;
    p.NextState = 2;
  };
  // 15 and 254 are refused as a state index. 255 is not in this list, although the event index in
  // the next case is refused for it.
  add_cases<Ev, uint8_t>(cases, "MC_ZK_InitAutEvent", {{"StateIndex", &Ev::StateIndex}}, {15, 254},
                         kRangeError, good_ev);
  add_cases<Ev, uint8_t>(cases, "MC_ZK_InitAutEvent", {{"EventIndex", &Ev::EventIndex}}, {5, 255},
                         kRangeError, good_ev);
  add_cases<Ev, uint8_t>(cases, "MC_ZK_InitAutEvent",
                         {{"NextState", &Ev::NextState}, {"Attribute", &Ev::Attribute}}, {15, 254},
                         kRangeError, good_ev);
  add_cases<Ev, uint32_t>(cases, "MC_ZK_InitAutEvent", {{"Action", &Ev::Action}}, {2, 0xFFFFFFFF},
                          kRangeError, good_ev);
  // A start state the automat does not have.
  add_cases<MC_ZK_InitAutPar_typ, uint8_t>(cases, "MC_ZK_InitAutPar",
                                           {{"StartState", &MC_ZK_InitAutPar_typ::StartState}},
                                           {15, 255}, kRangeError,
                                           [](MC_ZK_InitAutPar_typ&) {});
  // One state: a value the automat refuses, refused before the list so
  // that the state keeps what it had.
  using St = MC_ZK_InitAutState_typ;
  // CamDataIndex 0xFFFF with factors 1 and 1 stands for a linear state, as in the helper linear
  // below, so no profile has to be in the drive. CompLimitsUsed is set so that the compensation
  // limits are in use and their bad values matter.
  const auto good_st = [](St& p) {
    p.StateIndex = 1;
    p.CamDataIndex = 0xFFFF;
    p.MasterFactor = 1;
    p.SlaveFactor = 1;
    p.CompLimitsUsed = 1;
    p.MaxSlaveCompVelocity = 1000.0f;
    p.MaxSlaveCompAccel1 = p.MaxSlaveCompAccel2 = kRamp;
  };
  add_cases<St>(cases, "MC_ZK_InitAutState",
                {{"MasterCompDistance", &St::MasterCompDistance},
                 {"SlaveCompDistance", &St::SlaveCompDistance},
                 {"MinMasterCompDistance", &St::MinMasterCompDistance},
                 {"MinSlaveCompVelocity", &St::MinSlaveCompVelocity},
                 {"MaxSlaveCompVelocity", &St::MaxSlaveCompVelocity},
                 {"MaxSlaveCompAccel1", &St::MaxSlaveCompAccel1},
                 {"MaxSlaveCompAccel2", &St::MaxSlaveCompAccel2},
                 {"CompJoltTime", &St::CompJoltTime}},
                kNonFinite, kRangeError, good_st);
  add_cases<St, uint8_t>(cases, "MC_ZK_InitAutState", {{"StateIndex", &St::StateIndex}}, {15, 255},
                         kRangeError, good_st);
  // The index is refused at 15 and also at 0xFFFD, close to the special value 0xFFFF that the good
  // inputs use. A test for "large means special" would wrongly accept it.
  add_cases<St, uint16_t>(cases, "MC_ZK_InitAutState", {{"CamDataIndex", &St::CamDataIndex}},
                          {15, 0xFFFD}, kRangeError, good_st);
  // Besides 0 and -1, the largest signed 32-bit value 0x7FFFFFFF is refused, so a positive factor
  // has an upper limit too.
  add_cases<St, int32_t>(cases, "MC_ZK_InitAutState", {{"MasterFactor", &St::MasterFactor}},
                         {0, -1, 0x7FFFFFFF}, kRangeError, good_st);
  // Refused modes lie on both sides of the valid ones: 1 and 29 below, 41 and 255 above. Mode 30
  // is used as a good one in the configuration cases.
  add_cases<St, uint8_t>(cases, "MC_ZK_InitAutState", {{"CompMode", &St::CompMode}},
                         {1, 29, 41, 255}, kRangeError, good_st);
  add_cases<St>(cases, "MC_ZK_InitAutState", {{"MinMasterCompDistance", &St::MinMasterCompDistance}},
                {-1.0f, 1e12f}, kRangeError, good_st);
  // Negative speeds are legal here, so both signs of 1e30 are tried: the value is refused for its
  // size and not for its sign.
  add_cases<St>(cases, "MC_ZK_InitAutState",
                {{"MinSlaveCompVelocity", &St::MinSlaveCompVelocity},
                 {"MaxSlaveCompVelocity", &St::MaxSlaveCompVelocity}},
                {1e30f, -1e30f}, kRangeError, good_st);
  // An acceleration limit has to be above 0. The good inputs set CompLimitsUsed, so these limits
  // take part in the check.
  add_cases<St>(cases, "MC_ZK_InitAutState",
                {{"MaxSlaveCompAccel1", &St::MaxSlaveCompAccel1},
                 {"MaxSlaveCompAccel2", &St::MaxSlaveCompAccel2}},
                {0.0f, -kRamp}, kRangeError, good_st);
  add_cases<St>(cases, "MC_ZK_InitAutState", {{"CompJoltTime", &St::CompJoltTime}},
                {-0.1f, 10.5f}, kRangeError, good_st);
  axis_cases<St>(cases, "MC_ZK_InitAutState", good_st);
  // The whole configuration: a start state, a state value or an event the
  // automat does not have.
  const auto linear = [](mc::CamAutConfigState& s) {
    // Turns a state of the freshly reset configuration into a valid linear one. A case calls it
    // first and then spoils one field, so that field is what gets refused.
    s.CamDataIndex = 0xFFFF;
    s.MasterFactor = 1;
    s.SlaveFactor = 1;
  };
  // The event values are positional. By the case names the first is Type, the fourth Action and
  // the fifth NextState, so an event of {12, 0, {}, 0, 2, {}} would be good, and each entry
  // differs from it in one place.
  const ConfigBad whole[] = {
      {"State[2].CamDataIndex=15", [](mc::CamAutConfig& c) { c.State[2].CamDataIndex = 15; }},
      {"State[2].MasterFactor=0",
       [linear](mc::CamAutConfig& c) {
         linear(c.State[2]);
         c.State[2].MasterFactor = 0;
       }},
      {"State[2].CompMode=1",
       [linear](mc::CamAutConfig& c) {
         linear(c.State[2]);
         c.State[2].CompMode = 1;
       }},
      {"State[2].RelEntryDistance=-1",
       [linear](mc::CamAutConfig& c) {
         linear(c.State[2]);
         c.State[2].CompMode = 30;
         c.State[2].RelEntryDistance = -1.0f;
       }},
      {"State[2].MaxSlaveCompAccel1=0",
       [linear](mc::CamAutConfig& c) {
         linear(c.State[2]);
         c.State[2].CompMode = 30;
         c.State[2].CompLimitsUsed = 1;
         // With the limits in use, only the second acceleration is set. The first keeps the 0 of
         // the reset configuration and is the value that is refused.
         c.State[2].MaxSlaveCompAccel2 = kRamp;
       }},
      {"State[1].Event[0].Type=14",
       [](mc::CamAutConfig& c) { c.State[1].Event[0] = {14, 0, {}, 0, 2, {}}; }},
      {"StartState=15", [](mc::CamAutConfig& c) { c.StartState = 15; }},
      {"State[1].Event[0].NextState=15",
       [](mc::CamAutConfig& c) { c.State[1].Event[0] = {12, 0, {}, 0, 15, {}}; }},
      {"State[1].Event[0].Action=2",
       [](mc::CamAutConfig& c) { c.State[1].Event[0] = {12, 0, {}, 2, 2, {}}; }},
  };
  for (const ConfigBad& b : whole) {
    cases.push_back(custom_case<MC_ZK_InitAutData_typ>(
        std::string("MC_ZK_InitAutData ") + b.name, "MC_ZK_InitAutData", kRangeError,
        [b](MC_ZK_InitAutData_typ& p, const App& app) {
          // As for MC_ZK_AutControl, the shared configuration is reset and damaged when the case
          // starts, so no value is left over from the case before.
          config = mc::CamAutConfig{};
          config.Master = app.master;
          b.set(config);
          // 255 in both indices selects the whole configuration instead of one state or one event,
          // so a fault in any of its states has to be found.
          p.StateIndex = 255;
          p.EventIndex = 255;
          p.DataAddress = &config;
        }));
  }
  axis_cases<Ev>(cases, "MC_ZK_InitAutEvent", good_ev);
  axis_cases<MC_ZK_ReadAutPosition_typ>(cases, "MC_ZK_ReadAutPosition",
                                        [](MC_ZK_ReadAutPosition_typ&) {});
  // Downloads to a slot the drive does not have, or of no data; a save
  // with a version beyond 9999.
  const auto good_obj = [](Obj& p) {
    // Index 1 is the good slot number; 0 and 21 on either side are refused below, so slots do not
    // count from 0.
    std::strcpy(p.DataObjectName, "CamA");
    p.Index = 1;
  };
  const auto good_dat = [](Dat& p) {
    p.DataAddress = &profile;
    p.Index = 1;
  };
  add_cases<Obj, uint16_t>(cases, "MC_ZK_DownloadCamProfileObj", {{"Index", &Obj::Index}}, {0, 21},
                           mc::mcERR_CAM_SLOT_INDEX, good_obj);
  add_cases<Dat, uint16_t>(cases, "MC_ZK_DownloadCamProfileData", {{"Index", &Dat::Index}}, {0, 21},
                           mc::mcERR_CAM_SLOT_INDEX, good_dat);
  cases.push_back(custom_case<Dat>("MC_ZK_DownloadCamProfileData DataAddress=0",
                                   "MC_ZK_DownloadCamProfileData", mc::mcERR_DATA_ADDRESS,
                                   [](Dat& p, const App&) { p.Index = 1; }));
  axis_cases<Dat>(cases, "MC_ZK_DownloadCamProfileData", good_dat);
  add_cases<Sv, uint16_t>(cases, "MC_ZK_SaveCamProfileObj", {{"Version", &Sv::Version}},
                          {10000, 0xFFFF}, kRangeError, [](Sv& p) {
                            std::strcpy(p.DataObjectName, "CamB");
                            p.DataAddress = &profile;
                          });
  // The calculations: a point or a position that is no number, a master
  // factor 0, no slave table.
  for (const float v : kNonFinite) {
    // A bad number among the points ends with the cam boundary error and not with kRangeError. The
    // values are written into the shared table when the case starts, because other cases use the
    // same table.
    cases.push_back(custom_case<Pts>("MC_ZK_CalcCamFromPoints slave[1]=" + std::to_string(v),
                                     "MC_ZK_CalcCamFromPoints", mc::mcERR_CAM_BOUNDARY,
                                     [v](Pts& p, const App&) {
                                       slave[0] = 0.0f;
                                       slave[1] = v;
                                       slave[2] = 500.0f;
                                       p.MasterPositions = master;
                                       p.SlavePositions = slave;
                                       p.PointCount = 3;
                                       p.CamData = &calculated;
                                     }));
  }
  // The master table, the count and the output are all given, so the missing slave table is the
  // only fault.
  cases.push_back(custom_case<Pts>("MC_ZK_CalcCamFromPoints no slave table",
                                   "MC_ZK_CalcCamFromPoints", mc::mcERR_DATA_ADDRESS,
                                   [](Pts& p, const App&) {
                                     p.MasterPositions = master;
                                     p.PointCount = 3;
                                     p.CamData = &calculated;
                                   }));
  // A section list of one line whose end point is no number, and no list.
  using Sec = MC_ZK_CalcCamFromSections_typ;
  static mc::CamSectionPoint sections[2] = {};
  for (const float v : kNonFinite) {
    cases.push_back(custom_case<Sec>("MC_ZK_CalcCamFromSections last SlavePos=" + std::to_string(v),
                                     "MC_ZK_CalcCamFromSections", mc::mcERR_CAM_BOUNDARY,
                                     [v](Sec& p, const App&) {
                                       // Two entries make one section: the first gives the law of
                                       // the line, the second its end point at master 1000. The
                                       // end's slave position is the bad number. Both entries are
                                       // reset because the array is shared by these cases.
                                       sections[0] = mc::CamSectionPoint{};
                                       sections[0].Law = mc::camLAW_LINE;
                                       sections[1] = mc::CamSectionPoint{};
                                       sections[1].MasterPos = 1000.0f;
                                       sections[1].SlavePos = v;
                                       p.Sections = sections;
                                       p.CamData = &calculated;
                                     }));
  }
  cases.push_back(custom_case<Sec>("MC_ZK_CalcCamFromSections no list", "MC_ZK_CalcCamFromSections",
                                   mc::mcERR_DATA_ADDRESS,
                                   [](Sec& p, const App&) { p.CamData = &calculated; }));
  // The reverse calculations: too few points, no output, a name without
  // its end.
  using Pfc = MC_ZK_CalcPointsFromCam_typ;
  using Sfc = MC_ZK_CalcSectionsFromCam_typ;
  // The output table has exactly three elements, so PointCount must not be raised here without a
  // larger table.
  const auto good_pfc = [](Pfc& p) {
    std::strcpy(p.DataObjectName, "CamA");
    p.SlavePositions = slave;
    p.PointCount = 3;
  };
  add_cases<Pfc, uint16_t>(cases, "MC_ZK_CalcPointsFromCam", {{"PointCount", &Pfc::PointCount}},
                           {0, 2}, kRangeError, good_pfc);
  cases.push_back(custom_case<Pfc>("MC_ZK_CalcPointsFromCam no output", "MC_ZK_CalcPointsFromCam",
                                   mc::mcERR_DATA_ADDRESS, [good_pfc](Pfc& p, const App&) {
                                     good_pfc(p);
                                     p.SlavePositions = nullptr;
                                   }));
  cases.push_back(custom_case<Pfc>("MC_ZK_CalcPointsFromCam name without an end",
                                   "MC_ZK_CalcPointsFromCam", kRangeError,
                                   [good_pfc](Pfc& p, const App&) {
                                     good_pfc(p);
                                     std::memset(p.DataObjectName, 'A', sizeof p.DataObjectName);
                                   }));
  cases.push_back(custom_case<Sfc>("MC_ZK_CalcSectionsFromCam no output",
                                   "MC_ZK_CalcSectionsFromCam", mc::mcERR_DATA_ADDRESS,
                                   [](Sfc& p, const App&) { std::strcpy(p.DataObjectName, "CamA"); }));
  cases.push_back(custom_case<Sfc>("MC_ZK_CalcSectionsFromCam name without an end",
                                   "MC_ZK_CalcSectionsFromCam", kRangeError,
                                   [](Sfc& p, const App&) {
                                     // An output list is supplied so that the missing end of the
                                     // name is the fault and not a missing address, which the case
                                     // before checks.
                                     static mc::CamSectionPoint out[129];
                                     p.Sections = out;
                                     std::memset(p.DataObjectName, 'A', sizeof p.DataObjectName);
                                   }));
  // For the good profile this position has the value 0.5 * 100 = 50, so the bad inputs below start
  // from a lookup that has a result.
  const auto good_sp = [](Sp& p) {
    p.DataAddress = &profile;
    p.MasterPosition = 100.0f;
    p.MasterFactor = 1;
    p.SlaveFactor = 1;
  };
  const auto good_mp = [](Mp& p) {
    p.DataAddress = &profile;
    p.SlavePosition = 100.0f;
    p.MasterFactor = 1;
    p.SlaveFactor = 1;
  };
  add_cases<Sp>(cases, "MC_ZK_GetCamSlavePosition", {{"MasterPosition", &Sp::MasterPosition}},
                kNonFinite, kRangeError, good_sp);
  // The profile starts at master position 0 and -1 lies before it; the position is refused and not
  // wrapped into the profile's length.
  add_cases<Sp>(cases, "MC_ZK_GetCamSlavePosition", {{"MasterPosition", &Sp::MasterPosition}},
                {-1.0f}, kRangeError, good_sp);
  // The factor is unsigned, so 0 is the one value to be refused, as the divisor of the position's
  // scaling.
  add_cases<Sp, uint32_t>(cases, "MC_ZK_GetCamSlavePosition", {{"MasterFactor", &Sp::MasterFactor}},
                          {0}, kRangeError, good_sp);
  add_cases<Mp>(cases, "MC_ZK_GetCamMasterPosition",
                {{"SlavePosition", &Mp::SlavePosition},
                 {"MasterStartPosition", &Mp::MasterStartPosition}},
                kNonFinite, kRangeError, good_mp);
  add_cases<Mp, uint32_t>(cases, "MC_ZK_GetCamMasterPosition",
                          {{"MasterFactor", &Mp::MasterFactor}}, {0}, kRangeError, good_mp);
  // A profile whose value at the position is no finite number (a
  // coefficient that is none, or an overflow) gives no slave position.
  static CamPolyData nan_profile = profile;
  nan_profile.poly[0].a[2] = kNaN;
  static CamPolyData huge_profile = profile;
  // The coefficient itself is finite, so a check of the coefficients alone finds nothing. At
  // position 900 the term is 3e38 * 900^6, about 1.6e56, far above the largest float of about
  // 3.4e38, so the overflow shows only in the result.
  huge_profile.poly[0].a[6] = 3e38f;
  for (const CamPolyData* p : {&nan_profile, &huge_profile}) {
    cases.push_back(custom_case<Sp>(
        std::string("MC_ZK_GetCamSlavePosition ") + (p == &nan_profile ? "NaN" : "overflowing") +
            " coefficient",
        "MC_ZK_GetCamSlavePosition", mc::mcERR_CAM_NO_VALUE, [good_sp, p](Sp& b, const App&) {
          good_sp(b);
          // 900 lies inside the profile's length of 1000, so the position is accepted and the
          // refusal comes from the calculated value.
          b.MasterPosition = 900.0f;
          b.DataAddress = p;
        }));
  }
  expect_refused(cases);
}

// The offset blocks on a slave that is not coupled: each checks its slave,
// modes and values when Enable rises, before it claims the slave's offset
// record or sends anything.
TEST_F(CellBadInputCoupling, BadInputsOfTheOffsetSpeedAndZoneBlocksAreRefused) {
  using Ov = MC_ZK_OffsetVelocity_typ;
  using Oz = MC_ZK_OffsetZone_typ;
  // Velocity and acceleration are the inputs that this block's cases spoil.
  const auto good_ov = [](Ov& p) {
    p.Velocity = 100.0f;
    p.Acceleration = 1000.0f;
  };
  // A zone from 100 to 200 in an interval of 1000. A bad Shift is not tried in this test, because
  // the block looks at the shift once the slave is coupled and the shift is started.
  const auto good_oz = [](Oz& p) {
    p.Shift = 100.0f;
    p.Velocity = 1000.0f;
    p.Acceleration = 10000.0f;
    p.ZoneStart = 100.0f;
    p.ZoneEnd = 200.0f;
    p.MasterInterval = 1000.0f;
  };
  std::vector<Case> cases;
  add_cases<Ov>(cases, "MC_ZK_OffsetVelocity",
                {{"Velocity", &Ov::Velocity}, {"Acceleration", &Ov::Acceleration}}, kNonFinite,
                kRangeError, good_ov);
  // Only negative accelerations are listed. An acceleration of 0 is legal for this block and
  // changes the speed at once, while MC_ZK_OffsetZone refuses it.
  add_cases<Ov>(cases, "MC_ZK_OffsetVelocity", {{"Acceleration", &Ov::Acceleration}},
                {-1.0f, -kRamp}, kRangeError, good_ov);
  axis_cases<Ov>(cases, "MC_ZK_OffsetVelocity", good_ov);
  add_cases<Oz>(cases, "MC_ZK_OffsetZone",
                {{"Velocity", &Oz::Velocity}, {"Acceleration", &Oz::Acceleration},
                 {"ZoneStart", &Oz::ZoneStart}, {"ZoneEnd", &Oz::ZoneEnd},
                 {"MasterMaxVelocity", &Oz::MasterMaxVelocity},
                 {"MasterInterval", &Oz::MasterInterval}},
                kNonFinite, kRangeError, good_oz);
  // A shift without speed or acceleration could never end.
  add_cases<Oz>(cases, "MC_ZK_OffsetZone", {{"Velocity", &Oz::Velocity}}, {0.0f, -0.0f},
                kRangeError, good_oz);
  add_cases<Oz>(cases, "MC_ZK_OffsetZone", {{"Acceleration", &Oz::Acceleration}},
                {0.0f, -1.0f, -kRamp}, kRangeError, good_oz);
  add_cases<Oz, uint16_t>(cases, "MC_ZK_OffsetZone", {{"ShiftMode", &Oz::ShiftMode}}, {4, 0xFFFF},
                          kRangeError, good_oz);
  // 257 is 0x101, the refused mode 1 with bit 8 added, so the upper byte does not make a bad mode
  // good.
  add_cases<Oz, uint16_t>(cases, "MC_ZK_OffsetZone", {{"Mode", &Oz::Mode}}, {1, 255, 257, 0xFFFF},
                          kRangeError, good_oz);
  axis_cases<Oz>(cases, "MC_ZK_OffsetZone", good_oz);
  expect_refused(cases);
}

// The cross cutter checks its knife, its web and every value it would send
// when Enable rises, before it commands the knife or builds anything in the
// drive. The knife's period is the cell's 8,000,000 units.
TEST_F(CellBadInputCoupling, BadInputsOfTheCrossCutterAreRefused) {
  using Cc = MC_ZK_CrossCutterControl_typ;
  // The lengths depend on each other: the product of 5000 has to be longer than the cam's 1000,
  // and the cam's slave length has to be shorter than the knife's period. Changing one of them may
  // turn other cases of this test from bad to good.
  const auto good = [](Cc& p) {
    p.CamMasterLength = 1000.0f;
    p.CamSlaveLength = 1000.0f;
    p.ProductLength = 5000.0f;
    p.CamTableID = 253;  // the built-in profile
    p.CutEnable = 1;
  };
  std::vector<Case> cases;
  add_cases<Cc>(cases, "MC_ZK_CrossCutterControl",
                {{"CamMasterLength", &Cc::CamMasterLength},
                 {"CamSlaveLength", &Cc::CamSlaveLength},
                 {"ProductLength", &Cc::ProductLength},
                 {"AdditionalLength", &Cc::AdditionalLength},
                 {"KnifeRadius", &Cc::KnifeRadius},
                 {"CutPosition", &Cc::CutPosition},
                 {"MasterStartPosition", &Cc::MasterStartPosition},
                 {"MasterInterval", &Cc::MasterInterval},
                 {"LeadInMasterDistance", &Cc::LeadInMasterDistance},
                 {"MasterMaxVelocity", &Cc::MasterMaxVelocity}},
                kNonFinite, kRangeError, good);
  // A cam beyond the knife's turn or of no length, a product no longer
  // than the cam, a cut position beyond one turn, lengths that do not fit
  // the drive's positions.
  add_cases<Cc>(cases, "MC_ZK_CrossCutterControl", {{"CamSlaveLength", &Cc::CamSlaveLength}},
                {0.0f, -1.0f, 8.0e6f, 1e12f}, kRangeError, good);
  // 5000 is exactly the product's length, so a cam as long as the product is refused too. 0 is not
  // listed, because it asks the block to derive the length from the knife, which the knife cases
  // use.
  add_cases<Cc>(cases, "MC_ZK_CrossCutterControl", {{"CamMasterLength", &Cc::CamMasterLength}},
                {-1.0f, 5000.0f}, kRangeError, good);
  // 1000 equals the cam's master length, which is the limit seen from the other side. 3.0e9 is
  // above 2147483647 and does not fit a signed 32-bit position.
  add_cases<Cc>(cases, "MC_ZK_CrossCutterControl", {{"ProductLength", &Cc::ProductLength}},
                {0.0f, -5000.0f, 1000.0f, 3.0e9f}, kRangeError, good);
  // The cut may lie up to one turn away in either direction; 8.5e6 is beyond the period of
  // 8,000,000 units.
  add_cases<Cc>(cases, "MC_ZK_CrossCutterControl", {{"CutPosition", &Cc::CutPosition}},
                {8.5e6f, -8.5e6f}, kRangeError, good);
  add_cases<Cc>(cases, "MC_ZK_CrossCutterControl",
                {{"MasterInterval", &Cc::MasterInterval},
                 {"LeadInMasterDistance", &Cc::LeadInMasterDistance}},
                {-1.0f}, kRangeError, good);
  add_cases<Cc>(cases, "MC_ZK_CrossCutterControl",
                {{"AdditionalLength", &Cc::AdditionalLength},
                 {"MasterStartPosition", &Cc::MasterStartPosition}},
                {3.0e9f, -3.0e9f}, kRangeError, good);
  // -51 is refused, and so is the lowest value a signed 16-bit number can hold, whose sign cannot
  // be reversed within 16 bits.
  add_cases<Cc, int16_t>(cases, "MC_ZK_CrossCutterControl",
                         {{"CutVelocityOffset", &Cc::CutVelocityOffset}}, {-51, -32768},
                         kRangeError, good);
  add_cases<Cc, uint16_t>(cases, "MC_ZK_CrossCutterControl", {{"CutterMode", &Cc::CutterMode}},
                          {1, 0x110, 0x200, 0x7FFF}, kRangeError, good);
  add_cases<Cc, uint8_t>(cases, "MC_ZK_CrossCutterControl", {{"CamTableID", &Cc::CamTableID}},
                         {15, 254, 255}, kRangeError, good);
  // A cam master length from the knife without a knife.
  add_cases<Cc, uint8_t>(cases, "MC_ZK_CrossCutterControl knife", {{"KnifeCount", &Cc::KnifeCount}},
                         {0}, kRangeError, [good](Cc& p) {
                           // A cam master length of 0 makes the block use the knife's data. This
                           // case gives a radius with no knife, and the next one gives a knife
                           // with no radius; either lack has to be refused.
                           good(p);
                           p.CamMasterLength = 0.0f;
                           p.KnifeRadius = 100.0f;
                         });
  add_cases<Cc>(cases, "MC_ZK_CrossCutterControl knife", {{"KnifeRadius", &Cc::KnifeRadius}},
                {0.0f}, kRangeError, [good](Cc& p) {
                  good(p);
                  p.CamMasterLength = 0.0f;
                  p.KnifeCount = 1;
                });
  axis_cases<Cc>(cases, "MC_ZK_CrossCutterControl", good);
  self_master_case<Cc>(cases, "MC_ZK_CrossCutterControl", good);
  expect_refused(cases);
}

// The shifts of a coupled slave take their values at the StartShift edge:
// a shift that is no number, beyond the drive's positions, or that could
// never end is refused there with 29217. The slave stays where it is and
// coupled, and the block is ready again once Enable falls.
TEST_F(CellBadInputCoupling, BadShiftsOfACoupledSlaveAreRefusedAtTheirStart) {
  using Sh = MC_ZK_Shift_typ;
  const std::shared_ptr<MC_GearIn_typ> gear = couple_slave();
  ASSERT_NE(gear, nullptr);
  // The state is read from the running coupling and compared later, so the test proves that
  // nothing changed without depending on a state number.
  const uint16_t coupled = app_.state();
  struct Bad {
    std::string name;
    std::function<void(Sh&)> set;
    uint16_t shift_mode = 0;  // 1: relative
  };
  // Each entry is applied to otherwise good inputs between Valid and the StartShift edge. The
  // third member selects a relative shift for the one entry that needs it; the others keep the
  // default 0.
  std::vector<Bad> bad;
  for (const float v : kNonFinite) {
    const std::string text = "=" + std::to_string(v);
    bad.push_back({"Shift" + text, [v](Sh& p) { p.Shift = v; }});
  }
  bad.push_back({"Shift=1e12", [](Sh& p) { p.Shift = 1e12f; }});
  bad.push_back({"relative Shift=-1e12", [](Sh& p) { p.Shift = -1e12f; }, 1});
  // Both zeros are tried: -0.0 compares equal to 0.0 but has its sign bit set, so a check that
  // looked at the sign alone would treat the two differently.
  for (const float v : {0.0f, -0.0f}) {
    bad.push_back({"Velocity=" + std::to_string(v), [v](Sh& p) { p.Velocity = v; }});
    bad.push_back({"Acceleration=" + std::to_string(v), [v](Sh& p) { p.Acceleration = v; }});
  }
  bad.push_back({"Acceleration=-10000", [](Sh& p) { p.Acceleration = -10000.0f; }});
  for (const char* symbol : {"MC_ZK_Phasing", "MC_ZK_Offset"}) {
    auto fn = bind_block<void (*)(Sh*)>(symbol);
    for (const Bad& b : bad) {
      SCOPED_TRACE(std::string(symbol) + " " + b.name);
      Sh shift{};
      shift.Slave = app_.axis;
      shift.Shift = 100.0f;
      shift.Velocity = 1000.0f;
      shift.Acceleration = 10000.0f;
      shift.Mode = 1;
      shift.ShiftMode = b.shift_mode;
      shift.Enable = 1;
      // The lambda refers to the local instance, so app_.block has to be cleared before the loop's
      // next pass destroys it; the last line of the loop does this.
      app_.block = [fn, &shift] { fn(&shift); };
      // The block first has to become valid with good values. This shows that the later error
      // comes from the shift's start and not from the checks at Enable.
      ASSERT_TRUE(run_until([&shift] { return shift.Valid != 0 || shift.Error != 0; }, 1000000));
      ASSERT_EQ(shift.Error, 0) << shift.ErrorID;
      const int32_t position = axis_i32(app_.axis, kAxActPosition);
      // The bad value and the edge are set with no cycle in between, so the block sees both in the
      // same call and has no earlier chance to refuse the value.
      b.set(shift);
      shift.StartShift = 1;
      EXPECT_TRUE(run_until([&shift] { return shift.Error != 0; }, 500000));
      EXPECT_EQ(shift.ErrorID, kRangeError);
      EXPECT_EQ(shift.ShiftDone, 0);
      // Some more cycles pass before the position is compared, so a movement that was started in
      // spite of the error would have time to show. A difference of one unit is tolerated.
      run_cycles(20);
      EXPECT_NEAR(axis_i32(app_.axis, kAxActPosition), position, 1);
      EXPECT_EQ(app_.state(), coupled);
      // Dropping Enable ends the error. The block must show Busy 0 and then no error, which is the
      // condition for the next entry to start from a clean block.
      shift.Enable = shift.StartShift = 0;
      EXPECT_TRUE(run_until([&shift] { return shift.Busy == 0; }, 500000));
      run_cycles(2);
      EXPECT_EQ(shift.Error, 0);
      app_.block = nullptr;
    }
  }
  // A new edge of the coupling with a value that is no number: refused,
  // the coupling runs on.
  expect_new_edge_refused(*gear, &MC_GearIn_typ::Acceleration);
  EXPECT_EQ(app_.state(), coupled);
  app_.background = nullptr;
}

// ParIDs the slave's drive does not have, as a speed, a trigger, a target
// or a master: the drive refuses the block's first list, and the block
// shows it without the slave moving. The cross cutter reports a refused
// list as a failed transfer.
TEST_F(CellBadInputCoupling, ParIDsTheDriveDoesNotHaveAreRefusedByItsAnswer) {
  using Ov = MC_ZK_OffsetVelocity_typ;
  using Oz = MC_ZK_OffsetZone_typ;
  using Cc = MC_ZK_CrossCutterControl_typ;
  using Zc = MC_ZK_CamIn_typ;
  // The named list keeps its two values alive until the end of the test, so it can be passed to
  // several calls.
  const std::initializer_list<uint16_t> unknown = {1, 0xFFFF};
  std::vector<Case> cases;
  // Velocity and acceleration stay good, so the refusal belongs to the one ParID a case sets: the
  // speed source or one of the two triggers.
  add_cases<Ov, uint16_t>(cases, "MC_ZK_OffsetVelocity",
                          {{"VelocityParID", &Ov::VelocityParID},
                           {"PositiveParID", &Ov::PositiveParID},
                           {"NegativeParID", &Ov::NegativeParID}},
                          unknown, kRangeError, [](Ov& p) {
                            p.Velocity = 100.0f;
                            p.Acceleration = 1000.0f;
                          });
  add_cases<Oz, uint16_t>(cases, "MC_ZK_OffsetZone", {{"SetValueParID", &Oz::SetValueParID}},
                          unknown, kRangeError, [](Oz& p) {
                            p.Velocity = 1000.0f;
                            p.Acceleration = 10000.0f;
                            p.ZoneEnd = 200.0f;
                            p.MasterInterval = 1000.0f;
                          });
  // The master is cleared, so the ParID is what the block has to use. The expected error is the
  // one of the list transfer, because this block reports the failed list and not its cause.
  add_cases<Cc, uint16_t>(cases, "MC_ZK_CrossCutterControl", {{"MasterParID", &Cc::MasterParID}},
                          unknown, mc::mcERR_PAR_LIST_TRANSFER, without_master<Cc>([](Cc& p) {
                            p.CamMasterLength = 1000.0f;
                            p.CamSlaveLength = 1000.0f;
                            p.ProductLength = 5000.0f;
                            p.CamTableID = 253;
                            p.CutEnable = 1;
                          }));
  // Entered in the mode that reads the master position first.
  add_cases<Zc, uint16_t>(cases, "MC_ZK_CamIn", {{"MasterParID", &Zc::MasterParID}}, unknown,
                          kRangeError, without_master<Zc>([](Zc& p) {
                            p.CamTableID = 253;
                            p.MasterFactor = p.SlaveFactor = 1000;
                            // The mode and EnterCam are set together with the bad ParID, so that
                            // the block has a reason to read the master position and the drive
                            // gets to answer.
                            p.CouplingMode = 7;
                            p.EnterCam = 1;
                          }));
  expect_refused(cases, 1000000);
}

// The zone and the shift of MC_ZK_OffsetZone are checked once the slave is
// coupled: a zone that starts beyond its interval or is longer than it, an
// interval the drive does not have, or a shift that is no number. The
// block stops its offset and shows 29217; the slave stays where it is and
// coupled, and the block is ready again once Enable falls.
TEST_F(CellBadInputCoupling, BadZonesAndShiftsOfACoupledSlaveAreRefused) {
  using Oz = MC_ZK_OffsetZone_typ;
  const std::shared_ptr<MC_GearIn_typ> gear = couple_slave();
  ASSERT_NE(gear, nullptr);
  const uint16_t coupled = app_.state();
  struct Bad {
    std::string name;
    std::function<void(Oz&)> set;
    bool at_start = false;  // set before the StartShift edge, after the block is valid
  };
  // In the first entry the zone starts at 400, beyond an interval of 360. In the second the start
  // of 10 is inside, but the zone is 400 - 10 = 390 units long and does not fit 360. These entries
  // leave at_start false and are applied before Enable.
  std::vector<Bad> bad = {
      {"ZoneStart=400 MasterInterval=360",
       [](Oz& p) {
         p.ZoneStart = 400.0f;
         p.ZoneEnd = 450.0f;
         p.MasterInterval = 360.0f;
       }},
      {"ZoneStart=10 ZoneEnd=400 MasterInterval=360",
       [](Oz& p) {
         p.ZoneStart = 10.0f;
         p.ZoneEnd = 400.0f;
         p.MasterInterval = 360.0f;
       }},
      {"ZoneStart=-10", [](Oz& p) { p.ZoneStart = -10.0f; }},
      {"MasterInterval=-360", [](Oz& p) { p.MasterInterval = -360.0f; }},
      {"MasterInterval=1e12", [](Oz& p) { p.MasterInterval = 1e12f; }},
      {"Acceleration=0", [](Oz& p) { p.Acceleration = 0.0f; }},
      {"Acceleration=-1", [](Oz& p) { p.Acceleration = -1.0f; }},
      {"Velocity=0", [](Oz& p) { p.Velocity = 0.0f; }},
  };
  for (const float v : kNonFinite) {
    // The shift is read at its start, so these entries wait until the block is valid; set earlier
    // they would not be refused until the edge comes.
    bad.push_back({"Shift=" + std::to_string(v), [v](Oz& p) { p.Shift = v; }, true});
  }
  bad.push_back({"Shift=1e12", [](Oz& p) { p.Shift = 1e12f; }, true});
  auto fn = bind_block<void (*)(Oz*)>("MC_ZK_OffsetZone");
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    Oz zone{};
    zone.Slave = app_.axis;
    zone.Shift = 100.0f;
    zone.Velocity = 1000.0f;
    zone.Acceleration = 10000.0f;
    zone.ZoneStart = 100.0f;
    zone.ZoneEnd = 200.0f;
    zone.MasterInterval = 1000.0f;
    // The zone and the ramps are checked without a StartShift, so their bad values have to be in
    // place before Enable rises.
    if (!b.at_start) b.set(zone);
    zone.Enable = 1;
    app_.block = [fn, &zone] { fn(&zone); };
    // The position is taken before the first call of the block, so a movement during its start
    // would be noticed as well.
    const int32_t position = axis_i32(app_.axis, kAxActPosition);
    if (b.at_start) {
      ASSERT_TRUE(run_until([&zone] { return zone.Valid != 0 || zone.Error != 0; }, 1000000));
      ASSERT_EQ(zone.Error, 0) << zone.ErrorID;
      b.set(zone);
      zone.StartShift = 1;
    }
    EXPECT_TRUE(run_until([&zone] { return zone.Error != 0; }, 1000000));
    EXPECT_EQ(zone.ErrorID, kRangeError);
    // Valid has to fall with the error: the entries set at the start had it at 1 before, and an
    // offset that was stopped must not look usable.
    EXPECT_EQ(zone.Valid, 0);
    EXPECT_EQ(zone.ShiftDone, 0);
    run_cycles(20);
    EXPECT_NEAR(axis_i32(app_.axis, kAxActPosition), position, 1);
    EXPECT_EQ(app_.state(), coupled);
    zone.Enable = zone.StartShift = 0;
    EXPECT_TRUE(run_until([&zone] { return zone.Busy == 0 && zone.Error == 0; }, 500000));
    run_cycles(2);
    EXPECT_EQ(zone.Error, 0);
    // The zone instance ends with this pass of the loop while the program keeps running, so the
    // program must stop calling it here.
    app_.block = nullptr;
  }
  app_.background = nullptr;
}

// The offset speed and the zone offset take their speeds on every call
// while they run: a speed or an acceleration that becomes no number, or an
// acceleration that becomes negative (for the zone also a speed or an
// acceleration of 0), stops the offset and shows 29217.
// The slave stays where it is and coupled.
TEST_F(CellBadInputCoupling, BadSpeedsWhileAnOffsetRunsStopItAndShowTheirError) {
  using Ov = MC_ZK_OffsetVelocity_typ;
  using Oz = MC_ZK_OffsetZone_typ;
  const std::shared_ptr<MC_GearIn_typ> gear = couple_slave();
  ASSERT_NE(gear, nullptr);
  const uint16_t coupled = app_.state();
  // The pair of values written while the block runs. Velocity 0 in the acceleration entries is
  // meant for the offset speed, which then stands still; for the zone it needs the special
  // treatment below.
  struct Change {
    std::string name;
    float velocity;
    float acceleration;
    bool zone_only = false;  // the offset speed may stand still or change its speed at once
  };
  std::vector<Change> changes;
  for (const float v : kNonFinite) {
    changes.push_back({"Velocity=" + std::to_string(v), v, 1000.0f});
    // The speed stays 0 here, so the offset does not move the slave and the later comparison of
    // positions holds; the acceleration is the only fault.
    changes.push_back({"Acceleration=" + std::to_string(v), 0.0f, v});
  }
  changes.push_back({"Acceleration=-1", 0.0f, -1.0f});
  changes.push_back({"Acceleration=0", 1000.0f, 0.0f, true});
  changes.push_back({"Velocity=0", 0.0f, 1000.0f, true});
  auto ov_fn = bind_block<void (*)(Ov*)>("MC_ZK_OffsetVelocity");
  auto oz_fn = bind_block<void (*)(Oz*)>("MC_ZK_OffsetZone");
  for (const bool zone : {false, true}) {
    for (const Change& k : changes) {
      // An acceleration of 0 and a speed of 0 are legal for MC_ZK_OffsetVelocity, so no error
      // would come and the wait for one would fail.
      if (k.zone_only && !zone) continue;
      SCOPED_TRACE(std::string(zone ? "MC_ZK_OffsetZone " : "MC_ZK_OffsetVelocity ") + k.name);
      Ov ov{};
      Oz oz{};
      // Both instances are filled, but the program calls just the one selected by zone. That keeps
      // the setup in one place, and the small functions below read the outputs of the instance in
      // use.
      ov.Slave = oz.Slave = app_.axis;
      ov.Acceleration = oz.Acceleration = 1000.0f;
      oz.Velocity = 1000.0f;
      oz.ZoneEnd = 200.0f;
      oz.MasterInterval = 1000.0f;
      ov.Enable = oz.Enable = 1;
      if (zone) {
        app_.block = [oz_fn, &oz] { oz_fn(&oz); };
      } else {
        app_.block = [ov_fn, &ov] { ov_fn(&ov); };
      }
      const auto valid = [&] { return zone ? oz.Valid : ov.Valid; };
      const auto error = [&] { return zone ? oz.Error : ov.Error; };
      const auto error_id = [&] { return zone ? oz.ErrorID : ov.ErrorID; };
      ASSERT_TRUE(run_until([&] { return valid() != 0 || error() != 0; }, 1000000));
      ASSERT_EQ(error(), 0) << error_id();
      // The block runs some cycles with good values first, so the change meets a running offset
      // and not its start.
      run_cycles(5);
      const int32_t position = axis_i32(app_.axis, kAxActPosition);
      if (zone) {
        // For the zone a speed of 0 is an error by itself. In the entry "Acceleration=-1" the
        // speed is 0, so the zone keeps its 1000 and only the acceleration is bad. In "Velocity=0"
        // the entry is marked zone_only and the 0 is written. A NaN is not equal to 0 and is
        // written as it is.
        oz.Velocity = k.velocity == 0.0f && !k.zone_only ? oz.Velocity : k.velocity;
        oz.Acceleration = k.acceleration;
      } else {
        ov.Velocity = k.velocity;
        ov.Acceleration = k.acceleration;
      }
      EXPECT_TRUE(run_until([&] { return error() != 0; }, 1000000));
      EXPECT_EQ(error_id(), kRangeError);
      EXPECT_EQ(valid(), 0);
      run_cycles(20);
      EXPECT_NEAR(axis_i32(app_.axis, kAxActPosition), position, 1);
      EXPECT_EQ(app_.state(), coupled);
      ov.Enable = oz.Enable = 0;
      // The wait needs both conditions: the error has to be gone and the block in use no longer
      // busy before the instances are given up.
      EXPECT_TRUE(run_until([&] { return error() == 0 && (zone ? oz.Busy : ov.Busy) == 0; },
                            500000));
      app_.block = nullptr;
    }
  }
  app_.background = nullptr;
}

// A start of the block `T` (exported as `block`) with a master ParID of
// the slave's drive, its own speed limit and `fill`'s values, which the
// running coupling refuses with 29207.
template <class T>
Case master_par_case(const char* block, std::function<void(T&)> fill) {
  // The null master with a ParID, and the speed 77, differ from what couple_slave started with. If
  // a refused start wrote its values into the slave's master record, the comparison with the
  // earlier record would show it. fill runs last and can still override these inputs.
  return custom_case<T>(block, block, kNotAllowed, [fill](T& p, const App&) {
    p.Master = nullptr;
    p.MasterParID = 584;
    p.MasterMaxVelocity = 77.0f;
    fill(p);
  });
}

// Starts refused on a slave that a gear coupling holds (another master, a
// state the block does not start from): each leaves the running coupling
// and the slave's master record (ParID, speed, master) as they were, which
// the shift blocks read.
TEST_F(CellBadInputCoupling, ARefusedStartLeavesTheRunningCouplingsMasterRecord) {
  const std::shared_ptr<MC_GearIn_typ> gear = couple_slave();
  ASSERT_NE(gear, nullptr);
  // A copy of the record and not a reference, because the record itself is what must not change
  // and is read again after each start.
  const mc::CamAutMasterRecord before = app_.obj()->cam_master;
  const uint16_t coupled = app_.state();
  std::vector<Case> cases;
  cases.push_back(master_par_case<MC_GearIn_typ>("MC_GearIn", [](MC_GearIn_typ& p) {
    p.RatioNumerator = p.RatioDenominator = 1;
    p.Acceleration = p.Deceleration = kRamp;
  }));
  cases.push_back(master_par_case<MC_GearInPos_typ>("MC_GearInPos", [](MC_GearInPos_typ& p) {
    p.RatioNumerator = p.RatioDenominator = 1;
    p.MasterSyncPosition = 1000.0f;
    p.SlaveSyncPosition = 100.0f;
    p.SyncMode = 3;
    p.MasterStartDistance = 500.0f;
    p.Velocity = 10000.0f;
    p.Acceleration = kRamp;
  }));
  // Written out instead of using master_par_case, because this block is given no master speed.
  // Mode 7 starts without positioning, so the refusal is not preceded by a movement.
  cases.push_back(custom_case<MC_CamIn_typ>("MC_CamIn", "MC_CamIn", kNotAllowed,
                                            [](MC_CamIn_typ& p, const App&) {
                                              p.Master = nullptr;
                                              p.MasterParID = 584;
                                              p.MasterScaling = p.SlaveScaling = 1.0f;
                                              p.CamTableID = 255;
                                              p.StartMode = 7;
                                            }));
  cases.push_back(master_par_case<MC_ZK_CamDwell_typ>("MC_ZK_CamDwell", [](MC_ZK_CamDwell_typ& p) {
    p.CamTableID = 253;
    p.MasterFactor = p.SlaveFactor = 1000.0f;
  }));
  cases.push_back(master_par_case<MC_ZK_AutoCamDwell_typ>("MC_ZK_AutoCamDwell", [](MC_ZK_AutoCamDwell_typ& p) {
    p.MasterDistance = 1000.0f;
    p.SlaveDistance = 100.0f;
  }));
  cases.push_back(master_par_case<MC_ZK_CamTransition_typ>("MC_ZK_CamTransition", [](MC_ZK_CamTransition_typ& p) {
    p.CamTableID = 253;
    p.MasterFactor = p.SlaveFactor = 1000.0f;
    p.MasterInterval = p.SlaveInterval = 2000.0f;
    p.TransitionOptions = 7;
  }));
  cases.push_back(master_par_case<MC_ZK_CrossCutterControl_typ>(
      "MC_ZK_CrossCutterControl", [](MC_ZK_CrossCutterControl_typ& p) {
        p.CamMasterLength = 1000.0f;
        p.CamSlaveLength = 1000.0f;
        p.ProductLength = 5000.0f;
        p.CamTableID = 253;
        p.CutEnable = 1;
      }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t position = axis_i32(app_.axis, kAxActPosition);
    // The case installs and starts its block while the background program keeps calling the
    // coupling, so both act on the same slave.
    c.start(app_);
    EXPECT_TRUE(run_until([&c] { return c.outputs().error != 0; }, 500000));
    EXPECT_EQ(c.outputs().error_id, c.error);
    // The record is compared some cycles after the error, so a late write by the refused block
    // would be found too.
    run_cycles(5);
    const mc::CamAutMasterRecord& now = app_.obj()->cam_master;
    EXPECT_EQ(now.MasterParID, before.MasterParID);
    EXPECT_EQ(now.MasterVmax, before.MasterVmax);
    EXPECT_EQ(now.MasterAxis, before.MasterAxis);
    EXPECT_EQ(app_.state(), coupled);
    // The state alone could stay the same while the coupling block had lost its slave; InGear
    // shows that the running instance still regards itself as coupled.
    EXPECT_EQ(gear->InGear, 1);
    EXPECT_NEAR(axis_i32(app_.axis, kAxActPosition), position, 1);
    c.release();
    run_cycles(2);
    app_.block = nullptr;
  }
  app_.background = nullptr;
}

// A bad change while a gear coupling runs: the coupling is stopped first,
// then the error shows; the slave comes to rest where it was coupled (the
// master stands) and leaves the coupled state.
TEST_F(CellBadInputCoupling, BadChangesWhileCoupledStopTheCouplingAndShowTheirError) {
  using Gi = MC_GearIn_typ;
  using Zk = MC_ZK_GearIn_typ;
  // One of the two functions is null and zk tells which one to call, because the two blocks have
  // different instance types.
  struct Change {
    const char* name;
    bool zk;  // MC_ZK_GearIn, else MC_GearIn
    std::function<void(Gi&)> gear;
    std::function<void(Zk&)> zk_gear;
    uint16_t error;
  };
  // MC_GearIn has its axis inputs compared while it runs, so a change of Slave or Master takes
  // effect at once and ends with mcERR_AXIS_CHANGED, whether the new value is null or stray.
  // MC_ZK_GearIn takes new values with Update, so its entries set the value and Update together.
  const Change changes[] = {
      {"MC_GearIn Slave=null", false, [](Gi& p) { p.Slave = nullptr; }, nullptr,
       mc::mcERR_AXIS_CHANGED},
      {"MC_GearIn Master=stray", false, [](Gi& p) { p.Master = &g_stray_axis; }, nullptr,
       mc::mcERR_AXIS_CHANGED},
      {"MC_ZK_GearIn Update Acceleration=nan", true, nullptr,
       [](Zk& p) {
         p.Acceleration = kNaN;
         p.Update = 1;
       },
       kRangeError},
      {"MC_ZK_GearIn Update RatioDenominator=0", true, nullptr,
       [](Zk& p) {
         p.RatioDenominator = 0;
         p.Update = 1;
       },
       kRangeError},
      {"MC_ZK_GearIn Update JoltTime=-1", true, nullptr,
       [](Zk& p) {
         p.JoltTime = -1.0f;
         p.Update = 1;
       },
       kRangeError},
  };
  auto gear_in = bind_block<void (*)(Gi*)>("MC_GearIn");
  auto zk_gear_in = bind_block<void (*)(Zk*)>("MC_ZK_GearIn");
  for (const Change& k : changes) {
    SCOPED_TRACE(k.name);
    // The instances are shared with the lambda that the program calls, so they stay valid until
    // app_.block is cleared. New ones are made per entry, so that no damaged input is carried into
    // the next.
    auto gi = std::make_shared<Gi>();
    auto zk = std::make_shared<Zk>();
    for (auto* axes : {&gi->Master, &zk->Master}) *axes = app_.master;
    gi->Slave = zk->Slave = app_.axis;
    gi->RatioNumerator = gi->RatioDenominator = 1;
    zk->RatioNumerator = zk->RatioDenominator = 1;
    gi->Acceleration = gi->Deceleration = zk->Acceleration = zk->Deceleration = kRamp;
    const auto error = [&] { return k.zk ? zk->Error : gi->Error; };
    const auto error_id = [&] { return k.zk ? zk->ErrorID : gi->ErrorID; };
    const auto busy = [&] { return k.zk ? zk->Busy : gi->Busy; };
    if (k.zk) {
      zk->Execute = 1;
      app_.block = [zk_gear_in, zk] { zk_gear_in(zk.get()); };
      ASSERT_TRUE(run_until([zk] { return zk->InGear != 0 || zk->Error != 0; }, 2000000));
    } else {
      gi->Execute = 1;
      app_.block = [gear_in, gi] { gear_in(gi.get()); };
      ASSERT_TRUE(run_until([gi] { return gi->InGear != 0 || gi->Error != 0; }, 2000000));
    }
    // The coupling has to stand without an error before the change is made; otherwise the error
    // checked below could come from the start.
    ASSERT_EQ(error(), 0) << error_id();
    ASSERT_EQ(app_.state(), 2049);
    const int32_t position = axis_i32(app_.axis, kAxActPosition);
    if (k.zk) {
      k.zk_gear(*zk);
    } else {
      k.gear(*gi);
    }
    // By the time the error shows, the block has already stopped the coupling, so Busy must be 0
    // together with it. The axis may need some more cycles to reach standstill, which is why its
    // state is waited for.
    EXPECT_TRUE(run_until([&] { return error() != 0; }, 1000000));
    EXPECT_EQ(error_id(), k.error);
    EXPECT_EQ(busy(), 0);
    EXPECT_TRUE(run_until([this] { return app_.state() == mc::mcSTATE_STANDSTILL; }, 1000000))
        << app_.state();
    // The master does not move during the test, so stopping the coupling must not shift the slave
    // by more than one unit.
    EXPECT_NEAR(axis_i32(app_.axis, kAxActPosition), position, 1);
    // All the triggers fall, also those of the instance not in use. The error has to disappear
    // afterwards, and the next entry couples the same slave again from standstill.
    gi->Execute = zk->Execute = zk->Update = 0;
    run_cycles(2);
    EXPECT_EQ(error(), 0);
    app_.block = nullptr;
  }
}

}  // namespace
