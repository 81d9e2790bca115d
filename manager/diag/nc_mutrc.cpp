// The multi-axis trace's ordinary commands (see nc_mutrc.h).
#include "nc_mutrc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "acyc_par_channel.h"
#include "drive_ident.h"
#include "moviq/byte_access.h"
#include "nc_command.h"
#include "nc_crit_section.h"
#include "nc_dat_block.h"
#include "nc_mod_command.h"
#include "nc_datmod.h"
#include "nc_action.h"
#include "nc_mod_trace.h"
#include "nc_mtc.h"
#include "nc_mutrc_command.h"
#include "nc_net_trace_save.h"
#include "nc_parval.h"
#include "net_if.h"
#include "oz/modstore.h"
#include "trace_bin_dat.h"

namespace man {

namespace {

using namespace trace_par;
constexpr uint8_t kTraceTaken = 20;
constexpr uint8_t kRecording = 2;  // ParID 129 from this value on: recording
constexpr uint8_t kKeepSemaphore = 0x04;  // command record's pending bit
constexpr uint32_t kSegmentBytes = ncACYC_SEGMENT_MAX;
constexpr uint16_t kCmdStartSync = 280;
constexpr uint16_t kCmdStartSyncOwnTrigger = 289;

struct Run {
  NcList* list;
  NcMultiAxTraceObj* t;
  NcMultiAxTraceWork* w;
  NcAcycRequest send;
};

const uint8_t* bytes(const NcMultiAxTraceObj* t) { return reinterpret_cast<const uint8_t*>(t); }

float f32_at(const NcMultiAxTraceObj* t, uint32_t at) {
  float v = 0.0f;
  std::memcpy(&v, bytes(t) + at, sizeof v);
  return v;
}

uint32_t point_object(const NcMultiAxTraceObj* t, uint32_t i) {
  return moviq::get_u32le(bytes(t) + ncMTRC_POINTS_AT + 8 * i);
}

uint16_t point_par_id(const NcMultiAxTraceObj* t, uint32_t i) {
  return moviq::get_u16le(bytes(t) + ncMTRC_POINTS_AT + 8 * i + 4);
}

// The object record an application pointer names: the record itself or
// its user structure, found among the modules' object records; 0 when the
// pointer names none of them.
NcObjRecord* find_object(const NcList* list, uint32_t word) {
  if (word == 0) return nullptr;
  uint32_t modules = 0;
  for (NcModRecord* m = list->first_module; m != nullptr && modules < 256; m = m->next, ++modules) {
    NcObjRecord* o = m->first_object;
    for (uint32_t i = 0; o != nullptr && i < m->obj_count; ++i, o = o->next) {
      if (o->self == o && (moviq::address_word(o) == word ||
                           (o->user != nullptr && moviq::address_word(o->user) == word))) {
        return o;
      }
    }
  }
  return nullptr;
}

// The module object of the drive channel an object record belongs to.
NcObjRecord* module_object_of(const NcObjRecord* o) {
  if (o == nullptr || o->module == nullptr) return nullptr;
  if (o->type == ncMODULE) return o->user != nullptr ? const_cast<NcObjRecord*>(o) : nullptr;
  NcObjRecord* c = o->module->first_object;
  for (uint32_t i = 0; c != nullptr && i < o->module->obj_count; ++i, c = c->next) {
    if (c->type == ncMODULE && c->channel == o->channel && c->user != nullptr) return c;
  }
  return nullptr;
}

NcModuleObj* user_of(const NcObjRecord* M) { return static_cast<NcModuleObj*>(M->user); }

// Takes channel module object M for the trace; `base` is the first of the
// three errors (trigger or data point).
bool allocate(const Run& r, NcObjRecord* M, uint16_t base, uint32_t info) {
  NcModuleObj* u = user_of(M);
  if (M->channel_exists == 0 || M->not_usable != 0) {
    r.w->cmd_error = NcErrRecord{0, base, info};
    return false;
  }
  if (u->trace_state > 1) {
    r.w->cmd_error = NcErrRecord{0, static_cast<uint16_t>(base + 2), info};
    return false;
  }
  if (sem_alloc(&M->cmd.semaphore, r.list->crit_sections[ncCRIT_CMD_SEMA]) == 0) {
    r.w->cmd_error = NcErrRecord{0, static_cast<uint16_t>(base + 4), info};
    return false;
  }
  NcCritGuard guard(r.list, ncCRIT_GLVAR);
  u->trace_flags = static_cast<uint8_t>(u->trace_flags | ncMTF_MULTI_AXIS);
  M->cmd.pending = static_cast<uint8_t>(M->cmd.pending | kKeepSemaphore);
  u->trace_state = kTraceTaken;
  return true;
}

// Gives a taken module object back; with `clear` its trace status too.
void release(const Run& r, NcMultiAxTraceEntry& e, bool clear) {
  NcObjRecord* M = e.module_object;
  if (M == nullptr) return;
  NcModuleObj* u = user_of(M);
  NcCritGuard guard(r.list, ncCRIT_GLVAR);
  if ((u->trace_flags & ncMTF_MULTI_AXIS) == 0) return;
  u->trace_flags = static_cast<uint8_t>(u->trace_flags & ~ncMTF_MULTI_AXIS);
  M->cmd.pending = static_cast<uint8_t>(M->cmd.pending & ~kKeepSemaphore);
  M->cmd.semaphore = 0;
  if (clear) u->trace_state = 0;
}

bool taken(const NcMultiAxTraceEntry& e) {
  return e.module_object != nullptr && (user_of(e.module_object)->trace_flags & ncMTF_MULTI_AXIS) != 0;
}

uint32_t entry_count(const NcMultiAxTraceWork* w) {
  return w->entry_count < ncTRACE_ENTRIES ? w->entry_count : ncTRACE_ENTRIES;
}

// Releases every entry from index `from` on and the trigger's.
void release_from(const Run& r, uint32_t from, bool clear) {
  for (uint32_t i = from; i < entry_count(r.w); ++i) release(r, r.w->entries[i], clear);
  release(r, r.w->trigger, clear);
}

bool trigger_set(const NcMultiAxTraceObj* t) {
  return moviq::get_u32le(bytes(t) + ncMTRC_TRIGGER_OBJ_AT) != 0 &&
         moviq::get_u16le(bytes(t) + ncMTRC_TRIGGER_PAR_AT) != 0 &&
         bytes(t)[ncMTRC_TRIGGER_EVENT_AT] != 0;
}

// Collects the channel entries of the trigger and the data points; with
// `take` each channel's module object is taken. On an error the objects
// taken so far are given back.
bool collect(const Run& r, bool take) {
  NcMultiAxTraceWork* w = r.w;
  w->trigger = NcMultiAxTraceEntry{};
  w->entry_count = 0;
  std::memset(w->entries, 0, sizeof w->entries);
  const auto fail = [&](uint16_t error, uint32_t info) {
    if (error != 0) w->cmd_error = NcErrRecord{0, error, info};
    if (take) release_from(r, 0, true);
    return false;
  };
  if (trigger_set(r.t)) {
    NcObjRecord* M =
        module_object_of(find_object(r.list, moviq::get_u32le(bytes(r.t) + ncMTRC_TRIGGER_OBJ_AT)));
    if (M == nullptr) return fail(ncERR_MTRC_TRIGGER, 0);
    if (take && !allocate(r, M, ncERR_MTRC_NOT_ENABLED, 0)) return fail(0, 0);
    w->trigger.module_object = M;
  }
  for (uint32_t i = 0; i < ncMTRC_POINTS; ++i) {
    const uint32_t word = point_object(r.t, i);
    if (word == 0) continue;
    NcObjRecord* M = module_object_of(find_object(r.list, word));
    if (M == nullptr) return fail(ncERR_MTRC_POINT, i);
    if (point_par_id(r.t, i) == 0) continue;
    NcMultiAxTraceEntry* e = nullptr;
    if (M == w->trigger.module_object) e = &w->trigger;
    for (uint32_t k = 0; e == nullptr && k < w->entry_count; ++k) {
      if (w->entries[k].module_object == M) e = &w->entries[k];
    }
    if (e == nullptr) {
      if (take && !allocate(r, M, ncERR_MTRC_NOT_ENABLED + 1, i)) return fail(0, 0);
      e = &w->entries[w->entry_count++];
      e->module_object = M;
    }
    if (e->point_count == ncMTRC_POINTS_PER_CHANNEL) {
      return fail(ncERR_MTRC_TOO_MANY, ncMTRC_POINTS_PER_CHANNEL);
    }
    if (e->point_count++ == 0) e->first_point = static_cast<uint8_t>(i);
  }
  if (w->entry_count == 0 && w->trigger.point_count == 0) return fail(ncERR_MTRC_NO_POINT, 0);
  return true;
}

// One drive request on the entry's channel, the queued high-priority
// commands run first; a warning answer counts as success.
bool request(const Run& r, const NcMultiAxTraceEntry& e, uint16_t par_id, uint8_t kind,
             uint16_t length, uint16_t response_length) {
  rzt_hprio_command_execute(r.list, r.send);
  NcErrRecord err{};
  const NcObjRecord* M = e.module_object;
  if (r.send(M->module, &err, par_id, kind, length, response_length, kRequester,
             static_cast<uint8_t>(M->channel), kRetries) == 0 ||
      (err.error & kWarningBit) != 0) {
    return true;
  }
  r.w->cmd_error = err;
  return false;
}

bool write(const Run& r, const NcMultiAxTraceEntry& e, uint16_t par_id, uint8_t length,
           uint32_t value) {
  moviq::put_u32le(acyc_request_data(e.module_object->module), value);
  return request(r, e, par_id, kWrite, length, 0);
}

bool write_f32(const Run& r, const NcMultiAxTraceEntry& e, uint16_t par_id, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return write(r, e, par_id, 4, bits);
}

// The configuration of one entry's drive trace.
bool configure(const Run& r, const NcMultiAxTraceEntry& e, bool is_trigger) {
  const NcMultiAxTraceObj* t = r.t;
  if (!write(r, e, kCommand, 2, kCmdStop)) return false;
  uint16_t index = 0;
  for (uint32_t i = 0; i < ncMTRC_POINTS && index < e.point_count; ++i) {
    const uint16_t par = point_par_id(t, i);
    if (par == 0 || module_object_of(find_object(r.list, point_object(t, i))) != e.module_object) {
      continue;
    }
    if (!write(r, e, kTestIndex, 2, index++) || !write(r, e, kTestParId, 2, par)) return false;
  }
  if (index < ncMTRC_POINTS_PER_CHANNEL &&
      (!write(r, e, kTestIndex, 2, index) || !write(r, e, kTestParId, 2, 0))) {
    return false;
  }
  const float delay = f32_at(t, ncMTRC_DELAY_AT);
  const float net_delay = f32_at(t, ncMTRC_NET_DELAY_AT);
  const bool trigger = is_trigger;
  const uint16_t trigger_par = trigger ? moviq::get_u16le(bytes(t) + ncMTRC_TRIGGER_PAR_AT) : 0;
  const uint8_t event = trigger ? bytes(t)[ncMTRC_TRIGGER_EVENT_AT] : 0;
  const float threshold = trigger ? f32_at(t, ncTRACE_THRESHOLD_AT) : 0.0f;
  const float window = trigger ? f32_at(t, ncMTRC_WINDOW_AT) : 0.0f;
  const float own_delay = trigger || !(net_delay <= 0.0f) ? delay : delay + net_delay;
  return write(r, e, kTriggerParId, 2, trigger_par) && write(r, e, kTriggerEvent, 1, event) &&
         write_f32(r, e, kThreshold, threshold) && write_f32(r, e, kWindow, window) &&
         write_f32(r, e, kRecTime, f32_at(t, ncMTRC_REC_TIME_AT)) &&
         write_f32(r, e, kSampleTime, f32_at(t, ncMTRC_SAMPLE_TIME_AT)) &&
         write_f32(r, e, kDelay, own_delay) && request(r, e, kReadAbort, kWrite, 0, 0);
}

void start_polling(const Run& r) {
  NcCritGuard guard(r.list, ncCRIT_GLVAR);
  r.w->poll_cycles = ncMTRC_POLL_CYCLES;
  r.w->poll_countdown = ncMTRC_POLL_CYCLES;
  r.w->request = static_cast<uint8_t>(r.w->request | ncMTRC_REQ_POLL);
  r.w->net_command = ncMTRC_NET_START;
}

void trace_start(const Run& r) {
  r.w->request = 0;
  if (!collect(r, true)) {
    r.t->trace_state = 0;
    return;
  }
  const uint32_t n = entry_count(r.w);
  NcMultiAxTraceEntry& trig = r.w->trigger;
  // Nothing has started while the drives are configured: a failure gives
  // every channel back.
  for (uint32_t i = 0; i <= n; ++i) {
    const bool is_trigger = i == n;
    NcMultiAxTraceEntry& e = is_trigger ? trig : r.w->entries[i];
    if (e.module_object != nullptr && !configure(r, e, is_trigger)) {
      release_from(r, 0, true);
      r.t->trace_state = 0;
      return;
    }
  }
  const bool net_trigger = n > 0 && f32_at(r.t, ncMTRC_NET_DELAY_AT) > 0.0f;
  for (uint32_t i = 0; i <= n; ++i) {
    const bool is_trigger = i == n;
    NcMultiAxTraceEntry& e = is_trigger ? trig : r.w->entries[i];
    if (e.module_object == nullptr) continue;
    const uint16_t cmd = !is_trigger || net_trigger ? kCmdStartSyncOwnTrigger : kCmdStartSync;
    if (!write(r, e, kCommand, 2, cmd)) {
      release_from(r, i, true);
      // The drives already started are followed until they finish.
      if (i > 0) {
        start_polling(r);
      } else {
        r.t->trace_state = 0;
      }
      return;
    }
  }
  start_polling(r);
}

void trace_stop(const Run& r) {
  const uint32_t n = entry_count(r.w);
  for (uint32_t i = 0; i <= n; ++i) {
    NcMultiAxTraceEntry& e = i == n ? r.w->trigger : r.w->entries[i];
    if (!taken(e)) continue;
    if (!write(r, e, kCommand, 2, kCmdStop)) release(r, e, false);
  }
}

void trace_status(const Run& r) {
  const uint32_t n = entry_count(r.w);
  uint8_t highest = 0;
  for (uint32_t i = 0; i <= n; ++i) {
    NcMultiAxTraceEntry& e = i == n ? r.w->trigger : r.w->entries[i];
    if (!taken(e)) continue;
    if (!request(r, e, kStatus, kRead, 0, 1)) {
      release(r, e, false);
      continue;
    }
    const uint8_t status = acyc_response_data(e.module_object->module)[0];
    {
      NcCritGuard guard(r.list, ncCRIT_GLVAR);
      user_of(e.module_object)->trace_state = status;
    }
    if (status < kRecording) {
      release(r, e, false);
    } else if (status > highest) {
      highest = status;
    }
  }
  r.t->trace_state = highest;
  bool running = false;
  for (uint32_t i = 0; i <= n; ++i) running = running || taken(i == n ? r.w->trigger : r.w->entries[i]);
  if (running) return;
  NcCritGuard guard(r.list, ncCRIT_GLVAR);
  r.w->request = static_cast<uint8_t>(r.w->request & ~ncMTRC_REQ_POLL);
  r.w->net_command = ncMTRC_NET_RESET;
}


// ---- chart data ----

constexpr uint32_t kBlockHead = 60;  // u32 count, f32 sampling time, 3 x u32, 10 descriptors
constexpr uint32_t kChannels = 10;
constexpr uint8_t kTypeDouble = 17;

struct ChartBlock {
  const uint8_t* data;  // the block as the drive sent it
  const char* name;
  uint32_t channels;
  uint32_t row_size;
  uint32_t samples;  // whole samples the block holds
  double start_s;
  double sampling_s;
};

uint32_t ParIdTrace_ParDatSize(uint8_t type) { return type == kTypeDouble ? 8 : 4; }

// One value as chart-data text; `text` takes any "%.16f" of a double.
void ParIdTrace_GetParDatString(char* text, size_t size, uint8_t type, const uint8_t* value) {
  if (type >= 1 && type <= 4) {
    std::snprintf(text, size, "%ld.0", static_cast<long>(static_cast<int32_t>(moviq::get_u32le(value))));
  } else if (type >= 5 && type <= 7) {
    std::snprintf(text, size, "%lu.0", static_cast<unsigned long>(moviq::get_u32le(value)));
  } else if (type == 8) {
    float f = 0.0f;
    std::memcpy(&f, value, sizeof f);
    std::snprintf(text, size, "%.16f", static_cast<double>(f));
  } else if (type == kTypeDouble) {
    double d = 0.0;
    std::memcpy(&d, value, sizeof d);
    std::snprintf(text, size, "%.16f", d);
  } else {
    std::snprintf(text, size, "000000");
  }
}

ChartBlock chart_block(const uint8_t* data, uint32_t length, const char* name) {
  ChartBlock b{data, name, 0, 0, 0, 0.0, 0.0};
  if (length < kBlockHead) return b;
  for (; b.channels < kChannels && moviq::get_u16le(data + 20 + 4 * b.channels) != 0; ++b.channels) {
    b.row_size += ParIdTrace_ParDatSize(data[20 + 4 * b.channels + 2]);
  }
  float t = 0.0f;
  std::memcpy(&t, data + 4, sizeof t);
  b.sampling_s = std::isfinite(t) ? t : 0.0;
  if (b.row_size != 0) {
    const uint32_t count = moviq::get_u32le(data);
    const uint32_t held = (length - kBlockHead) / b.row_size;
    b.samples = count < held ? count : held;
  }
  return b;
}

// The trace data object while it is written: an NC data module filled
// through ncda_wr, a file through the write buffer, or (chart data) the
// whole object in memory until it is converted. Every piece is appended at
// the running offset.
struct SaveTarget {
  enum Kind : uint8_t { kModule, kFile, kMemory };
  Kind kind = kModule;
  uint32_t ident = 0;  // the data module
  uint32_t file = 0;
  bool file_open = false;
  uint32_t offset = 0;       // bytes of the object written so far
  uint32_t file_offset = 0;  // bytes of the file written out of the buffer
  uint32_t fill = 0;         // bytes waiting in the write buffer
  std::unique_ptr<uint8_t[]> buffer;  // kWriteBuffer bytes; none: unbuffered
  std::unique_ptr<uint8_t[]> memory;  // chart data: header, names and blocks
  uint32_t memory_size = 0;
};

constexpr uint32_t kWriteBuffer = 20000;

// Appends one piece to the object; false with the error entered.
bool write_into_object(const Run& r, SaveTarget& s, const void* data, uint32_t length) {
  if (length == 0) return true;
  if (s.kind == SaveTarget::kModule) {
    const uint16_t status = r.list->ncda_wr(s.ident, s.offset, data, length);
    if (status != 0) {
      r.w->cmd_error = NcErrRecord{0, ncERR_DATMOD_WRITE, status};
      return false;
    }
  } else if (s.kind == SaveTarget::kFile) {
    NcErrRecord error = r.list->empty_error;
    if (nc_file_write_buffered(r.list, &error, s.file, length, data, &s.file_offset, &s.fill,
                               s.buffer ? kWriteBuffer : 0, s.buffer.get()) != 0) {
      r.w->cmd_error = error;
      return false;
    }
  } else {
    if (uint64_t{s.offset} + length > s.memory_size) {
      r.w->cmd_error = NcErrRecord{0, ncERR_DATOBJ_LENGTH, s.offset + length};
      return false;
    }
    std::memcpy(s.memory.get() + s.offset, data, length);
  }
  s.offset += length;
  return true;
}

// Writes out what the write buffer holds.
bool flush(const Run& r, SaveTarget& s) {
  if (s.kind != SaveTarget::kFile || s.fill == 0) return true;
  NcErrRecord error = r.list->empty_error;
  if (nc_file_write(r.list, s.file, s.fill, s.buffer.get(), 0, nullptr, s.file_offset,
                    &error) != 0) {
    r.w->cmd_error = error;
    return false;
  }
  s.file_offset += s.fill;
  s.fill = 0;
  return true;
}

// The chart-data text, appended to the save target piece by piece; after
// the first failure nothing more is written.
class TextOut {
 public:
  TextOut(const Run& r, SaveTarget& s) : r_(r), s_(s) {}
  TextOut& operator+=(const char* text) {
    ok_ = ok_ && write_into_object(r_, s_, text, static_cast<uint32_t>(std::strlen(text)));
    return *this;
  }
  TextOut& operator+=(char c) {
    const char text[2] = {c, 0};
    return *this += text;
  }
  bool ok() const { return ok_; }

