// MC_ZK_InitReceiveNetworkEnc (see mc_zk_network_enc.h).
#include "mc_zk_network_enc.h"

#include <cstring>

#include "mc_block_frame.h"
#include "mc_block_kept.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_master_send.h"
#include "mc_units.h"
#include "mc_zk_axis_status.h"
#include "oz/plk.h"

namespace mc {

namespace {

using Instance = MC_ZK_InitReceiveNetworkEnc_typ;
using PlActionFn = uint16_t (*)(uint32_t device, uint32_t code, void* buffer, uint32_t length);

// The numbers are not the order of work. A run goes kStart (2), kLookUp (1), kChannels (3),
// kChannelsWait (4), kEncoder (5), kEncoderWait (6), kDone (7), and skips 4 when no channel has to
// be configured.
enum : uint8_t {
  kLookUp = 1,
  kStart = 2,
  kChannels = 3,
  kChannelsWait = 4,
  kEncoder = 5,
  kEncoderWait = 6,
  kDone = 7,
};

// Lies outside the channel indexes 0 to 4, so the test channel >= kReceiveChannels skips records
// that have no channel.
constexpr uint8_t kNoChannel = 255;
constexpr uint8_t kReceiveChannels = 5;
constexpr uint8_t kDatapoints = 6;
constexpr uint16_t kPowerlink = 1;
constexpr uint16_t kCyclicClassAction = 0xFFFE;  // NC action 403: the POWERLINK cyclic class
constexpr uint16_t kErrNoPlAction = 29309;       // "General internal error"

// Record order: position 1, position 2, time, status, position 3, input 3.
enum : uint8_t { kPos1 = 0, kPos2 = 1, kTime = 2, kStatus = 3, kPos3 = 4, kInput3 = 5 };
// The virtual encoder's input ParID of each record.
constexpr uint16_t kInputParIDs[kDatapoints] = {1312, 1313, 1314, 1328, 1313, 1327};

// The receive channels' ParIDs: cyclic position, interpolation mode, station.
constexpr uint16_t kCyclicPosition[kReceiveChannels] = {542, 543, 548, 902, 903};
// Same index as kCyclicPosition: index 2 means position 548, mode 604 and station 595. The three
// tables must keep the same order.
constexpr uint16_t kChannelMode[kReceiveChannels] = {602, 603, 604, 906, 907};
constexpr uint16_t kChannelStation[kReceiveChannels] = {593, 594, 595, 904, 905};
constexpr uint16_t kBitOffsetParID = 922;
constexpr uint16_t kDataTypeParID = 923;

// The virtual encoder's ParIDs.
constexpr uint16_t kEncMode = 1320;
constexpr uint16_t kEncIncrements = 1330;
constexpr uint16_t kEncUnits = 1323;
constexpr uint16_t kEncRevs = 1324;
constexpr uint16_t kEncDirection = 1325;
constexpr uint16_t kEncRangeLow = 1308;
constexpr uint16_t kEncRangeHigh = 1309;
constexpr uint16_t kEncCycleTime = 1311;
constexpr uint16_t kEncFilter = 1315;
constexpr uint16_t kEncExtrapolation = 1316;
// The network modes 1..4 and their options.
constexpr uint32_t kModeWords[4] = {0x1001E, 0x2001E, 0x2101E, 0x3001E};
constexpr uint32_t kOption1 = 0x800;
constexpr uint32_t kOption2 = 0x100;

// Asked again in each step that needs it and not kept in the instance. Null means there is no list
// or no entry in it, and the caller ends with kErrNoPlAction.
PlActionFn pl_action() {
  const McList* ml = globals().mc_list;
  return ml != nullptr ? reinterpret_cast<PlActionFn>(ml->plAction) : nullptr;
}

// Puts the names into record order, so that one index serves the name, its Datapoints record and
// its entry in kInputParIDs.
void names_of(const McNetEncInputs& in, const char* out[kDatapoints]) {
  out[kPos1] = in.Position1;
  out[kPos2] = in.Position2;
  out[kTime] = in.Time;
  out[kStatus] = in.Status;
  out[kPos3] = in.Position3;
  out[kInput3] = in.Input3;
}

// Reads the live inputs, because it runs before they are latched. Time and Status are optional in
// each mode. Mode 3 can name five datapoints and the other modes at most four, so a block never
// needs more than the five receive channels.
uint16_t check_inputs(const Instance* b) {
  const uint8_t m = b->Mode;
  if (m < 1 || m > 4 || b->Interface == nullptr || b->Position1 == nullptr) {
    return mcERR_INVALID_INPUT;
  }
  const bool mode3 = m == 3;
  // Comparing with mode3 refuses both cases at once: a name missing in mode 3 and a name given in
  // another mode.
  if ((b->Position3 != nullptr) != mode3 || (b->Input3 != nullptr) != mode3) {
    return mcERR_INVALID_INPUT;
  }
  // Position2 and Position3 feed the same encoder input, 1313. This check and the one above keep
  // them from being used together.
  if (b->Position2 != nullptr && m != 1 && m != 4) return mcERR_INVALID_INPUT;
  // REAL inputs the drive would take as they are.
  if (!finite_input(b->MaxCycleTime) || !finite_input(b->FilterTime) ||
      !finite_input(b->ExtrapolationTime)) {
    return mcERR_INVALID_INPUT;
  }
  return 0;
}

// The datapoint records' channels that this pass took and the drive has not
// been configured for go back (the caller holds the receive lock).
void give_back_channels(Instance* b) {
  McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj == nullptr || obj->mc_mod == nullptr) return;
  for (McNetEncDatapoint& d : b->Datapoints) {
    if (d.channel >= kReceiveChannels) continue;
    MasterReceiveChannel& c = obj->mc_mod->master_receive[d.channel];
    // A channel with configured set stays, whether this block or an earlier set-up configured it.
    // The master is compared so that only this axis's own mark is cleared.
    if (c.configured == 0 && c.master == b->LatchedAxis) c.master = nullptr;
  }
}

void release_locks(Instance* b) {
  McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj != nullptr) {
    // The channels go back before the unlock, while the receive lock still covers them. Both
    // tokens end at 0, so a second call finds nothing to release.
    if (b->ReceiveLockToken != 0) {
      give_back_channels(b);
      unlockPositionReceive(b->LatchedAxis, b->ReceiveLockToken);
    }
    if (b->ParListToken != 0) unlockMcObjParArray(obj, b->ParListToken);
  }
  b->ParListToken = b->ReceiveLockToken = 0;
}

