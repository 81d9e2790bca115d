// The ParID blocks (see mc_zk_parid.h).
#include "mc_zk_parid.h"

#include <cstring>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_list_engine.h"
#include "mc_parid_service.h"

namespace mc {

namespace {

template <class Block>
bool quiet(const Block& b) {
  return b.Execute == 0 && b.Done == 0 && b.Busy == 0 && b.Error == 0;
}

// The fields all four value and text blocks share.
template <class Block>
ParIDRequest request_of(const Block& b) {
  ParIDRequest r{};
  copy_engine_fields(r, b);
  r.ParID = b.ParID;
  r.LatchedParID = b.LatchedParID;
  r.ExecuteLatch = b.ExecuteLatch;
  r.DoneInternal = b.DoneInternal;
  return r;
}

template <class Block>
void take_back(Block* b, const ParIDRequest& r) {
  copy_engine_fields(*b, r);
  b->LatchedParID = r.LatchedParID;
  b->ExecuteLatch = r.ExecuteLatch;
  b->DoneInternal = r.DoneInternal;
}

void value_block(MC_ZK_ReadParID_typ* b, uint16_t fb) {
  if (quiet(*b)) return;
  ParIDRequest r = request_of(*b);
  r.DataAddress = b->DataAddress;
  r.DataType = b->DataType;
  r.LatchedDataAddress = b->LatchedDataAddress;
  r.LatchedDataType = b->LatchedDataType;
  ReadWriteParID(&r, fb);
  take_back(b, r);
  b->LatchedDataAddress = r.LatchedDataAddress;
  b->LatchedDataType = r.LatchedDataType;
}

// The application's text into the request (zero-filled, so terminated),
// bounded by its 32 characters.
void text_in(ParIDRequest* r, const char* text) {
  uint32_t n = 0;
  while (n < mcPARID_TEXT_CHARS && text[n] != 0) ++n;
  std::memcpy(r->Text, text, n);
}

void get_info_step(MC_ZK_GetParIDInfo_typ* b, uint16_t* event) {
  auto fail = [b, event](uint16_t error) {
    b->ErrorNumber = error;
    b->ErrorInternal = 1;
    b->BusyInternal = 0;
    b->Step = mcPARID_INFO_ERROR;
    *event = McTraceFbError;
  };
  for (int pass = 0; pass < 4; ++pass) {
    const uint8_t before = b->Step;
    switch (b->Step) {
      case mcPARID_INFO_IDLE: {
        b->LatchedParID = 0;
        b->DoneInternal = b->BusyInternal = b->ErrorInternal = 0;
        b->ErrorNumber = 0;
        b->TypeInternal = b->LengthInternal = 0;
        if (b->Execute == 0) return;
        b->ExecuteLatch = 1;
        const McGlobals& g = globals();
        if (g.nc_list == nullptr || g.failed != 0 || g.McNcaction_pParStruct == nullptr) {
          return fail(mcERR_GLOBAL_INIT);
        }
        // 0xFFFF fills the end of the manager's ParID table; it is no parameter.
        if (b->ParID == 0 || b->ParID == mcPARID_FAILED) return fail(mcERR_INVALID_INPUT);
        b->LatchedParID = b->ParID;
        b->BusyInternal = 1;
        *event = McTraceFbExecuted;
        b->Step = mcPARID_INFO_ASKING;
        break;
      }
      case mcPARID_INFO_ASKING: {
        ParIDInfoRecord info{b->LatchedParID, 0, 0, 0};
        const uint16_t r = GetParIDInfo(globals().nc_list, &info, 0);
        if (r == mcNC_RETRY) return;
        if (r != 0 || info.DataType == mcPARID_UNKNOWN || info.Length == mcPARID_UNKNOWN) {
          return fail(mcERR_INVALID_INPUT);
        }
        b->DoneInternal = 1;
        b->BusyInternal = 0;
        b->LengthInternal = info.Length;
        b->TypeInternal = info.DataType == mcTYPE_BYTES
                              ? static_cast<uint16_t>(info.Length * 256u + mcTYPE_BYTES)
                              : info.DataType;
        b->Step = mcPARID_INFO_DONE;
        return;
      }
      case mcPARID_INFO_DONE:
      case mcPARID_INFO_ERROR:
        if (b->Execute != 0) return;
        b->Step = mcPARID_INFO_IDLE;
        break;
      default:
        return fail(mcERR_INVALID_INPUT);
    }
    if (b->Step == before) return;
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_ReadParID(MC_ZK_ReadParID_typ* b) {
  mc::value_block(b, mc::mcFB_READ_PARID);
}

extern "C" void MC_ZK_WriteParID(MC_ZK_WriteParID_typ* b) {
  mc::value_block(b, mc::mcFB_WRITE_PARID);
}

extern "C" void MC_ZK_ReadParIDText(MC_ZK_ReadParIDText_typ* b) {
  if (mc::quiet(*b)) return;
  mc::ParIDRequest r = mc::request_of(*b);
  mc::text_in(&r, b->DataText);
  mc::ReadWriteParID(&r, mc::mcFB_READ_PARID_TEXT);
  mc::take_back(b, r);
  std::memcpy(b->DataText, r.Text, sizeof b->DataText);
}

extern "C" void MC_ZK_WriteParIDText(MC_ZK_WriteParIDText_typ* b) {
  if (mc::quiet(*b)) return;
  mc::ParIDRequest r = mc::request_of(*b);
  mc::text_in(&r, b->DataText);
  mc::ReadWriteParID(&r, mc::mcFB_WRITE_PARID_TEXT);
  mc::take_back(b, r);
}

extern "C" void MC_ZK_GetParIDInfo(MC_ZK_GetParIDInfo_typ* b) {
  if (mc::quiet(*b)) return;
  if (b->Execute == 0) b->ExecuteLatch = 0;
  b->ErrorID = 0;
  b->Done = b->Busy = b->Error = 0;
  b->DataType = b->DataLength = 0;
  uint16_t event = 0;
  mc::get_info_step(b, &event);
  if (event != 0) {
    mc::writeNetTraceInfo(event | (uint32_t{mc::mcFB_GET_PARID_INFO} << 16), nullptr,
                          b->ErrorNumber);
  }
  if (b->ErrorNumber != 0) {
    b->Error = 1;
    b->ErrorID = b->ErrorNumber;
  } else {
    b->Done = b->DoneInternal;
    b->Busy = b->BusyInternal;
  }
  b->DataType = b->TypeInternal;
  b->DataLength = b->LengthInternal;
}