 private:
  const Run& r_;
  SaveTarget& s_;
  bool ok_ = true;
};

// The text of the whole trace data object as chart data, format 1 with
// commas, 2 with tabs.
void chart_text(const uint8_t* image, uint32_t blocks, const uint32_t* lengths, uint32_t ref,
                uint16_t format, const NcDateTime& now, TextOut& out) {
  const bool csv = format == 1;
  if (blocks == 0 || blocks > ncTRACE_ENTRIES + 1) return;
  ChartBlock all[ncTRACE_ENTRIES + 1];
  const uint32_t head = sizeof(TraceBinDat) + ncTRACE_BIN_NAME_SIZE * blocks;
  for (uint32_t i = 0, at = head; i < blocks; at += lengths[i], ++i) {
    all[i] = chart_block(image + at, lengths[i],
                         reinterpret_cast<const char*>(image + sizeof(TraceBinDat) +
                                                       ncTRACE_BIN_NAME_SIZE * i));
  }
  const std::span<ChartBlock> b(all, blocks);
  // The time axis: every block relative to the reference block's start.
  const ChartBlock& r = b[ref];
  const int64_t s_ref = r.data != nullptr && lengths[ref] >= kBlockHead ? moviq::get_u32le(r.data + 12) : 0;
  const int64_t r_ref = r.row_size != 0 ? moviq::get_u32le(r.data + 16) / r.row_size : 0;
  // A sampling time from the drive beyond the 32-bit microsecond range
  // cannot place the blocks; it counts as 0 there.
  const int64_t t_ref_us =
      r.sampling_s >= 0.0 && r.sampling_s < 4294.0 ? std::llround(r.sampling_s * 1e6) : 0;
  uint32_t rows = 0;
  for (ChartBlock& k : b) {
    const int64_t s = lengths[&k - all] >= kBlockHead ? moviq::get_u32le(k.data + 12) : 0;
    k.start_s = static_cast<double>(s - s_ref - r_ref * t_ref_us) / 1e6;
    if (k.samples > rows) rows = k.samples;
  }
  char field[400];
  for (const ChartBlock& k : b) {
    for (uint32_t c = 0; c < k.channels; ++c) {
      std::snprintf(field, sizeof field,
                    "%% TYPE=CHART-DATA-ASCII V=2.0 TITLE=\"%.48s: ParID=%u, "
                    "%02u/%02u/%02u, %02u:%02u:%02u\"",
                    k.name, unsigned{moviq::get_u16le(k.data + 20 + 4 * c)}, unsigned{now.month},
                    unsigned{now.day}, unsigned{now.year} % 100u, unsigned{now.hour},
                    unsigned{now.minute}, unsigned{now.second});
      out += field;
      out += " XUNIT=\"time/s\" YUNIT=\" \" FORMULA=\"DO_NOT_CHANGE_ORIGINAL_DATA\"";
      std::snprintf(field, sizeof field, " ROWS=%lu COLS=2 ", static_cast<unsigned long>(k.samples));
      out += field;
      if (csv) out += "COLSEP=\"COMMA\" ,";
      out += "\r\n";
    }
  }
  for (uint32_t row = 0; row < rows; ++row) {
    bool first = true;
    for (const ChartBlock& k : b) {
      const uint8_t* sample = k.data + kBlockHead + static_cast<size_t>(row) * k.row_size;
      for (uint32_t c = 0, off = 0; c < k.channels; ++c) {
        const uint8_t type = k.data[20 + 4 * c + 2];
        if (!csv && !first) out += '\t';
        first = false;
        if (row < k.samples) {
          std::snprintf(field, sizeof field, "%.6f", k.start_s + row * k.sampling_s);
          out += field;
          out += csv ? "," : " \t ";
          ParIdTrace_GetParDatString(field, sizeof field, type, sample + off);
          out += field;
          out += csv ? "," : " ";
        } else {
          // Blanks in place of the time and the value.
          out += csv ? "       ,       ," : "       \t      ";
        }
        off += ParIdTrace_ParDatSize(type);
      }
    }
    out += "\r\n";
  }
}

// The name of a block: the name of the NC object of its first data point,
// else "<interface>.ST<node>_Axis<channel + 1>".
void block_name(const Run& r, const NcMultiAxTraceEntry& e, char* out) {
  std::memset(out, 0, ncTRACE_BIN_NAME_SIZE);
  const NcObjRecord* o = find_object(r.list, point_object(r.t, e.first_point));
  const auto* d = o != nullptr ? static_cast<const NcDeplRecord*>(o->depl) : nullptr;
  if (d != nullptr && d->name.text != nullptr && d->name.length > 0 &&
      d->name.length < ncTRACE_BIN_NAME_SIZE) {
    std::memcpy(out, d->name.text, d->name.length);
    return;
  }
  const NcObjRecord* M = e.module_object;
  char station[ncTRACE_BIN_NAME_SIZE] = {};
  plk_module_name(M->module, station, sizeof station);
  // A name longer than the field is cut at its end, as every name field is.
  if (std::snprintf(out, ncTRACE_BIN_NAME_SIZE, "%s_Axis%u", station, unsigned{M->channel} + 1u) < 0) {
    out[0] = '\0';
  }
}

// The blocks of the upload in order: the channel entries, then the
// trigger's when it has data points.
uint32_t upload_blocks(const Run& r, NcMultiAxTraceEntry** blocks) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < entry_count(r.w); ++i) blocks[n++] = &r.w->entries[i];
  if (r.w->trigger.module_object != nullptr && r.w->trigger.point_count > 0) blocks[n++] = &r.w->trigger;
  return n;
}