// For the states that can hold a lock. The start and look-up states call block_fail directly,
// since no token has been taken there yet.
McStep fail(McBlockFrame& f, Instance* b, uint16_t error_id) {
  release_locks(b);
  return block_fail(f, error_id);
}

uint16_t start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Instance*>(instance);
  b->PositionParIDKept = 0;
  b->ParListToken = b->ReceiveLockToken = 0;
  // A zeroed record would name channel 0, so the channel is set to kNoChannel explicitly.
  for (McNetEncDatapoint& d : b->Datapoints) d = {nullptr, 0, 0, kNoChannel, {}};
  *f.busy = 1;
  *f.state = kStart;
  return 0;
}

// State 2: the start checks once the axis start-up is through.
McStep step_start(McBlockFrame& f, Instance* b) {
  switch (block_admit(f, mcCHK_STARTUP)) {
    case McAdmit::kStay: return McStep::kWait;
    case McAdmit::kRefused: return McStep::kNext;
    case McAdmit::kAdmitted: break;
  }
  MOVIQAXIS_typ* a = b->LatchedAxis;
  if (a->network_type != kPowerlink) return block_fail(f, mcERR_NOT_ON_CAN);
  const PlActionFn action = pl_action();
  if (action == nullptr) return block_fail(f, kErrNoPlAction);
  if (a->hw_kind <= 0 || a->obj_type == ncV_AXIS) return block_fail(f, mcERR_AXIS_TYPE);
  if (const uint16_t e = check_inputs(b); e != 0) return block_fail(f, e);
  // Copies the run of inputs that begins at Mode in one piece, so the fields from Mode on must
  // keep the layout of McNetEncInputs. Later states read only this copy, and inputs changed during
  // a run have no effect on it. The names are copied as pointers, so their text must still be
  // there when the next state looks them up.
  std::memcpy(&b->Latched, &b->Mode, sizeof b->Latched);
  PlActionDevToBus bus{};
  bus.name = b->Latched.Interface;
  if (action(0, PL_ACTION_DEV_TO_BUS_NR, &bus, sizeof bus) != 0) {
    return block_fail(f, mcERR_INVALID_INPUT);
  }
  const uint16_t task_class =
      McNcaction(a, mcSUBJECT_NETWORK, kCyclicClassAction, mcFB_INIT_RECEIVE_NETWORK_ENC);
  // The interface's bus number must equal the cyclic class the NC reports for the axis. An
  // interface on another bus is refused before any datapoint is looked up.
  if (task_class != bus.bus) return block_fail(f, mcERR_INVALID_INPUT);
  b->State = kLookUp;
  return McStep::kNext;
}

