// Error texts (see nc_msg_text.h).
#include "nc_msg_text.h"

#include <array>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "moviq/byte_access.h"
#include "moviq/nc_idle_msg.h"
#include "nc_etx_module.h"
#include "nc_parval.h"
#include "oz_binding.h"
#include "oz/rtk.h"

namespace man {

namespace {

// An object's error section is served as a request: its fields lie where
// the request's do.
static_assert(sizeof(NcErrSection) == sizeof(NcMsgTextRequest));
// The paired fields have different names, so these checks alone tie the two layouts together.
// Moving one of them in either structure has to fail here, or lines, status and text would land in
// other fields of the object.
static_assert(offsetof(NcErrSection, displayed) == offsetof(NcMsgTextRequest, record));
static_assert(offsetof(NcErrSection, text_request) == offsetof(NcMsgTextRequest, lines));
static_assert(offsetof(NcErrSection, text_status) == offsetof(NcMsgTextRequest, status));
static_assert(offsetof(NcErrSection, text_length) == offsetof(NcMsgTextRequest, buffer_length));
static_assert(offsetof(NcErrSection, text_buffer) == offsetof(NcMsgTextRequest, buffer));

// Used as a mask: message_text turns down a request whose format has a bit set outside these two.
constexpr uint16_t kValidFormat = ncMSG_FMT_TERMINATED | ncMSG_FMT_WRAP;
// Both bounds are inclusive, 33792 to 63487. message_text shows an ID in this range as a number
// even when the element has a name for it.
constexpr uint16_t kFbParIdFirst = 0x8400;  // drive function-block ParIDs as the library numbers them
constexpr uint16_t kFbParIdLast = 0xF7FF;
constexpr uint32_t kValueText = 64;  // a rendered value (a name has at most 39 characters)
// snprintf cuts a piece to 159 characters. The error and info texts of a table go to put_line
// directly and are not bound by this.
constexpr uint32_t kLineText = 160;  // one formatted piece of a line

// The position is the number: "MC_InitFunction" is 1, "FB_MC_AbortTrigger" is 2. A name inserted
// in the middle would renumber those after it, so new names go at the end, together with
// ncMC_FB_NAMED.
constexpr std::array<std::string_view, ncMC_FB_NAMED> kFbNames = {
    "MC_InitFunction", "FB_MC_AbortTrigger", "FB_MC_ZK_AutControl", "FB_MC_ZK_BrakeOperation",
    "FB_MC_ZK_DownloadCamProfileData", "FB_MC_ZK_DownloadCamProfileObj", "FB_MC_ZK_DownloadParSequ",
    "FB_MC_ZK_InitAutEvent", "FB_MC_ZK_InitAutPar", "FB_MC_ZK_InitAutState",
    "FB_MC_ZK_InitCyclicRead", "FB_MC_ZK_InitCyclicWrite", "FB_MC_ZK_InitMasterParIDTransfer",
    "FB_MC_ZK_InitModPos", "FB_MC_ZK_InitParList", "FB_MC_ZK_InitParSequ",
    "FB_MC_ZK_InitParTabObj", "FB_MC_ZK_MoveAbsoluteTriggStop", "FB_MC_ZK_MoveAdditiveTriggStop",
    "FB_MC_ZK_MoveVelocityTriggStop", "FB_MC_ZK_ReadParID", "FB_MC_ZK_WriteParID", "FB_MC_CamIn",
    "FB_MC_CamOut", "FB_MC_CamTableSelect", "FB_MC_DigitalCamSwitch", "FB_MC_GearIn",
    "FB_MC_GearInPos", "FB_MC_GearOut", "FB_MC_Halt", "FB_MC_Home", "FB_MC_MoveAbsolute",
    "FB_MC_MoveAdditive", "FB_MC_MoveRelative", "FB_MC_MoveVelocity", "FB_MC_Phasing",
    "FB_MC_Power", "FB_MC_ReadActualTorque", "FB_MC_ReadActualPosition",
    "FB_MC_ReadActualVelocity", "FB_MC_ReadAxisError", "FB_MC_ReadBoolParameter",
    "FB_MC_ReadDigitalInput", "FB_MC_ReadDigitalOutput", "FB_MC_ReadParameter",
    "FB_MC_ReadStatus", "FB_MC_Reset", "FB_MC_SetOverride", "FB_MC_Stop", "FB_MC_TouchProbe",
    "FB_MC_WriteBoolParameter", "FB_MC_WriteDigitalOutput", "FB_MC_WriteParameter",
    "FB_MC_ZK_InitAxisPar", "FB_MC_ZK_SaveAxisPar", "FB_MC_ZK_LoadAxisPar",
    "FB_MC_ZK_InitAxisSubjectPar", "FB_MC_ZK_Offset", "FB_MC_ZK_Phasing", "FB_MC_ZK_TouchProbe",
    "FB_MC_ZK_EventMoveAbsolute", "FB_MC_ZK_EventMoveAdditive", "FB_MC_ZK_EventMoveVelocity",
    "FB_MC_ZK_CamDwell", "FB_MC_ZK_AutoCamDwell", "FB_MC_ZK_RegMarkCapture001",
    "FB_MC_ZK_RegMarkCalc001", "FB_MC_ZK_HomeVtrEncoder", "FB_MC_ZK_CyclicRead",
    "FB_MC_ZK_CyclicWrite", "FB_MC_ZK_Simulation", "FB_MC_ZK_ReadDriveStatus",
    "FB_MC_ZK_CalcCamFromSections", "FB_MC_ZK_CreateCamProfileObj", "FB_MC_ZK_ReadAutPosition",
    "FB_MC_ZK_InitAutData", "FB_MC_ZK_GetErrorText", "FB_MC_ZK_NetTrace",
    "FB_MC_ZK_ReadNetTraceStatus", "FB_MC_ZK_ParTrace", "FB_MC_ZK_ReadParTraceStatus",
    "FB_MC_ZK_InitEndlessPosition", "FB_MC_ZK_ReadCyclicPosition", "FB_MC_ZK_MoveCyclicPosition",
    "FB_MC_ZK_GetCamSlavePosition", "FB_MC_ZK_GetCamMasterPosition",
    "FB_MC_ZK_SetupInductionMotor", "FB_MC_ZK_SetupController", "FB_MC_ZK_PowerMeter",
    "FB_MC_ZK_ReadParIDText", "FB_MC_ZK_WriteParIDText", "FB_MC_ZK_MoveCyclicVelocity",
    "FB_MC_ZK_CalcCamFromPoints", "FB_MC_ZK_CamTransition", "FB_MC_ZK_VelocityControl",
    "FB_MC_TorqueControl", "FB_MC_ZK_SetupMotorPhasing", "FB_MC_ZK_CyclicReadDataInfo",
    "FB_MC_ZK_AutCommand", "FB_MC_ZK_TorqueControl", "FB_MC_ZK_SetupIsqRipple",
    "FB_MC_ZK_ParTraceConfig", "FB_MC_ZK_CheckAutCompensation", "FB_MC_ZK_AxisErrorCollector",
    "FB_MC_ZK_ReadAxisError", "FB_MC_ZK_DigitalCamSwitch", "FB_MC_ZK_GetParIDInfo",
    "FB_MC_ZK_SetHardwareInputs", "FB_MC_ZK_GetHardwareInfo", "FB_MC_ZK_BrakeControl",
    "FB_MC_ZK_InitSendParID", "FB_MC_ZK_InitReceiveParID", "FB_MC_ZK_ReceiveParIDOnPLC",
    "FB_MC_ZK_CrossCutterControl", "FB_MC_ZK_InitReceiveNetworkData",
    "FB_MC_ZK_SaveCamProfileObj", "FB_MC_ZK_RegMarkCapture002", "FB_MC_ZK_JogVelocity",
    "FB_MC_ZK_JogLimitPosition", "FB_MC_ZK_JogTargetPosition", "FB_MC_ZK_GetParIDTransferInfo",
    "FB_MC_ZK_CalcSectionsFromCam", "FB_MC_ZK_CalcPointsFromCam",
    "FB_MC_ZK_MoveCyclicPositionExt", "FB_MC_ZK_MoveCyclicVelocityExt", "FB_MC_ZK_GearIn",
    "FB_MC_ZK_OffsetVelocity", "FB_MC_ZK_OffsetZone", "FB_MC_ZK_SetupSynchronMotor",
    "FB_MC_ZK_CheckEndlessPosition", "FB_MC_ZK_ReadLoadSimInputData",
    "FB_MC_ZK_WriteLoadSimOutputData", "FB_MC_LimitLoad", "FB_MC_ZK_LimitLoad",
    "FB_MC_ZK_LimitLoadCam", "FB_MC_ZK_ResetAutPar", "FB_MC_ZK_ConfigPowerStageCheck",
    "FB_MC_ZK_InitEndlessPosVtrEnc", "FB_MC_ZK_NetworkInit", "FB_MC_ZK_CommandError",
    "FB_MC_ZK_InitReceiveNetworkEnc", "FB_MC_ZK_ReadLoadSimTorque",
    "FB_MC_ZK_WriteLoadSimPosition", "FB_MC_ZK_WriteLoadSimTorque",
    "FB_MC_ZK_SetupFromParTabObj", "FB_MC_ZK_CamIn", "FB_MC_ZK_MechPosDeviationComp",
    "FB_MC_ZK_ReadParList", "FB_MC_ZK_WriteLoadSimTwoEncPos"};

// Builds the whole table at compile time. The value initialisation zeroes the names first, so each
// copied name is followed by zeros.
constexpr McFbInfoBinDat make_fb_info() {
  McFbInfoBinDat t{};
  t.count = ncMC_FB_INFO_COUNT;
  for (uint32_t i = 0; i < ncMC_FB_INFO_COUNT; ++i) {
    McFbInfoRec& r = t.rec[i];
    // Records behind the last name get the largest number, so numbers never fall along the table,
    // and a 16-bit info value (at most 65535) cannot match one of them.
    r.number = i < ncMC_FB_NAMED ? i + 1 : 0xFFFFFFFFu;
    if (i < ncMC_FB_NAMED) {
      // Stopping one short of the field leaves its last byte zero, so even a name that had to be
      // cut stays terminated.
      for (size_t k = 0; k < kFbNames[i].size() && k + 1 < sizeof r.name; ++k) {
        r.name[k] = kFbNames[i][k];
      }
    }
  }
  return t;
}
constexpr McFbInfoBinDat kFbInfo = make_fb_info();

// The diagnostic text `text` alone in the buffer, status 3.
void diagnostic(NcMsgTextRequest* request, const char* text) {
  // Without a single byte there is no room even for the terminator, so lines and status stay as
  // they were.
  if (request->buffer == nullptr || request->buffer_length == 0) return;
  // Wipes lines already placed as well: when message_text runs out of room at its third piece,
  // only the diagnostic remains in the buffer.
  std::memset(request->buffer, 0, request->buffer_length);
  std::snprintf(request->buffer, request->buffer_length, "%s", text);
  // The diagnostic is one plain string, not laid out on the line grid, so no lines are counted.
  request->lines = 0;
  request->status = ncMSG_DIAGNOSTIC;
}

// The attribute lets the compiler check the arguments against fmt, which is why callers widen
// their 16-bit values to unsigned for %u.
__attribute__((format(printf, 2, 3))) void diagnostic_f(NcMsgTextRequest* request,
                                                        const char* fmt, ...) {
  char text[kLineText];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  diagnostic(request, text);
}

// The text of entry `index` of a text table (clamped to its last entry),
// and the info text behind it, or null.
struct EntryTexts {
  // Both pointers lead into the element's pool; nothing is copied, so they are good only as long
  // as the pool is.
  const char* text;
  const char* info;
};
// Turns an entry number into pointers. The info offset counts from the start of the text, not of
// the pool: text offset 200 and info offset 25 give the info text at pool byte 225.
EntryTexts entry_texts(const uint8_t* index, const uint8_t* pool, uint16_t count, uint32_t at) {
  // With 100 texts, entry 120 gives entry 99. The count must not be 0, or count - 1 would wrap to
  // the largest 32-bit number; callers test err_count or par_count first.
  if (at >= count) at = count - 1u;
  const char* text = reinterpret_cast<const char*>(pool + nc_etx_text_offset(index, at));
  const uint8_t info = nc_etx_info_offset(index, at);
  return {text, info != 0 ? text + info : nullptr};
}

// The parameter name of `par_id` in the element, or null.
const char* par_name(const NcList* list, const NcEtxEle* element, uint16_t par_id) {
  // Also keeps a count of 0 away from entry_texts. The position of the ParID's descriptor in its
  // table then serves as the entry number in the text table.
  if (element->par_count == 0 || list->par_desc == nullptr) return nullptr;
  const uint8_t* d = ptr_par_desc(list->par_desc, par_id);
  if (d == nullptr) return nullptr;
  return entry_texts(element->par_index, element->par_pool, element->par_count,
                     desc_index(list->par_desc, d))
      .text;
}

// A missing descriptor table and an unknown ParID both give 0, so the caller cannot tell them
// apart.
uint8_t par_type(const NcList* list, uint16_t par_id) {
  const uint8_t* d = list->par_desc != nullptr ? ptr_par_desc(list->par_desc, par_id) : nullptr;
  return d != nullptr ? desc_type(d) : 0;
}

bool fb_parid(uint16_t par_id) { return par_id >= kFbParIdFirst && par_id <= kFbParIdLast; }

// Places a text that starts a new line (the first one starts the grid).
bool line_written(const NcMsgLineCursor* c) { return c->lines > c->line_start / c->columns; }

// Moves on only if the current line already holds text, so no blank line arises. With 40 columns
// and line_start 40 the line index is 1; lines = 2 means this line is used, lines = 1 means it is
// still fresh.
bool put_line(const NcMsgTextRequest* request, NcMsgLineCursor* c, const char* text) {
  if (line_written(c)) next_msg_line(c);
  return copy_msg_text(request, text, c) == 0;
}

// The short form without text element: "Info: " and the value.
void short_form(NcMsgTextRequest* request, const NcErrRecord* record, uint8_t type,
                uint8_t par_mode) {
  char value[kValueText];
  const char* tail = value;
  int16_t status = ncMSG_OK;
  // In mode 1 the type had to come from the parameter's descriptor, so having none is reported as
  // a diagnostic. Otherwise the error simply carries no information, and the status stays
  // ncMSG_OK.
  if (type == ncINFO_NONE) {
    if (par_mode == 1) {
      tail = "??? (parameter type not found)";
      status = ncMSG_DIAGNOSTIC;
    } else {
      tail = "Not existing for this number";
    }
  } else if (info_value_to_text(record, value, sizeof value, type, false) != 0) {
    tail = "??? (invalid data type)";
    status = ncMSG_DIAGNOSTIC;
  }
  // The value was rendered with fb_flag false, so a function block appears here by its number, not
  // its name.
  char line[kLineText];
  std::snprintf(line, sizeof line, "Info: %s", tail);
  NcMsgLineCursor c;
  msg_cursor_init(&c, request);
  // diagnostic replaces whatever part of the line was already placed and sets its own status,
  // hence the return before the results are written.
  if (copy_msg_text(request, line, &c) != 0) {
    diagnostic(request, "Data buffer too small");
    return;
  }
  if (line_written(&c)) next_msg_line(&c);
  request->lines = c.lines;
  request->status = status;
}

// Clears the results; false (status 1 when there is a request) without a
// buffer.
bool start_request(NcMsgTextRequest* request) {
  // Returning false tells the caller to stop at once; for a null request there is nowhere to
  // report a status.
  if (request == nullptr) return false;
  request->lines = 0;
  request->status = ncMSG_OK;
  if (request->buffer != nullptr) return true;
  request->status = ncMSG_NO_BUFFER;
  return false;
}

// Bounded copy of the request's element name.
void element_name(const NcMsgTextRequest* request, char (&name)[sizeof request->element + 1]) {
  // The element field may be filled to its last byte without a terminator, so the copy has one
  // byte more and is always terminated.
  std::memcpy(name, request->element, sizeof request->element);
  name[sizeof request->element] = 0;
}

}  // namespace

const McFbInfoBinDat* mc_fb_info_bin_dat() { return &kFbInfo; }

const McFbInfoRec* ptr_mc_fb_info_rec(const McFbInfoBinDat* table, uint32_t fb_number) {
  if (table == nullptr) return nullptr;
  // The table's own count is not relied on beyond the size of the array, so a larger count cannot
  // lead the search past the last record.
  const uint32_t count = table->count < ncMC_FB_INFO_COUNT ? table->count : ncMC_FB_INFO_COUNT;
  const int32_t i =
      nc_power2_search(count, fb_number, [table](uint32_t k) { return table->rec[k].number; });
  return i < 0 ? nullptr : &table->rec[i];
}

NcEtxEle* ptr_etx_ele(NcList* list, const char* name) {
  for (NcEtxEle* e = list->etx_chain; e != nullptr; e = e->next) {
    // The comparison ends at a terminator or at the end of the field, so a name filling the whole
    // field works too. The first match wins: an element placed before another of the same name
    // hides it.
    if (std::strncmp(e->name, name, sizeof e->name) == 0) return e;
  }
  return nullptr;
}

// The record keeps its information as one 32-bit word; the type decides how many of its low bits
// count and how they are read. A text cut by `size` still counts as success.
uint16_t info_value_to_text(const NcErrRecord* record, char* text, uint32_t size,
                            uint8_t info_type, bool fb_flag) {
  if (size == 0) return 1;
  // Emptied before the type is looked at, so ncINFO_NONE and an unknown type leave an empty string
  // rather than old contents.
  text[0] = 0;
  const uint32_t info = record->info;
  int n = 0;
  switch (info_type) {
    case ncINFO_NONE:
      return 0;
    case ncINFO_I8:
      // Only the low byte counts and its top bit is the sign: 0x000001FF gives -1, while ncINFO_U8
      // gives 255 for the same word.
      n = std::snprintf(text, size, "%ld", static_cast<long>(static_cast<int8_t>(info)));
      break;
    case ncINFO_I16:
      n = std::snprintf(text, size, "%ld", static_cast<long>(static_cast<int16_t>(info)));
      break;
    case ncINFO_I32:
      n = std::snprintf(text, size, "%ld", static_cast<long>(static_cast<int32_t>(info)));
      break;
    case ncINFO_U8:
      n = std::snprintf(text, size, "%lu", static_cast<unsigned long>(info & 0xFFu));
      break;
    case ncINFO_U16: {
      const uint32_t v = info & 0xFFFFu;
      // The name is used only if the caller asked for it, the error lies in the function-block
      // range and the record has a name. If one of these fails, the number is printed below.
      if (fb_flag && record->error >= ncERR_FB_FIRST && record->error <= ncERR_FB_LAST) {
        const McFbInfoRec* r = ptr_mc_fb_info_rec(&kFbInfo, v);
        if (r != nullptr && r->name[0] != 0) {
          // The precision keeps snprintf within the name field even if no terminator were found
          // there.
          n = std::snprintf(text, size, "%.*s", static_cast<int>(sizeof r->name), r->name);
          break;
        }
      }
      n = std::snprintf(text, size, "%lu", static_cast<unsigned long>(v));
      break;
    }
    case ncINFO_U32:
      n = std::snprintf(text, size, "%lu", static_cast<unsigned long>(info));
      break;
    case ncINFO_F32: {
      float f;
      // Takes over the bits unchanged, so 0x3F800000 prints as 1. A numeric conversion would print
      // 1065353216, and reading through a float pointer would break the aliasing rules.
      std::memcpy(&f, &info, sizeof f);
      n = std::snprintf(text, size, "%.8g", static_cast<double>(f));
      break;
    }
    case ncINFO_PARID:
      n = std::snprintf(text, size, "%lu", static_cast<unsigned long>(info & 0xFFFFu));
      break;
    default:
      return 1;
  }
  return n < 0 ? 1 : 0;
}

// Sets the cursor to the start of the buffer. The columns must not be 0 for the later calls,
// because line_written and copy_msg_text divide by them.
void msg_cursor_init(NcMsgLineCursor* c, const NcMsgTextRequest* request) {
  c->buffer = request->buffer;
  c->length = request->buffer_length;
  c->columns = request->columns;
  c->format = request->format;
  c->line_start = 0;
  c->pos = 0;
  // A line never reaches beyond the buffer: 100 bytes with 40 columns give lines of 40, 40 and 20.
  c->width = static_cast<uint16_t>(c->length < c->columns ? c->length : c->columns);
  c->lines = 0;
}

// Pads the rest of the current line and steps on, without changing `lines`; that count is kept by
// copy_msg_text.
void next_msg_line(NcMsgLineCursor* c) {
  if (c->line_start >= c->length) return;
  char* line = c->buffer + c->line_start;
  // A terminated line keeps its terminator; the blanks follow it.
  uint32_t from = c->pos;
  // In a terminated line of 10 with "abc", byte 3 stays the terminator and the blanks fill bytes 4
  // to 9. Without the step the terminator would be overwritten.
  if ((c->format & ncMSG_FMT_TERMINATED) != 0 && from < c->width) ++from;
  for (uint32_t k = from; k < c->width; ++k) line[k] = ' ';
  c->line_start += c->width;
  c->pos = 0;
  // Once the buffer is used up the width becomes 0, which the next copy_msg_text takes as the sign
  // that the buffer is full.
  const uint32_t left = c->line_start < c->length ? c->length - c->line_start : 0;
  c->width = static_cast<uint16_t>(left < c->columns ? left : c->columns);
}

// Each pass either places the rest of the text and leaves the line open, or fills a line and goes
// to the next. The loop therefore ends at the latest with the end of the buffer.
uint16_t copy_msg_text(const NcMsgTextRequest* /*request*/, const char* text,
                       NcMsgLineCursor* c) {
  const bool terminated = (c->format & ncMSG_FMT_TERMINATED) != 0;
  const bool wrap = (c->format & ncMSG_FMT_WRAP) != 0;
  size_t len = std::strlen(text);
  for (;;) {
    if (c->line_start >= c->length || c->width == 0) return 1;
    char* line = c->buffer + c->line_start;
    const uint32_t avail = c->width - c->pos;
    // Characters that fit: a terminated line keeps a byte for its terminator.
    const size_t room = terminated ? (avail > 0 ? avail - 1u : 0u) : avail;
    const auto place = [&](size_t n) {
      std::memcpy(line + c->pos, text, n);
      c->pos = static_cast<uint16_t>(c->pos + n);
      if (terminated) line[c->pos] = 0;
      const auto index = static_cast<uint16_t>(c->line_start / c->columns + 1);
      if (c->pos != 0 && c->lines < index) c->lines = index;
    };
    if (len <= room && (avail > 0 || len == 0)) {
      place(len);
      return 0;
    }
    size_t take = room;
    size_t skip = 0;
    if (wrap) {
      // The last blank that can end this line: a terminated line may end on
      // its last usable byte, a padded line before its end.
      const size_t last = terminated ? room : (room > 0 ? room - 1 : 0);
      // `len` stands for "no blank found", since no valid position reaches it.
      size_t blank = len;
      for (size_t k = 0; k <= last && k < len && (terminated || k < room); ++k) {
        // Later blanks overwrite earlier ones, so the line takes as many words as fit. "Hello
        // world" in a padded line of 8 breaks at position 5: "Hello" is placed, the blank is
        // dropped and "world" follows on the next line.
        if (text[k] == ' ') blank = k;
      }
      if (blank < len) {
        take = blank;
        skip = 1;
      } else if (c->pos != 0) {
        // Only done when the line already holds text. On a fresh line a word that is too long is
        // cut at `room`; moving it on as a whole would leave every line empty until the buffer ran
        // out.
        take = 0;  // the whole text starts the next line
      }
    }
    place(take);
    text += take + skip;
    len -= take + skip;
    next_msg_line(c);
  }
}

// Refusals are written into the buffer as text, so the checks run from the buffer itself to the
// record, the element and its tables. par_mode is 0 for no parameter line, 1 when the info type
// comes from the parameter, and 2 when the parameter is only named.
void message_text(NcList* list, NcMsgTextRequest* request) {
  if (!start_request(request)) return;
  std::memset(request->buffer, 0, request->buffer_length);
  if (request->buffer_length < request->columns) return diagnostic(request, "data_len < columns");
  // Besides asking for a usable line, this keeps 0 columns away from the divisions of the line
  // grid.
  if (request->columns < ncMSG_MIN_COLUMNS) return diagnostic(request, "columns < 4");
  if ((request->format & ~kValidFormat) != 0) return diagnostic(request, "format is invalid");

  // An external record is read in place, so it has to stay unchanged until the request has been
  // served, also when the idle task does that.
  const NcErrRecord* record = request->external != nullptr ? request->external : &request->record;
  const uint8_t* errinf =
      list->err_desc != nullptr ? ptr_errinf_desc(list->err_desc, record->error) : nullptr;
  if (errinf == nullptr) {
    return diagnostic_f(request, "Message number %u not found", unsigned{record->error});
  }
  uint8_t type = desc_type(errinf);
  uint8_t par_mode = 0;
  if (type == ncINFO_PARID_VALUE) {
    par_mode = 1;
    type = par_type(list, record->par_id);
  }

  char name[sizeof request->element + 1];
  element_name(request, name);
  if (name[0] == 0) {
    if (list->builtin_texts_installed == 0) return short_form(request, record, type, par_mode);
    // The size includes the terminator, so the copied name ends properly.
    std::memcpy(name, ncETX_BUILTIN_NAME, sizeof ncETX_BUILTIN_NAME);
  }
  const NcEtxEle* element = ptr_etx_ele(list, name);
  if (element == nullptr) return diagnostic(request, "The Error Text table does not exist");
  // A count of 0 must stop here, because entry_texts cannot clamp an index into an empty table.
  if (element->init_error != 0 || element->err_count == 0) {
    return diagnostic_f(request, "Error Text init error: %u (Info: %u)",
                        unsigned{element->init_error}, unsigned{element->init_info});
  }
  const EntryTexts texts = entry_texts(element->err_index, element->err_pool, element->err_count,
                                       desc_index(list->err_desc, errinf));

  const char* name_of_par = nullptr;
  const char* name_of_info_par = nullptr;
  if (element->par_count != 0) {
    // Without parameter texts in the element, mode 0 stays and the message has no parameter line.
    // Mode 1 keeps its line even then, showing the number.
    if (record->par_id != 0 && par_mode == 0) par_mode = 2;
    if (par_mode != 0) name_of_par = par_name(list, element, record->par_id);
    if (type == ncINFO_PARID) {
      name_of_info_par = par_name(list, element, static_cast<uint16_t>(record->info));
    }
  }

  NcMsgLineCursor c;
  msg_cursor_init(&c, request);
  char piece[kLineText];
  bool ok = true;
  int16_t status = ncMSG_OK;
  if (par_mode != 0) {
    if (fb_parid(record->par_id)) {
      std::snprintf(piece, sizeof piece, "Request-Parameter: %u", unsigned{record->par_id});
    } else if (name_of_par != nullptr) {
      std::snprintf(piece, sizeof piece, "%s", name_of_par);
    } else {
      std::snprintf(piece, sizeof piece, "Request-Parameter: %u (parameter id not found)",
                    unsigned{record->par_id});
    }
    ok = put_line(request, &c, piece);
  }
  // Each step depends on `ok`, so nothing more is placed after the first piece that did not fit.
  ok = ok && put_line(request, &c, texts.text);
  if (ok && texts.info != nullptr) {
    ok = put_line(request, &c, texts.info);
    char value[kValueText];
    // A value that cannot be shown does not stop the message: the texts are still delivered, with
    // question marks for the value and the diagnostic status.
    if (par_mode == 1 && type == ncINFO_NONE) {
      std::snprintf(piece, sizeof piece, ": ??? (parameter type not found)");
      status = ncMSG_DIAGNOSTIC;
    } else if (info_value_to_text(record, value, sizeof value, type, true) != 0) {
      std::snprintf(piece, sizeof piece, ": ??? (invalid data type)");
      status = ncMSG_DIAGNOSTIC;
    } else if (type == ncINFO_PARID) {
      std::snprintf(piece, sizeof piece, ": %s (%s)", value,
                    name_of_info_par != nullptr ? name_of_info_par : "parameter id not found");
    } else {
      std::snprintf(piece, sizeof piece, ": %s", value);
    }
    // copy_msg_text rather than put_line, so the value continues on the line of its info text.
    ok = ok && copy_msg_text(request, piece, &c) == 0;
  }
  if (!ok) return diagnostic(request, "Data buffer too small");
  if (line_written(&c)) next_msg_line(&c);
  request->lines = c.lines;
  request->status = status;
}

void message_text_export(NcList* list, NcMsgTextRequest* request, uint32_t mode) {
  // Clears the results before the request is posted. Done afterwards, it could wipe what the idle
  // task had already written.
  if (!start_request(request)) return;
  if (request->buffer_length < ncMSG_MIN_BUFFER) {
    // Reported by status alone, as the buffer is too short for a readable diagnostic.
    request->status = ncMSG_SHORT_BUFFER;
    return;
  }
  switch (mode) {
    case ncMSG_MODE_NOW:
      message_text(list, request);
      return;
    case ncMSG_MODE_IDLE: {
      if (list->msg_fifo == 0) return diagnostic(request, "NcIdleTask ID zero: Text not possible");
      // Only the address is posted, with 0 as the copy, so message_text_idle serves the request in
      // place. The request and its buffer must stay valid until then.
      const NcIdleMsg message{ncIDLE_MESSAGE_TEXT, moviq::address_word(request), 0, 0};
      const uint16_t status = RtkWriteFifo(list->msg_fifo, &message, sizeof message);
      if (status != 0) diagnostic_f(request, "NcIdleTask message error: %u", unsigned{status});
      return;
    }
    default:
      diagnostic_f(request, "Invalid mode: %u", static_cast<unsigned>(mode));
  }
}

void message_text_idle(NcList* list, uint32_t request, uint32_t copy) {
  auto* caller = moviq::address_from_word<NcMsgTextRequest>(request);
  auto* served = moviq::address_from_word<NcMsgTextRequest>(copy);
  if (served == nullptr) {
    message_text(list, caller);
    return;
  }
  message_text(list, served);
  // Only the counters go back; the text was written to the buffer that the served copy points to.
  if (caller != nullptr) {
    caller->lines = served->lines;
    caller->status = served->status;
  }
}

uint16_t nc_etx_install_builtin(NcList* list) {
  void* memory = nullptr;
  if (ncMemAlloc(sizeof(NcEtxEle), &memory) != 0 || memory == nullptr) return 1;
  // Zeroed counts make message_text refuse the element for as long as no tables are attached.
  std::memset(memory, 0, sizeof(NcEtxEle));
  auto* element = static_cast<NcEtxEle*>(memory);
  std::memcpy(element->name, ncETX_BUILTIN_NAME, sizeof ncETX_BUILTIN_NAME);
  uint16_t info = 0;
  const uint16_t error = check_etx_tables(
      *list, list->builtin_err_index, list->builtin_err_index_length, list->builtin_err_pool,
      list->builtin_err_pool_length, list->builtin_par_index, list->builtin_par_index_length,
      list->builtin_par_pool, list->builtin_par_pool_length, &info);
  if (error != 0) {
    // The element is still hung into the chain, so a message can name the refusal instead of
    // saying that the table does not exist.
    element->init_error = error;
    element->init_info = info;
  } else {
    // Entries are counted from behind the header, while the count is read from the header itself,
    // hence the two different start addresses.
    element->err_index = list->builtin_err_index + ncETX_HEADER_SIZE;
    element->err_pool = list->builtin_err_pool;
    element->err_count = nc_etx_count(list->builtin_err_index);
    element->par_index = list->builtin_par_index + ncETX_HEADER_SIZE;
    element->par_pool = list->builtin_par_pool;
    element->par_count = nc_etx_count(list->builtin_par_index);
  }
  nc_etx_append(list, element);
  // Set only after the element is in the chain, because from now on requests without an element
  // name look for it. If the allocation fails, they keep getting the short form.
  list->builtin_texts_installed = 1;
  return 0;
}

}  // namespace man