uint16_t fail_save(const Run& r, uint16_t error, uint32_t info) {
  r.w->cmd_error = NcErrRecord{0, error, info};
  return 1;
}

// Creates the target of the save for an object of `size` bytes: the data
// module with its data reserved, the ".bin" file, or for chart data the
// memory copy (the chart-data file is created at the end). Nothing is left
// behind when it fails.
bool create_target(const Run& r, SaveTarget& s, const char* name, const char* device,
                   uint32_t size) {
  const NcMultiAxTraceObj* t = r.t;
  NcErrRecord error = r.list->empty_error;
  const auto failed = [&] {
    r.w->cmd_error = error;
    return false;
  };
  if (t->save_format != 0) {
    s.kind = SaveTarget::kMemory;
    s.memory.reset(new (std::nothrow) uint8_t[size]);
    if (!s.memory) {
      fail_save(r, ncERR_DATMOD_MEMORY, size);
      return false;
    }
    s.memory_size = size;
    return true;
  }
  if (t->save_kind <= 0) {
    s.kind = SaveTarget::kModule;
    if (r.list->ncda_wr == nullptr) {
      fail_save(r, ncERR_DATMOD_WRITE, 0);
      return false;
    }
    if (ncdatmod_replace_ok(r.list, name, ncMOD_KIND_MULTI_AXIS_TRACE, &error) != 0) {
      return failed();
    }
    uint8_t info[ncDATMOD_INFO_SIZE];
    ncdatmod_manager_info(info, ncMOD_KIND_MULTI_AXIS_TRACE, r.list->man_version);
    uint8_t* data = nullptr;
    if (ncdatmod_create(r.list, info, name, 0, nullptr, size, nullptr, &data, &s.ident, &error,
                        ncDATMOD_ATTRIBUTE, MO_MEMTYPE_MODULE) != 0) {
      return failed();
    }
    return true;
  }
  s.kind = SaveTarget::kFile;
  if (nc_file_create_new_file(r.list, name, device, ".bin", t->save_kind == 2 ? 1 : 0, &s.file,
                              &error) != 0) {
    return failed();
  }
  s.file_open = true;
  // Without the buffer every piece goes to the file at once.
  s.buffer.reset(new (std::nothrow) uint8_t[kWriteBuffer]);
  return true;
}

