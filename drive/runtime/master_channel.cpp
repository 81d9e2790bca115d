// Master channels of an axis: the receive channels with their binding to a
// sender's frame and their interpolation, the send slots, the data-point
// settings and the network live sign.
#include "drive/runtime/master_channel.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "drive/control/ctrl_state.h"
#include "drive/motion/sgen.h"
#include "drive/motion/spf_profile.h"
#include "drive/motion/vax.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

// Turns positions that other nodes publish into positions of the current axis. A write to a
// channel's configuration ParID runs through netw_config_ma_station, which finds the sender's
// frame, checks the range and leaves source pointers, ratio and start value in the channel. From
// then on get_cyclic_data reads through those pointers once per cycle and, for stamped sources,
// lets the selected interpolation function set speed or acceleration before it moves the output.
// State lives in the netcpl record of the axis that glax selects, so glax must be set before a
// call. Data-point settings count only when a channel is configured after them.
constexpr uint16_t kConfigParIds[kMasterChannels] = {593, 594, 595, 904, 905};
constexpr uint16_t kIplParIds[kMasterChannels] = {602, 603, 604, 906, 907};
constexpr uint16_t kPosParIds[kMasterChannels] = {542, 543, 548, 902, 903};
constexpr uint16_t kSendParIds[kSendSlots] = {484, 485, 494};

// A value within this of the output ends a linear interpolation there.
constexpr float kSnapEps = 1.1920929e-7f;
// Lost limit of a channel without a data-point cycle time, and at start.
constexpr uint32_t kLostLimitDefault = 3;
constexpr uint32_t kLostLimitStart = 1;

// The constant source of a channel that is off.
constexpr uint8_t kZeroSource[4] = {};

// Bytes a channel reads at its source: the integer, the fraction, the stamp.
constexpr uint32_t kSendPositionBytes = 8;
constexpr uint32_t kSendPositionOffset = offsetof(CycFrameFrDrv, send_position);

MasterChannels& netcpl() { return glax->netcpl; }

// The index of `parid` in `ids` (the caller's rows are all listed).
template <size_t N>
unsigned index_of(const uint16_t (&ids)[N], uint16_t parid) {
  for (unsigned i = 0; i < N; ++i)
    if (ids[i] == parid) return i;
  return 0;
}

uint16_t refuse(uint16_t error, uint32_t info) {
  pmod_write_error_resp(error, &info);
  return 1;
}

uint16_t refuse_range() {
  pmod_write_error_resp(kErrOutsideRange, nullptr);
  return 1;
}

int32_t source_int(const MasterChannel& c) {
  return static_cast<int32_t>(moviq::get_u32le(c.src_int) & c.mask);
}

// The source's value: false, and nothing taken, when its fraction is not a
// finite number (another node's bytes are never trusted to be one).
bool source_value(const MasterChannel& c, int32_t* integer, float* fraction) {
  // Integer types have no fraction source and count as 0.0, so they always pass the finite check.
  const float f = c.src_frac != nullptr ? std::bit_cast<float>(moviq::get_u32le(c.src_frac)) : 0.0f;
  if (!std::isfinite(f)) return false;
  *integer = source_int(c);
  *fraction = f;
  return true;
}

// The received value minus the output: integers first, so that positions
// beyond the R4 range interpolate without loss.
float recv_diff(const MasterChannel& c) {
  // At 1000000000 neighbouring floats are 64 apart, so 1000000001 minus 1000000000 would give 0 if
  // each were converted first; subtracting the integers gives 1.
  return static_cast<float>(i32_wrap_sub(c.recv_int, c.pos_int)) + c.recv_frac - c.pos_frac;
}

bool data_point_type(uint16_t type) {
  switch (type) {
    case kDpTypeI4:
    case kDpTypeU1:
    case kDpTypeU2:
    case kDpTypeU4:
    case kDpTypePos:
    case kDpTypePosSeq:
    case kDpTypePosTime: return true;
    default: return false;
  }
}

bool stamped(uint16_t type) { return type == kDpTypePosSeq || type == kDpTypePosTime; }

// Bytes of a data point of `type`: the integer, its fraction, its stamp.
uint32_t data_point_bytes(uint16_t type) {
  // The one-byte and two-byte types also need 4 bytes, because source_int loads a full 32-bit word
  // before it masks it.
  if (type == kDpTypePos) return 8;
  if (stamped(type)) return 10;
  return 4;
}

