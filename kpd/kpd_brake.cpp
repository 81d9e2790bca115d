// The holding brake of a drive-over-I/O axis: its output state, its timing,
// its ParIDs and the controller's waits for it.
#include "kpd/kpd_brake.h"

#include <cstddef>

#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"
#include "parid/generated.h"

namespace drv {

namespace {

namespace id = parid::id;

// ParID 872: the drive output's direction.
constexpr uint8_t kRotDirAsCounted = 0;
constexpr uint8_t kRotDirReversedOut = 255;

// The stop ramp after a drive error (ParID 197) that the brake excludes.
constexpr uint16_t kStopRampNoBrake = 50;

KpdBrakeRecord& br() { return glax->kpd.brake; }

// Mode 76 is binary 1001100 with bits 0 and 1 clear, so "no brake" fails this test without a case
// of its own.
bool switched_by_controller() { return (br().mode & kKpdBrakeModeSwitch) != 0; }

// Rewrites the whole status word but changes only the brake bit, so the other bits survive.
// Without a variable for the ParID the call does nothing.
void status_bit_engaged(bool engaged) {
  uint8_t* p = parid_var_ptr(id::status_general_bits);
  if (p == nullptr) return;
  const uint32_t word = moviq::get_u32le(p);
  moviq::put_u32le(p, engaged ? word | kGeneralBitBrakeEngaged : word & ~kGeneralBitBrakeEngaged);
}

void brake_task_fct(void*) { brake_task(); }

// A set function pointer counts as already entered, so repeated mode writes and commands do not
// enter the same list element again.
void enter_brake_task() {
  KpdBrakeRecord& b = br();
  if (b.task_el.function == nullptr) enter_cycsysfct(&b.task_el, &brake_task_fct, nullptr);
}

#define AX(member) offsetof(DrvAxisRecord, kpd.brake.member)
const ParIdBinding kBindings[] = {
    {id::brake_cmd, 0, &brak_wr_cmd_brake},
    {id::brake_mode, AX(mode), &brak_wr_brake_mode},
    {id::brake_engaging_delay, AX(engage_delay), &oem_wr_para},
    {id::brake_release_delay, AX(release_delay), &oem_wr_para},
    {id::motor_rot_dir_current, offsetof(DrvAxisRecord, kpd.rot_dir), &oem_wr_para},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> kpd_brake_bindings() { return kBindings; }

void init_brake_var() {
  KpdBrakeRecord& b = br();
  b.out = kBrakeOutEngaged;
  b.settled = kBrakeSettledEngaged;
  b.mode = kKpdBrakeModeNone;
  b.engage_delay = kKpdBrakeDelayDefault;
  b.release_delay = kKpdBrakeDelayDefault;
  b.status = kBrakeStateEngaged;
  b.engage_count = 0;
  b.release_count = 0;
}

// Only the requested output changes here; the settled state follows in brake_task once the delay
// has run.
void lca_brake_on() { br().out = kBrakeOutEngaged; }
void lca_brake_off() { br().out = kBrakeOutReleased; }

void brake_on() {
  if (switched_by_controller()) lca_brake_on();
}

void brake_off() {
  if (switched_by_controller()) lca_brake_off();
}

// The switching-off state polls this each cycle and keeps the loop going while it returns 1.
// Without mode bit 0 it must return 0, since brake_on then leaves the output alone and the wait
// might never end.
uint16_t wait_brake_on() {
  if (!switched_by_controller()) return 0;
  return br().settled != kBrakeSettledEngaged ? 1 : 0;
}

uint16_t wait_brake_off() {
  if (!switched_by_controller()) return 0;
  return br().settled == kBrakeSettledEngaged ? 1 : 0;
}

bool brake_is_configured() { return br().mode != kKpdBrakeModeNone; }

// Each direction clears the other's counter, so a reversal halfway starts a full delay, and
// settled keeps its old value until that delay has run.
void brake_task() {
  KpdBrakeRecord& b = br();
  if (b.out == kBrakeOutReleased) {
    b.engage_count = 0;
    // The count stops once the delay is reached, so it cannot overflow. With a 1 ms cycle and 0.5
    // s about 500 calls pass; a delay of 0 settles on the first call.
    if (static_cast<float>(b.release_count) * tc_cycle_time < b.release_delay) {
      ++b.release_count;
      // From settled engaged this gives 0 | 1 = 1, releasing. If an engaging is reversed before it
      // settles, 4 | 1 = 5 reports released at once.
      b.status = b.settled | kBrakeStateReleasing;
    } else {
      b.settled = kBrakeSettledReleased;
      status_bit_engaged(false);
      b.status = kBrakeStateReleased;
    }
  } else {
    b.release_count = 0;
    if (static_cast<float>(b.engage_count) * tc_cycle_time < b.engage_delay) {
      ++b.engage_count;
      // Coming from released, settled is still 4, which is also the value of the engaging state.
      b.status = b.settled;
    } else {
      b.settled = kBrakeSettledEngaged;
      status_bit_engaged(true);
      b.status = kBrakeStateEngaged;
    }
  }
}

// Without mode bit 1 a command is refused only when the controller status is set and the position
// controller is active; the switching states still let it through.
uint16_t chk_brake_cmd() {
  if ((br().mode & kKpdBrakeModeManual) != 0) return 0;
  if (glax->sgen.ctrl_status == 0 || glax->pctrl.state != kPctrlActive) return 0;
  pmod_write_error_resp(kErrKpdBrakeManual, nullptr);
  return 1;
}

void brake_error_info() {}

void brak_wr_brake_mode(ParIdWrRec* rec) {
  const uint16_t mode = rec_u16(rec);
  if (check_range_ui4(mode, 0, kKpdBrakeModeMax) != 0) return;
  const uint16_t bits = kKpdBrakeModeSwitch | kKpdBrakeModeManual;
  // Apart from bits 0 and 1 the value must be exactly 76, so 76 to 79 pass, while 0 or 1 is
  // refused.
  if ((mode & ~bits) != kKpdBrakeModeNone) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  if (mode != kKpdBrakeModeNone &&
      parid_row_u8(id::stop_dec_ramp_after_drive_err) == kStopRampNoBrake) {
    pmod_write_error_resp(kErrKpdBrakeStopRamp, nullptr);
    return;
  }
  // The waits read the mode on every cycle, so it may change only while no switching sequence is
  // running.
  if (glax->pctrl.state != kPctrlOff) {
    pmod_write_error_resp(kErrKpdCtrlOn, nullptr);
    return;
  }
  // Going back to 76 does not take the task out of the list again.
  if ((mode & bits) != 0) enter_brake_task();
  br().mode = mode;
}

void brak_wr_cmd_brake(ParIdWrRec* rec) {
  if (chk_brake_cmd() != 0) return;
  switch (rec_u16(rec)) {
    case kKpdBrakeCmdEngage: lca_brake_on(); break;
    case kKpdBrakeCmdRelease: lca_brake_off(); break;
    default: pmod_write_error_resp(kErrOutsideRange, nullptr); return;
  }
  // Also reached in mode 76, where a manual command may be the first thing to need the task.
  enter_brake_task();
}

void oem_wr_para(ParIdWrRec* rec) {
  if (rec->parid == id::motor_rot_dir_current) {
    // The output direction: 0 as counted, 255 reversed.
    const uint8_t dir = rec_u8(rec);
    if (dir != kRotDirAsCounted && dir != kRotDirReversedOut) {
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return;
    }
    glax->kpd.rot_dir = dir;
    // The node's output keeps its own sign, so a new direction is passed on at once, but only if
    // the current node belongs to this axis.
    KpdNodeCom* com = glob_kpd_ptr;
    if (com != nullptr && com->axis == glax) com->out.OutDir = dir == kRotDirReversedOut ? -1 : 1;
    return;
  }
  const float value = rec_f32(rec);
  if (check_range_fl(value, 0.0f, kKpdBrakeDelayMax) != 0) return;
  if (rec->parid == id::brake_engaging_delay) {
    br().engage_delay = value;
  } else if (rec->parid == id::brake_release_delay) {
    br().release_delay = value;
  }
}

}  // namespace drv
