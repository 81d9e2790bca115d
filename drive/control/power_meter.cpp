// The power meter of an axis: a step of the axis' cyclic list that
// collects the current loop's d/q values and the inverter output power in
// sub-intervals of one mains period (20 ms, or 16.667 ms above 55 rev/s),
// evaluates each sub-interval over five further drive cycles and concludes
// the observation period after its time or at a rising trigger edge.
#include "drive/control/power_meter.h"

#include <cmath>
#include <cstddef>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr int32_t kMinPeriod = 20000;        // µs: the shortest period, and the trigger's dead time
constexpr int32_t kMaxPeriod = 600000000;    // µs
constexpr float kGrid60Speed = 55.0f;        // rev/s
constexpr int32_t kSub50 = 20000;            // µs
constexpr int32_t kSub60 = 16667;            // µs

PowerMeterData& pm() { return glax->pmet; }

// The power-stage kinds that measure their output power.
bool measures_power() {
  const uint8_t kind = glax->power_stage.kind[0];
  return kind == 0 || kind == 2;
}

void start() {
  PowerMeterData& p = pm();
  p.mean_power = p.min_power = p.max_power = p.mean_reactive = 0.0f;
  p.consumed_energy = p.produced_energy = 0.0f;
  p.sub_power = p.sub_reactive = p.power_sum = p.reactive_sum = 0.0f;
  p.isd_sum = p.isq_sum = p.out_power_sum = p.usd_sum = p.usq_sum = 0.0f;
  p.min_so_far = p.max_so_far = p.consumed_so_far = p.produced_so_far = 0.0f;
  p.elapsed = 1;
  p.act_cycle_time = 1;
  // No sample and no period yet: a count of 1 would bias the first
  // sub-interval's means and show a period that was never completed.
  p.samples = 0;
  p.cycle_counter = 0;
  if (p.period < kMinPeriod) p.period = kMinPeriod;
  if (std::fabs(glax->sctrl.act_speed) > kGrid60Speed) {
    p.sub_len = kSub60;
    p.sub_len_s = 0.016667f;
    p.grid = 60;
  } else {
    p.sub_len = kSub50;
    p.sub_len_s = 0.02f;
    p.grid = 50;
  }
  // The first sub-interval ends after its length (the reset state sets the
  // same); an end left at 0 would evaluate a sub-interval of one sample
  // before the reset.
  p.next_sub_end = p.sub_len;
  p.state = kPmetReset;
  enter_cycfct_el(&p.el, &pmet_cycle, nullptr);
  p.active = 1;
}

void stop() {
  PowerMeterData& p = pm();
  delete_cycfct_el(&p.el);
  p.el.function = nullptr;
  p.active = 0;
}

void conclude() {
  PowerMeterData& p = pm();
  p.mean_power = p.power_sum * p.inv_sub_count;
  p.mean_reactive = p.reactive_sum * p.inv_sub_count;
  p.min_power = p.min_so_far;
  p.max_power = p.max_so_far;
  p.consumed_energy = p.consumed_so_far;
  p.produced_energy = p.produced_so_far;
  p.act_cycle_time = p.last_sub_end;
  ++p.cycle_counter;
  p.state = kPmetReset;
}

