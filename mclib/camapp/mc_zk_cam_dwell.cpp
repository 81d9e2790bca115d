// MC_ZK_CamDwell (see mc_zk_cam_dwell.h).
#include "mc_zk_cam_dwell.h"

#include <array>
#include <cmath>

#include "mc_cam_in_values.h"
#include "mc_dwell_steps.h"
#include "mc_units.h"

namespace mc {

namespace {

using Block = MC_ZK_CamDwell_typ;

constexpr uint8_t kLinearProfile = 253;
constexpr uint16_t kLinearIndex = 0xFFFF;
constexpr uint16_t kZeroIndex = 0xFFFE;
constexpr uint8_t kLastSlot = 14;

using namespace dwell;  // the networks' block parameters

constexpr uint8_t kArithMode = 0, kArithIn1 = 1, kArithIn2 = 2, kArithOut = 3;
constexpr uint16_t kArithSubtract = 2;
// L0: M.3 and (V.0 or V.1) and not C0.5, the exit at the end of the pass;
// L1: C0.5 and M.3 and (V.0 or V.1), the exit at once.
constexpr uint16_t kTableExitAtEnd = 0x0E00;
constexpr uint16_t kTableExitAtOnce = 0x8880;

struct Kind {
  static constexpr uint16_t kFb = mcFB_ZK_CAM_DWELL;

  // The inputs in drive units, all latched only when every one passed:
  // 29217 for a value that is NaN, infinite, beyond the drive units' range,
  // a negative master distance or a master factor below 1; 29250 for a
  // CamTableID that names no cam.
  static uint16_t convert(Block* b) {
    DriveInputs in;
    int32_t entry = 0, exit_position = 0;
    const bool fine = convert_inputs(b, &in) &&
                      dwell::master_units(b, b->LeadInEntryDistance, &entry) &&
                      dwell::master_units(b, b->ExitPosition, &exit_position);
    if (!fine || entry < 0) return dwell::kErrInput;
    const double mf = std::floor(static_cast<double>(b->MasterFactor) + 0.5);
    const double sf = b->SlaveFactor >= 0.0f
                          ? std::floor(static_cast<double>(b->SlaveFactor) + 0.5)
                          : std::ceil(static_cast<double>(b->SlaveFactor) - 0.5);
    if (!finite_input(b->MasterFactor) || !finite_input(b->SlaveFactor) || mf < 1.0 ||
        mf > INT32_MAX || sf > INT32_MAX || sf < INT32_MIN) {
      return dwell::kErrInput;
    }
    const uint8_t id = b->CamTableID;
    if (id == 0 || (id > kLastSlot && id != kLinearProfile)) return dwell::kErrCamTable;
    latch_inputs(b, in);
    b->LeadInEntryDrive = entry;
    b->ExitPositionDrive = exit_position;
    b->LatchedMasterFactor = static_cast<int32_t>(mf);
    b->LatchedSlaveFactor = static_cast<int32_t>(sf);
    b->CamDataIndex = id == kLinearProfile ? kLinearIndex : id;
    return 0;
  }

  // The cam type of the actual state, read besides the state itself.
  static std::array<gear::AutomatRead, 1> more_reads(Block* b) {
    return {gear::AutomatRead{dwell::kRoleCamType, 1, &b->CamTypeSlotOffset, &b->CamTypeSlotIndex}};
  }

  // The network: reserved in the order of kRuns, created and wired in
  // the order of kBlocks.
  static constexpr BlockRun kRuns[] = {{mcVKL_ARITH, 1}, {mcVKL_CMP, 3}, {mcVKL_MUX, 1},
                                       {mcVKL_EVWR, 4},  {mcVKL_VAR, 1}, {mcVKL_LOGIC, 3}};
  static constexpr BlockRef kBlocks[] = {
      {mcVKL_VAR, 0},  {mcVKL_ARITH, 0}, {mcVKL_CMP, 0},   {mcVKL_MUX, 0},  {mcVKL_CMP, 1},
      {mcVKL_EVWR, 0}, {mcVKL_LOGIC, 0}, {mcVKL_LOGIC, 1}, {mcVKL_EVWR, 1}, {mcVKL_EVWR, 2},
      {mcVKL_LOGIC, 2}, {mcVKL_CMP, 2},  {mcVKL_EVWR, 3}};


