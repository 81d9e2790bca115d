// The PDO mapping of a drive module (see net_pdo.h).
#include "net_pdo.h"

#include <cstdio>
#include <cstring>

#include "drive_ident.h"
#include "moviq/plk_frames.h"
#include "nc_errors.h"
#include "nc_safety.h"
#include "net_if.h"
#include "net_phase.h"
#include "oz/logger.h"
#include "oz/plk.h"

namespace man {

namespace {

// The answer of a stack function that is not bound.
constexpr uint16_t kNotBound = PLK_ERR_NOT_IMPLEMENTED;

static_assert(ncQ_PARTS == plkTO_DRV_PARTS && ncI_PARTS == plkFR_DRV_PARTS);
constexpr uint16_t kObjToDrv = plkPDO_OBJ_TO_DRV;
constexpr uint16_t kObjFrDrv = plkPDO_OBJ_FR_DRV;

void log_err(uint32_t info, const char* text) {
  ER_write_string(ncEV_ERROR, info, ncSEV_ERROR, 0, text);
}

// The standard layout of channel c.
void standard_layout(NcChanImage* ch, uint8_t c) {
  for (uint8_t k = 0; k < ncQ_PARTS; ++k) {
    ch->q[k] = {plk_basic_to_drv_offset(c, k), plkTO_DRV_PART_SIZE[k]};
  }
  for (uint8_t k = 0; k < ncI_PARTS; ++k) {
    ch->i[k] = {plk_basic_fr_drv_offset(c, k), plkFR_DRV_PART_SIZE[k]};
  }
}

bool is_standard(const NcChanImage& ch, uint8_t c) {
  NcChanImage s{};
  standard_layout(&s, c);
  return std::memcmp(s.q, ch.q, sizeof s.q) == 0 && std::memcmp(s.i, ch.i, sizeof s.i) == 0;
}

void basic_mapping(NcModRecord* m) {
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    NcChanImage& ch = net_if(m).chan[c];
    ch.enabled = m->channels[c].mapped != 0 ? 1 : 0;
    if (ch.enabled == 0) continue;
    standard_layout(&ch, c);
    ch.extended = 0;
    ch.safe_out = ch.safe_in = NcImageSlice{0, 0};
    ch.safe_out_letter = ch.safe_in_letter = 0;
    std::memset(ch.master_slots, 0xFF, sizeof ch.master_slots);
  }
}

enum class PartAnswer { mapped, keep_basic, failed };

// One frame part from the stack.
PartAnswer read_part(NcModRecord* m, const char* module_name, uint16_t object, uint8_t sub,
                     NcImageSlice* slice, NcErrRecord* error) {
  const auto action = plk_function(m->nc_list, ncPLK_ACTION, &plAction);
  PlActionPdoInfo info{module_name, object, sub, 0, 0, 0};
  const uint16_t st = action != nullptr ? action(0, PL_ACTION_GET_PDO_INFO, &info, sizeof info)
                                        : kNotBound;
  const bool log = net_if(m).pdo_log != 0;
  char text[ER_TEXT_MAX + 1];
  switch (st) {
    case PLK_OK:
      *slice = {static_cast<uint16_t>(info.bit_offset / 8), static_cast<uint16_t>(info.bits / 8)};
      if (log) {
        std::snprintf(text, sizeof text, "Node:%u, Par:0x%04X,0x%04X Offs:%u(%u) Len:%u(%u)",
                      unsigned{m->node}, unsigned{object}, unsigned{sub}, unsigned{slice->offset},
                      static_cast<unsigned>(info.bit_offset), unsigned{slice->length},
                      static_cast<unsigned>(info.bits));
        ER_write_string(ncEV_INFO, 0, ncSEV_INFO, 0, text);
      }
      return PartAnswer::mapped;
    case PLK_ERR_NOT_MAPPED:
      *slice = {0, 0};
      return PartAnswer::mapped;
    case PLK_ERR_NOT_IMPLEMENTED:
      return PartAnswer::keep_basic;
    case PLK_ERR_NO_PDO_MAPPING:
    case PLK_ERR_STATION_NOT_ACTIVE:
      if (log) {
        std::snprintf(text, sizeof text,
                      st == PLK_ERR_NO_PDO_MAPPING ? "Node:%u, No PDO mapping defined"
                                                   : "Node:%u, PDO mapping: Station not active",
                      unsigned{m->node});
        ER_write_string(ncEV_INFO, st, ncSEV_INFO, 0, text);
      }
      return PartAnswer::keep_basic;
    default:
      log_err((static_cast<uint32_t>(sub) << 16) + object, "ODSubIndex<<16 + ODIndex");
      log_err(st, module_name);
      log_err(st, "plAction(GET_PDO_INFO) error (see info)");
      error->error = ncERR_PDO_INFO;
      error->info = st;
      return PartAnswer::failed;
  }
}

// The node's own mapping: 0, or 1 with the record filled. A node without a
// mapping (or a stack without the request) keeps the basic layout.
uint16_t variable_mapping(NcModRecord* m, NcErrRecord* error) {
  char name[48];
  plk_module_name(m, name, sizeof name);
  NcChanImage mapped[ncMOD_CHANNELS];
  std::memcpy(mapped, net_if(m).chan, sizeof mapped);
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    NcChanImage& ch = mapped[c];
    if (ch.enabled == 0) continue;
    // The parts of channel c follow those of the channels before it.
    for (uint8_t k = 0; k < ncQ_PARTS; ++k) {
      const uint8_t sub = plk_pdo_sub_index(true, c, k);
      const PartAnswer a = read_part(m, name, kObjToDrv, sub, &ch.q[k], error);
      if (a == PartAnswer::failed) return 1;
      if (a == PartAnswer::keep_basic) return 0;
    }
    for (uint8_t k = 0; k < ncI_PARTS; ++k) {
      const uint8_t sub = plk_pdo_sub_index(false, c, k);
      const PartAnswer a = read_part(m, name, kObjFrDrv, sub, &ch.i[k], error);
      if (a == PartAnswer::failed) return 1;
      if (a == PartAnswer::keep_basic) return 0;
    }
  }
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    NcChanImage& ch = mapped[c];
    if (ch.enabled == 0) continue;
    uint32_t to = 0;
    uint32_t fr = 0;
    for (const NcImageSlice& s : ch.q) to += s.length;
    for (const NcImageSlice& s : ch.i) fr += s.length;
    if (to == 0 || fr == 0) {
      // The channel is left out; the module's other channels work on.
      ch.enabled = 0;
      enter_boot_err_rec(m, ncERR_PDO_CHANNEL_EMPTY, c + 1u);
      continue;
    }
    ch.extended = is_standard(ch, c) ? 0 : 1;
  }
  std::memcpy(net_if(m).chan, mapped, sizeof mapped);
  net_if(m).pdo_defined = 1;
  return 0;
}