// State 1: every datapoint named is looked up in the POWERLINK stack.
McStep step_look_up(McBlockFrame& f, Instance* b) {
  const PlActionFn action = pl_action();
  if (action == nullptr) return block_fail(f, kErrNoPlAction);
  const char* names[kDatapoints];
  names_of(b->Latched, names);
  // Station can still hold the value of an earlier run, so the first datapoint found sets it and
  // only the following ones are compared with it.
  bool station_known = false;
  for (uint8_t i = 0; i < kDatapoints; ++i) {
    McNetEncDatapoint& d = b->Datapoints[i];
    // Written for unnamed datapoints too; their null name and kNoChannel make the later loops pass
    // over them.
    d = {names[i], 0, 0, kNoChannel, {}};
    if (names[i] == nullptr) continue;
    PlActionDataPoint dp{};
    dp.device = b->Latched.Interface;
    dp.name = names[i];
    if (action(0, PL_ACTION_GET_DATAPOINT, &dp, sizeof dp) != 0) {
      return block_fail(f, mcERR_INVALID_INPUT);
    }
    // The receive channels of one block read one station: datapoints of
    // different stations could not all be received as configured.
    if (station_known && dp.station != b->Station) return block_fail(f, mcERR_INVALID_INPUT);
    b->Station = dp.station;
    station_known = true;
    d.data_type = netenc_channel_type(dp.data_type);
    d.bit_offset = dp.bit_offset;
  }
  // The converted types are compared, not the stack's own: types 4 and 10 both become 4 and count
  // as equal.
  if (b->Latched.Mode == 3 && b->Datapoints[kPos1].data_type != b->Datapoints[kPos3].data_type) {
    return block_fail(f, mcERR_INVALID_INPUT);
  }
  b->State = kChannels;
  return McStep::kNext;
}

// True when the drive already receives exactly this datapoint, so the channel can be shared
// without a new list entry. par_id must be 0, as step_channels_wait records it for channels set up
// by station and bit offset.
bool receives(const MasterReceiveChannel& c, const McNetEncDatapoint& d, uint8_t station) {
  return c.configured != 0 && c.par_id == 0 && c.mode == 0 && c.station == station &&
         c.bit_offset == d.bit_offset && c.data_type == d.data_type;
}

// A channel the drive holds no configuration for and no earlier datapoint
// of this pass took. Its master is not asked: when the network comes up
// again every channel is unconfigured but keeps the master it had.
bool free_channel(const Instance* b, const MasterReceiveChannel* ch, uint8_t i,
                  const McNetEncDatapoint* current) {
  if (ch[i].configured != 0) return false;
  // Looks only at the records before the current one. For the third datapoint these are the first
  // two.
  for (const McNetEncDatapoint* d = b->Datapoints; d != current; ++d) {
    if (d->channel == i) return false;
  }
  return true;
}

// Both locks for the channel list: the axis's receive lock, then the list.
bool take_channel_locks(Instance* b, McObj* obj) {
  if (lockPositionReceive(b->LatchedAxis, &b->ReceiveLockToken) == 0) return false;
  // The list is locked only when it is free. If that fails, the receive lock goes back as well, so
  // the block does not wait for one lock while holding the other. The token is cleared first so
  // that release_locks does not unlock a list the block never got.
  if (b->ParListToken == 0 &&
      (!par_list_free(obj) || lockMcObjParArray(obj, &b->ParListToken) == 0)) {
    b->ParListToken = 0;
    release_locks(b);
    return false;
  }
  return true;
}