// Mask and fraction source of the channel's data type.
void framedattype_handling(MasterChannel* ch, const uint8_t* fraction) {
  switch (ch->data_type) {
    case kDpTypeU1: ch->mask = 0xFF; ch->src_frac = nullptr; break;
    case kDpTypeU2: ch->mask = 0xFFFF; ch->src_frac = nullptr; break;
    case kDpTypeI4:
    case kDpTypeU4: ch->mask = 0xFFFFFFFF; ch->src_frac = nullptr; break;
    // Send positions, which carry type 0, land here together with the three position types.
    default: ch->mask = 0xFFFFFFFF; ch->src_frac = fraction; break;
  }
}

// The interpolation ratio: a data point with a cycle time T of its own
// interpolates over T / drive cycle and times out after three of its
// cycles; every other source counts in drive cycles.
void init_plk_ipl(MasterChannel* ch) {
  const uint32_t t = netcpl().dp_cycle_time;
  const uint32_t tc = tc_cycle_time_us;
  if (ch->source_slot == kMaSlotDataPoint && t != 0 && tc != 0) {
    // With T = 2000 µs and a drive cycle of 400 µs, k is 0.2, the lost limit is 15 cycles and c3
    // is 1.4. With T equal to the drive cycle the formulas give 1, 3 and 1, the same as the other
    // branch.
    ch->k = static_cast<float>(tc) / static_cast<float>(t);
    ch->lost_limit = 3 * (t / tc);
    ch->c3 = (3.0f - ch->k) / 2.0f;
  } else {
    ch->k = 1.0f;
    ch->lost_limit = kLostLimitDefault;
    ch->c3 = 1.0f;
  }
}

// A channel that was not active takes its source's current value as
// received value and output; an active one keeps its output and
// interpolation state.
void conf_init_net_recv(MasterChannel* ch) {
  if (ch->active != 0) return;
  int32_t integer = 0;
  float fraction = 0.0f;
  // With a fraction that is not finite the channel still starts, on the integer alone and fraction
  // 0.
  if (!source_value(*ch, &integer, &fraction)) integer = source_int(*ch);
  ch->recv_int = ch->pos_int = integer;
  ch->recv_frac = ch->pos_frac = fraction;
  ch->speed = 0.0f;
  ch->acc = 0.0f;
  ch->lost_count = 0;
  // The stamp present now belongs to the value just taken, so the first cycle does not count it as
  // new.
  ch->last_stamp = ch->src_stamp != nullptr ? moviq::get_u16le(ch->src_stamp) : 0;
  ch->state = kMaStateReceiving;
  ch->active = 1;
}

void switch_off(MasterChannel* ch) {
  ch->active = 0;
  ch->state = kMaStateNotConfigured;
  // The integer source must stay readable, since source_int has no null check.
  ch->src_int = kZeroSource;
  ch->src_frac = nullptr;
  ch->src_stamp = nullptr;
}

// ---- ParID handlers ----

void plk_wr_config_ma_cyclic_pos(ParIdWrRec* rec) {
  MasterChannels& n = netcpl();
  MasterChannel& ch = n.ch[index_of(kConfigParIds, rec->parid)];
  const uint16_t station = rec_u16(rec, 0);
  const uint16_t master = rec_u16(rec, 1);
  // The binding works on a copy, so a refused configuration leaves the running channel as it was.
  MasterChannel next = ch;
  switch (master) {
    case 0:
      switch_off(&ch);
      n.station = station;
      n.master_parid = master;
      return;
    case parid::id::netcpl_parid_send_data_master1: next.source_slot = 0; break;
    case parid::id::netcpl_parid_send_data_master2: next.source_slot = 1; break;
    case parid::id::netcpl_parid_send_data_master3: next.source_slot = 2; break;
    case parid::id::netcpl_receive_dp_bit_offset:
      // A cycle time of its own needs a stamp: without one, get_cyclic_data cannot tell a new
      // value from a repeated one and does not interpolate.
      if (n.dp_cycle_time != 0 && !stamped(n.dp_data_type)) {
        refuse(kErrParMissing, parid::id::netcpl_receive_dp_cycle_time);
        return;
      }
      // Channels start in linear mode, so mode 0 has to be written before a U1 or U2 data point is
      // configured.
      if (ch.ipl_mode != kIplNone && (n.dp_data_type == kDpTypeU1 || n.dp_data_type == kDpTypeU2)) {
        refuse(kErrParMissing, parid::id::netcpl_receive_dp_data_type);
        return;
      }
      next.source_slot = kMaSlotDataPoint;
      break;
    default:
      refuse_range();
      return;
  }
  if (netw_config_ma_station(station, &next) != 0) return;
  ch = next;
  // Reached only after success, so the two ParIDs name the last accepted configuration.
  n.station = station;
  n.master_parid = master;
}