// ---- safety product ----

constexpr uint16_t kSafeOutSlice = 4;   // bytes per channel of the combined output
constexpr uint16_t kSafeOutMax = 4;     // bytes of a channel's own output module
constexpr uint16_t kSafeInMax = 12;     // bytes of a channel's own input module

// A data point of the module's node: true when the stack knows it.
bool data_point(const NcModRecord* m, const char* device, const char* name,
                PlActionDataPoint* dp) {
  const auto action = plk_function(m->nc_list, ncPLK_ACTION, &plAction);
  *dp = PlActionDataPoint{device, name, 0, 0, 0, 0, 0, 0, 0, {}};
  if (action == nullptr) return false;
  return action(0, PL_ACTION_GET_DATAPOINT, dp, sizeof *dp) == 0 && dp->length != 0;
}

// The payload of a safety data point of `length` bytes (`bits` bits): the
// frame overhead differs with the frame size. A data point shorter than its
// overhead has no payload.
uint16_t payload(const PlActionDataPoint& dp, bool output) {
  uint16_t overhead = 11;
  if (dp.bits >= 224) {
    overhead = 13;
  } else if (output && dp.bits < 88) {
    overhead = 10;
  }
  return dp.length > overhead ? static_cast<uint16_t>((dp.length - overhead) / 2) : 0;
}