  // The creation and wiring of one block: A the master distance since the
  // start of the pass; C0 that distance at or past ExitPosition, C1 the
  // ExitCamParID's value above 0, C2 the automat outside state 0.
  static void block_entries(Block* b, McObj* s, uint16_t* n, const BlockRef& r) {
    const uint8_t i = r.index;
    switch (r.kind) {
      case mcVKL_VAR:
        create(s, n, var(b, kVarExit));
        return;
      case mcVKL_ARITH:
        create(s, n, arith(b, kArithMode));
        put_u16(s, n, arith(b, kArithIn2), s->par_id_table[kRoleCamOffset]);
        put_u16(s, n, arith(b, kArithMode), kArithSubtract);
        return;
      case mcVKL_CMP:
        if (i == 0) {
          create(s, n, cmp(b, 0, kCmpMode));
          put_u16(s, n, cmp(b, 0, kCmpIn), arith(b, kArithOut));
          put_u16(s, n, cmp(b, 0, kCmpMode), kCmpAtOrAbove);
          return;
        }
        above_zero<Kind>(b, s, n, i, i == 2 ? s->par_id_table[gear::kRoleActualState] : 0);
        return;
      case mcVKL_MUX:
        state_mux<Kind>(b, s, n);
        return;
      case mcVKL_EVWR:
        event_writer<Kind>(b, s, n, i, cmp(b, 1, kCmpOut), logic(b, 1, kLogicOut), cmp(b, 2, kCmpOut));
        return;
      default:
        if (i == 2) {
          entry_logic<Kind>(b, s, n, 2);
          return;
        }
        create(s, n, logic(b, i, kLogicTable));
        if (i == 0) {
          put_u16(s, n, logic(b, 0, kLogicIn1), var(b, kVarExit));
          put_u16(s, n, logic(b, 0, kLogicIn2), var(b, kVarExitPar));
          put_u16(s, n, logic(b, 0, kLogicIn3), cmp(b, 0, kCmpOut));
          put_u16(s, n, logic(b, 0, kLogicIn4), mux(b, kMuxOut));
          put_u16(s, n, logic(b, 0, kLogicTable), kTableExitAtEnd);
        } else {
          put_u16(s, n, logic(b, 1, kLogicIn1), cmp(b, 0, kCmpOut));
          put_u16(s, n, logic(b, 1, kLogicIn2), mux(b, kMuxOut));
          put_u16(s, n, logic(b, 1, kLogicIn3), var(b, kVarExit));
          put_u16(s, n, logic(b, 1, kLogicIn4), var(b, kVarExitPar));
          put_u16(s, n, logic(b, 1, kLogicTable), kTableExitAtOnce);
        }
        return;
    }
  }

  // The list of state 9: the blocks not created yet, then the per-start
  // parameters: the master position, the exit threshold and the request
  // inputs.
  static void drive_block_list(Block* b, McObj* s, uint16_t* n) {
    create_missing<Kind>(b, s, n);
    put_u16(s, n, arith(b, kArithIn1), master_source(b));
    put_f32(s, n, cmp(b, 0, kCmpThreshold), static_cast<float>(b->ExitPositionDrive));
    request_inputs<Kind>(b, s, n, 1, 2);
    b->SentExitPosition = b->ExitPositionDrive;
  }

  // The automat's event inputs: the entry request and the two exits.
  static void event_inputs(Block* b, CamAutList& l, CamAutParShadow& sh) {
    const uint16_t inputs[] = {logic(b, 2, kLogicOut), logic(b, 1, kLogicOut),
                               logic(b, 0, kLogicOut)};
    for (uint8_t i = 0; i < 3; ++i) {
      l.value(static_cast<uint8_t>(mcROLE_CA_EVENT_PARID1 + i), inputs[i],
              &sh.global.event_par_id[i]);
    }
  }

  static void cam(const Block* b, CamAutList& l, CamAutShadowState& st) {
    l.value(mcROLE_CA_CAM_INDEX, b->CamDataIndex, &st.cam_data_index);
    l.value(mcROLE_CA_MASTER_FACTOR, b->LatchedMasterFactor, &st.master_factor);
    l.value(mcROLE_CA_SLAVE_FACTOR, b->LatchedSlaveFactor, &st.slave_factor);
  }
  static void lead_in(const Block* b, CamAutList& l, CamAutShadowState& st) {
    l.value(mcROLE_CA_REL_ENTRY, b->LeadInEntryDrive, &st.rel_entry);
    l.value(mcROLE_CA_MASTER_COMP, b->LeadInMasterDrive, &st.master_comp);
    l.value(mcROLE_CA_SLAVE_COMP, b->LeadInSlaveDrive, &st.slave_comp);
  }
  static void lead_out(const Block* b, CamAutList& l, CamAutShadowState& st) {
    l.value(mcROLE_CA_MASTER_COMP, b->LeadOutMasterDrive, &st.master_comp);
    l.value(mcROLE_CA_SLAVE_COMP, b->LeadOutSlaveDrive, &st.slave_comp);
  }