template <unsigned Channel>
void pmod_wr_ma_cyclic_ipl_mode(ParIdWrRec* rec) {
  set_ipl_mode(rec_u8(rec), &netcpl().ch[Channel]);
}

void pmod_wr_ma_cyclic_send(ParIdWrRec* rec) {
  set_cyclic_send(rec_u16(rec), index_of(kSendParIds, rec->parid));
}

void plk_wr_cyclic_dp_data_offset(ParIdWrRec* rec) {
  const uint16_t offset = rec_u16(rec);
  if (offset % 8 != 0) {
    refuse_range();
    return;
  }
  // Channels already bound keep their old address; the new offset counts from the next
  // configuration.
  netcpl().dp_bit_offset = offset;
}

void plk_wr_cyclic_dp_data_type(ParIdWrRec* rec) {
  const uint16_t type = rec_u16(rec);
  if (!data_point_type(type)) {
    refuse_range();
    return;
  }
  netcpl().dp_data_type = type;
}

void plk_wr_cyclic_dp_cycle_time(ParIdWrRec* rec) {
  const uint32_t t = rec_u32(rec);
  const uint32_t tc = tc_cycle_time_us;
  // A whole multiple keeps t / tc exact for the lost limit: with a 400 µs drive cycle, 1200 is
  // taken and 1000 refused. Zero means no cycle time of its own.
  if (t != 0 && (tc == 0 || t % tc != 0)) {
    refuse_range();
    return;
  }
  netcpl().dp_cycle_time = t;
}

void pmod_wr_ma_cycle_time_factor(ParIdWrRec* rec) {
  const uint32_t factor = rec_u32(rec);
  if (check_range_ui4(factor, 1, 10000) != 0) return;
  netcpl().cycle_time_factor = factor;
}

void pmod_wr_network_live_ctrl(ParIdWrRec* rec) {
  MasterChannels& n = netcpl();
  n.live_sign_time = rec_u32(rec);
  if (n.live_sign_time == 0) {
    n.live_sign_active = 0;
    ctrl_error_clr(kCtrlErrNetwork);
    return;
  }
  n.live_sign_active = 1;
  // A failure that is already flagged when monitoring is switched on gets its response at once.
  if ((glax->sgen.gen_status & kGeneralBitsNetworkFailure) != 0) network_error_response();
}

#define AX(member) offsetof(DrvAxisRecord, member)
// The mode handler takes its channel as a template argument, which must be a compile-time
// constant, while the configuration handler finds its channel from the ParID.
#define CHANNEL_ROWS(i)                                                            \
  {kConfigParIds[i], 0, &plk_wr_config_ma_cyclic_pos},                             \
      {kIplParIds[i], AX(netcpl.ch[i].ipl_mode), &pmod_wr_ma_cyclic_ipl_mode<i>}, \
      {kPosParIds[i], AX(netcpl.ch[i].pos_int), nullptr}