// The channel letter of a data point's direction, 0 for a wrong one.
char out_letter(uint8_t direction) {
  if (direction == PLK_DIRECTION_OUTPUT) return 'R';
  if (direction == PLK_DIRECTION_OUTPUT_INPUT) return 'I';
  return 0;
}
char in_letter(uint8_t direction) { return direction == PLK_DIRECTION_INPUT ? 'I' : 0; }

// The first error of a block is kept.
void set_block_error(NcChanSafety* a, bool output, uint16_t error) {
  uint16_t& e = output ? a->out_error : a->in_error;
  if (e == 0) e = error;
}

// The data point's name, cut to the area's 47 characters.
void set_area_text(NcChanSafety* a, const char* device) {
  size_t n = 0;
  while (n + 1 < sizeof a->text && device[n] != 0) ++n;
  std::memcpy(a->text, device, n);
  a->text[n] = 0;
}

// The combined module "<mod>.Sekuron1": its output and input payloads are
// shared out to the enabled channels in turn, 4 output bytes and a 10- or
// 12-byte input slice each. Its blocks' sub-kind tells the slice size (2
// for 10 bytes, 3 for 12), the output block's following the input's.
void shared_slices(NcModRecord* m, const char* device, const PlActionDataPoint* out,
                   const PlActionDataPoint* in) {
  NcModNetIf& n = net_if(m);
  const uint16_t in_bytes = in != nullptr ? payload(*in, false) : 0;
  const uint16_t slice = in_bytes % 10 == 0 ? 10 : in_bytes % 12 == 0 ? 12 : 0;
  const uint8_t sub_kind = slice == 12 ? 3 : 2;
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    NcChanSafety* a = &m->safety[c];
    set_area_text(a, device);
    a->out_sub_kind = sub_kind;
    a->in_sub_kind = sub_kind;
    if (n.chan[c].enabled != 0) continue;
    if (out != nullptr) set_block_error(a, true, ncSKR_ERR_NO_DRIVE);
    if (in != nullptr) set_block_error(a, false, ncSKR_ERR_NO_DRIVE);
  }
  if (out != nullptr) {
    const char letter = out_letter(out->direction);
    const uint16_t bytes = payload(*out, true);
    uint16_t used = 0;
    for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
      NcChanImage& ch = n.chan[c];
      if (ch.enabled == 0) continue;
      NcChanSafety* a = &m->safety[c];
      if (letter == 0) {
        set_block_error(a, true, ncSAFE_ERR_DIRECTION);
      } else if (bytes % kSafeOutSlice != 0) {
        set_block_error(a, true, ncSAFE_ERR_PAYLOAD);
      } else if (used + kSafeOutSlice > bytes) {
        set_block_error(a, true, ncSAFE_ERR_NO_SLICE);
      } else {
        ch.safe_out = {static_cast<uint16_t>(out->offset + used), kSafeOutSlice};
        ch.safe_out_letter = static_cast<uint8_t>(letter);
        a->out_length = kSafeOutSlice;
        used = static_cast<uint16_t>(used + kSafeOutSlice);
      }
    }
  }
  if (in != nullptr) {
    const char letter = in_letter(in->direction);
    uint16_t used = 0;
    for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
      NcChanImage& ch = n.chan[c];
      if (ch.enabled == 0) continue;
      NcChanSafety* a = &m->safety[c];
      if (letter == 0) {
        set_block_error(a, false, ncSAFE_ERR_DIRECTION);
      } else if (slice == 0) {
        set_block_error(a, false, ncSAFE_ERR_PAYLOAD);
      } else if (in_bytes == 0 || used + slice > in_bytes) {
        set_block_error(a, false, ncSAFE_ERR_NO_SLICE);
      } else {
        ch.safe_in = {static_cast<uint16_t>(in->offset + used), slice};
        ch.safe_in_letter = static_cast<uint8_t>(letter);
        a->in_length = slice;
        used = static_cast<uint16_t>(used + slice);
      }
    }
  }
}