  // States 1..4: the lead-in and the cam, the dwell, the cam again, the
  // lead-out. An exit request in a pass leads to state 4: at once past
  // ExitPosition (event 17), else at the end of the pass (event 18).
  static void program_states(const Block* b, CamAutList& l, CamAutParShadow& sh) {
    using dwell::event;
    const uint8_t d = dwell::after_pass(b);
    {
      CamAutShadowState& st = sh.state[1];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 1);
      cam(b, l, st);
      l.value(mcROLE_CA_COMP_MODE, dwell::kCompGear, &st.comp_mode);
      lead_in(b, l, st);
      event(l, st, 0, dwell::kEventPar3, 4, true);
      event(l, st, 1, dwell::kEventPar2, 4);
      event(l, st, 2, gear::kEventIntervalEnd, d, true);
      sel.close();
    }
    {
      CamAutShadowState& st = sh.state[2];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 2);
      dwell_values(b, l, st);
      event(l, st, 0, gear::kEventIntervalEnd, 3, true, true);
      event(l, st, 1, gear::kEventIntervalBack, 3);
      sel.close();
    }
    {
      CamAutShadowState& st = sh.state[3];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 3);
      cam(b, l, st);
      event(l, st, 0, dwell::kEventPar3, 4, true);
      event(l, st, 1, dwell::kEventPar2, 4);
      event(l, st, 2, gear::kEventIntervalEnd, d, true);
      event(l, st, 3, gear::kEventIntervalBack, d);
      sel.close();
    }
    {
      CamAutShadowState& st = sh.state[4];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 4);
      l.value(mcROLE_CA_CAM_INDEX, kZeroIndex, &st.cam_data_index);
      l.value(mcROLE_CA_MASTER_FACTOR, int32_t{1}, &st.master_factor);
      l.value(mcROLE_CA_SLAVE_FACTOR, int32_t{0}, &st.slave_factor);
      l.value(mcROLE_CA_COMP_MODE, dwell::kCompGear, &st.comp_mode);
      lead_out(b, l, st);
      event(l, st, 0, gear::kEventIntervalEnd, 0, true);
      sel.close();
    }
  }

  // The values of states 1..4 an Update may change.
  static void online_states(const Block* b, CamAutList& l, CamAutParShadow& sh) {
    const uint8_t d = dwell::after_pass(b);
    {
      CamAutShadowState& st = sh.state[1];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 1);
      cam(b, l, st);
      lead_in(b, l, st);
      next_state(l, st, 2, d);
      sel.close();
    }
    {
      CamAutShadowState& st = sh.state[2];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 2);
      l.value(mcROLE_CA_MASTER_FACTOR, dwell::dwell_factor(b), &st.master_factor);
      sel.close();
    }
    {
      CamAutShadowState& st = sh.state[3];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 3);
      cam(b, l, st);
      next_state(l, st, 2, d);
      sel.close();
    }
    {
      CamAutShadowState& st = sh.state[4];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 4);
      lead_out(b, l, st);
      sel.close();
    }
  }

  // The exit threshold, when it differs from the one this coupling sent.
  static bool online_blocks(Block* b, McObj* s, uint16_t* n) {
    if (b->ExitPositionDrive == b->SentExitPosition) return false;
    put_f32(s, n, cmp(b, 0, kCmpThreshold), static_cast<float>(b->ExitPositionDrive));
    return true;
  }
  static void online_blocks_sent(Block* b) { b->SentExitPosition = b->ExitPositionDrive; }

  // InCam: a cam state (1 or 3) running its cam; InDwell: the dwell.
  static void status(Block* b, const McObj* s) {
    const uint8_t state = gear::actual_state(s, b->StateSlotOffset);
    const uint8_t type = gear::actual_state(s, b->CamTypeSlotOffset);
    const bool active = b->ActiveInternal != 0;
    b->InCamInternal = (state == 1 || state == 3) && type == 0 && active;
    b->InDwellInternal = state == 2 && active;
    b->InSyncInternal = b->InCamInternal | b->InDwellInternal;
  }
  static void clear_status(Block* b) { b->InCamInternal = b->InDwellInternal = b->InSyncInternal = 0; }
  static void copy_status(Block* b) {
    b->InCam = b->InCamInternal;
    b->InDwell = b->InDwellInternal;
  }
};

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_CamDwell(MC_ZK_CamDwell_typ* b) { mc::dwell::run<mc::Kind>(b); }
