/*
 * Keeps the state of one ParID request per channel and leaves the answering to a plugged-in drive.
 * cyc_par_requ marks the request outstanding and hands it over; cyc_par_resp then polls the drive
 * and counts its own calls until an answer or the time-out ends the request. Cyclic data come
 * separately from a plugged-in source. Drive and source are single pointers shared by all modules,
 * and both must outlive their use.
 */
#include "cyc_par_standin.h"

#include "moviq/byte_access.h"

namespace man {

namespace {
const NcCycParDrive* g_drive = nullptr;
const NcCycDataSource* g_source = nullptr;
}

void cyc_data_set_source(const NcCycDataSource* source) { g_source = source; }

uint32_t cyc_frames_received(const NcModRecord* module) {
  if (g_source == nullptr || g_source->frames == nullptr) return 0;
  return g_source->frames(g_source->context, module);
}

uint8_t cyc_from_drive_data(const NcModRecord* module, uint8_t channel, NcCycFrDrvData* data) {
  if (g_source == nullptr || g_source->read == nullptr || data == nullptr) return 0;
  return g_source->read(g_source->context, module, channel, data);
}

void cyc_par_set_drive(const NcCycParDrive* drive) { g_drive = drive; }

uint32_t cyc_par_timeout_cycles(const NcModRecord* module) {
  if (module->cycle_time_us == 0) return 1;
  // The division rounds down: 5000 µs at a 2000 µs cycle gives 2 cycles, and 1000 µs gives 0,
  // which is raised to 1.
  const uint32_t cycles = module->timeout_us / module->cycle_time_us;
  return cycles == 0 ? 1 : cycles;
}

uint16_t cyc_par_requ(NcModRecord* module, NcErrRecord* error, uint8_t access,
                      uint8_t /*obj_type*/, uint8_t channel) {
  if (module == nullptr || error == nullptr || channel >= ncMOD_CHANNELS) return 1;
  NcCycParRequest& r = module->channels[channel].cyc_request;
  if (r.outstanding != 0) {
    error->par_id = r.par_id;
    error->error = access == ncACCESS_WRITE ? ncERR_CYC_WRITE_BUSY : ncERR_CYC_READ_BUSY;
    return 1;
  }
  // The limit is written back, so the drive sees a length that fits the data.
  if (r.length > sizeof r.data) r.length = sizeof r.data;
  r.access = access;
  r.outstanding = 1;
  r.wait_cycles = 0;
  r.answer_par_id = 0;
  for (uint8_t& b : r.answer) b = 0;
  if (g_drive != nullptr && g_drive->request != nullptr) {
    g_drive->request(g_drive->context, module, channel, &r);
  }
  return 0;
}

uint16_t cyc_par_resp(NcModRecord* module, NcErrRecord* error, uint8_t channel) {
  if (module == nullptr || error == nullptr || channel >= ncMOD_CHANNELS) return 0;
  NcCycParRequest& r = module->channels[channel].cyc_request;
  if (r.outstanding == 0) return 0;
  const bool answered = g_drive != nullptr && g_drive->answer != nullptr &&
                        g_drive->answer(g_drive->context, module, channel, &r) != 0;
  if (!answered) {
    if (r.wait_cycles < 0xFFFF) ++r.wait_cycles;
    // With a time-out of 2 cycles the first unanswered call returns 1 and the second ends the
    // request.
    if (r.wait_cycles < cyc_par_timeout_cycles(module)) return 1;
    r.outstanding = 0;
    *error = {r.par_id,
              r.access == ncACCESS_WRITE ? ncERR_CYC_TIMEOUT_WRITE : ncERR_CYC_TIMEOUT_READ,
              module->timeout_us};
    return 0;
  }
  r.outstanding = 0;
  // An error answer holds the error number in bytes 0 and 1 and the information in bytes 2 to 5,
  // low byte first.
  if (r.answer_par_id == ncCYC_ERROR_ANSWER) {
    *error = {r.par_id, moviq::get_u16le(r.answer), moviq::get_u32le(r.answer + 2)};
  }
  return 0;
}

}  // namespace man
