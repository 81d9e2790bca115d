// MC_ZK_AutoCamDwell (see mc_zk_auto_cam_dwell.h): the steps of the dwell
// couplings with this kind's moves, network and program.
#include "mc_zk_auto_cam_dwell.h"

#include <algorithm>
#include <array>

#include "mc_cam_in_values.h"
#include "mc_dwell_steps.h"
#include "mc_units.h"

namespace mc {

namespace {

using Block = MC_ZK_AutoCamDwell_typ;
using namespace dwell;  // the networks' block parameters

constexpr uint16_t kZeroIndex = 0xFFFE;
// The shortest move the automat's compensation takes (master drive units).
constexpr int32_t kShortestMove = 2;
// L0: M.3 and (V.0 or V.1), the exit at once (input 4 is always 1).
constexpr uint16_t kTableExitAtOnce = 0xA8A8;

int32_t sum(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

struct Kind {
  static constexpr uint16_t kFb = mcFB_ZK_AUTO_CAM_DWELL;

  // The inputs in drive units, all latched only when every one passed:
  // 29217 for a value that is NaN, infinite, beyond the drive units' range,
  // a negative master distance, a move shorter than 2 master drive units,
  // or a first move beyond the drive units' range.
  static uint16_t convert(Block* b) {
    DriveInputs in;
    int32_t move_master = 0, move_slave = 0;
    const bool fine = convert_inputs(b, &in) &&
                      master_units(b, b->MasterDistance, &move_master) &&
                      slave_units(b, b->SlaveDistance, &move_slave);
    if (!fine || move_master < kShortestMove ||
        int64_t{in.lead_in_master} + move_master > INT32_MAX ||
        int64_t{in.lead_in_slave} + move_slave > INT32_MAX ||
        int64_t{in.lead_in_slave} + move_slave < INT32_MIN) {
      return kErrInput;
    }
    latch_inputs(b, in);
    b->MasterDistanceDrive = move_master;
    b->SlaveDistanceDrive = move_slave;
    return 0;
  }

  // The actual state alone.
  static std::array<gear::AutomatRead, 0> more_reads(Block*) { return {}; }

  // The network: reserved in the order of kRuns, created and wired in
  // the order of kBlocks.
  static constexpr BlockRun kRuns[] = {
      {mcVKL_CMP, 2}, {mcVKL_MUX, 1}, {mcVKL_EVWR, 4}, {mcVKL_VAR, 1}, {mcVKL_LOGIC, 2}};
  static constexpr BlockRef kBlocks[] = {
      {mcVKL_VAR, 0},  {mcVKL_CMP, 0},  {mcVKL_MUX, 0},   {mcVKL_EVWR, 0}, {mcVKL_LOGIC, 0},
      {mcVKL_EVWR, 1}, {mcVKL_EVWR, 2}, {mcVKL_LOGIC, 1}, {mcVKL_CMP, 1},  {mcVKL_EVWR, 3}};


  // The creation and wiring of one block: C0 the ExitCamParID's value
  // above 0, C1 the automat outside state 0, L0 the exit, L1 the entry.
  static void block_entries(Block* b, McObj* s, uint16_t* n, const BlockRef& r) {
    const uint8_t i = r.index;
    switch (r.kind) {
      case mcVKL_VAR:
        create(s, n, var(b, kVarExit));
        return;
      case mcVKL_CMP:
        above_zero<Kind>(b, s, n, i, i == 1 ? s->par_id_table[gear::kRoleActualState] : 0);
        return;
      case mcVKL_MUX:
        state_mux<Kind>(b, s, n);
        return;
      case mcVKL_EVWR:
        event_writer<Kind>(b, s, n, i, cmp(b, 0, kCmpOut), logic(b, 0, kLogicOut), cmp(b, 1, kCmpOut));
        return;
      default:
        if (i == 1) {
          entry_logic<Kind>(b, s, n, 1);
          return;
        }
        create(s, n, logic(b, 0, kLogicTable));
        put_u16(s, n, logic(b, 0, kLogicIn1), mux(b, kMuxOut));
        put_u16(s, n, logic(b, 0, kLogicIn2), var(b, kVarExit));
        put_u16(s, n, logic(b, 0, kLogicIn3), var(b, kVarExitPar));
        put_u16(s, n, logic(b, 0, kLogicIn4), kConstantOne);
        put_u16(s, n, logic(b, 0, kLogicTable), kTableExitAtOnce);
        return;
    }
  }

  // The list of state 9: the blocks not created yet, then the request
  // inputs.
  static void drive_block_list(Block* b, McObj* s, uint16_t* n) {
    create_missing<Kind>(b, s, n);
    request_inputs<Kind>(b, s, n, 0, 1);
  }

  // The automat's event inputs: the entry request and the exit.
  static void event_inputs(Block* b, CamAutList& l, CamAutParShadow& sh) {
    l.value(mcROLE_CA_EVENT_PARID1, logic(b, 1, kLogicOut), &sh.global.event_par_id[0]);
    l.value(static_cast<uint8_t>(mcROLE_CA_EVENT_PARID1 + 1), logic(b, 0, kLogicOut),
            &sh.global.event_par_id[1]);
  }

  // A move: the standstill profile behind a compensation gear over the
  // given distances.
  static void move(CamAutList& l, CamAutShadowState& st, int32_t master, int32_t slave) {
    l.value(mcROLE_CA_CAM_INDEX, kZeroIndex, &st.cam_data_index);
    l.value(mcROLE_CA_SLAVE_FACTOR, int32_t{0}, &st.slave_factor);
    l.value(mcROLE_CA_COMP_MODE, kCompGear, &st.comp_mode);
    compensation(l, st, master, slave);
  }
  static void compensation(CamAutList& l, CamAutShadowState& st, int32_t master, int32_t slave) {
    l.value(mcROLE_CA_MASTER_COMP, master, &st.master_comp);
    l.value(mcROLE_CA_SLAVE_COMP, slave, &st.slave_comp);
  }

  // States 1..4: the first move, the dwell, the move, the lead-out. An
  // exit request in a move leads to state 4 at once (event 17).
  static void program_states(Block* b, CamAutList& l, CamAutParShadow& sh) {
    const uint8_t d = after_pass(b);
    move_state(l, sh.state[1], 1, sum(b->LeadInMasterDrive, b->MasterDistanceDrive),
               sum(b->LeadInSlaveDrive, b->SlaveDistanceDrive), d);
    {
      CamAutShadowState& st = sh.state[2];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 2);
      dwell_values(b, l, st);
      event(l, st, 0, gear::kEventIntervalEnd, 3, true, true);
      sel.close();
    }
    move_state(l, sh.state[3], 3, b->MasterDistanceDrive, b->SlaveDistanceDrive, d);
    CamAutShadowState& st = sh.state[4];
    gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 4);
    move(l, st, b->LeadOutMasterDrive, b->LeadOutSlaveDrive);
    event(l, st, 0, gear::kEventIntervalEnd, 0, true);
    sel.close();
  }
  // A move state of the program: the exit at once into state 4, the end
  // of the move into state d.
  static void move_state(CamAutList& l, CamAutShadowState& st, uint8_t state, int32_t master,
                         int32_t slave, uint8_t d) {
    gear::Selector sel(l, mcROLE_CA_STATE_SELECT, state);
    move(l, st, master, slave);
    event(l, st, 0, kEventPar2, 4);
    event(l, st, 1, gear::kEventIntervalEnd, d, true);
    sel.close();
  }