// Chart data: the memory copy becomes the ".csv" or ".txt" file, written
// through the write buffer; the copy is freed.
bool convert_to_chart_file(const Run& r, SaveTarget& s, const char* name, const char* device,
                           NcMultiAxTraceEntry* const* blocks, uint32_t n) {
  const NcMultiAxTraceObj* t = r.t;
  NcErrRecord error = r.list->empty_error;
  if (nc_file_create_new_file(r.list, name, device, t->save_format == 1 ? ".csv" : ".txt",
                              t->save_kind == 2 ? 1 : 0, &s.file, &error) != 0) {
    r.w->cmd_error = error;
    return false;
  }
  s.file_open = true;
  s.kind = SaveTarget::kFile;
  s.offset = 0;
  s.buffer.reset(new (std::nothrow) uint8_t[kWriteBuffer]);
  uint32_t lengths[ncTRACE_ENTRIES + 1] = {};
  for (uint32_t b = 0; b < n; ++b) lengths[b] = blocks[b]->upload_length;
  const uint32_t ref = blocks[n - 1] == &r.w->trigger ? n - 1 : 0;
  NcDateTime now{};
  nc_get_date_time(&now);
  TextOut out(r, s);
  chart_text(s.memory.get(), n, lengths, ref, t->save_format, now, out);
  s.memory.reset();
  return out.ok();
}