// State 3: a receive channel for each datapoint; the new ones are configured
// by one list, four entries each.
McStep step_channels(McBlockFrame& f, Instance* b) {
  McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj == nullptr || obj->mc_mod == nullptr) return fail(f, b, mcERR_AXIS_INVALID);
  if (!take_channel_locks(b, obj)) return McStep::kWait;
  if (lockMcObj(obj) == 0) {
    release_locks(b);
    return McStep::kWait;
  }
  MasterReceiveChannel* ch = obj->mc_mod->master_receive;
  uint16_t count = 0;
  // The state can run again after a wait. A number left from the earlier pass would hide that no
  // channel was found this time.
  for (McNetEncDatapoint& d : b->Datapoints) d.channel = kNoChannel;
  for (McNetEncDatapoint& d : b->Datapoints) {
    if (d.name == nullptr) continue;
    for (uint8_t i = 0; i < kReceiveChannels; ++i) {
      // The lowest index that passes either test is taken. A channel chosen in this pass is still
      // unconfigured, so receives() does not match it and free_channel() rejects it for later
      // datapoints.
      if (receives(ch[i], d, b->Station) || free_channel(b, ch, i, &d)) {
        d.channel = i;
        break;
      }
    }
    if (d.channel == kNoChannel) {
      unlockMcObj(obj);
      // The entries made so far are not sent, and fail() gives back the channels already marked in
      // this pass.
      return fail(f, b, mcERR_RECEIVE_FULL);
    }
    MasterReceiveChannel& c = ch[d.channel];
    // A shared channel is configured already and adds nothing to the list.
    if (c.configured != 0) continue;
    c.master = b->LatchedAxis;  // taken at once, given back unless configured
    const uint8_t mode = 0;
    const uint16_t station[2] = {b->Station, kBitOffsetParID};
    // Bit offset and data type use the same two ParIDs for each channel, while mode and station
    // have one per channel. The four entries of a channel must therefore stay together in this
    // order. Three new datapoints give 12 entries.
    enterParListCommand(obj, &count, &d.bit_offset, sizeof d.bit_offset, kBitOffsetParID);
    enterParListCommand(obj, &count, &d.data_type, sizeof d.data_type, kDataTypeParID);
    enterParListCommand(obj, &count, &mode, sizeof mode, kChannelMode[d.channel]);
    enterParListCommand(obj, &count, station, sizeof station, kChannelStation[d.channel]);
  }
  // Every datapoint is already received, so no list is sent and the encoder follows in the same
  // pass. The list lock goes back because step_encoder takes its own.
  if (count == 0) {
    unlockMcObj(obj);
    release_locks(b);
    b->State = kEncoder;
    return McStep::kNext;
  }
  const uint16_t answer = send_par_list(b->LatchedAxis, obj, count, mcPARLIST_FORMAT_NO_SHADOW,
                                        mcPARLIST_TAIL, 1, mcFB_INIT_RECEIVE_NETWORK_ENC);
  unlockMcObj(obj);
  if (answer != 0) {
    release_locks(b);  // the channels go back; the next call searches anew
    return McStep::kWait;
  }
  // Both tokens stay held until the drive's answer is in; step_channels_wait gives them back.
  b->State = kChannelsWait;
  return McStep::kWait;
}

enum class ListEnd : uint8_t { kWait, kDone, kFailed };

// The flags are read under the object's lock, and a busy lock counts as not finished. Failure is
// tested first, so a list that is done but has an error is reported as failed.
ListEnd list_end(McObj* obj) {
  if (lockMcObj(obj) == 0) return ListEnd::kWait;
  const ParList& l = obj->par_list;
  const bool failed = l.error != 0 || l.refused != 0;
  const bool done = l.done != 0;
  unlockMcObj(obj);
  if (failed) return ListEnd::kFailed;
  return done ? ListEnd::kDone : ListEnd::kWait;
}

