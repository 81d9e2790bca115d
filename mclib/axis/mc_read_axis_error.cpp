// MC_ReadAxisError (FB number 41): shows the displayed record of the axis
// error list and the number of records pending, with the record's text in
// the application's buffer when one is asked for, and acknowledges the
// displayed record on a rising edge of Acknowledge so that the manager brings
// the next one forward.
#include <cstring>

#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_read.h"
#include "mc_zk_cyclic.h"
#include "moviq/nc_msg_text.h"

namespace mc {

namespace {

enum : uint8_t {
  kAxErrWatching = 10,
  kAxErrTextRequested = 20,
  kAxErrShown = 30,
  kAxErrTextCleared = 40,
};

inline constexpr uint16_t kSubjectMessage = 1;
inline constexpr uint16_t kActionAcknowledge = 257;
inline constexpr uint16_t kActionErrorText = 271;
inline constexpr uint32_t kNameChars = 11;
inline constexpr uint16_t kTextColumns = 40;  // the text request holds 11 characters and a terminator

NcMsgTextRequest* text_request(MOVIQAXIS_typ* a) {
  return reinterpret_cast<NcMsgTextRequest*>(&a->err);
}

uint16_t pending_count(const MOVIQAXIS_typ* a) {
  return static_cast<uint16_t>(a->err.errors + a->err.warnings + a->err.fb_errors);
}

// The length of a name terminated within the input field, or a value above
// kNameChars for a name that does not fit the text request (never cut).
uint32_t name_length(const char (&name)[14]) {
  const void* end = std::memchr(name, 0, sizeof name);
  if (end == nullptr) return kNameChars + 1;
  return static_cast<uint32_t>(static_cast<const char*>(end) - name);
}

// The text request names the block's text object and the length of its
// buffer. The request sits in the axis's error section, which every
// MC_ReadAxisError of the axis shares, so it is set again with each buffer
// address handed to the manager: the text never runs past this block's
// buffer.
void aim_text_request(const MC_ReadAxisError_typ* p, NcMsgTextRequest* r) {
  static_assert(sizeof r->element <= sizeof p->LatchedName);
  std::memcpy(r->element, p->LatchedName, sizeof r->element - 1);
  r->element[sizeof r->element - 1] = 0;
  r->buffer_length = p->DataLength;
}

McStep fail(MC_ReadAxisError_typ* p, uint16_t& event, uint16_t error_id) {
  p->InternalErrorID = error_id;
  p->ErrorFlag = 1;
  p->Busy = 0;
  p->State = mcFB_ERROR;
  event = McTraceFbError;
  return McStep::kNext;
}

// State 0: takes the axis and the text settings.
McStep start(MC_ReadAxisError_typ* p, uint16_t& event) {
  p->Valid = 0;
  p->Busy = 0;
  p->ErrorFlag = 0;
  p->InternalErrorID = 0;
  p->AxisErrorID = 0;
  p->AxisErrorCount = 0;
  if (p->Enable == 0) return McStep::kWait;
  uint16_t e = 0;
  if (axisValid(p->Axis, p->LatchedAxis, &e) == 0) return fail(p, event, e);
  p->LatchedAxis = p->Axis;
  const uint32_t length = name_length(p->DataObjectName);
  if (length > kNameChars) return fail(p, event, mcERR_INVALID_INPUT);
  std::memset(p->LatchedName, 0, sizeof p->LatchedName);
  std::memcpy(p->LatchedName, p->DataObjectName, length);
  const bool named = length != 0;
  const bool address = p->DataAddress != nullptr;
  const bool size = p->DataLength != 0;
  if (!address && !size) {
    if (named) return fail(p, event, mcERR_DATA_ADDRESS);
    p->TextMode = 0;
  } else if (!address || !size) {
    return fail(p, event, !address && named ? uint16_t{mcERR_DATA_ADDRESS} : uint16_t{mcERR_INVALID_INPUT});
  } else {
    if (!named) return fail(p, event, mcERR_NO_DATA_OBJECT);
    p->TextMode = 1;
    NcMsgTextRequest* r = text_request(p->LatchedAxis);
    aim_text_request(p, r);
    // A text request whose line layout nobody has set yet would always be
    // refused by the text service: the text then comes as terminated lines
    // of 40 characters, wrapped at blanks (no wider than the buffer).
    if (r->columns < ncMSG_MIN_COLUMNS) {
      r->columns = p->DataLength < kTextColumns ? p->DataLength : kTextColumns;
      r->format = ncMSG_FMT_TERMINATED | ncMSG_FMT_WRAP;
    }
  }
  p->Busy = 1;
  p->State = kAxErrWatching;
  event = McTraceFbExecuted;
  return McStep::kNext;
}

McStep watching(MC_ReadAxisError_typ* p, MOVIQAXIS_typ* a) {
  p->Busy = 1;
  p->AxisErrorCount = pending_count(a);
  if (p->Acknowledge == 0) p->AckRequest = 0;
  p->AxisErrorID = a->err.displayed.error;
  if (p->AxisErrorCount == 0) {
    p->Valid = 1;
    return McStep::kWait;
  }
  if (p->TextMode == 0) {
    p->Valid = 1;
    p->State = kAxErrShown;
    return McStep::kNext;
  }
  aim_text_request(p, text_request(a));
  a->err.text_buffer = p->DataAddress;
  p->Valid = 0;
  if (McNcaction(a, kSubjectMessage, kActionErrorText, mcFB_READ_AXIS_ERROR) == 0) {
    p->State = kAxErrTextRequested;
  }
  return McStep::kWait;
}

McStep text_requested(MC_ReadAxisError_typ* p, MOVIQAXIS_typ* a, uint16_t& event) {
  p->Busy = 1;
  switch (a->err.text_status) {
    case ncMSG_NO_BUFFER:
      return fail(p, event, mcERR_DATA_ADDRESS);
    case ncMSG_SHORT_BUFFER:
      return fail(p, event, mcERR_DATA_LENGTH);
    case ncMSG_DIAGNOSTIC:
      return fail(p, event, mcERR_NO_ERROR_TEXT);
    default:
      break;
  }
  if (a->err.text_status == ncMSG_OK && a->err.text_request != 0) {
    p->Valid = 1;
    p->State = kAxErrShown;
  }
  return McStep::kWait;
}

McStep shown(MC_ReadAxisError_typ* p, MOVIQAXIS_typ* a) {
  p->Busy = 1;
  const uint8_t after = p->TextMode != 0 ? kAxErrTextCleared : kAxErrWatching;
  p->AxisErrorCount = pending_count(a);
  if (p->AxisErrorCount == 0) {
    p->State = after;
    return McStep::kNext;
  }
  if (p->AckRequest == 0) return McStep::kWait;
  // The request is served once: a busy manager drops it, and only a new
  // rising edge of Acknowledge tries again.
  p->AckRequest = 0;
  p->Valid = 0;
  if (McNcaction(a, kSubjectMessage, kActionAcknowledge, mcFB_READ_AXIS_ERROR) != 0) {
    return McStep::kWait;
  }
  p->State = after;
  return McStep::kNext;
}

McStep text_cleared(MC_ReadAxisError_typ* p) {
  p->Busy = 1;
  if (p->DataAddress == nullptr) return McStep::kWait;
  std::memset(p->DataAddress, 0, p->DataLength);
  p->AxisErrorID = 0;
  p->State = kAxErrWatching;
  return McStep::kNext;
}

McStep step(MC_ReadAxisError_typ* p, uint16_t& event) {
  switch (p->State) {
    case mcFB_IDLE:
      return start(p, event);
    case mcFB_ERROR:
      p->Busy = 0;
      if (p->Enable != 0) return McStep::kWait;
      p->InternalErrorID = 0;
      p->ErrorFlag = 0;
      p->State = mcFB_IDLE;
      return McStep::kNext;
    case kAxErrTextCleared:
      return text_cleared(p);
    default:
      break;
  }
  if (p->Enable == 0) {
    p->State = mcFB_IDLE;
    return McStep::kNext;
  }
  if (p->Axis != p->LatchedAxis) return fail(p, event, mcERR_AXIS_CHANGED);
  MOVIQAXIS_typ* a = p->LatchedAxis;
  switch (p->State) {
    case kAxErrWatching:
      return watching(p, a);
    case kAxErrTextRequested:
      return text_requested(p, a, event);
    case kAxErrShown:
      return shown(p, a);
    default:
      return fail(p, event, mcERR_INVALID_INPUT);
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ReadAxisError(MC_ReadAxisError_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  if (p->Enable == 0 && p->Valid == 0 && p->Busy == 0 && p->Error == 0) return;
  p->Busy = 0;
  if (p->Acknowledge != 0 && p->AckSeen == 0) p->AckRequest = 1;
  uint16_t event = 0;
  constexpr int kMaxPasses = 16;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(p, event) == McStep::kWait) break;
  }
  if (event != 0) {
    writeNetTraceInfo(event | (uint32_t{mcFB_READ_AXIS_ERROR} << 16), p->LatchedAxis,
                      p->InternalErrorID);
  }
  p->ErrorID = p->InternalErrorID;
  if (p->InternalErrorID != 0) {
    p->ErrorFlag = 1;
    p->Error = 1;
    p->Busy = 0;
    p->Valid = 0;
    p->AxisErrorID = 0;
    p->AxisErrorCount = 0;
  } else {
    p->Error = p->ErrorFlag;
  }
  p->AckSeen = p->Acknowledge;
}