  // The values of states 1..4 an Update may change.
  static void online_states(Block* b, CamAutList& l, CamAutParShadow& sh) {
    const uint8_t d = after_pass(b);
    {
      CamAutShadowState& st = sh.state[1];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 1);
      compensation(l, st, sum(b->LeadInMasterDrive, b->MasterDistanceDrive),
                   sum(b->LeadInSlaveDrive, b->SlaveDistanceDrive));
      next_state(l, st, 1, d);
      sel.close();
    }
    {
      CamAutShadowState& st = sh.state[2];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 2);
      l.value(mcROLE_CA_MASTER_FACTOR, dwell_factor(b), &st.master_factor);
      sel.close();
    }
    {
      CamAutShadowState& st = sh.state[3];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 3);
      compensation(l, st, b->MasterDistanceDrive, b->SlaveDistanceDrive);
      next_state(l, st, 1, d);
      sel.close();
    }
    {
      CamAutShadowState& st = sh.state[4];
      gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 4);
      compensation(l, st, b->LeadOutMasterDrive, b->LeadOutSlaveDrive);
      sel.close();
    }
  }

  // No drive-block value changes online.
  static bool online_blocks(Block*, McObj*, uint16_t*) { return false; }
  static void online_blocks_sent(Block*) {}

  // InCompensation: a move (state 1, 3 or 4); InDwell: the dwell.
  static void status(Block* b, const McObj* s) {
    const uint8_t state = gear::actual_state(s, b->StateSlotOffset);
    const bool active = b->ActiveInternal != 0;
    b->InCompensationInternal = (state == 1 || state == 3 || state == 4) && active;
    b->InDwellInternal = state == 2 && active;
    b->InSyncInternal = b->InCompensationInternal | b->InDwellInternal;
  }
  static void clear_status(Block* b) {
    b->InCompensationInternal = b->InDwellInternal = b->InSyncInternal = 0;
  }
  static void copy_status(Block* b) {
    b->InCompensation = b->InCompensationInternal;
    b->InDwell = b->InDwellInternal;
  }
};

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_AutoCamDwell(MC_ZK_AutoCamDwell_typ* b) { mc::dwell::run<mc::Kind>(b); }
