// The PID block (see pid_block.h).
#include "drive/runtime/fb/pid_block.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

namespace {

inline constexpr unsigned kPidParameters = 11;

enum PidPar : unsigned {
  kPidIn = 0,
  kPidKp = 1,
  kPidTi = 2,    // s; 0: no integral action
  kPidIMax = 3,
  kPidTd = 4,    // s
  kPidT1 = 5,    // s
  kPidResult = 6,
  kPidEnable = 7,
  kPidP = 8,
  kPidI = 9,
  kPidDt1 = 10,
};

constexpr float kR4Max = std::numeric_limits<float>::max();

struct PidBlock {
  uint32_t par[kPidParameters];
  CycFctEl el;
  IntFloSource in;
  I4Source enable;
  float tc_ti;     // tc / Ti, 0 without integral action
  float td_tc;     // Td / tc
  float tc_t1;     // tc / T1
  float t1_decay;  // 1 - tc / T1
  int32_t last_int;  // input of the last cycle
  float last_frac;
};

PidBlock* pid_of(ParIdWrRec* rec) { return static_cast<PidBlock*>(rec->fb_instance); }
float par_f32(const PidBlock* b, unsigned p) { return std::bit_cast<float>(b->par[p]); }
void put_f32(PidBlock* b, unsigned p, float v) { b->par[p] = std::bit_cast<uint32_t>(v); }

void pid_cycl_fct(void* argument) {
  auto* b = static_cast<PidBlock*>(argument);
  const int32_t i = b->in.integer.value();
  const float f = *b->in.fraction;
  const int32_t last_int = b->last_int;
  const float last_frac = b->last_frac;
  b->last_int = i;
  b->last_frac = f;
  if (b->enable.value() == 0) {
    for (const unsigned p : {kPidP, kPidI, kPidDt1, kPidResult}) b->par[p] = 0;
    return;
  }
  const float kp = par_f32(b, kPidKp);
  const float p = kp * (static_cast<float>(i) + f);
  // The input's change, the integer parts first.
  const float dx = static_cast<float>(i32_wrap_sub(i, last_int)) + (f - last_frac);
  const float dt1 = kp * b->td_tc * b->tc_t1 * dx + b->t1_decay * par_f32(b, kPidDt1);
  float limit = par_f32(b, kPidIMax) - std::fabs(p);
  if (limit < 0.0f) limit = 0.0f;
  float integral = par_f32(b, kPidI) + p * b->tc_ti;
  if (integral > limit) integral = limit;
  if (integral < -limit) integral = -limit;
  put_f32(b, kPidP, p);
  put_f32(b, kPidI, integral);
  put_f32(b, kPidDt1, dt1);
  put_f32(b, kPidResult, dt1 + (p + integral));
}

void pid_wr_in_parid(ParIdWrRec* rec) { fctblk_wr_pos_input(rec, &pid_of(rec)->in); }
void pid_wr_enable_parid(ParIdWrRec* rec) { fctblk_wr_i4_input(rec, &pid_of(rec)->enable); }

// A value of any size, as long as it is a valid R4: 0, or 1 after 73.
uint16_t check_r4(float v) { return check_range_fl(v, -kR4Max, kR4Max); }

// Kp and the preset of the integral part are stored as they come.
void pid_wr_value(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_r4(v) == 0) put_f32(pid_of(rec), rec->fb_par_index, v);
}
void pid_wr_kp(ParIdWrRec* rec) { pid_wr_value(rec); }
void pid_wr_i_value(ParIdWrRec* rec) { pid_wr_value(rec); }

void pid_wr_ti(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_r4(v) != 0) return;
  PidBlock* b = pid_of(rec);
  put_f32(b, kPidTi, v);
  b->tc_ti = v != 0.0f ? tc_cycle_time / v : 0.0f;
}

void pid_wr_td(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_r4(v) != 0) return;
  PidBlock* b = pid_of(rec);
  put_f32(b, kPidTd, v);
  b->td_tc = v * inv_tc_cycle_time;
}

// A time constant of at most one cycle differentiates plainly.
void pid_wr_t1(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kR4Max) != 0) return;
  PidBlock* b = pid_of(rec);
  put_f32(b, kPidT1, v);
  if (v <= tc_cycle_time) {
    b->tc_t1 = 1.0f;
    b->t1_decay = 0.0f;
  } else {
    b->tc_t1 = tc_cycle_time / v;
    b->t1_decay = 1.0f - b->tc_t1;
  }
}

// A negative limit is taken as 0, and answered so once it is.
void pid_wr_i_max(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_r4(v) != 0) return;
  PidBlock* b = pid_of(rec);
  if (v < 0.0f) {
    put_f32(b, kPidIMax, 0.0f);
    pmod_write_error_resp(kWarnLimited, nullptr);
    return;
  }
  put_f32(b, kPidIMax, v);
}

void pid_init_fct(void* instance) {
  auto* b = static_cast<PidBlock*>(instance);
  b->in = {kI4SourceZero, &dummy_r4_zero};
  b->enable = kI4SourceZero;
  b->tc_t1 = 1.0f;
  enter_cycfct_el(&b->el, &pid_cycl_fct, b);
}

ParIdWrHandler pid_handler(unsigned p) {
  switch (p) {
    case kPidIn: return &pid_wr_in_parid;
    case kPidKp: return &pid_wr_kp;
    case kPidTi: return &pid_wr_ti;
    case kPidIMax: return &pid_wr_i_max;
    case kPidTd: return &pid_wr_td;
    case kPidT1: return &pid_wr_t1;
    case kPidEnable: return &pid_wr_enable_parid;
    case kPidI: return &pid_wr_i_value;
    default: return nullptr;
  }
}

FctBlkParInfo pid_parinfo[kPidParameters];

constexpr FctBlkInfo kPidInfo{pid_parinfo, &pid_init_fct, fctblk_type_attr(kPidParameters, sizeof(PidBlock))};

}  // namespace

void pid_block_place_types() {
  fctblk_fill_parinfo(pid_parinfo, kPidParameters, kFbTypePid, &pid_handler);
  fctblk_info_tab[kFbTypePid] = &kPidInfo;
}

}  // namespace drv