void serve() {
  PowerMeterData& p = pm();
  switch (p.state) {
    case 2: {
      const float inv = 1.0f / static_cast<float>(p.samples);
      p.sub_power = p.out_power_sum * inv;
      p.isd_mean = p.isd_sum * inv;
      p.isq_mean = p.isq_sum * inv;
      p.usd_mean = p.usd_sum * inv;
      p.usq_mean = p.usq_sum * inv;
      p.next_sub_end += p.sub_len;
      p.isd_sum = p.isq_sum = p.out_power_sum = p.usd_sum = p.usq_sum = 0.0f;
      p.samples = 0;
      p.state = 3;
      break;
    }
    case 3:
      p.sub_reactive = 1.5f * (p.usd_mean * p.isq_mean - p.usq_mean * p.isd_mean);
      p.state = 4;
      break;
    case 4:
      if (p.sub_count == 0) {
        p.min_so_far = p.max_so_far = p.sub_power;
      } else {
        if (p.sub_power < p.min_so_far) p.min_so_far = p.sub_power;
        if (p.sub_power > p.max_so_far) p.max_so_far = p.sub_power;
      }
      p.state = 5;
      break;
    case 5: {
      const float e = p.sub_power * p.sub_len_s;
      if (e < 0.0f) p.consumed_so_far -= e;
      if (e > 0.0f) p.produced_so_far += e;
      p.state = 6;
      break;
    }
    case 6:
      p.power_sum += p.sub_power;
      p.reactive_sum += p.sub_reactive;
      ++p.sub_count;
      p.inv_sub_count = 1.0f / static_cast<float>(p.sub_count);
      p.state = p.stop != 0 ? kPmetEndOfPeriod : kPmetCollecting;
      break;
    case kPmetEndOfPeriod:
      conclude();
      break;
    case kPmetReset:
      p.next_sub_end = p.sub_len;
      p.min_so_far = p.max_so_far = p.consumed_so_far = p.produced_so_far = 0.0f;
      p.power_sum = p.reactive_sum = 0.0f;
      p.sub_count = 0;
      p.inv_sub_count = 0.0f;
      p.last_sub_end = 0;
      p.stop = 0;
      p.state = kPmetCollecting;
      break;
    default:
      break;
  }
}

// ---- ParIDs ----

void wr_mode(ParIdWrRec* rec) {
  const uint32_t v = rec_u8(rec);
  if (check_range_ui4(v, 0, 1) != 0) return;
  // Only a power stage that measures its output power takes the mode; on
  // any other the write is accepted and changes nothing.
  if (!measures_power()) return;
  PowerMeterData& p = pm();
  p.mode = static_cast<uint8_t>(v);
  if (v == 0) {
    if (p.active != 0) stop();
  } else if (p.active == 0) {
    start();
  }
}

void wr_period(ParIdWrRec* rec) {
  const int32_t v = rec_i32(rec);
  if (check_range_i4(v, kMinPeriod, kMaxPeriod) != 0) return;
  pm().period = v;
}

void wr_trigger(ParIdWrRec* rec) {
  const uint16_t v = rec_u16(rec);
  PowerMeterData& p = pm();
  I4Source src = p.trigger;
  if (get_i4_ptr_rd(&src, v) != 0) return;
  p.trigger = src;
  p.trigger_parid = v;
}

#define AX(member) offsetof(DrvAxisRecord, pmet.member)
const ParIdBinding kBindings[] = {
    {id::powermeter_mode, AX(mode), &wr_mode},
    {id::powermeter_observation_period, AX(period), &wr_period},
    {id::powermeter_trigger_parid, AX(trigger_parid), &wr_trigger},
    {id::powermeter_act_cycle_time, AX(act_cycle_time), nullptr},
    {id::powermeter_cycle_counter, AX(cycle_counter), nullptr},
    {id::powermeter_mean_active_power, AX(mean_power), nullptr},
    {id::powermeter_min_active_power, AX(min_power), nullptr},
    {id::powermeter_max_active_power, AX(max_power), nullptr},
    {id::powermeter_mean_reactive_power, AX(mean_reactive), nullptr},
    {id::powermeter_consumed_energy, AX(consumed_energy), nullptr},
    {id::powermeter_produced_energy, AX(produced_energy), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> pmet_bindings() { return kBindings; }

void init_pmet_first() { pm().trigger = kI4SourceZero; }

void pmet_cycle(void*) {
  PowerMeterData& p = pm();
  const CurrentCtrlData& r = glax->ireg;
  p.elapsed += static_cast<int32_t>(tc_cycle_time_us);
  p.isd_sum += r.isd;
  p.isq_sum += r.isq;
  p.usd_sum += r.usd;
  p.usq_sum += r.usq;
  p.out_power_sum += glax->ctrl.inverter_power;
  ++p.samples;
  if (p.elapsed >= p.next_sub_end) {
    p.state = 2;
    p.last_sub_end = p.elapsed;
  }
  const int32_t trig = p.trigger.value() != 0 ? 1 : 0;
  const bool edge = trig == 1 && p.trigger_prev == 0 && p.elapsed > kMinPeriod;
  p.trigger_prev = trig;
  if (p.elapsed >= p.period || edge) {
    p.elapsed = 0;
    p.stop = 1;
    if (p.state == kPmetCollecting) {
      conclude();
      return;
    }
  }
  serve();
}

}  // namespace drv