// One of a channel's own modules "<mod>.SS<n>": its output or its input.
// True when the data point exists.
bool own_slice(const NcModRecord* m, const char* device, bool output, NcChanImage* ch,
               NcChanSafety* a) {
  PlActionDataPoint dp{};
  if (!data_point(m, device, output ? "SekOUT" : "SekIN", &dp)) return false;
  const char letter = output ? out_letter(dp.direction) : in_letter(dp.direction);
  const uint16_t bytes = payload(dp, output);
  if (letter == 0) {
    set_block_error(a, output, ncSAFE_ERR_DIRECTION);
  } else if (bytes > (output ? kSafeOutMax : kSafeInMax)) {
    set_block_error(a, output, ncSAFE_ERR_PAYLOAD);
  } else {
    (output ? ch->safe_out : ch->safe_in) = NcImageSlice{dp.offset, bytes};
    (output ? ch->safe_out_letter : ch->safe_in_letter) = static_cast<uint8_t>(letter);
    (output ? a->out_length : a->in_length) = bytes;
  }
  return true;
}

// The channels' own modules; a channel without a mapped axis gets 10712
// when some channel of the module has one.
bool own_slices(NcModRecord* m, const char* module_name) {
  NcModNetIf& n = net_if(m);
  bool found = false;
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    char device[64];
    std::snprintf(device, sizeof device, "%s.SS%u", module_name, c + 1u);
    NcChanSafety* a = &m->safety[c];
    set_area_text(a, device);
    if (n.chan[c].enabled == 0) continue;
    const bool has_out = own_slice(m, device, true, &n.chan[c], a);
    const bool has_in = own_slice(m, device, false, &n.chan[c], a);
    found = found || has_out || has_in;
  }
  if (!found) return false;
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    if (n.chan[c].enabled != 0) continue;
    set_block_error(&m->safety[c], true, ncSKR_ERR_NO_DRIVE);
    set_block_error(&m->safety[c], false, ncSKR_ERR_NO_DRIVE);
  }
  return true;
}

void safety_mapping(NcModRecord* m) {
  if (m->safety == nullptr) return;  // a record outside the list build has no areas
  constexpr size_t kAreas = sizeof(NcChanSafety) * ncMOD_CHANNELS;
  std::memset(m->safety, 0, kAreas);
  char name[48];
  plk_module_name(m, name, sizeof name);
  char device[64];
  std::snprintf(device, sizeof device, "%s.Sekuron1", name);
  PlActionDataPoint out{};
  PlActionDataPoint in{};
  const bool has_out = data_point(m, device, "SekOUT", &out);
  const bool has_in = data_point(m, device, "SekIN", &in);
  bool found = has_out || has_in;
  if (found) {
    shared_slices(m, device, has_out ? &out : nullptr, has_in ? &in : nullptr);
  } else {
    found = own_slices(m, name);
  }
  if (!found) {
    std::memset(m->safety, 0, kAreas);
    return;
  }
  m->nc_list->safety_points = 1;
}

}  // namespace

uint16_t nc_net_Init_PDO_Mapping(NcModRecord* module, NcErrRecord* error) {
  basic_mapping(module);
  net_if(module).pdo_defined = 0;
  if (virtual_if(module) != ncVIRTUAL_IF_PLK) return 0;
  if (variable_mapping(module, error) != 0) return 1;
  safety_mapping(module);
  return 0;
}

}  // namespace man