// State 4: the drive took the channel list; the channels are the axis's.
McStep step_channels_wait(McBlockFrame& f, Instance* b) {
  McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj == nullptr || obj->mc_mod == nullptr) return fail(f, b, mcERR_AXIS_INVALID);
  switch (list_end(obj)) {
    case ListEnd::kWait: return McStep::kWait;
    case ListEnd::kFailed: return fail(f, b, mcERR_INVALID_INPUT);
    case ListEnd::kDone: break;
  }
  for (const McNetEncDatapoint& d : b->Datapoints) {
    if (d.channel >= kReceiveChannels) continue;
    MasterReceiveChannel& c = obj->mc_mod->master_receive[d.channel];
    // Only channels new in this run are filled in; shared ones keep their entry.
    if (c.configured != 0) continue;
    // Must be set before release_locks below, which would otherwise clear the master again. The
    // values stored here are the ones receives() compares, so a later set-up can share the
    // channel.
    c.configured = 1;
    c.master = b->LatchedAxis;
    c.par_id = 0;
    std::memset(c.reserved2, 0, sizeof c.reserved2);
    c.station = b->Station;
    c.bit_offset = d.bit_offset;
    c.data_type = d.data_type;
    c.mode = 0;
    c.chosen = 0;
  }
  release_locks(b);
  b->State = kEncoder;
  return McStep::kNext;
}

uint32_t mode_word(const McNetEncInputs& in) {
  // Mode must be 1 to 4, which step_encoder checks first. The option bits are clear in all four
  // words, so adding sets them: mode 2 with Option1 gives 0x2001E + 0x800 = 0x2081E. Option values
  // other than 1 add nothing.
  uint32_t w = kModeWords[in.Mode - 1];
  if (in.Option2 == 1) w += kOption2;
  if (in.Option1 == 1) w += kOption1;
  return w;
}

// State 5: the virtual encoder's list, its mode last.
McStep step_encoder(McBlockFrame& f, Instance* b) {
  switch (block_admit(f, mcCHK_AXIS_CHANGED)) {
    case McAdmit::kStay: return McStep::kWait;
    case McAdmit::kRefused: return McStep::kNext;
    case McAdmit::kAdmitted: break;
  }
  McObj* obj = mc_obj_of(b->LatchedAxis);
  const McNetEncInputs& in = b->Latched;
  if (in.Mode < 1 || in.Mode > 4) return fail(f, b, mcERR_INVALID_INPUT);
  // A token from an earlier call is kept. When only the object lock below is busy, the next call
  // goes on with the list it already holds.
  if (b->ParListToken == 0 &&
      (!par_list_free(obj) || lockMcObjParArray(obj, &b->ParListToken) == 0)) {
    b->ParListToken = 0;
    return McStep::kWait;
  }
  if (lockMcObj(obj) == 0) return McStep::kWait;
  uint16_t n = 0;
  const uint32_t off = 0;
  const uint32_t cycle_us = netenc_cycle_time_us(in.MaxCycleTime);
  // Mode 0 goes first and the real mode last, so the parameters between them are written while the
  // encoder's mode is 0. With three datapoints the list has 10 + 3 + 1 = 14 entries.
  enterParListCommand(obj, &n, &off, sizeof off, kEncMode);
  enterParListCommand(obj, &n, &in.IncrementsPerRev, sizeof in.IncrementsPerRev, kEncIncrements);
  enterParListCommand(obj, &n, &in.Units, sizeof in.Units, kEncUnits);
  enterParListCommand(obj, &n, &in.EncoderRevs, sizeof in.EncoderRevs, kEncRevs);
  enterParListCommand(obj, &n, &in.CountDirection, sizeof in.CountDirection, kEncDirection);
  enterParListCommand(obj, &n, &in.RangeLow, sizeof in.RangeLow, kEncRangeLow);
  enterParListCommand(obj, &n, &in.RangeHigh, sizeof in.RangeHigh, kEncRangeHigh);
  enterParListCommand(obj, &n, &cycle_us, sizeof cycle_us, kEncCycleTime);
  enterParListCommand(obj, &n, &in.FilterTime, sizeof in.FilterTime, kEncFilter);
  enterParListCommand(obj, &n, &in.ExtrapolationTime, sizeof in.ExtrapolationTime,
                      kEncExtrapolation);
  for (uint8_t i = 0; i < kDatapoints; ++i) {
    const McNetEncDatapoint& d = b->Datapoints[i];
    if (d.channel >= kReceiveChannels) continue;
    // The value written is itself a ParID: it tells the encoder input where to read. Time received
    // on channel index 1 writes 543 to ParID 1314.
    enterParListCommand(obj, &n, &kCyclicPosition[d.channel], sizeof(uint16_t), kInputParIDs[i]);
  }
  const uint32_t mode = mode_word(in);
  enterParListCommand(obj, &n, &mode, sizeof mode, kEncMode);
  const uint16_t answer =
      send_par_list(b->LatchedAxis, obj, n, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, 1,
                    mcFB_INIT_RECEIVE_NETWORK_ENC, mcACTION_PAR_LIST_LIB);
  unlockMcObj(obj);
  if (answer != 0) {
    // Only the list lock is held here, as the receive lock went back before this state. The state
    // stays kEncoder, so the next call builds the list again.
    unlockMcObjParArray(obj, b->ParListToken);
    b->ParListToken = 0;
    return McStep::kWait;
  }
  b->State = kEncoderWait;
  return McStep::kWait;
}

