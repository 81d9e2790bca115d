// The drive trace: its ParIDs, the start, the per-call state functions with
// the trigger checks, the stop and the upload of ParID 1100.
#include "drive/runtime/drv_trace.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/service_par.h"

namespace drv {

namespace {

DrvTraceRecord& tr() { return glax->trace; }

void refuse(uint16_t error, uint32_t info = 0) { pmod_write_error_resp(error, &info); }

// Configuration is possible only while idle: else 1 after 2006.
uint16_t check_idle_config() {
  if (tr().state == kTraceIdle) return 0;
  refuse(kErrTraceConfig);
  return 1;
}

// The current system time of this call, µs: the cycle's time plus the
// sub-cycles already run in this cycle.
uint32_t now_us() {
  const uint32_t sub = glax->sched.plc_simulation != 0 ? 0 : glax->sched.sub_cycle_count & 7u;
  return sys_time + sub * tr().base_us;
}

// Word index `back` words before `index` in the ring.
uint32_t ring_back(const DrvTraceRecord& t, uint32_t index, uint32_t back) {
  if (t.ring_size == 0) return 0;
  back %= t.ring_size;
  return index >= back ? index - back : index + t.ring_size - back;
}

// ---- trigger readers and checks ----

// The trigger readers. They are chosen by a code, not called through a
// pointer: a float result of a call would travel through the x87 stack.
inline float get_ui4_trigger(const I4Source& s) { return static_cast<float>(static_cast<uint32_t>(s.value())); }
inline float get_i4_trigger(const I4Source& s) { return static_cast<float>(s.value()); }
inline float get_r4_trigger(const I4Source& s) { return std::bit_cast<float>(s.value()); }

inline float trigger_value(const DrvTraceRecord& t) {
  switch (t.trigger_read) {
    case kTraceReadSigned: return get_i4_trigger(t.trigger_source);
    case kTraceReadR4: return get_r4_trigger(t.trigger_source);
    default: return get_ui4_trigger(t.trigger_source);
  }
}

bool check_always_true(DrvTraceRecord&, float) { return true; }
bool check_always_false(DrvTraceRecord&, float) { return false; }
bool check_in_fenster(DrvTraceRecord& t, float x) { return x >= t.lower && x <= t.upper; }
bool check_aus_fenster(DrvTraceRecord& t, float x) { return x > t.upper || x < t.lower; }
bool check_ueber_fenster(DrvTraceRecord& t, float x) { return x > t.upper; }
bool check_unter_fenster(DrvTraceRecord& t, float x) { return x < t.lower; }

// The entering variants wait until the opposite holds, then arm the plain
// check: a condition already true at the start does not trigger.
bool check_in_fenster_eintritt(DrvTraceRecord& t, float x) {
  if (check_aus_fenster(t, x)) t.active_check = &check_in_fenster;
  return false;
}
bool check_aus_fenster_eintritt(DrvTraceRecord& t, float x) {
  if (check_in_fenster(t, x)) t.active_check = &check_aus_fenster;
  return false;
}
bool check_ueber_fenster_eintritt(DrvTraceRecord& t, float x) {
  if (x <= t.upper) t.active_check = &check_ueber_fenster;
  return false;
}
bool check_unter_fenster_eintritt(DrvTraceRecord& t, float x) {
  if (x >= t.lower) t.active_check = &check_unter_fenster;
  return false;
}

TraceTriggerCheck check_of_event(uint8_t event) {
  switch (event) {
    case kTraceEventInside: return &check_in_fenster;
    case kTraceEventEnter: return &check_in_fenster_eintritt;
    case kTraceEventOutside: return &check_aus_fenster;
    case kTraceEventLeave: return &check_aus_fenster_eintritt;
    case kTraceEventAbove: return &check_ueber_fenster;
    case kTraceEventRise: return &check_ueber_fenster_eintritt;
    case kTraceEventBelow: return &check_unter_fenster;
    case kTraceEventFall: return &check_unter_fenster_eintritt;
    default: return nullptr;
  }
}

// The trigger of this call: the own check (which with the one-shot flag
// only reports its first hit) or the common trigger of the command byte.
bool check_event_state(DrvTraceRecord& t) {
  bool fire = false;
  if (t.active_check(t, trigger_value(t))) {
    t.trigger_status |= kTraceTriggerSeen;
    if (t.one_shot != 0) {
      t.active_check = &check_always_false;
    } else {
      fire = true;
    }
  }
  if ((glax->com.command_byte & kCmdByteTraceTrigger) != 0) {
    t.trigger_status |= kTraceTriggerSeen;
    fire = true;
  }
  return fire;
}

// ---- sampling ----

// The divider countdown of this call: true when a sample is due.
bool sample_due(DrvTraceRecord& t) {
  if (--t.countdown != 0) return false;
  t.countdown = t.divider;
  return true;
}

// Copies the words of the active channels to the write index (wrapping at
// the ring end). Without channels only the count advances.
void take_sample(DrvTraceRecord& t) {
  uint32_t* out = t.ring + t.write_index;
  for (const uint8_t* const* ch = t.channel; *ch != nullptr; ++ch, ++out) {
    uint32_t word;
    std::memcpy(&word, *ch, 4);
    *out = word;
  }
  const uint32_t next = t.write_index + t.channel_count;
  t.write_index = next >= t.ring_size ? 0 : next;
  ++t.count;
}

void set_state(uint8_t state, StepFct fct) {
  tr().state = state;
  glax->sched.trace_state = fct;
}

// The recording is complete or stopped with `count` samples ending at the
// write index.
void finish(DrvTraceRecord& t, uint32_t count) {
  t.header[kTraceHdrCount] = count;
  t.read_start = ring_back(t, t.write_index, count * t.channel_count);
  t.header[kTraceHdrTimeStamp] = now_us() - (count > 0 ? (count - 1) * t.divider * t.base_us : 0);
  t.header[kTraceHdrPreLength] = std::min(t.header[kTraceHdrPreLength], count * t.channel_count * 4);
  set_state(kTraceIdle, &drv_empty_fct);
}

void put_trigger_time(DrvTraceRecord& t, float seconds) {
  t.header[kTraceHdrTriggerTime] = std::bit_cast<uint32_t>(seconds);
}

float sampling_time(const DrvTraceRecord& t) { return static_cast<float>(t.divider) * t.base_s; }

void status_trace_trace_fct();
void status_trace_verz_fct();
void status_trace_rest_fct();
void status_trace_ring_fct();
void status_trace_trigg_fct();

void status_trace_end_fct() {}

// After the trigger: sample every n calls until all are taken.
void status_trace_trace_fct() {
  DrvTraceRecord& t = tr();
  if (!sample_due(t)) return;
  take_sample(t);
  if (t.count >= t.total) finish(t, t.total);
}

// The first sample after the trigger, in the trigger's call.
void begin_recording(DrvTraceRecord& t) {
  t.countdown = t.divider;
  set_state(kTraceRecording, &status_trace_trace_fct);
  take_sample(t);
  if (t.count >= t.total) finish(t, t.total);
}

// Post-trigger delay: one delay sample every n calls.
void status_trace_verz_fct() {
  DrvTraceRecord& t = tr();
  if (!sample_due(t)) return;
  if (--t.delay_samples == 0) begin_recording(t);
}

void status_trace_trigg_fct() {
  DrvTraceRecord& t = tr();
  if (!check_event_state(t)) {
    sample_due(t);  // the countdown keeps running while waiting
    return;
  }
  if (t.delay_samples == 0) {
    begin_recording(t);
  } else {
    set_state(kTraceDelay, &status_trace_verz_fct);
  }
}

// After a trigger with history: the rest of the samples into the ring.
void status_trace_rest_fct() {
  DrvTraceRecord& t = tr();
  if (!sample_due(t)) return;
  take_sample(t);
  if (--t.remaining == 0) finish(t, t.total);
}

// The history: samples into the ring, wrapping, until the trigger.
void status_trace_ring_fct() {
  DrvTraceRecord& t = tr();
  if (check_event_state(t)) {
    const uint32_t collected = t.history - t.pre_samples;
    put_trigger_time(t, -static_cast<float>(collected) * sampling_time(t));
    t.read_start = ring_back(t, t.write_index, collected * t.channel_count);
    t.header[kTraceHdrPreLength] = collected * t.channel_count * 4;
    t.remaining = t.total - collected;
    set_state(kTraceRest, &status_trace_rest_fct);
    status_trace_rest_fct();
    return;
  }
  if (!sample_due(t)) return;
  take_sample(t);
  if (t.pre_samples > 0) {
    --t.pre_samples;
    --t.remaining;
  }
}

void leave_start(DrvTraceRecord& t) {
  if (t.history > 0) {
    set_state(kTraceHistory, &status_trace_ring_fct);
  } else {
    set_state(kTraceWaitTrigger, &status_trace_trigg_fct);
  }
}

// Commands 280 and 289: waits for the start bit of the command byte.
void status_trace_start_sync0_fct() {
  if ((glax->com.command_byte & kCmdByteTraceStart) != 0) leave_start(tr());
}

// Fraction of a sample by which a delay may fall short of a whole one.
constexpr float kDelayTolerance = 0.001f;

// A float count of samples as an integer, limited to `max`.
uint32_t samples_of(float value, uint32_t max) {
  if (!(value > 0.0f)) return 0;
  if (value >= static_cast<float>(max)) return max;
  return static_cast<uint32_t>(value);
}

// Sampling divider of a sampling time: trunc(0.5 + t / base), at least 1.
uint32_t divider_of(const DrvTraceRecord& t, float seconds) {
  const uint32_t n = samples_of(0.5f + seconds / t.base_s, 0x7FFFFFFFu / (t.base_us > 0 ? t.base_us : 1));
  return n > 0 ? n : 1;
}

void exec_cmd_start(uint16_t cmd) {
  DrvTraceRecord& t = tr();
  if (t.state != kTraceIdle) {
    refuse(kErrTraceStart);
    return;
  }
  t.divider = divider_of(t, t.t_sampling);
  t.t_sampling = sampling_time(t);
  const float ts = t.t_sampling;

  // The consecutive channels from channel 0.
  unsigned c = 0;
  for (unsigned i = 0; i < kTraceChannels; ++i) t.channel[i] = nullptr;
  std::memset(t.header, 0, sizeof t.header);
  while (c < kTraceChannels && t.channel_parid[c] != 0) {
    t.header[kTraceHdrChannels + c] = t.channel_parid[c] | uint32_t{t.channel_type[c]} << 16;
    ++c;
  }
  for (unsigned i = 0; i < c; ++i) t.channel[i] = t.channel_source[i];
  t.channel_count = c;
  // Without channels nothing is written to the ring; the capacity is that
  // of one channel, so that the samples are still counted.
  const uint32_t capacity = kTraceBufferWords / (c > 0 ? c : 1);
  t.ring_size = c * capacity;

  t.total = samples_of(t.t_trace / ts + 0.5f, capacity);
  if (t.total == 0) t.total = 1;
  // The delay in whole samples; the tolerance keeps a delay that is a
  // multiple of the sampling time in float from losing a sample.
  const float d = t.t_delay / ts;
  const uint32_t delay = samples_of((d < 0.0f ? -d : d) + kDelayTolerance, 0x7FFFFFFFu);

  const bool configured = t.configured_check != nullptr && (t.trigger_parid != 0 || t.trigger_address != 0);
  t.one_shot = 0;
  t.delay_samples = 0;
  t.history = 0;
  if (configured) {
    t.active_check = t.configured_check;
    t.one_shot = cmd == kTraceCmdStartSyncOwnTrigger ? 1 : 0;
    if (d < 0.0f) {
      t.history = std::min(delay, t.total - 1);
    } else {
      t.delay_samples = delay;
    }
  } else if (cmd == kTraceCmdStartSyncOwnTrigger) {
    t.active_check = &check_always_false;  // only the common trigger starts
    if (d < 0.0f) {
      t.history = std::min(delay, t.total - 1);
    } else {
      t.delay_samples = delay;
    }
  } else {
    t.active_check = &check_always_true;
  }
  t.pre_samples = t.history;
  t.remaining = t.total;

  t.header[kTraceHdrSampling] = std::bit_cast<uint32_t>(ts);
  put_trigger_time(t, t.history > 0 ? -static_cast<float>(t.history) * ts
                                   : static_cast<float>(t.delay_samples) * ts);
  t.count = 0;
  t.write_index = 0;
  t.read_start = 0;
  t.trigger_status = 0;
  t.countdown = 1;
  if (cmd == kTraceCmdStart) {
    t.state = kTraceStarted;
    leave_start(t);
  } else {
    set_state(kTraceStarted, &status_trace_start_sync0_fct);
  }
}

// Command 261: idle at once, the most recent samples valid for upload.
void exec_cmd_stop() {
  DrvTraceRecord& t = tr();
  uint32_t count = std::min(t.count, t.total);
  switch (t.state) {
    case kTraceIdle:
      return;
    case kTraceRest:
      count = t.total - t.remaining;
      break;
    case kTraceStarted:
    case kTraceWaitTrigger:
    case kTraceHistory:
      put_trigger_time(t, 0.0f);  // no trigger was seen
      break;
    default:
      break;
  }
  finish(t, count);
}

// ---- ParID handlers ----

// The readable numeric source of `parid` and its type, or null after 1017.
const uint8_t* numeric_source(uint16_t parid, ParIdDataType* type) {
  uint32_t attr = 0;
  const uint8_t* p = get_id_ptr_rd(parid, &attr);
  if (p == nullptr) return nullptr;
  *type = ParIdAttr::type(attr);
  return p;
}

uint8_t reader_of_parid_type(ParIdDataType type) {
  switch (type) {
    case ParIdDataType::sbyte:
    case ParIdDataType::i16:
    case ParIdDataType::i32: return kTraceReadSigned;
    case ParIdDataType::f32: return kTraceReadR4;
    default: return kTraceReadUnsigned;
  }
}

void set_trigger_variable(DrvTraceRecord& t, const void* variable, ParIdDataType type,
                          uint8_t reader) {
  t.trigger_source = i4_source(variable, type);
  t.trigger_read = reader;
  t.trigger_status = 0;
}

void trac_wr_trigger_parid(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  DrvTraceRecord& t = tr();
  const uint16_t parid = rec_u16(rec);
  if (parid == 0) {
    t.trigger_parid = 0;
    t.trigger_address = 0;
    set_trigger_variable(t, &dummy_zero, ParIdDataType::i32, kTraceReadSigned);
    return;
  }
  ParIdDataType type{};
  const uint8_t* p = numeric_source(parid, &type);
  if (p == nullptr) return;
  t.trigger_parid = parid;
  t.trigger_address = 0;
  set_trigger_variable(t, p, type, reader_of_parid_type(type));
}

void trac_wr_trigger_addr(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  DrvTraceRecord& t = tr();
  const uint32_t address = rec_u32(rec);
  if (address == 0 || !own_memory(address, debug_width(t.test_type))) {
    refuse(kErrOutsideRange, address);
    return;
  }
  const auto type = static_cast<ParIdDataType>(t.test_type);
  uint8_t reader = kTraceReadSigned;
  if (type == ParIdDataType::u32) reader = kTraceReadUnsigned;
  if (type == ParIdDataType::f32) reader = kTraceReadR4;
  t.trigger_parid = 0;
  t.trigger_address = 1;
  set_trigger_variable(t, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), type, reader);
}

void trac_wr_trigger_event(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  DrvTraceRecord& t = tr();
  const uint8_t event = rec_u8(rec);
  const TraceTriggerCheck check = check_of_event(event);
  if (check == nullptr && event != kTraceEventNone) {
    t.trigger_event = kTraceEventNone;
    t.configured_check = nullptr;
    refuse(kErrOutsideRange, event);
    return;
  }
  t.trigger_event = event;
  t.configured_check = check;
}

void update_window(DrvTraceRecord& t) {
  t.upper = t.trigger_threshold + t.trigger_window;
  t.lower = t.trigger_threshold - t.trigger_window;
}

void trac_wr_trigger_threshold(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  const float value = rec_f32(rec);
  if (!valid_float(value)) {
    refuse(kErrInvalidFloat);
    return;
  }
  tr().trigger_threshold = value;
  update_window(tr());
}

void trac_wr_trigger_window(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  const float value = rec_f32(rec);
  if (!valid_float(value)) {
    refuse(kErrInvalidFloat);
    return;
  }
  if (value < 0.0f) {
    refuse(kErrOutsideRange);
    return;
  }
  tr().trigger_window = value;
  update_window(tr());
}

void clear_channel(DrvTraceRecord& t, unsigned i) {
  t.channel_parid[i] = 0;
  t.channel_type[i] = 0;
  t.channel_source[i] = nullptr;
}

void trac_wr_test_parid(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  DrvTraceRecord& t = tr();
  const unsigned i = t.test_index;
  const uint16_t parid = rec_u16(rec);
  if (parid == 0) {
    clear_channel(t, i);
    return;
  }
  ParIdDataType type{};
  const uint8_t* p = numeric_source(parid, &type);
  if (p == nullptr) return;
  t.channel_parid[i] = parid;
  t.channel_type[i] = static_cast<uint8_t>(type);
  t.channel_source[i] = p;
}

void trac_wr_test_addr(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  DrvTraceRecord& t = tr();
  const unsigned i = t.test_index;
  const uint32_t address = rec_u32(rec);
  if (address == 0) {
    clear_channel(t, i);
    return;
  }
  if (!own_memory(address, 4)) {
    refuse(kErrOutsideRange, address);
    return;
  }
  t.channel_parid[i] = static_cast<uint16_t>(kTraceAddressParId + i);
  t.channel_type[i] = t.test_type;
  t.channel_source[i] = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
}

void trac_wr_test_type(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  const uint8_t type = rec_u8(rec);
  if (type > static_cast<uint8_t>(ParIdDataType::f32)) {
    refuse(kErrOutsideRange, type);
    return;
  }
  tr().test_type = type;
}

void trac_wr_test_index(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  const uint16_t index = rec_u16(rec);
  if (index >= kTraceChannels) {
    refuse(kErrOutsideRange, index);
    return;
  }
  tr().test_index = index;
}

// A recording or sampling time: valid and above the shortest time, else 0
// after 73 / 1002.
bool time_ok(float value) {
  if (!valid_float(value)) {
    refuse(kErrInvalidFloat);
    return false;
  }
  if (!(value > kTraceMinTime)) {
    refuse(kErrOutsideRange);
    return false;
  }
  return true;
}

void trac_wr_t_trace(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  const float value = rec_f32(rec);
  if (time_ok(value)) tr().t_trace = value;
}

void trac_wr_t_sampling(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  DrvTraceRecord& t = tr();
  const float value = rec_f32(rec);
  if (!time_ok(value)) return;
  t.divider = divider_of(t, value);
  t.t_sampling = sampling_time(t);
}

void trac_wr_t_delay(ParIdWrRec* rec) {
  if (check_idle_config() != 0) return;
  const float value = rec_f32(rec);
  if (!valid_float(value)) {
    refuse(kErrInvalidFloat);
    return;
  }
  tr().t_delay = value;
}

void trac_wr_cmd(ParIdWrRec* rec) {
  switch (const uint16_t cmd = rec_u16(rec)) {
    case kTraceCmdStart:
    case kTraceCmdStartSync:
    case kTraceCmdStartSyncOwnTrigger:
      exec_cmd_start(cmd);
      return;
    case kTraceCmdStop:
      exec_cmd_stop();
      return;
    default:
      refuse(kErrOutsideRange, cmd);
      return;
  }
}

// Upload continuation: after the header the ring from the read start to
// its end, then from its start; the transfer stops at the announced length.
void upload_fct(ParIdBlockTransfer* b) {
  DrvTraceRecord& t = tr();
  const auto* ring = reinterpret_cast<const uint8_t*>(t.ring);
  switch (t.upload_phase++) {
    case 0:
      b->up_cursor = ring + t.read_start * 4;
      b->up_end = ring + t.ring_size * 4;
      break;
    case 1:
      b->up_cursor = ring;
      b->up_end = ring + t.read_start * 4;
      break;
    default:
      b->up_cursor = ring;
      b->up_end = ring;
      break;
  }
}

void trac_rd_data(ParIdWrRec* rec) {
  if (rec != nullptr) return;
  DrvTraceRecord& t = tr();
  if (t.state != kTraceIdle) {
    refuse(kErrTraceUpload);
    return;
  }
  t.upload_phase = 0;
  const uint32_t words = t.header[kTraceHdrCount] * t.channel_count + kTraceHeaderWords;
  init_upload_parid(&upload_fct, words * 4, t.header, sizeof t.header);
}

#define AX(member) offsetof(DrvAxisRecord, member)
const ParIdBinding kBindings[] = {
    {129, AX(trace.state), nullptr},
    {131, AX(trace.trigger_parid), &trac_wr_trigger_parid},
    {132, AX(trace.trigger_event), &trac_wr_trigger_event},
    {133, AX(trace.trigger_threshold), &trac_wr_trigger_threshold},
    {134, AX(trace.trigger_window), &trac_wr_trigger_window},
    {135, 0, &trac_wr_test_parid},
    {136, 0, &trac_wr_test_type},
    {137, 0, &trac_wr_cmd},
    {140, AX(trace.test_index), &trac_wr_test_index},
    {141, AX(trace.t_trace), &trac_wr_t_trace},
    {142, AX(trace.t_sampling), &trac_wr_t_sampling},
    {143, AX(trace.t_delay), &trac_wr_t_delay},
    {144, AX(trace.max_data_length), nullptr},
    {451, 0, &trac_wr_test_addr},
    {458, 0, &trac_wr_trigger_addr},
    {1100, 0, &trac_rd_data},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> drv_trace_bindings() { return kBindings; }

uint32_t trace_status_bits() { return glax->trace.trigger_status; }

void trace_init_plc_simulation(uint32_t mode) {
  DrvTraceRecord& t = tr();
  t.base_us = mode == 1 ? tc_cycle_time_us : tc_cycle_time_us / 8;
  t.base_s = mode == 1 ? tc_cycle_time : tc_cycle_time / 8.0f;
}

void init_trac_first() {
  DrvTraceRecord& t = tr();
  t.state = kTraceIdle;
  t.max_data_length = kTraceBufferBytes;
  t.base_us = tc_cycle_time_us;
  t.base_s = tc_cycle_time;
  t.t_sampling = t.base_s;
  t.divider = 1;
  t.channel[0] = nullptr;
  t.trigger_parid = 0;
  t.trigger_address = 0;
  t.trigger_source = i4_source(&dummy_zero, ParIdDataType::i32);
  t.trigger_read = kTraceReadSigned;
  t.active_check = &check_always_false;
  glax->sched.trace_state = &status_trace_end_fct;
}

}  // namespace drv