const ParIdBinding kBindings[] = {
    CHANNEL_ROWS(0), CHANNEL_ROWS(1), CHANNEL_ROWS(2), CHANNEL_ROWS(3), CHANNEL_ROWS(4),
    {714, AX(netcpl.ch[0].state), nullptr},
    {715, AX(netcpl.ch[1].state), nullptr},
    {716, AX(netcpl.ch[2].state), nullptr},
    {948, AX(netcpl.ch[3].state), nullptr},
    {949, AX(netcpl.ch[4].state), nullptr},
    {591, AX(netcpl.station), nullptr},
    {592, AX(netcpl.master_parid), nullptr},
    {484, AX(com.send[0].parid), &pmod_wr_ma_cyclic_send},
    {485, AX(com.send[1].parid), &pmod_wr_ma_cyclic_send},
    {494, AX(com.send[2].parid), &pmod_wr_ma_cyclic_send},
    {922, 0, &plk_wr_cyclic_dp_data_offset},
    {923, 0, &plk_wr_cyclic_dp_data_type},
    {1183, 0, &plk_wr_cyclic_dp_cycle_time},
    {626, AX(netcpl.cycle_time_factor), &pmod_wr_ma_cycle_time_factor},
    {189, AX(netcpl.live_sign_time), &pmod_wr_network_live_ctrl},
};
#undef CHANNEL_ROWS
#undef AX

}  // namespace

std::span<const ParIdBinding> master_channel_bindings() { return kBindings; }

void init_target_first() {
  // Clearing the whole record also resets the data-point offset and cycle time and turns network
  // monitoring off.
  MasterChannels& n = netcpl();
  n = MasterChannels{};
  for (MasterChannel& ch : n.ch) {
    switch_off(&ch);
    ch.ipl_mode = kIplLinear;
    ch.ipl_fct = &interpolate_net_recv1;
    ch.lost_limit = kLostLimitStart;
  }
  n.dp_data_type = kDpTypeI4;
}

// Expects a bound channel. Without a stamp the source goes straight to the output, with no
// interpolation or lost count, and a fraction that is not finite leaves the previous output
// standing.
void get_cyclic_data(MasterChannel* ch) {
  if (ch->src_stamp == nullptr) {
    source_value(*ch, &ch->pos_int, &ch->pos_frac);
    return;
  }
  const uint16_t stamp = moviq::get_u16le(ch->src_stamp);
  // Any difference counts as new, so a stamp may wrap. The time test uses the signed 16-bit
  // difference: with a time of 5 and a stamp of 65534 it is 7, so the stamp has been reached.
  bool fresh = stamp != ch->last_stamp;
  // A time stamp must also have been reached.
  if (fresh && ch->data_type == kDpTypePosTime)
    fresh = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(network_sys_time) - stamp)) >= 0;
  // If the value is not taken, last_stamp stays old, so the same stamp is tried again next cycle
  // while the lost count goes on.
  if (fresh) fresh = source_value(*ch, &ch->recv_int, &ch->recv_frac);
  if (fresh) {
    ch->last_stamp = stamp;
    ch->lost_count = 0;
    ch->ipl_fct(ch);
  } else if (++ch->lost_count >= ch->lost_limit) {
    // The output stops at its last position. Configuring the channel again restarts it from the
    // source's current value, because it is no longer active.
    ch->active = 0;
    ch->state = kMaStateTimeOut;
    return;
  }
  // Runs in cycles without a new value too, which carries the output on between values and through
  // short gaps until the lost limit.
  ch->speed += ch->acc;
  spf_pos_add(&ch->pos_int, &ch->pos_frac, ch->speed);
}

uint16_t netw_config_ma_station(uint16_t node, MasterChannel* ch) {
  const KpdIfRec* if_rec = glob_kpd_ptr != nullptr ? glob_kpd_ptr->if_rec : nullptr;
  if (if_rec == nullptr) return refuse_range();
  const uint8_t* frame = nullptr;
  uint32_t frame_size = 0;
  if (node != 0) {
    const uint8_t axis = station_to_axis_number(node);
    if (axis == 0) return 1;
    // Axis numbers start at 1, the node array at 0.
    frame = reinterpret_cast<const uint8_t*>(if_rec->nodes[axis - 1].fr_drv);
    frame_size = sizeof(CycFrameFrDrv);
  } else if (if_rec->desc != nullptr && if_rec->desc->broadcast != nullptr) {
    frame = if_rec->desc->broadcast;
    frame_size = if_rec->desc->broadcast_size;
  }
  if (frame == nullptr) return refuse_range();

  // Where the value lies in the source: nothing is ever read outside it.
  uint32_t offset = 0;
  uint32_t bytes = 0;
  if (ch->source_slot == kMaSlotDataPoint) {
    // The type is stored in the channel, so a later write of ParID 923 does not change how a bound
    // source is read.
    ch->data_type = netcpl().dp_data_type;
    offset = netcpl().dp_bit_offset / 8u;
    bytes = data_point_bytes(ch->data_type);
  } else {
    ch->data_type = 0;
    offset = kSendPositionOffset + kSendPositionBytes * ch->source_slot;
    bytes = kSendPositionBytes;
  }
  // A stamped position at bit offset 800 covers bytes 100 to 109 and needs a frame of at least 110
  // bytes.
  if (offset + bytes > frame_size) return refuse(kErrNeededTooHigh, parid::id::netcpl_receive_dp_bit_offset);

  ch->sender_node = node;
  ch->src_int = frame + offset;
  ch->src_stamp = stamped(ch->data_type) ? frame + offset + 8 : nullptr;
  framedattype_handling(ch, frame + offset + 4);
  init_plk_ipl(ch);
  // Must come last, as it reads the start value and stamp through the pointers and mask set above.
  conf_init_net_recv(ch);
  return 0;
}