// State 6: the drive took the encoder's list.
McStep step_encoder_wait(McBlockFrame& f, Instance* b) {
  McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj == nullptr) return fail(f, b, mcERR_AXIS_INVALID);
  switch (list_end(obj)) {
    case ListEnd::kWait: return McStep::kWait;
    // The receive channels stay configured after this failure, so a new attempt can share them.
    case ListEnd::kFailed: return fail(f, b, mcERR_INVALID_INPUT);
    case ListEnd::kDone: break;
  }
  release_locks(b);
  // Kept in the instance; the entry function copies it to the output only while Done is set.
  b->PositionParIDKept = mcNETENC_POSITION_PARID;
  return block_finish(f);
}

McStep step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Instance*>(instance);
  *f.busy = 1;
  switch (b->State) {
    case kStart: return step_start(f, b);
    case kLookUp: return step_look_up(f, b);
    case kChannels: return step_channels(f, b);
    case kChannelsWait: return step_channels_wait(f, b);
    case kEncoder: return step_encoder(f, b);
    case kEncoderWait: return step_encoder_wait(f, b);
    // A State that belongs to no step ends the block with an error and releases its locks.
    default: return fail(f, b, mcERR_INVALID_INPUT);
  }
}

void leave(McBlockFrame& /*f*/, void* instance) { release_locks(static_cast<Instance*>(instance)); }

constexpr McBlockOps kOps{start, step, leave};

}  // namespace

// Maps the stack's data type to the drive's: 2 becomes 5, 3 becomes 6, anything above 9 becomes 4,
// and 0, 1 and 4 to 9 stay as they are.
uint16_t netenc_channel_type(uint16_t t) {
  if (t > 9) return 4;
  if (t == 2) return 5;
  if (t == 3) return 6;
  return t;
}

uint32_t netenc_cycle_time_us(float seconds) {
  // Half a microsecond is added before scaling, so a product just below a whole number does not
  // lose one when the fraction is dropped: 0.0004 s is about 400.5 before the conversion.
  // check_inputs has already refused values that are not finite.
  return f32_to_u32((seconds + 0.0000005f) * 1000000.0f);
}

}  // namespace mc

extern "C" void MC_ZK_InitReceiveNetworkEnc(MC_ZK_InitReceiveNetworkEnc_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f;
  // The frame is built anew for each call, so whatever must last between calls lives in the
  // instance.
  mc::bind_kept_fields(f, b, mc::mcFB_INIT_RECEIVE_NETWORK_ENC, mc::kDone);
  f.axis = b->Axis;
  f.latched = &b->LatchedAxis;
  f.par_list_token = &b->ParListToken;
  mc::run_block_frame(f, mc::kOps, b);
  // A set-up that the network check ended gives its locks and the channels
  // it took back at once.
  if (b->State == mc::mcFB_ERROR) mc::release_locks(b);
  b->BusyKept = b->Busy;
  // Reads 0 until the set-up is done and again once Done falls, while the kept value remains.
  b->PositionParID = b->Done != 0 ? b->PositionParIDKept : 0;
}
