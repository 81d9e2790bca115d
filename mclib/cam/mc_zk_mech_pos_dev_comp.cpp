// MC_ZK_MechPosDeviationComp (see mc_zk_mech_pos_dev_comp.h).
#include "mc_zk_mech_pos_dev_comp.h"

#include <cstring>

#include "mc_cam_points.h"
#include "mc_cam_profile.h"
#include "mc_block_list.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_list.h"
#include "mc_units.h"
#include "mc_vkl.h"
#include "moviq/nc_constants.h"
#include "oz/dataobj.h"

namespace mc {

namespace {

using Block = MC_ZK_MechPosDeviationComp_typ;

constexpr uint16_t kFb = mcFB_MECH_POS_DEV_COMP;
constexpr uint16_t kFirstSlot = 16;
constexpr uint16_t kLastSlot = 20;
constexpr uint16_t kDataObjectIndex = 1000;  // sent as BCD 0x1000

// The drive's compensation ParIDs.
constexpr uint16_t kParMode = 1510;
constexpr uint16_t kParCompTime = 1511;
constexpr uint16_t kParInertia = 1512;
constexpr uint16_t kParNoise = 1513;
constexpr uint16_t kParPositive = 1514;
constexpr uint16_t kParNegative = 1515;
constexpr uint16_t kParLoadPosition = 1516;
constexpr uint16_t kParFlangeSpeed = 1541;
constexpr uint16_t kParStatus = 1542;
constexpr uint16_t kParSetPosition = 113;
constexpr uint16_t kParEncoderPosition = 230;

// The drive reports the compensation running (6..8), failed (9), off (0).
constexpr uint16_t kStatusRunFirst = 6;
constexpr uint16_t kStatusRunLast = 8;
constexpr uint16_t kStatusFailed = 9;

// Curve-block parameters: mode, input ParID, cam data index, output, x
// offset; variable-block parameters 4 and 5.
constexpr uint8_t kCurveMode = 0;
constexpr uint8_t kCurveInput = 1;
constexpr uint8_t kCurveIndex = 2;
constexpr uint8_t kCurveOutput = 8;
constexpr uint8_t kCurveXOffset = 24;
constexpr uint16_t kCurveNonCyclic = 1;
constexpr uint16_t kCurveCyclic = 2;
constexpr uint8_t kVarPositive = 4;
constexpr uint8_t kVarNegative = 5;

// "Functionality not available for the current axis type"
constexpr uint16_t kErrAxisType = 29235;
// "Instance of function block already active on this axis"
constexpr uint16_t kErrActive = 29302;

// A run with tables goes kPass, kProfile, kObject for a named profile, kDownload, kDownloadWait,
// then back to kPass for a second table. After that come the encoder read if needed, the cyclic
// read, the command and kRunning. A constant backlash enters at kReadEncoder instead, and
// CreateOnly jumps from the profiles to kRunning.
enum Step : uint8_t {
  kIdle = 0,
  kProfile = 1,
  kObject = 2,
  kDownload = 3,
  kDownloadWait = 4,
  kReadEncoder = 5,
  kCyclic = 6,  // 6..8: the read set-up's own steps
  kReadEncoderWait = 9,
  kCommand = 10,
  kCommandWait = 11,
  kRunning = 12,
  kOff = 13,
  kOffWait = 14,
  kOffEnd = 15,
  kPass = 16,
  kError = 255,
};

// kRun lets the block go on with the new step within the same call; kEnd gives control back to the
// caller until the next call.
enum class Next { kRun, kEnd };

uint16_t low_mode(const McPbcParameters& p) { return p.Mode & 0xFF; }
bool high_mode(const McPbcParameters& p) { return (p.Mode & 0xFF00) != 0; }
// Modes 1, 2 and 5 have separate tables for the positive and negative direction, modes 3 and 4 a
// single one. For example Mode 0x0102 has low mode 2, so two tables, and high_mode is true.
bool two_tables(const McPbcParameters& p) {
  const uint16_t m = low_mode(p);
  return m == 1 || m == 2 || m == 5;
}

// Releases nothing itself: the kRun answer takes the block into step_error in the same call, and
// that step gives back the locks still held.
Next fail(Block* b, uint16_t error) {
  b->ErrorNumber = error;
  b->Step = kError;
  return Next::kRun;
}

McObj* obj_of(const Block* b) { return mc_obj_of(b->LatchedAxis); }

// The token is cleared even when there is nothing to unlock, so calling this twice, or without the
// semaphore held, does no harm.
void release_semaphore(Block* b) {
  McObj* obj = obj_of(b);
  if (b->SemaphoreToken != 0 && obj != nullptr && obj->mc_mod != nullptr) {
    UnlockSemaphore(obj->mc_mod->comp_semaphore, b->SemaphoreToken);
  }
  b->SemaphoreToken = 0;
}

void release_list(Block* b) { block_list_release(obj_of(b), &b->ListToken); }

void release_download(Block* b) {
  McObj* obj = obj_of(b);
  if (b->DownloadToken != 0 && obj != nullptr) {
    UnlockSemaphore(obj->cam_download.DownloadLock, b->DownloadToken);
  }
  b->DownloadToken = 0;
}

// A list handed to the manager (r its answer) with the object lock held:
// the wait step, or the list lock given back to try in the next call.
Next handed_over(Block* b, McObj* obj, uint16_t r, uint8_t wait) {
  // The object lock covers just the building and handing over of the list, while the list lock
  // stays held until list_end sees the result. On refusal the step is left unchanged, so the next
  // call builds the list again.
  unlockMcObj(obj);
  if (r != 0) {
    release_list(b);
    return Next::kEnd;
  }
  b->Step = wait;
  return Next::kEnd;
}

// The end of the block's list: pending, or done (true) with the list lock
// given back; a failed list is the error 29226.
enum class End { kPending, kDone, kFailed };
// On failure the error and step are already set here, so callers just answer kRun to reach
// step_error.
End list_end(Block* b, McObj* obj) {
  const BlockListEnd end = block_list_poll(obj);
  if (end == BlockListEnd::kPending) return End::kPending;
  release_list(b);
  if (end == BlockListEnd::kDone) return End::kDone;
  b->ErrorNumber = mcERR_DRIVE_ERRORSTOP;
  b->Step = kError;
  return End::kFailed;
}

// Disabled before the compensation was commanded: the channel is given
// back.
Next disabled(Block* b) {
  release_semaphore(b);
  b->Step = kIdle;
  return Next::kRun;
}

enum class Check { kReady, kWait, kFailed };
// kFailed means fail() has already stored the result and moved the block to kError, so the caller
// must answer kRun without setting a step of its own. kWait leaves the step as it is and repeats
// the check in the next call.
Check check_axis(Block* b, uint32_t flags) {
  McCheckSingle r{};
  r.latched = b->LatchedAxis;
  r.axis = b->Axis;
  r.flags = mcCHK_AXIS_CHANGED | flags;
  if (CheckFunctSingle(&r) == 0) return Check::kWait;
  if (r.result == 0) return Check::kReady;
  fail(b, r.result);
  return Check::kFailed;
}

// A name input: terminated within its field and short enough for the
// download request; false otherwise. An empty name is valid.
bool name_valid(const char* name) {
  const void* end = std::memchr(name, 0, mcPBC_NAME_SIZE);
  if (end == nullptr) return false;
  // The strict comparison leaves room for the terminating zero in the request's name field, which
  // step_download fills without copying the terminator.
  return static_cast<const char*>(end) - name < static_cast<long>(mcCAM_REQUEST_NAME_SIZE);
}

// Low mode must be 1..5, the high byte 0 or 1 and PositionSource 0..2. The last bound matters
// beyond the check itself, because curve_entries uses PositionSource as an index into a
// three-element array.
bool inputs_valid(const Block* b) {
  const uint16_t m = b->Mode & 0xFF;
  const uint16_t high = b->Mode >> 8;
  if (m < 1 || m > 5 || high > 1 || b->PositionSource > 2) return false;
  const float v[] = {b->FilterCompensationTime, b->MaxFlangeChangeSpeed, b->CompensationTime,
                     b->NoiseLimit,             b->BacklashInertia,      b->Backlash,
                     b->PositiveStartPosition,  b->NegativeStartPosition};
  for (const float x : v) {
    if (!finite_input(x)) return false;
  }
  return b->Backlash >= 0.0f && name_valid(b->PositiveObjectName) &&
         name_valid(b->NegativeObjectName);
}

// The work spreads over many calls, so the later steps read this copy and inputs changed meanwhile
// have no effect until the next start. The tables are copied as count and pointers, not as points:
// the caller's arrays must stay valid and unchanged until their pass has been converted. Enable
// and Axis are still read live.
void latch(Block* b) {
  McPbcParameters& p = b->Latched;
  p = McPbcParameters{};
  p.Mode = b->Mode;
  p.PositionSource = b->PositionSource;
  p.Table = b->Table;
  p.FilterCompensationTime = b->FilterCompensationTime;
  p.TablePositive = b->TablePositive;
  p.TableNegative = b->TableNegative;
  p.ModeOptions = b->ModeOptions;
  p.MaxFlangeChangeSpeed = b->MaxFlangeChangeSpeed;
  p.CompensationTime = b->CompensationTime;
  p.NoiseLimit = b->NoiseLimit;
  p.BacklashInertia = b->BacklashInertia;
  p.Backlash = b->Backlash;
  p.CyclicProfile = b->CyclicProfile;
  std::memcpy(p.PositiveObjectName, b->PositiveObjectName, mcPBC_NAME_SIZE);
  std::memcpy(p.NegativeObjectName, b->NegativeObjectName, mcPBC_NAME_SIZE);
  p.PositiveStartPosition = b->PositiveStartPosition;
  p.NegativeStartPosition = b->NegativeStartPosition;
  p.CreateOnly = b->CreateOnly;
}

// Clears the results of the previous run on every idle call, then starts a new run if Enable is
// set. The semaphore is taken before the inputs are checked, so a refused input leaves through
// step_error, which gives it back.
Next step_idle(Block* b) {
  b->InternalActive = b->InternalBusy = b->InternalError = 0;
  b->ErrorNumber = 0;
  b->PassesLeft = b->ConstantBacklash = b->Commanded = 0;
  b->InternalInfo = McPbcProfileInfo{};
  if (b->Enable == 0) return Next::kEnd;
  uint16_t error = 0;
  if (axisValid(b->Axis, b->LatchedAxis, &error) == 0) return fail(b, error);
  b->LatchedAxis = b->Axis;
  McObj* obj = obj_of(b);
  if (obj == nullptr || obj->mc_mod == nullptr) return fail(b, mcERR_AXIS_INVALID);
  if (b->LatchedAxis->obj_type != ncAXIS) return fail(b, kErrAxisType);
  // The semaphore belongs to the axis's module data and admits one instance at a time. A second
  // one ends with an error instead of waiting, and its token is zeroed so that step_error does not
  // try to unlock what it does not hold.
  if (LockSemaphore(obj->mc_mod->comp_semaphore, &b->SemaphoreToken) == 0) {
    b->SemaphoreToken = 0;
    return fail(b, kErrActive);
  }
  const auto f = static_cast<float>(obj->modulo.factor);
  // The products are checked as well as the inputs, since a finite value can overflow float once
  // scaled: 1e38 times a factor of 100 is infinite.
  if (!inputs_valid(b) || !finite_input(b->Backlash * f) ||
      !finite_input(b->MaxFlangeChangeSpeed * f)) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  latch(b);
  b->InternalBusy = 1;
  const McPbcParameters& p = b->Latched;
  // Exactly zero selects the tables. A positive value, negative ones being refused already,
  // replaces them by one fixed offset per direction, so profiles and downloads are skipped; that
  // needs a mode with two directions.
  if (p.Backlash == 0.0f) {
    b->PassesLeft = two_tables(p) ? 2 : 1;
    b->Step = kPass;
    return Next::kRun;
  }
  if (!two_tables(p)) return fail(b, mcERR_INVALID_INPUT);
  b->ConstantBacklash = 1;
  b->Step = kReadEncoder;
  return Next::kRun;
}

// The table, data object name and slot name of the current pass; the
// negative table comes first.
struct Pass {
  const McDeviationTable* table;
  const char* name;
  const char* slot_name;
  int32_t* start;
  bool negative;
};
// PassesLeft tells the two passes apart: 2 is the negative table, 1 the positive. With a single
// table it starts at 1 and the pass uses the positive name, slot and start. The start pointer
// refers to the block itself, so writing through it sets PositiveStart or NegativeStart.
Pass current_pass(Block* b) {
  const McPbcParameters& p = b->Latched;
  if (!two_tables(p)) return {&p.Table, p.PositiveObjectName, "pbc_pos", &b->PositiveStart, false};
  if (b->PassesLeft == 2) {
    return {&p.TableNegative, p.NegativeObjectName, "pbc_neg", &b->NegativeStart, true};
  }
  return {&p.TablePositive, p.PositiveObjectName, "pbc_pos", &b->PositiveStart, false};
}

// Sits between the passes, so that an Enable that fell during a download ends the run before the
// next table is calculated.
Next step_pass(Block* b) {
  if (b->Enable == 0) return disabled(b);
  b->Step = kProfile;
  return Next::kRun;
}

// The pass is over: the next pass, or the end of the profiles' creation.
Next pass_created(Block* b) {
  // Reached with CreateOnly set, so nothing was commanded to the drive. The semaphore can
  // therefore go back at once, and kRunning merely holds the result until Enable falls.
  if (b->PassesLeft == 2) {
    b->PassesLeft = 1;
    b->Step = kPass;
    return Next::kRun;
  }
  b->InternalInfo.ProfilesCreated = 1;
  release_semaphore(b);
  b->Step = kRunning;
  return Next::kEnd;
}

// The support points of the pass as profile points: false for a value that
// is no number or does not fit drive units.
bool convert_points(Block* b, const McDeviationTable& t, int32_t* start) {
  const McPbcParameters& p = b->Latched;
  const McObj* obj = obj_of(b);
  const auto f = static_cast<float>(obj->modulo.factor);
  const uint16_t n = t.Count;
  for (uint16_t i = 0; i < n; ++i) {
    if (!finite_input(t.Positions[i]) || !finite_input(t.Deviations[i])) return false;
  }
  const float p0 = f * t.Positions[0];
  const float d0 = f * t.Deviations[0];
  const bool encoder = p.PositionSource == 2;
  // With the high mode byte set and a source other than the encoder, the deviation is added to the
  // x values too. Take factor 10, positions 1 and 6, deviations 1 and 2: start is 10 + 10 = 20,
  // and the second point becomes x = 20 + 50 - 10 = 60, y = 20. Otherwise start is 10 and that
  // point is x = 50, with y = 20 for the high mode or encoder and y = -20 for the rest.
  const bool motor_side = high_mode(p) && !encoder;
  const double s = motor_side ? static_cast<double>(std::trunc(p0)) + std::trunc(d0) : std::trunc(p0);
  // Both bounds are exclusive. Leaving out -2147483648 also matters later, because curve_entries
  // negates the start, and that value has no positive counterpart in int32_t.
  if (!(s > -2147483648.0 && s < 2147483648.0)) return false;
  *start = static_cast<int32_t>(s);
  for (uint16_t i = 0; i < n; ++i) {
    const float d = f * t.Deviations[i];
    const float x = f * (t.Positions[i] - t.Positions[0]);
    if (motor_side) {
      b->MasterTable[i] = d + x - d0;
      b->SlaveTable[i] = d;
    } else {
      b->MasterTable[i] = x;
      b->SlaveTable[i] = high_mode(p) || encoder ? d : -d;
    }
    // Inputs that passed the first loop can still overflow when scaled or added, so the results
    // are checked again.
    if (!finite_input(b->MasterTable[i]) || !finite_input(b->SlaveTable[i])) return false;
  }
  b->MasterTable[0] = 0.0f;
  return true;
}

Next step_profile(Block* b) {
  if (b->Enable == 0) return disabled(b);
  const Check c = check_axis(b, 0);
  if (c == Check::kWait) return Next::kEnd;
  if (c == Check::kFailed) return Next::kRun;
  const McPbcParameters& p = b->Latched;
  const Pass pass = current_pass(b);
  const McObj* obj = obj_of(b);
  const float f = static_cast<float>(obj->modulo.factor);
  if (pass.name[0] != 0) {
    uint32_t ident = 0;
    // A named profile that is already stored skips the calculation, and its start cannot be
    // derived from a table, so it comes from the start position inputs. Without the high mode
    // byte, both directions use PositiveStartPosition.
    if (ncda_id(mcDATOBJ_TYPE_CAM, pass.name, &ident) == 0) {
      // The profile exists: it is downloaded as it is, from the given start.
      if (p.CreateOnly != 0) return fail(b, mcERR_INVALID_INPUT);
      const float neg = high_mode(p) ? p.NegativeStartPosition : p.PositiveStartPosition;
      b->PositiveStart = f32_to_i32(p.PositiveStartPosition * f);
      b->NegativeStart = f32_to_i32(neg * f);
      b->Step = kDownload;
      return Next::kRun;
    }
  }
  const McDeviationTable& t = *pass.table;
  if (t.Positions == nullptr || t.Deviations == nullptr) return fail(b, mcERR_DATA_ADDRESS);
  // The lower bound protects the access to point 0 in convert_points, the upper one limits what is
  // written to the block's MasterTable and SlaveTable.
  if (t.Count > mcPBC_TABLE_POINTS || t.Count == 0) return fail(b, mcERR_INVALID_INPUT);
  if (!convert_points(b, t, pass.start)) return fail(b, mcERR_INVALID_INPUT);
  McList* list = globals().mc_list;
  if (list == nullptr) return fail(b, mcERR_GLOBAL_INIT);
  // The calculation's workspace is the library's: wait for it without
  // blocking.
  if (lockMcEquSys(list, &b->EquToken) == 0) return Next::kEnd;
  CamPointsOptions o{};
  o.InterpolationMode = 1;
  o.Cyclic = p.CyclicProfile;
  o.MaxPolynomials = 0;
  const uint16_t e = CalculateCamFromPoints(b->MasterTable, b->SlaveTable, t.Count, &o, &b->Profile);
  // Unlocked before the result is looked at, so a failed calculation does not keep the workspace.
  unlockMcEquSys(list, b->EquToken);
  b->EquToken = 0;
  if (e != 0) return fail(b, e);
  McPbcProfileInfo& info = b->InternalInfo;
  // In the negative pass this is still a leftover value; the positive pass, which follows,
  // overwrites it with the right one.
  info.PositiveStart = static_cast<float>(b->PositiveStart) / f;
  // The negative profile's own start (the positive start is not known yet
  // while the negative table, which comes first, is calculated).
  if (b->PassesLeft == 2) info.NegativeStart = static_cast<float>(b->NegativeStart) / f;
  if (p.CyclicProfile == 1) info.ProfileMasterPeriod = static_cast<float>(b->Profile.x_period) / f;
  if (pass.name[0] != 0) {
    b->Save = SaveDatModRecord{};
    std::memcpy(b->Save.Name, pass.name, std::strlen(pass.name) + 1);
    // The record points at the block's own Profile instead of a copy. Both passes share that
    // buffer, so the next pass may not calculate until the save, and any download from it, has
    // ended.
    b->Save.DataAddress = &b->Profile;
    b->Save.Index = kDataObjectIndex;
    b->Save.Execute = 1;
    b->Step = kObject;
    return Next::kRun;
  }
  if (p.CreateOnly == 0) {
    b->Step = kDownload;
    return Next::kRun;
  }
  return pass_created(b);
}

// Calls the request until it is no longer busy. Enable is not looked at here, so a save under way
// runs to its end and the next step reacts to a fallen Enable.
Next step_object(Block* b) {
  SaveDatModFun(&b->Save, kFb);
  if (b->Save.Busy != 0) return Next::kEnd;
  // The results are copied out first, because the closing call with Execute 0 works on the same
  // record.
  const bool done = b->Save.Done != 0;
  const uint16_t ident = static_cast<uint16_t>(b->Save.DataObjectIdent);
  const uint16_t error = b->Save.ErrorID;
  b->Save.Execute = 0;
  SaveDatModFun(&b->Save, kFb);  // gives the request record back
  // The manager's refusal of the object is a drive-side error; the
  // request's own refusals keep their numbers.
  if (!done) return fail(b, error == 0 || error == mcERR_SEE_ERROR_RECORD ? mcERR_DRIVE_ERRORSTOP : error);
  if (b->PassesLeft == 2 && two_tables(b->Latched)) {
    b->InternalInfo.NegativeObjectIdent = ident;
  } else {
    b->InternalInfo.PositiveObjectIdent = ident;
  }
  if (b->Latched.CreateOnly != 0) return pass_created(b);
  b->Step = kDownload;
  return Next::kRun;
}

// The slot of the pass: the one that carries its slot name, else the first
// empty one of 16..20; 0 none.
uint16_t find_slot(const McMod* mod, const char* slot_name) {
  for (uint16_t s = kFirstSlot; s <= kLastSlot; ++s) {
    if (std::strncmp(mod->cam_table_slots[s - 1].Name, slot_name, mcCAM_SLOT_NAME_SIZE) == 0) {
      return s;
    }
  }
  for (uint16_t s = kFirstSlot; s <= kLastSlot; ++s) {
    if (mod->cam_table_slots[s - 1].Name[0] == 0) return s;
  }
  return 0;
}

// Takes the download lock, then the object lock, and gives the first back when the second is not
// free, so the block holds neither while it waits for the next call. After a successful start the
// object lock is released, but the download lock stays with the block until step_download_wait.
Next step_download(Block* b, McObj* obj) {
  if (b->Enable == 0) return disabled(b);
  const Check c = check_axis(b, mcCHK_STARTUP);
  if (c == Check::kWait) return Next::kEnd;
  if (c == Check::kFailed) return Next::kRun;
  CamDownloadRequest* req = &obj->cam_download;
  if (LockSemaphore(req->DownloadLock, &b->DownloadToken) == 0) {
    b->DownloadToken = 0;
    return Next::kEnd;
  }
  if (lockMcObj(obj) == 0) {
    release_download(b);
    return Next::kEnd;
  }
  const Pass pass = current_pass(b);
  const uint16_t slot = find_slot(obj->mc_mod, pass.slot_name);
  if (slot == 0) {
    unlockMcObj(obj);
    release_download(b);
    return fail(b, mcERR_CAM_DOWNLOAD);
  }
  req->SlotIndex = slot;
  req->Flags = 0;
  std::memset(req->ObjectName, 0, sizeof req->ObjectName);
  // A named profile is requested by its data object name. An unnamed one is sent straight from the
  // block's Profile, with the length worked out from its polynomial count.
  if (pass.name[0] != 0) {
    req->DataAddress = nullptr;
    req->DataLength = 0;
    std::memcpy(req->ObjectName, pass.name, std::strlen(pass.name));
  } else {
    req->DataAddress = &b->Profile;
    req->DataLength = cam_poly_data_size(static_cast<uint32_t>(b->Profile.poly_count));
  }
  b->LatchedAxis->request.data = req;
  const uint16_t r = McNcaction(b->LatchedAxis, ncSUBJECT_CAM_PROFILE, ncACTION_DOWNLOAD, kFb);
  unlockMcObj(obj);
  if (r != 0) {
    release_download(b);
    return Next::kEnd;
  }
  if (pass.negative) {
    // Remembered for two later uses: naming the slot after the transfer, and the cam index that
    // curve_entries sends to the drive.
    b->NegativeSlot = slot;
  } else {
    b->PositiveSlot = slot;
  }
  b->Step = kDownloadWait;
  return Next::kEnd;
}

// Does not test Enable: a transfer that has started is waited for, and its lock is given back on
// success and failure alike.
Next step_download_wait(Block* b, McObj* obj) {
  CamDownloadRequest* req = &obj->cam_download;
  if (req->DoneFlag != 1 && req->ErrorFlag != 1) return Next::kEnd;
  const bool done = req->DoneFlag == 1;
  release_download(b);
  if (!done) return fail(b, mcERR_CAM_DOWNLOAD);
  const Pass pass = current_pass(b);
  const uint16_t slot = pass.negative ? b->NegativeSlot : b->PositiveSlot;
  CamTableSlot& s = obj->mc_mod->cam_table_slots[slot - 1];
  std::memset(s.Name, 0, sizeof s.Name);
  // The slot gets its name after a successful transfer and before the next pass. With all five
  // slots empty the negative profile takes 16; because 16 is now named, the positive one finds 17
  // as the first empty slot instead of overwriting it.
  std::memcpy(s.Name, pass.slot_name, std::strlen(pass.slot_name));
  if (req->TransferredLength == 0) req->TransferredLength = 1;
  if (b->PassesLeft == 2) {
    b->PassesLeft = 1;
    b->Step = kPass;
    return Next::kRun;
  }
  // The encoder's ParID has to be read from the drive just when the curves follow the encoder; the
  // other two sources have fixed ParIDs.
  b->Step = b->Latched.PositionSource == 2 ? kReadEncoder : kCyclic;
  return Next::kRun;
}

Next step_read_encoder(Block* b, McObj* obj) {
  const Check c = check_axis(b, 0);
  if (c == Check::kWait) return Next::kEnd;
  if (c == Check::kFailed) return Next::kRun;
  if (!block_list_take(obj, &b->ListToken)) return Next::kEnd;
  // The answer arrives in a field of the instance, so the instance must stay in place while the
  // read is pending.
  const McReadRequest read{kParEncoderPosition, &b->EncoderParID};
  return handed_over(b, obj, send_read_list(b->LatchedAxis, obj, &read, 1, kFb), kReadEncoderWait);
}

Next step_read_encoder_wait(Block* b, McObj* obj) {
  const End end = list_end(b, obj);
  if (end != End::kDone) return end == End::kPending ? Next::kEnd : Next::kRun;
  b->Step = kCyclic;
  return Next::kRun;
}

// Sets up the cyclic reading of the drive's status word. The helper receives a pointer to Step and
// moves it through 6..8 itself, which is why run_step sends three step values here.
Next step_cyclic(Block* b, McObj* obj) {
  const Check c = check_axis(b, 0);
  if (c == Check::kWait) return Next::kEnd;
  if (c == Check::kFailed) return Next::kRun;
  CyclicChannelEntry e{};
  e.par_id = kParStatus;
  // Two bytes, matching the uint16_t that drive_status copies from the image at StatusOffset.
  e.size = 2;
  e.image_offset = &b->StatusOffset;
  e.record = &b->StatusRecord;
  e.position = &b->StatusPosition;
  const BlockCyclicRead r{b->Axis,        b->LatchedAxis, &b->Step,       &b->CyclicToken,
                          &b->ListToken,  b->Enable,      b->InternalBusy};
  uint16_t error = 0;
  (void)obj;
  switch (block_cyclic_read(r, &e, 1, kFb, &error)) {
    case mcCYC_READY:
      writeNetTraceInfo(McTraceFbExecuted | (uint32_t{kFb} << 16), b->LatchedAxis, 0);
      b->Step = kCommand;
      return Next::kRun;
    case mcCYC_RELEASED:
      return disabled(b);
    case mcCYC_ERROR:
    case mcCYC_REFUSED:
      return fail(b, error);
    default:
      return Next::kEnd;
  }
}

// The entries of one list, all direct.
struct Entries {
  McObj* obj;
  uint16_t count = 0;
  void u16(uint16_t id, uint16_t v) { enterParListCommand(obj, &count, &v, sizeof v, id); }
  void i32(uint16_t id, int32_t v) { enterParListCommand(obj, &count, &v, sizeof v, id); }
  void f32(uint16_t id, float v) { enterParListCommand(obj, &count, &v, sizeof v, id); }
};

// The list of direct entries, format 254 (the McNcaction answer).
uint16_t send_entries(Block* b, McObj* obj, const Entries& l) {
  return send_par_list(b->LatchedAxis, obj, l.count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, 0,
                       kFb, mcACTION_PAR_LIST_LIB);
}

// One curve block over the profile in `slot` starting at `start`.
void curve_entries(Block* b, Entries& l, uint8_t s, uint16_t slot, int32_t start, const McObj* obj) {
  const McPbcParameters& p = b->Latched;
  auto par = [s](uint8_t parameter) { return VklParID(mcVKL_CURVE, s, parameter); };
  // A function block that does not exist on the drive yet is created by the first entry, ahead of
  // the entries that write its parameters.
  if (!VklCreated(b->LatchedAxis, mcVKL_CURVE, s)) l.u16(mcPARID_FB_CREATE, par(kCurveMode));
  // Mode 0 is written first and the real mode last, so cam index, offset and input change while
  // the curve is in mode 0.
  l.u16(par(kCurveMode), 0);
  l.u16(par(kCurveIndex), slot);
  // Moves x so that the curve begins at the profile's start. With start 1000 a non-cyclic curve
  // gets -1000. If the period offset is 36000, a cyclic one gets -36000, or -37000 when the high
  // mode byte is set and the source is not the encoder.
  int32_t offset = -start;
  if (p.CyclicProfile == 1) {
    const int32_t whole = obj->modulo.act_period_offset;
    offset = !high_mode(p) || p.PositionSource == 2 ? -whole : -whole - start;
  }
  l.i32(par(kCurveXOffset), offset);
  const uint16_t inputs[3] = {kParSetPosition, kParLoadPosition, b->EncoderParID};
  l.u16(par(kCurveInput), inputs[p.PositionSource]);
  l.u16(par(kCurveMode), p.CyclicProfile == 1 ? kCurveCyclic : kCurveNonCyclic);
}

// Builds one list that configures the function blocks and the compensation together. It holds
// three locks at its deepest: object and list lock from block_list_take, and the function block
// lock around the allocation. Each early exit after that has to give back those it still holds.
Next step_command(Block* b, McObj* obj) {
  if (b->Enable == 0) return disabled(b);
  const Check c = check_axis(b, 0);
  if (c == Check::kWait) return Next::kEnd;
  if (c == Check::kFailed) return Next::kRun;
  if (!block_list_take(obj, &b->ListToken)) return Next::kEnd;
  if (lockMcModVkl(obj->mc_mod) == 0) {
    unlockMcObj(obj);
    release_list(b);
    return Next::kEnd;
  }
  const bool constant = b->ConstantBacklash != 0;
  uint8_t slot = 0;
  // A constant backlash needs one variable block, tables two curve blocks. Two are asked for even
  // with a single table; a second curve uses slot + 1.
  const uint16_t e = VklFindAlloc(nullptr, b->LatchedAxis, kFb, constant ? mcVKL_VAR : mcVKL_CURVE,
                                  constant ? 1 : 2, &slot);
  unlockMcModVkl(obj->mc_mod);
  if (e != 0) {
    unlockMcObj(obj);
    release_list(b);
    return fail(b, e);
  }
  const McPbcParameters& p = b->Latched;
  const float f = static_cast<float>(obj->modulo.factor);
  const uint16_t mode = low_mode(p);
  Entries l{obj};
  l.u16(kParMode, 0);  // off while it is reconfigured
  if (constant) {
    b->VariableSlot = slot;
    auto par = [slot](uint8_t parameter) { return VklParID(mcVKL_VAR, slot, parameter); };
    if (!VklCreated(b->LatchedAxis, mcVKL_VAR, slot)) l.u16(mcPARID_FB_CREATE, par(kVarPositive));
    const float backlash = p.Backlash * f;
    // ModeOptions decides which direction carries the offset. A backlash of 0.5 with factor 100
    // gives 50: with ModeOptions set, positive is -50 and negative 0; without it, positive is 0
    // and negative 50.
    l.f32(par(kVarPositive), p.ModeOptions != 0 ? -backlash : 0.0f);
    l.f32(par(kVarNegative), p.ModeOptions != 0 ? 0.0f : backlash);
    l.u16(kParPositive, par(kVarPositive));
    l.u16(kParNegative, par(kVarNegative));
  } else {
    b->CurveSlot = slot;
    curve_entries(b, l, slot, b->PositiveSlot, b->PositiveStart, obj);
    l.u16(kParPositive, VklParID(mcVKL_CURVE, slot, kCurveOutput));
    if (two_tables(p)) {
      const auto second = static_cast<uint8_t>(slot + 1);
      curve_entries(b, l, second, b->NegativeSlot, b->NegativeStart, obj);
      l.u16(kParNegative, VklParID(mcVKL_CURVE, second, kCurveOutput));
    } else {
      // Written explicitly so that a ParID left from an earlier two-table run does not stay in
      // effect.
      l.u16(kParNegative, 0);
    }
  }
  // Sends the parameters that belong to the mode; mode 3 has none. The flange speed is converted
  // with the axis factor, while times, noise limit and inertia go out as given.
  switch (mode) {
    case 1: l.f32(kParFlangeSpeed, p.MaxFlangeChangeSpeed * f); break;
    case 2:
      l.f32(kParCompTime, p.CompensationTime);
      l.f32(kParNoise, p.NoiseLimit);
      l.f32(kParInertia, p.BacklashInertia);
      break;
    case 4: l.f32(kParCompTime, p.FilterCompensationTime); break;
    case 5:
      l.f32(kParFlangeSpeed, p.MaxFlangeChangeSpeed * f);
      l.f32(kParCompTime, p.CompensationTime);
      l.f32(kParNoise, p.NoiseLimit);
      break;
    default: break;
  }
  // Must stay the last entry: it replaces the 0 at the head of the list once everything else is
  // set. ModeOptions is added just for modes with two tables, so 256 with mode 2 sends 258, while
  // mode 3 sends 3.
  l.u16(kParMode, two_tables(p) ? static_cast<uint16_t>(p.ModeOptions + mode) : mode);
  return handed_over(b, obj, send_entries(b, obj, l), kCommandWait);
}

Next step_command_wait(Block* b, McObj* obj) {
  const End end = list_end(b, obj);
  if (end != End::kDone) return end == End::kPending ? Next::kEnd : Next::kRun;
  // Marked after the list has succeeded, not when it is built: after a failed list the next run
  // must send the create entries again. With a single table the second curve stays unmarked, as no
  // create entry was sent for it.
  if (b->ConstantBacklash != 0) {
    VklMarkCreated(b->LatchedAxis, mcVKL_VAR, b->VariableSlot);
  } else {
    VklMarkCreated(b->LatchedAxis, mcVKL_CURVE, b->CurveSlot);
    if (two_tables(b->Latched)) VklMarkCreated(b->LatchedAxis, mcVKL_CURVE, b->CurveSlot + 1);
  }
  // From here on the drive may be compensating, so disabling must go through kOff instead of
  // straight to idle.
  b->Commanded = 1;
  b->Step = kRunning;
  return Next::kEnd;
}

uint16_t drive_status(const Block* b, const McObj* obj) {
  uint16_t v = 0;
  // The offset is checked against the image size before the copy, and 0 is returned if it does not
  // fit. memcpy is used because the offset need not be aligned for a uint16_t.
  if (obj->mc_mod != nullptr && b->StatusOffset + sizeof v <= mcREAD_IMAGE_SIZE) {
    std::memcpy(&v, &obj->mc_mod->read_image[b->StatusOffset], sizeof v);
  }
  return v;
}

bool running(uint16_t status) { return status >= kStatusRunFirst && status <= kStatusRunLast; }

Next step_running(Block* b, McObj* obj) {
  const Check c = check_axis(b, 0);
  if (c == Check::kWait) return Next::kEnd;
  if (c == Check::kFailed) return Next::kRun;
  if (b->Commanded != 0) {
    const uint16_t status = drive_status(b, obj);
    // Set when the drive reports 6..8 and then kept, so a different status in between does not
    // drop Active; it is cleared by switching off or by an error.
    if (running(status)) b->InternalActive = 1;
    if (status == kStatusFailed) return fail(b, mcERR_DRIVE_ERRORSTOP);
  }
  if (b->Enable != 0) return Next::kEnd;
  // Disabled: a compensation this block commanded is switched off and the
  // channel given back once the drive reports it off; after CreateOnly the
  // block only goes idle.
  b->Step = b->Commanded != 0 ? kOff : kIdle;
  return Next::kRun;
}

// Returns without changing the step while the list cannot be taken or handed over, so the
// switch-off is repeated until it gets through, even if Enable has risen again.
Next step_off(Block* b, McObj* obj) {
  if (!block_list_take(obj, &b->ListToken)) return Next::kEnd;
  Entries l{obj};
  l.u16(kParMode, 0);
  return handed_over(b, obj, send_entries(b, obj, l), kOffWait);
}

Next step_off_wait(Block* b, McObj* obj) {
  const End end = list_end(b, obj);
  if (end != End::kDone) return end == End::kPending ? Next::kEnd : Next::kRun;
  b->Step = kOffEnd;
  return Next::kRun;
}

Next step_off_end(Block* b, McObj* obj) {
  const uint16_t status = drive_status(b, obj);
  if (status == kStatusFailed) return fail(b, mcERR_DRIVE_ERRORSTOP);
  // The semaphore is kept until the drive reports 0, so another instance cannot configure the
  // channel while this compensation is still ending. If Enable is set again by then, the kRun
  // answer lets step_idle start anew in the same call.
  if (status != 0) return Next::kEnd;
  b->InternalActive = 0;
  release_semaphore(b);
  b->Step = kIdle;
  return Next::kRun;
}

// The common clean-up for a failure in any step. It runs in every call while the error stands,
// which works because the releases clear their tokens. The block stays here until Enable falls.
Next step_error(Block* b) {
  uint16_t error = 0;
  // The locks live in the axis's data, so they are touched only while the latched axis still
  // passes the check.
  if (b->LatchedAxis != nullptr && axisValid(b->LatchedAxis, b->LatchedAxis, &error) != 0) {
    release_list(b);
    release_semaphore(b);
    release_download(b);
    McObj* obj = obj_of(b);
    if (b->EquToken != 0 && globals().mc_list != nullptr) unlockMcEquSys(globals().mc_list, b->EquToken);
    if (b->CyclicToken != 0 && obj != nullptr && obj->mc_mod != nullptr) {
      unlockCyclData(obj->mc_mod, b->CyclicToken);
    }
  }
  b->EquToken = b->CyclicToken = 0;
  if (b->Save.Step != 0) {
    // A data-object request under way is ended.
    b->Save.Execute = 0;
    SaveDatModFun(&b->Save, kFb);
  }
  if (b->Enable != 0) return Next::kEnd;
  b->Step = kIdle;
  return Next::kRun;
}

Next run_step(Block* b) {
  // These steps come before the object lookup because they must work without a valid axis object,
  // as kIdle and kError do, or because they fetch it themselves.
  switch (b->Step) {
    case kIdle: return step_idle(b);
    case kError: return step_error(b);
    case kPass: return step_pass(b);
    case kProfile: return step_profile(b);
    case kObject: return step_object(b);
    default: break;
  }
  McObj* obj = obj_of(b);
  if (obj == nullptr || obj->mc_mod == nullptr) return fail(b, mcERR_AXIS_INVALID);
  switch (b->Step) {
    case kDownload: return step_download(b, obj);
    case kDownloadWait: return step_download_wait(b, obj);
    case kReadEncoder: return step_read_encoder(b, obj);
    case kReadEncoderWait: return step_read_encoder_wait(b, obj);
    case kCyclic:
    case kCyclic + 1:
    case kCyclic + 2: return step_cyclic(b, obj);
    case kCommand: return step_command(b, obj);
    case kCommandWait: return step_command_wait(b, obj);
    case kRunning: return step_running(b, obj);
    case kOff: return step_off(b, obj);
    case kOffWait: return step_off_wait(b, obj);
    case kOffEnd: return step_off_end(b, obj);
    default: return fail(b, mcERR_INVALID_INPUT);
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_MechPosDeviationComp(MC_ZK_MechPosDeviationComp_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  // Busy or Active is still set while a run is being wound down, so this shortcut applies to a
  // block that is really at rest and leaves its outputs untouched.
  if (b->Enable == 0 && b->Active == 0 && b->Busy == 0 && b->Error == 0) return;
  b->Active = b->Busy = b->Error = 0;
  b->ErrorID = 0;
  b->ProfileInfo = McPbcProfileInfo{};
  const uint8_t step_before = b->Step;
  // Runs steps until one ends the call or leaves the step unchanged; 32 caps the work of one call.
  // An unnamed single table thus goes from idle through pass and profile to the download request
  // in one call, if the locks are free.
  for (int guard = 0; guard < 32; ++guard) {
    const uint8_t before = b->Step;
    if (run_step(b) == Next::kEnd || b->Step == before) break;
  }
  uint8_t step = b->Step;
  // A network check that answers 0 may have changed the step, and the local copy is then taken
  // over. Idle is left out, since the block holds nothing there.
  if (b->Step != kIdle && checkNWStatus(b->LatchedAxis, b->LatchedAxis, &b->InternalBusy,
                                        &b->InternalError, &b->ErrorNumber, &step,
                                        &b->InternalActive) == 0) {
    b->Step = step;
  }
  // Comparing with the step at the start of the call writes the trace entry once per error, not in
  // every call while it stands.
  if (b->Step == kError && step_before != kError) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{kFb} << 16), b->LatchedAxis, b->ErrorNumber);
  }
  // A pending error overrides the other results, so Error does not appear together with Active,
  // Busy or profile data from the interrupted run.
  if (b->ErrorNumber != 0) {
    b->InternalError = 1;
    b->InternalActive = b->InternalBusy = 0;
    b->InternalInfo = McPbcProfileInfo{};
  }
  b->Active = b->InternalActive;
  b->Busy = b->InternalBusy;
  b->Error = b->InternalError;
  b->ErrorID = b->ErrorNumber;
  b->ProfileInfo = b->InternalInfo;
}