// Reads each drive's data length, creates the trace data object with its
// header and names, then appends each drive's data block segment by
// segment as it comes; chart data are converted at the end. On any error
// the object is not reported as saved.
uint16_t upload(const Run& r) {
  NcMultiAxTraceObj* t = r.t;
  if (t->save_kind < -1 || t->save_kind > 2) return fail_save(r, ncERR_DATOBJ_KIND, 0);
  if (t->save_format >= 3 || (t->save_kind <= 0 && t->save_format != 0)) {
    return fail_save(r, ncERR_DATOBJ_FORMAT, t->save_format);
  }
  char name[sizeof t->save_name];
  char device[sizeof t->save_device];
  if (t->save_kind < 0) {
    // "DDhhmmss_j": a '$' is no character of a module name, so the
    // suffix takes '_' in its place.
    nc_ZkModDefaultNameDateTimeKey(name, sizeof name, "_j");
  } else if (t->save_name[0] == 0) {
    return fail_save(r, ncERR_FILE_NO_NAME, 0);
  } else if (!nc_field_text(t->save_name, sizeof t->save_name, name)) {
    return fail_save(r, ncERR_DATOBJ_NAME, 0);
  }
  if (!nc_field_text(t->save_device, sizeof t->save_device, device)) return fail_save(r, ncERR_DATOBJ_NAME, 0);
  if (!collect(r, false)) return 1;
  NcMultiAxTraceEntry* blocks[ncTRACE_ENTRIES + 1] = {};
  const uint32_t n = upload_blocks(r, blocks);
  uint64_t total = 0;
  for (uint32_t b = 0; b < n; ++b) {
    NcMultiAxTraceEntry& e = *blocks[b];
    if (!request(r, e, kReadAbort, kWrite, 0, 0) || !request(r, e, kData, kRead, 0, 4)) return 1;
    e.upload_length = moviq::get_u32le(acyc_response_data(e.module_object->module));
    total += e.upload_length;
  }
  if (total == 0) return fail_save(r, ncERR_MTRC_NO_DATA, 0);
  const uint32_t head = sizeof(TraceBinDat) + ncTRACE_BIN_NAME_SIZE * n;
  const uint64_t size = head + total;
  if (size > 0x7FFFFFFFu) return fail_save(r, ncERR_DATMOD_MEMORY, 0xFFFFFFFFu);
  std::unique_ptr<uint8_t[]> header_names(new (std::nothrow) uint8_t[head]);
  if (!header_names) return fail_save(r, ncERR_DATMOD_MEMORY, head);
  std::memset(header_names.get(), 0, head);
  const TraceBinDat header = trace_bin_header(r.list->man_version, ncTRACE_BIN_MULTI_AXIS,
                                              static_cast<uint16_t>(n));
  std::memcpy(header_names.get(), &header, sizeof header);
  for (uint32_t b = 0; b < n; ++b) {
    const size_t at = sizeof header + ncTRACE_BIN_NAME_SIZE * b;
    block_name(r, *blocks[b], reinterpret_cast<char*>(header_names.get() + at));
  }
  SaveTarget s;
  if (!create_target(r, s, name, device, static_cast<uint32_t>(size))) return 1;
  bool ok = write_into_object(r, s, header_names.get(), head);
  header_names.reset();
  for (uint32_t b = 0; ok && b < n; ++b) {
    NcMultiAxTraceEntry& e = *blocks[b];
    for (uint32_t left = e.upload_length; ok && left > 0;) {
      const bool last = left <= kSegmentBytes;
      const uint32_t piece = last ? left : kSegmentBytes;
      ok = request(r, e, last ? kLastSegment : kSegment, kRead, 0, static_cast<uint16_t>(piece)) &&
           write_into_object(r, s, acyc_response_data(e.module_object->module), piece);
      left -= piece;
    }
  }
  if (ok && s.kind == SaveTarget::kMemory) {
    ok = convert_to_chart_file(r, s, name, device, blocks, n);
  }
  ok = ok && flush(r, s);
  if (s.file_open) {
    NcErrRecord error = r.list->empty_error;
    // A close that fails after a good write is the save's error; after a
    // failure the first error stands.
    if (nc_file_close(r.list, s.file, &error) != 0 && ok) {
      r.w->cmd_error = error;
      ok = false;
    }
  }
  if (!ok) return 1;
  if (s.kind == SaveTarget::kModule) t->save_request = s.ident;
  return 0;
}