uint16_t set_ipl_mode(uint32_t mode, MasterChannel* ch) {
  switch (mode) {
    case kIplNone:
      // interpolate_net_recv0 sets only the position; a leftover speed would still be added to it
      // each cycle.
      ch->speed = 0.0f;
      ch->acc = 0.0f;
      ch->ipl_fct = &interpolate_net_recv0;
      break;
    case kIplLinear:
      // The linear function does not touch acc, so a value left by another mode would keep
      // changing the speed.
      ch->acc = 0.0f;
      ch->ipl_fct = &interpolate_net_recv1;
      break;
    case kIplParabolic: ch->ipl_fct = &interpolate_net_recv2; break;
    case kIplThirdOrder: ch->ipl_fct = &interpolate_net_recv4; break;
    default: return refuse_range();
  }
  // Stored only after the switch accepts the mode, so mode and function always match.
  ch->ipl_mode = mode;
  return 0;
}

uint16_t set_cyclic_send(uint16_t parid, unsigned slot) {
  PosSourcePtrs source{};
  // The slot is written only once the source is found, so a refused ParID leaves the slot sending
  // as before.
  if (get_ax_pos_ptr(&source, parid) != 0) return 1;
  DrvSendSlot& s = glax->com.send[slot];
  s.integer = source.integer;
  s.fraction = source.fraction;
  s.enc_error = source.enc_error;
  s.parid = parid;
  return 0;
}

void interpolate_net_recv0(MasterChannel* ch) {
  ch->pos_int = ch->recv_int;
  ch->pos_frac = ch->recv_frac;
}

void interpolate_net_recv1(MasterChannel* ch) {
  // For k = 0.2 and a value 10 units ahead the speed is 2, which covers the distance in five
  // cycles. With k = 1 the output arrives in the same cycle.
  ch->speed = recv_diff(*ch) * ch->k;
  if (std::fabs(ch->speed) < kSnapEps) {
    interpolate_net_recv0(ch);
    ch->speed = 0.0f;
  }
}

void interpolate_net_recv2(MasterChannel* ch) {
  // Chosen so that the speed reaches difference times k after 1/k cycles. From rest with k = 0.2
  // and a difference of 10, acc is 0.4 and the speed is 2 after five cycles; the output has then
  // moved 6, and the rest enters the next difference.
  ch->acc = ch->k * (recv_diff(*ch) * ch->k - ch->speed);
}

void interpolate_net_recv4(MasterChannel* ch) {
  // At steady speed acc is 0 when the difference equals speed * c3 / k: for speed 2 and k = 0.2
  // that is 14 units, against 10 in parabolic mode. With k = 1 both modes are the same.
  ch->acc = ch->k * (recv_diff(*ch) * ch->k - ch->speed * ch->c3);
}

void network_error_response() {
  ctrl_error_set(kCtrlErrNetwork);
  abort_movement_vax1();
}

// The state word serves as a flag because receiving is 0 and the other states are not. The pointer
// belongs to the axis that is current at the call.
const int32_t* master_channel_error_flag(uint16_t parid) {
  for (unsigned i = 0; i < kMasterChannels; ++i)
    if (kPosParIds[i] == parid) return reinterpret_cast<const int32_t*>(&glax->netcpl.ch[i].state);
  return nullptr;
}

}  // namespace drv
