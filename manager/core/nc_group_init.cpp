// The parameter groups and the drive setup lists (see nc_group_init.h).
#include "nc_group_init.h"

#include <bit>
#include <cstring>
#include <span>

#include "cyc_par_channel.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "nc_cmd_record.h"
#include "nc_cmd_tables.h"
#include "nc_command.h"
#include "nc_err_rec.h"
#include "nc_idle_task.h"

namespace man {

// Builds lists of drive parameters from an object's user structure and steps them through the
// channel's parameter requests, one request or answer per call. The builders append entries,
// list_step sends or reads them, cmd_init takes one group through building, sending and, for an
// axis controller, polling, and cmd_global_init runs the groups one after another. The setup
// builders further down only append to the list they are given. The functions that run a list or
// command return 1 until they have ended; progress is kept in the command record and the list. The
// objects of a channel share one list and one request area.
NcInitListEntry* nc_init_list_append(NcInitList* list, uint16_t par_id, uint8_t length) {
  if (list->count >= ncINIT_LIST_ENTRIES) return nullptr;
  NcInitListEntry& e = list->entries[list->count++];
  e = {};
  e.par_id = par_id;
  e.length = length <= sizeof e.value ? length : sizeof e.value;
  return &e;
}

// The source address is kept as target besides copying its value, so one parameter table serves
// both directions: a write sends the value as it was when the list was built, a read stores the
// answer at the source. With a full list the parameter is dropped.
void nc_init_list_add(NcInitList* list, uint16_t par_id, uint8_t length, uint8_t* source) {
  NcInitListEntry* e = nc_init_list_append(list, par_id, length);
  if (e == nullptr) return;
  e->target = source;
  std::memcpy(e->value, source, e->length);
}

// The value is stored as four little-endian bytes, of which the entry's length selects how many
// are sent: length 1 and value 5 send the single byte 5. There is no target, so an answer read for
// such an entry is not stored.
void nc_init_list_value(NcInitList* list, uint16_t par_id, uint8_t length, uint32_t value) {
  NcInitListEntry* e = nc_init_list_append(list, par_id, length);
  if (e != nullptr) moviq::put_u32le(e->value, value);
}

namespace {

constexpr uint8_t kEnded = 0;
constexpr uint8_t kContinue = 1;

// Steps of a list.
constexpr uint8_t kEntrySend = 0;
constexpr uint8_t kEntryAnswer = 1;
constexpr uint8_t kListFinished = 2;
constexpr uint8_t kStopBits = 0x03;  // error-mode bits that stop a list at its first error

// Steps of a group (cmd_init).
constexpr uint8_t kGroupBuild = 0;
constexpr uint8_t kGroupSend = 1;
constexpr uint8_t kGroupSendSecond = 2;  // the controller's filter and model list
constexpr uint8_t kGroupPoll = 4;        // the controller: ParID 178 until the drive is done

// Steps of 402 and 407 while the idle task loads or saves the init parameters.
constexpr uint8_t kIdlePost = 0;
// A failed post also sets this step, so that it ends through the same error handling.
constexpr uint8_t kIdleDone = 2;  // set by the idle task

constexpr uint16_t kParCtrlMode = 328;
constexpr uint16_t kParGeneralBits = 178;
// The drive's own bits in its general status: bit 0 (0x1) only says that it
// runs synchronous with the network and stays set, so the wait watches the
// bits of its controller initialisation, 0x100 while it runs and 0x200 when
// it failed.
constexpr uint32_t kGeneralBusy = 0x100;         // the drive still takes over the controller
constexpr uint32_t kGeneralCtrlRefused = 0x200;  // the controller parameters were refused
constexpr uint32_t kGeneralNone = 0xFFFF;      // no value seen yet
// For this hardware kind the model values, the control mode words and the homing torque are left
// out of the lists.
constexpr uint8_t kHwNoModel = 128;

constexpr uint16_t kAxCtrlMode = 443;
constexpr uint8_t kCtrlModeUf = 7;  // U/f control
constexpr uint16_t kAxUfAuto = 565;
constexpr uint16_t kAxFilters = 480;  // three set-current filter records of 28 bytes
constexpr uint16_t kFilterSize = 28;
constexpr uint16_t kAxFfMode = 584;
constexpr uint16_t kAxFeedbackMode = 612;
// Tested in both the feed-forward and the feedback mode word.
constexpr uint16_t kModelMode = 3;
constexpr uint16_t kAxDigIn = 336;  // five u16 input settings
constexpr uint16_t kAxStopRecords = 660;
constexpr uint16_t kAxBasis = 760;

uint8_t* axis_bytes(NcObjRecord* o) { return static_cast<uint8_t*>(o->user); }
bool is_vaxis(const NcObjRecord* o) { return o->type == ncV_AXIS; }
// The status bytes of a channel hold a bit for each object, and channel_mask is the bit of this
// one; the other objects' bits must stay untouched.
bool in_mask(uint8_t mask, const NcObjRecord* o) { return (mask & o->channel_mask) != 0; }
void clear_bit(uint8_t& mask, const NcObjRecord* o) {
  mask = static_cast<uint8_t>(mask & ~o->channel_mask);
}

// ---- building a list ----

NcInitListEntry* append(NcInitList& list, uint16_t par_id, uint8_t length) {
  return nc_init_list_append(&list, par_id, length);
}

void add_at(NcInitList& list, uint16_t par_id, uint8_t length, uint8_t* source) {
  nc_init_list_add(&list, par_id, length, source);
}

void add_value(NcInitList& list, uint16_t par_id, uint8_t length, uint32_t value) {
  nc_init_list_value(&list, par_id, length, value);
}

// The table offsets count from `base`: the start of the axis structure for the groups, the start
// of the setup section for the setups.
void add_params(NcInitList& list, uint8_t* base, std::span<const NcListParam> params) {
  for (const NcListParam& p : params) add_at(list, p.par_id, p.length, base + p.at);
}

// Only the parameters whose value is not 0.
void add_nonzero(NcInitList& list, uint8_t* base, std::span<const NcListParam> params) {
  for (const NcListParam& p : params) {
    // Lengths of 1 and 2 fill only part of the word, so it must start at 0 for the comparison to
    // hold.
    uint32_t value = 0;
    std::memcpy(&value, base + p.at, p.length);
    if (value != 0) add_at(list, p.par_id, p.length, base + p.at);
  }
}

// A null result byte means that the end of the list does not complete the group; the caller then
// has to do it.
void header(NcInitList& list, uint16_t group, uint8_t* result_byte) {
  list.group = group;
  list.result_byte = result_byte;
}

uint8_t* init_byte(NcObjRecord* o, uint16_t at) { return axis_bytes(o) + at; }

// ---- group tables (axis-structure offsets) ----

constexpr NcListParam kLimitsAxis[] = {
    {119, 376, 4}, {120, 380, 4}, {121, 384, 4}, {122, 388, 4}, {123, 392, 4},
    {124, 396, 4}, {125, 400, 4}, {150, 404, 4}, {126, 408, 4}, {127, 412, 4},
    {99, 420, 4},  {98, 424, 4},  {635, 428, 4}, {1150, 432, 4}, {1163, 436, 4},
};
// The same field at 400 that an axis sends as ParID 125 goes to a virtual axis as 415.
constexpr NcListParam kLimitsVaxis[] = {{415, 400, 4}};
constexpr NcListParam kCtrlMode{kParCtrlMode, kAxCtrlMode, 1};
constexpr NcListParam kCtrlPosition[] = {{100, 444, 4}, {101, 448, 4}, {102, 452, 4},
                                         {103, 456, 4}, {104, 460, 4}, {105, 464, 4}};
constexpr NcListParam kCtrlSpeed[] = {{253, 468, 4}, {255, 472, 4}, {283, 476, 4}};
constexpr NcListParam kCtrlUf[] = {{653, 564, 1}, {654, kAxUfAuto, 1}};
constexpr NcListParam kCtrlUfManual[] = {{655, 568, 4}, {656, 572, 4}, {657, 576, 4}};
constexpr NcListParam kCtrlUfLast{957, 580, 4};
constexpr NcListParam kCtrlFeedForward[] = {{746, 588, 4}, {87, 592, 4},  {89, 596, 4},
                                            {24, 600, 4},  {301, 604, 4}, {747, 608, 4}};
constexpr NcListParam kCtrlModel[] = {{1600, 624, 4}, {1626, 628, 4}, {1601, 632, 4},
                                      {1627, 636, 4}, {1602, 640, 4}, {1603, 644, 4}};
constexpr NcListParam kCtrlFeedback[] = {{1628, 616, 4}, {1585, 620, 4}};
constexpr NcListParam kCtrlModes[] = {{1393, kAxFfMode, 2}, {1630, kAxFeedbackMode, 2}};
constexpr NcListParam kEncoder[] = {{672, 360, 1}, {673, 364, 4}, {674, 368, 4}};
constexpr uint16_t kBasisAxis[] = {161, 162, 163, 164, 165, 166};
constexpr uint16_t kBasisVaxis[] = {404, 405, 406, 407, 408, 409};
constexpr NcListParam kStopQuick[] = {{1193, 676, 1}, {1618, 680, 4}, {197, 684, 1}};
constexpr NcListParam kHomingFirst[] = {{153, 708, 4}, {154, 712, 4}, {155, 716, 4},
                                        {158, 728, 4}};
constexpr NcListParam kHomingTorque{1189, 732, 4};
constexpr NcListParam kHomingLast[] = {{1188, 736, 4}, {1182, 740, 4}};

// A set-current filter record: u16 type, five coefficients A0, A1, B0, B1,
// B2 from byte 4, the u16 ParIDs C0 and C1 at 24 and 26. The ParIDs of
// filter n are these plus n.
constexpr NcListParam kFilterCoefficients[] = {{1033, 4, 4},  {1036, 8, 4},  {1039, 12, 4},
                                               {1042, 16, 4}, {1045, 20, 4}, {824, 24, 2},
                                               {827, 26, 2}};
constexpr NcListParam kFilterType{1030, 0, 2};

// The filter number is added to every ParID: filter 2 has its type at 1032 and its first
// coefficient at 1035. Writing puts the type last, after the coefficients it applies to, and
// reading puts it first.
void add_filter(NcInitList& list, uint8_t* record, uint8_t n, bool type_first) {
  auto add = [&](const NcListParam& p) {
    add_at(list, static_cast<uint16_t>(p.par_id + n), p.length, record + p.at);
  };
  if (type_first) add(kFilterType);
  // A written filter of type 0 needs no coefficients and sends only its type. When reading, the
  // type in the record is still the old one, so all coefficients are requested whatever it says.
  if (type_first || moviq::get_u16le(record) != 0) {
    for (const NcListParam& p : kFilterCoefficients) add(p);
  }
  if (!type_first) add(kFilterType);
}

// The records lie one behind the other from 480: filter 1 starts at 508 and filter 2 at 536.
uint8_t* filter_record(NcObjRecord* o, uint8_t n) {
  return axis_bytes(o) + kAxFilters + kFilterSize * n;
}

// ---- group completion ----

void group_done(NcObjRecord* o, uint16_t group) {
  // The bits gather over separate commands, so the object counts as globally initialised once all
  // its groups have succeeded, in whatever order they ran. A virtual axis has its own, different
  // set of groups.
  o->group_bits = static_cast<uint16_t>(o->group_bits | group);
  const uint16_t all = is_vaxis(o) ? ncGROUPS_VAXIS : ncGROUPS_AXIS;
  if ((o->group_bits & all) == all) axis_bytes(o)[ncAX_GLOBAL_INITIALISED] = 1;
}

// ---- sending and reading a list ----

bool is_timeout(uint16_t error) {
  return error == ncERR_CYC_TIMEOUT_READ || error == ncERR_CYC_TIMEOUT_WRITE;
}

// A finished list that is stepped again ends up here again with the same result. The result byte
// receives failures too, so an earlier 1 does not outlive a failed repetition; the group bit is
// set only on success.
uint8_t finish(NcObjRecord* o, NcInitList& list) {
  list.step = kListFinished;
  if (list.result_byte == nullptr) return kEnded;
  *list.result_byte = list.result;
  if (list.result == 1) group_done(o, list.group);
  return kEnded;
}

uint8_t fail(NcObjRecord* o, NcInitList& list) {
  list.result = 0;
  return finish(o, list);
}

// A queued high-priority command goes first. A list being written ends
// failed when that command stops this object's movement or setup start.
uint8_t give_way(NcModRecord* m, NcObjRecord* o, NcInitList& list, bool writing) {
  NcModChannelArea& ch = m->channels[o->channel];
  NcChanStatus& s = m->status[o->channel];
  // The channel is given up, but index and step of the list stay, so it goes on with the same
  // entry later. A list being read always continues in this way.
  ch.cmd_active = 0;
  if (!writing) return kContinue;
  // The pending bit is taken back together with the failure, so the start that was waiting for
  // this list does not remain pending.
  if (in_mask(s.stop_requested, o) && in_mask(s.start_pending, o)) {
    clear_bit(s.start_pending, o);
    return fail(o, list);
  }
  // A setup start gives way to either kind of stop request, a movement start only to the first.
  if ((in_mask(s.stop_requested, o) || in_mask(ch.setup_stop_requested, o)) &&
      in_mask(ch.setup_start_pending, o)) {
    clear_bit(ch.setup_start_pending, o);
    return fail(o, list);
  }
  return kContinue;
}

void next_entry(NcInitList& list) {
  ++list.index;
  // After the last entry the step says finished, so no index beyond the count is used.
  list.step = list.index < list.count ? kEntrySend : kListFinished;
}

// The answer of the current entry.
uint8_t answered(NcModRecord* m, NcObjRecord* o, NcInitList& list, uint8_t error_mode,
                 bool writing) {
  NcModChannelArea& ch = m->channels[o->channel];
  NcInitListEntry& e = list.entries[list.index];
  // The number is copied because reporting resets the channel's error record, while the decisions
  // below still need it.
  const uint16_t error = ch.cmd_error.error;
  if (error != 0) {
    write_and_clear_ncobj_cmd_err_rec(m, o);
    // A timeout ends the list in every mode; other numbers do so only when the mode asks for it.
    if (is_timeout(error) || (error_mode & kStopBits) != 0) return fail(o, list);
    // The list goes on after such an error, but its final result is a failure. A warning is
    // reported and leaves the result as it is.
    if ((error & ncERR_WARNING_BIT) == 0) list.result = 0;
  } else if (writing) {
    // The control mode the drive has accepted is remembered, and controller_par_init leaves it out
    // while it is unchanged. It is taken from the entry, since the axis structure may have been
    // changed after the list was built.
    if (e.par_id == kParCtrlMode && o->cmd.command == ncCMD_INIT_CONTROLLER && !is_vaxis(o)) {
      NcAxisData* d = axis_data(o);
      d->ctrl_mode_accepted = e.value[0];
      d->ctrl_mode_known = 1;
    }
  } else if (e.target != nullptr) {
    // Only reads with a target store the answer, cut to the length of the entry.
    std::memcpy(e.target, ch.cyc_request.answer, e.length);
  }
  next_entry(list);
  return list.step == kListFinished ? finish(o, list) : kContinue;
}

// Each call does one thing and returns: it issues the request for the current entry, or looks for
// its answer and moves on. It ends with 0, and the list's result then tells success from failure.
uint8_t list_step(NcModRecord* m, NcObjRecord* o, NcInitList* list, uint8_t error_mode,
                  bool writing) {
  if (m == nullptr || o == nullptr || list == nullptr || o->channel >= ncMOD_CHANNELS) {
    return kEnded;
  }
  NcInitList& l = *list;
  NcModChannelArea& ch = m->channels[o->channel];
  NcCycParRequest& r = ch.cyc_request;
  const uint8_t channel = static_cast<uint8_t>(o->channel);
  if (l.step == kEntryAnswer) {
    if (r.outstanding != 0 && cyc_par_resp(m, &ch.cmd_error, channel) != 0) return kContinue;
    return answered(m, o, l, error_mode, writing);
  }
  // An empty list ends here at once with its starting result of 1. This is how the controller
  // group of a virtual axis succeeds without sending anything. A count beyond the array also ends
  // the list before an entry is touched.
  if (l.step == kListFinished || l.index >= l.count || l.count > ncINIT_LIST_ENTRIES) {
    return finish(o, l);
  }
  // This is looked at only between two entries, so a request already under way gets its answer
  // first.
  if (ch.hprio_queued != 0) return give_way(m, o, l, writing);
  // The request of another object of the channel may still await its
  // answer: it is left as it is and the channel refuses this one.
  if (r.outstanding == 0) {
    NcInitListEntry& e = l.entries[l.index];
    r.par_id = e.par_id;
    r.length = 0;
    if (writing) {
      const uint8_t n = e.length <= sizeof e.value ? e.length : sizeof e.value;
      std::memcpy(r.data, e.value, n);
      r.length = n;
      e.raw = 0;
    }
  }
  // A refused request is reported on this object and fails the list, whatever the error mode.
  if (cyc_par_requ(m, &ch.cmd_error, writing ? ncACCESS_WRITE : ncACCESS_READ,
                   static_cast<uint8_t>(o->type), channel) != 0) {
    write_and_clear_ncobj_cmd_err_rec(m, o);
    return fail(o, l);
  }
  l.step = kEntryAnswer;
  return kContinue;
}

// ---- groups ----

// The builders of groups 1..7 by command number.
using Builder = void (*)(NcObjRecord*, NcInitList*);
// The position in this table is the command number less the first one, so the order must follow
// the command numbers.
constexpr Builder kBuilders[] = {&axlim_par_init,      &controller_par_init, &encoder_if_par_init,
                                 &dig_in_par_init,     &basis_move_par_init, &stop_conf_par_init,
                                 &homing_par_init};

// The result starts as success and only errors turn it to 0. The entries need no clearing, because
// each is reset when it is appended.
void clear_list(NcInitList& list) {
  list.count = 0;
  list.index = 0;
  list.step = kEntrySend;
  list.result = 1;
  list.group = 0;
  list.result_byte = nullptr;
}

// The one-entry list that reads the drive's general status bits.
void build_poll(NcInitList& list) {
  clear_list(list);
  NcInitListEntry* e = append(list, kParGeneralBits, 4);
  // The address points into the list itself, and controller_poll reads the answer there, so the
  // list must not be copied or moved between building and reading it.
  if (e != nullptr) e->target = e->value;  // the answer stays in the entry
}

// The flag is raised only in PLCopen mode, where cmd_global_init uses it to stop before the next
// group.
uint8_t group_failed(NcModRecord* m, NcObjRecord* o) {
  if (m->plcopen_mode != 0) axis_data(o)->init_error = 1;
  return kEnded;
}

// The controller's end: the drive has taken over the parameters once its
// controller initialisation no longer runs; its failure bit says it refused
// them.
uint8_t controller_poll(NcModRecord* m, NcObjRecord* o, NcInitList& list, uint8_t error_mode) {
  if (list_step(m, o, &list, error_mode, false) != kEnded) return kContinue;
  if (list.result != 1) return group_failed(m, o);
  NcAxisData* d = axis_data(o);
  const uint32_t bits = moviq::get_u32le(list.entries[0].value);
  d->general_bits_last = bits;
  // While the drive is busy, a fresh one-entry list is built and read again on the next calls. A
  // value of 0x101 polls on, 0x201 is a refusal, and 0x001 is success, since bit 0 plays no part.
  if ((bits & kGeneralBusy) != 0) {
    build_poll(list);
    return kContinue;
  }
  if ((bits & kGeneralCtrlRefused) != 0) return group_failed(m, o);
  // Both marks are set by hand, because the controller lists of an axis carry no result byte that
  // finish could act on.
  axis_bytes(o)[ncAX_CTRL_INITIALISED] = 1;
  group_done(o, ncGROUP_CONTROLLER);
  return kEnded;
}

}  // namespace

void axlim_par_init(NcObjRecord* o, NcInitList* list) {
  header(*list, ncGROUP_LIMITS, init_byte(o, 372));
  add_params(*list, axis_bytes(o), is_vaxis(o) ? std::span<const NcListParam>(kLimitsVaxis)
                                           : std::span<const NcListParam>(kLimitsAxis));
}

void controller_par_init(NcObjRecord* o, NcInitList* list) {
  uint8_t* a = axis_bytes(o);
  // The list of a virtual axis stays empty and has a result byte, so its first step marks the
  // controller as initialised.
  if (is_vaxis(o)) return header(*list, ncGROUP_CONTROLLER, init_byte(o, ncAX_CTRL_INITIALISED));
  // The axis's controller is initialised when the drive has taken it over
  // (the ParID 178 poll), not when the lists are sent.
  header(*list, ncGROUP_CONTROLLER, nullptr);
  const NcAxisData* d = axis_data(o);
  // The mode is sent when none was accepted yet or when the structure now holds another one.
  if (d->ctrl_mode_known == 0 || d->ctrl_mode_accepted != a[kAxCtrlMode]) {
    add_params(*list, a, std::span(&kCtrlMode, 1));
  }
  add_params(*list, a, kCtrlPosition);
  add_params(*list, a, kCtrlSpeed);
  if (a[kAxCtrlMode] == kCtrlModeUf) {
    add_params(*list, a, kCtrlUf);
    // The three manual values are sent only while the automatic setting is 0.
    if (a[kAxUfAuto] == 0) add_params(*list, a, kCtrlUfManual);
    add_params(*list, a, std::span(&kCtrlUfLast, 1));
  }
  add_params(*list, a, kCtrlFeedForward);
}

// Written with the type last, so that a new type does not come before its coefficients.
void isq_filter_par_init(NcObjRecord* o, NcInitList* list, uint8_t filter) {
  add_filter(*list, filter_record(o, filter), filter, false);
}

void controller2_par_init(NcObjRecord* o, NcInitList* list) {
  header(*list, ncGROUP_CONTROLLER, nullptr);
  if (is_vaxis(o)) return;
  uint8_t* a = axis_bytes(o);
  for (uint8_t n = 0; n < 3; ++n) isq_filter_par_init(o, list, n);
  // This hardware gets the three filters and nothing else from this list.
  if (a[ncAX_HW_KIND] == kHwNoModel) return;
  const uint16_t feedback = moviq::get_u16le(a + kAxFeedbackMode);
  // The model values are needed if either mode word is 3, the two feedback values only if the
  // feedback mode is. With feed-forward 3 and feedback 0 the list gets the six model values and
  // then the two mode words. The modes come last, behind the values they use.
  if (moviq::get_u16le(a + kAxFfMode) == kModelMode || feedback == kModelMode) {
    add_params(*list, a, kCtrlModel);
    if (feedback == kModelMode) add_params(*list, a, kCtrlFeedback);
  }
  add_params(*list, a, kCtrlModes);
}

void encoder_if_par_init(NcObjRecord* o, NcInitList* list) {
  header(*list, ncGROUP_ENCODER_IF, init_byte(o, 356));
  if (!is_vaxis(o)) add_params(*list, axis_bytes(o), kEncoder);
}

void dig_in_par_init(NcObjRecord* o, NcInitList* list) {
  header(*list, ncGROUP_DIG_IN, init_byte(o, 324));
  if (is_vaxis(o)) return;
  uint32_t level = 0;
  uint32_t force = 0;
  uint32_t quickstop = 0;
  // Five setting words become three bit masks, with input k in bit k. The words 0x001, 0x120,
  // 0x020, 0x002, 0x003 give level 17, force 2 and quickstop 24: 0x020 alone does not count as
  // force, since both bits of 0x120 are required.
  for (uint8_t k = 0; k < 5; ++k) {
    const uint16_t s = moviq::get_u16le(axis_bytes(o) + kAxDigIn + 2 * k);
    const uint32_t bit = 1u << k;
    if ((s & 0x001) != 0) level |= bit;
    if ((s & 0x120) == 0x120) force |= bit;
    if ((s & 0x002) != 0) quickstop |= bit;
  }
  add_value(*list, 186, 1, level);
  add_value(*list, 184, 1, force);
  add_value(*list, 583, 1, quickstop);
}

void basis_move_par_init(NcObjRecord* o, NcInitList* list) {
  header(*list, ncGROUP_BASIS_MOVE, init_byte(o, ncAX_BASIS_INITIALISED));
  // Both kinds of axis take the same six fields from 760 on, only under other ParIDs: the field at
  // 768 is 163 for an axis and 406 for a virtual axis.
  const std::span<const uint16_t> ids = is_vaxis(o) ? std::span<const uint16_t>(kBasisVaxis) : std::span<const uint16_t>(kBasisAxis);
  for (size_t i = 0; i < ids.size(); ++i) {
    add_at(*list, ids[i], 4, axis_bytes(o) + kAxBasis + 4 * i);
  }
}

void stop_conf_par_init(NcObjRecord* o, NcInitList* list) {
  header(*list, ncGROUP_STOP_CONF, init_byte(o, 652));
  uint8_t* a = axis_bytes(o);
  const bool vaxis = is_vaxis(o);
  for (uint8_t i = 0; i < 4; ++i) {
    uint8_t* record = a + kAxStopRecords + 4 * i;
    // The index goes ahead of the record's values, because the same ParIDs are used for all four
    // records. These entries must therefore stay in this order.
    add_value(*list, vaxis ? 624 : 173, 1, i);
    add_at(*list, vaxis ? 625 : 174, 1, record);
    // A virtual axis has no second byte to send, so its list holds two entries for each record
    // instead of three.
    if (!vaxis) add_at(*list, 175, 1, record + 1);
  }
  if (!vaxis) add_params(*list, a, kStopQuick);
}

void homing_par_init(NcObjRecord* o, NcInitList* list) {
  header(*list, ncGROUP_HOMING, init_byte(o, ncAX_HOMING_INITIALISED));
  if (is_vaxis(o)) return;
  uint8_t* a = axis_bytes(o);
  add_params(*list, a, kHomingFirst);
  // An axis gets seven homing parameters, or six on the hardware without the torque value.
  if (a[ncAX_HW_KIND] != kHwNoModel) add_params(*list, a, std::span(&kHomingTorque, 1));
  add_params(*list, a, kHomingLast);
}

uint8_t par_init_execute(NcModRecord* m, NcObjRecord* o, NcInitList* list, uint8_t error_mode) {
  return list_step(m, o, list, error_mode, true);
}

uint8_t par_read_execute(NcModRecord* m, NcObjRecord* o, NcInitList* list, uint8_t error_mode) {
  return list_step(m, o, list, error_mode, false);
}

// Runs one parameter group and must be entered with step 0 for each new one. A group other than
// the axis controller is complete when its single list has ended; the controller sends two lists
// and then waits for the drive. Any failed list ends the group at once.
uint8_t cmd_init(NcModRecord* m, NcObjRecord* o, uint8_t mode) {
  if (m == nullptr || o == nullptr || o->user == nullptr || o->data == nullptr ||
      o->channel >= ncMOD_CHANNELS) {
    return kEnded;
  }
  NcCmdRecord& c = o->cmd;
  NcInitList& list = m->channels[o->channel].init_list;
  // In PLCopen mode the stop behaviour is fixed and the caller's mode is not used.
  const uint8_t error_mode = m->plcopen_mode != 0 ? ncLIST_STOP_PLCOPEN : mode;
  const bool controller = c.command == ncCMD_INIT_CONTROLLER && !is_vaxis(o);
  switch (c.step) {
    case kGroupBuild:
      // The range test protects the index into the builder table.
      if (c.command < ncCMD_INIT_LIMITS || c.command > ncCMD_INIT_HOMING) return kEnded;
      clear_list(list);
      kBuilders[c.command - ncCMD_INIT_LIMITS](o, &list);
      c.step = kGroupSend;
      return kContinue;
    case kGroupSend:
    case kGroupSendSecond:
      if (par_init_execute(m, o, &list, error_mode) != kEnded) return kContinue;
      if (list.result != 1) return group_failed(m, o);
      // For these groups finish has already set the result byte and the group bit.
      if (!controller) return kEnded;
      if (c.step == kGroupSend) {
        // The second list is built in the same storage, which is possible only because the first
        // one has ended.
        clear_list(list);
        controller2_par_init(o, &list);
        c.step = kGroupSendSecond;
        return kContinue;
      }
      axis_data(o)->general_bits_last = kGeneralNone;
      build_poll(list);
      c.step = kGroupPoll;
      return kContinue;
    case kGroupPoll:
      return controller_poll(m, o, list, error_mode);
    default:
      return kEnded;
  }
}

// ---- global initialisation and save ----

namespace {

// The groups of a global initialisation in their order: basis movements last.
constexpr uint16_t kGlobalAxis[] = {1, 2, 3, 4, 6, 7, 5};
// A virtual axis has just three groups, again with the basis movements last.
constexpr uint16_t kGlobalVaxis[] = {1, 6, 5};
// 276 only loads the init parameters; 788 loads them, then initialises.
constexpr uint16_t kArgLoadInit = 788;

NcInitParRequest* init_par_request(NcObjRecord* o) {
  return static_cast<NcInitParRequest*>(o->init_par_request);
}

// Steps 0..2 of 402 (mode 255) and 407: the idle task loads or saves the
// init parameters. 1 continue, 0 ended; `ok` tells how the idle task ended.
uint8_t idle_step(NcModRecord* m, NcObjRecord* o, uint32_t code, bool* ok) {
  NcCmdRecord& c = o->cmd;
  *ok = false;
  if (c.step == kIdlePost) {
    // The step moves on before the message goes out. If it were set afterwards, it could overwrite
    // the 2 of an idle task that has already finished, and the command would wait without end.
    c.step = 1;
    // The message carries the addresses of both records, so they must stay valid until the idle
    // task has answered.
    const NcIdleMsg msg{code, moviq::address_word(m), moviq::address_word(o), 0};
    const uint16_t posted = nc_idle_msg_post(m->nc_list, msg);
    if (posted == 0) return kContinue;
    // A failed post is entered as if the idle task had reported it, and is handled below in the
    // same call.
    o->idle_error = {0, ncERR_IDLE_POST, posted};
    c.step = kIdleDone;
  }
  if (c.step != kIdleDone) return kContinue;
  NcInitParRequest* request = init_par_request(o);
  // The error record left by the idle task decides the outcome; the request, where there is one,
  // is told either way.
  if (o->idle_error.error == 0) {
    if (request != nullptr) request->done = 1;
    *ok = true;
    return kEnded;
  }
  write_err_rec(o, &o->idle_error);
  if (request != nullptr) request->error = 1;
  // Cleared after reporting, because the next load or save takes a number still standing here as
  // its own failure.
  o->idle_error = {};
  return kEnded;
}

}  // namespace

// The mode serves as the program counter: the idle-first value loads the parameters, 1 and up are
// positions in the group order. Each call advances the current group by one step.
uint8_t cmd_global_init(NcModRecord* m, NcObjRecord* o) {
  if (m == nullptr || o == nullptr || o->user == nullptr || o->data == nullptr ||
      o->channel >= ncMOD_CHANNELS) {
    return kEnded;
  }
  NcCmdRecord& c = o->cmd;
  if (c.mode == ncCMD_MODE_IDLE_FIRST) {
    bool ok = false;
    if (idle_step(m, o, ncIDLE_LOAD_INIT_PAR, &ok) != kEnded) return kContinue;
    if (!ok || c.argument != kArgLoadInit) return kEnded;
    c.mode = 1;
    // The idle steps end with step 2, which cmd_init would take for the sending of a second
    // controller list.
    c.step = 0;
    return kContinue;
  }
  const std::span<const uint16_t> order =
      is_vaxis(o) ? std::span<const uint16_t>(kGlobalVaxis) : std::span<const uint16_t>(kGlobalAxis);
  if (c.mode < 1 || c.mode > order.size()) return kEnded;
  // Position 7 of an axis is group 5, and position 2 of a virtual axis is group 6.
  const uint16_t group = order[c.mode - 1];
  // The group runs as a sub-command: command number and argument swapped.
  const uint16_t own_command = c.command;
  // Steps inside the group look at the object's command number, such as the one that remembers the
  // accepted control mode, so it must be the group's during the call. It is put back before
  // returning, so the next call arrives here again.
  c.command = group;
  const uint8_t more = cmd_init(m, o, ncLIST_STOP_SUB);
  c.command = own_command;
  if (more != kEnded) return kContinue;
  // The next group has to begin with building its list.
  c.step = 0;
  // Outside PLCopen mode a failed group does not stop the sequence, and the remaining ones are
  // still sent.
  if (c.mode == order.size() || (m->plcopen_mode != 0 && axis_data(o)->init_error != 0)) {
    return kEnded;
  }
  ++c.mode;
  return kContinue;
}

uint8_t cmd_global_save(NcModRecord* m, NcObjRecord* o) {
  if (m == nullptr || o == nullptr || o->user == nullptr) return kEnded;
  bool ok = false;
  // The outcome needs no handling here, since nothing follows the save and idle_step has already
  // reported an error.
  return idle_step(m, o, ncIDLE_SAVE_INIT_PAR, &ok);
}

// ---- drive setups ----

namespace {

constexpr uint16_t kParIdentMode = 995;
constexpr uint16_t kParIdentCommand = 997;
constexpr uint16_t kIdentStart = 260;
constexpr uint16_t kParSubMode = 1125;

uint8_t* section(NcObjRecord* o) { return nc_setup_section(o); }

// Setup lists open with this entry and close with setup_end, so the parameters between them reach
// the drive before the start command does.
void setup_begin(NcInitList& list, uint8_t mode) { add_value(list, kParIdentMode, 1, mode); }
void setup_end(NcInitList& list) { add_value(list, kParIdentCommand, 2, kIdentStart); }
void sub_mode(NcInitList& list, const uint8_t* s, uint16_t at) {
  // The section holds the mode as a 16-bit word, while the parameter takes four bytes; the upper
  // two are sent as 0.
  add_value(list, kParSubMode, 4, moviq::get_u16le(s + at));
}

// The controller setup's values around its movement distance: the section
// holds that distance (1032) as a whole number, the drive takes it as a
// REAL (ParID 1103), so it is sent converted, not as its bytes.
constexpr NcListParam kCtrlSetupHead[] = {{1101, 1024, 4}, {1102, 1028, 4}};
constexpr uint16_t kCtrlDistancePar = 1103;
constexpr uint16_t kCtrlDistance = 1032;
constexpr NcListParam kCtrlSetupTail[] = {
    {1104, 1036, 4}, {1112, 1040, 4}, {1110, 1044, 4}, {1119, 1048, 4}, {1120, 1052, 4},
    {1124, 1056, 2}, {1121, 1060, 4}, {1122, 1064, 4}, {1123, 1068, 4}};
constexpr NcListParam kAsyncFixed[] = {{977, 840, 4}, {986, 844, 4}, {979, 848, 4},
                                       {990, 852, 4}, {989, 856, 4}, {1283, 860, 4}};
constexpr NcListParam kAsyncOptional[] = {
    {976, 864, 1}, {978, 868, 4}, {980, 872, 4}, {981, 876, 4}, {982, 880, 4},
    {983, 884, 4}, {984, 888, 4}, {985, 892, 4}, {987, 896, 4}, {988, 900, 4},
    {974, 904, 4}, {991, 865, 1}, {992, 908, 4}, {993, 912, 4}};
constexpr NcListParam kSyncFixed[] = {{976, 926, 1}, {977, 928, 4}, {986, 932, 4},
                                      {979, 936, 4}, {982, 940, 4}, {983, 944, 4},
                                      {987, 948, 4}, {1283, 952, 4}};
constexpr NcListParam kSyncOptional[] = {{978, 960, 4}, {980, 964, 4}, {981, 968, 4},
                                         {984, 972, 4}, {985, 976, 4}, {974, 980, 4},
                                         {991, 956, 1}, {992, 984, 4}, {993, 988, 4}};
constexpr NcListParam kPhasing[] = {{275, 1008, 4}, {874, 1012, 4}};
constexpr uint16_t kModeCtrl = 1020;
constexpr uint16_t kOverridePar = 116;
constexpr uint8_t kOverrideFull[4] = {16, 39, 16, 39};  // 10000 and 10000: 100.00 %

void motor_setup(NcObjRecord* o, NcInitList& list, uint16_t mode_at, uint16_t motor_type,
                 std::span<const NcListParam> fixed, std::span<const NcListParam> optional) {
  uint8_t* s = section(o);
  setup_begin(list, 10);
  // The sub-mode is first set to 0 and then to the section's word, so the order of these two
  // entries matters.
  add_value(list, kParSubMode, 4, 0);
  sub_mode(list, s, mode_at);
  add_value(list, 975, 2, motor_type);
  add_params(list, s, fixed);
  // An optional value of 0 counts as not given and is not sent.
  add_nonzero(list, s, optional);
  setup_end(list);
}

// The controller-setup read-back by the mode word.
constexpr NcListParam kReadFeedForward[] = {{301, 604, 4}, {24, 600, 4},  {746, 588, 4},
                                            {89, 596, 4},  {87, 592, 4},  {747, 608, 4},
                                            {102, 452, 4}, {103, 456, 4}};
constexpr NcListParam kReadSpeed[] = {{253, 468, 4}, {283, 476, 4}, {255, 472, 4}};
constexpr NcListParam kReadSpeedModel[] = {{1628, 616, 4}, {1585, 620, 4}, {1630, 612, 2}};
constexpr NcListParam kReadPosition[] = {{105, 464, 4}, {100, 444, 4}, {104, 460, 4},
                                         {103, 456, 4}, {102, 452, 4}, {101, 448, 4}};
constexpr uint16_t kReadNothing[] = {31, 16385, 16386};

}  // namespace

void init_setup_bewegung_parameter(NcObjRecord* o, NcInitList* list) {
  uint8_t* s = section(o);
  setup_begin(*list, 60);
  add_at(*list, 1306, 4, s + 1100);
  // The two bytes behind the mode word are added as its lowest bits: word 4 with only the second
  // byte set gives 6.
  uint32_t mode = moviq::get_u16le(s + 1096);
  if (s[1098] != 0) mode |= 0x1;
  if (s[1099] != 0) mode |= 0x2;
  add_value(*list, kParSubMode, 4, mode);
  setup_end(*list);
}

void init_setup_regler_parameter(NcObjRecord* o, NcInitList* list) {
  uint8_t* s = section(o);
  setup_begin(*list, 30);
  // Only the exact value 1 sets an option here; other values count as off.
  const uint32_t options = (s[1022] == 1 ? 0x1u : 0u) | (s[ncSETUP_CTRL_OPTION] == 1 ? 0x2u : 0u);
  add_value(*list, 1111, 4, options);
  sub_mode(*list, s, kModeCtrl);
  add_params(*list, s, kCtrlSetupHead);
  // The number is read as signed, converted and sent as its bit pattern: 1000 becomes 1000.0,
  // which is 0x447A0000. Large distances are rounded to what a float can hold.
  const auto distance = static_cast<float>(static_cast<int32_t>(moviq::get_u32le(s + kCtrlDistance)));
  add_value(*list, kCtrlDistancePar, 4, std::bit_cast<uint32_t>(distance));
  add_params(*list, s, kCtrlSetupTail);
  const uint16_t mode = moviq::get_u16le(s + kModeCtrl);
  // A mode of 0x20 sends the override; 0x24 does not, unless the option byte is 1.
  if (((mode & 0x20) != 0 && (mode & 0x04) == 0) || s[ncSETUP_CTRL_OPTION] == 1) {
    NcInitListEntry* e = append(*list, kOverridePar, sizeof kOverrideFull);
    if (e != nullptr) {
      std::memcpy(e->value, kOverrideFull, sizeof kOverrideFull);
      e->raw = 1;
    }
  }
  setup_end(*list);
}

void init_setup_motor_asynchron_parameter(NcObjRecord* o, NcInitList* list) {
  // Mode word at 836 and motor type 1; the synchronous variant differs in both and in its tables.
  motor_setup(o, *list, 836, 1, kAsyncFixed, kAsyncOptional);
}

void init_setup_motor_synchron_parameter(NcObjRecord* o, NcInitList* list) {
  motor_setup(o, *list, 924, 2, kSyncFixed, kSyncOptional);
}

void init_setup_motor_phasing_parameters(NcObjRecord* o, NcInitList* list) {
  uint8_t* s = section(o);
  setup_begin(*list, 10);
  sub_mode(*list, s, 1004);
  add_params(*list, s, kPhasing);
  setup_end(*list);
}

void init_setup_isq_ripple_parameter(NcObjRecord* o, NcInitList* list) {
  uint8_t* s = section(o);
  setup_begin(*list, 10);
  sub_mode(*list, s, 1080);
  add_at(*list, 878, 4, s + 1088);
  add_at(*list, 1131, 1, s + 1083);
  // The last value is sent only when the byte at 1083 is not 0.
  if (s[1083] != 0) add_at(*list, 1134, 4, s + 1084);
  setup_end(*list);
}

void init_setup_bewegung_read_parameter(NcObjRecord* o, NcInitList* list) {
  // This is the field the limits group writes, so the drive's value replaces the one in the axis
  // structure.
  add_at(*list, 125, 4, axis_bytes(o) + 400);
}

void init_setup_motor_phasing_read_parameter(NcObjRecord* o, NcInitList* list) {
  uint8_t* s = section(o);
  // The answers go to the setup section, not to the axis structure as in the other read lists.
  add_at(*list, 63, 4, s + 996);
  add_at(*list, 47, 1, s + 1000);
}

void init_read_controller_position(NcObjRecord* o, NcInitList* list) {
  add_params(*list, axis_bytes(o), kReadPosition);
}
void init_read_controller_ff(NcObjRecord* o, NcInitList* list) {
  add_params(*list, axis_bytes(o), kReadFeedForward);
}
void init_read_controller_speed(NcObjRecord* o, NcInitList* list) {
  uint8_t* a = axis_bytes(o);
  add_params(*list, a, kReadSpeed);
  // The hardware without the model lacks these three values, so they are not requested from it.
  if (a[ncAX_HW_KIND] != kHwNoModel) add_params(*list, a, kReadSpeedModel);
}
void init_read_controller_model(NcObjRecord* o, NcInitList* list) {
  add_params(*list, axis_bytes(o), kCtrlModel);
}
void init_read_controller_isq_filter(NcObjRecord* o, NcInitList* list, uint8_t filter) {
  add_filter(*list, filter_record(o, filter), filter, true);
}

void init_setup_regler_read_parameter(NcObjRecord* o, NcInitList* list) {
  const uint16_t mode = moviq::get_u16le(section(o) + kModeCtrl);
  for (uint16_t none : kReadNothing) {
    // These exact words must be sorted out before the bit tests: 31 also has bits 0x01 and 0x02
    // set and would otherwise read the speed values.
    if (mode == none) return;
  }
  // The control mode is read first unless bit 0x8000 is set.
  if ((mode & 0x8000) == 0) add_params(*list, axis_bytes(o), std::span(&kCtrlMode, 1));
  if ((mode & 0x20) != 0) return init_read_controller_ff(o, list);
  // The first matching bit decides, so the order of the tests is a ranking: 0x8002 reads the speed
  // values and all three filters, not the model.
  if ((mode & 0x02) != 0) {
    init_read_controller_speed(o, list);
    for (uint8_t n = 0; n < 3; ++n) init_read_controller_isq_filter(o, list, n);
    return;
  }
  if ((mode & 0x01) != 0) return init_read_controller_position(o, list);
  if ((mode & 0x8000) != 0) return init_read_controller_model(o, list);
  // This case reads the speed values with filter 0 and adds the others by their own bits: 0x180
  // reads filters 0 and 1.
  if ((mode & 0x80) != 0) {
    init_read_controller_speed(o, list);
    init_read_controller_isq_filter(o, list, 0);
    if ((mode & 0x100) != 0) init_read_controller_isq_filter(o, list, 1);
    if ((mode & 0x200) != 0) init_read_controller_isq_filter(o, list, 2);
  }
}

}  // namespace man