void trace_upload(const Run& r) {
  r.t->save_request = 0;
  r.t->save_done = 0;
  r.t->save_error = 0;
  if (upload(r) != 0) {
    r.t->save_error = 1;
  } else {
    r.t->save_done = 1;
  }
}

}  // namespace

void rzt_mutrc_command_execute(NcList* list, uint32_t object, uint32_t /*structure*/,
                               NcAcycRequest send) {
  auto* o = moviq::address_from_word<NcObjRecord>(object);
  if (o == nullptr) return;
  if (list != nullptr && o->user != nullptr && send != nullptr) {
    auto* t = static_cast<NcMultiAxTraceObj*>(o->user);
    const Run r{list, t, trace_work(t), send};
    r.w->cmd_error = NcErrRecord{};
    switch (o->cmd.command) {
      case ncMTRCCMD_START:
        trace_start(r);
        break;
      case ncMTRCCMD_STOP:
        trace_stop(r);
        break;
      case ncMTRCCMD_REFUSED:
        r.w->cmd_error = NcErrRecord{0, o->cmd.argument, 0};
        break;
      case ncMTRCCMD_STATUS:
        trace_status(r);
        if ((r.w->request & ncMTRC_REQ_POLL) == 0 && r.w->cmd_error.error == 0 &&
            list->mtrace_upload_at_end != 0) {
          list->mtrace_upload_at_end = 0;
          trace_upload(r);
        }
        break;
      case ncMTRCCMD_UPLOAD:
        trace_upload(r);
        break;
      case ncMTRCCMD_CONFIG_LOAD:
        rzt_cmd_mutrc_mtc_load(list, t);
        break;
      case ncMTRCCMD_CONFIG_SAVE:
        rzt_cmd_mutrc_mtc_save(list, t);
        break;
      default:
        r.w->cmd_error = NcErrRecord{0, ncERR_ACT_ACTION, o->cmd.command};
        break;
    }
  }
  o->cmd.step = modSTEP_DONE;
}

}  // namespace man
