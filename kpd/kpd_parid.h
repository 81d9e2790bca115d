// The drive-over-I/O build's own parameters, ParIDs 64200..64250: the
// scaling of the servo and stepper outputs, the ranges of the encoder
// counters, the delay of the drive output's time stamp and the stepper
// output mode. They have a table of their own beside the ParID table; the
// parameter message functions serve every request in the range from it.
#pragma once

#include <cstdint>
#include <span>

#include "parid/drive_table.h"

namespace drv {

struct ParIdWrRec;

// The table, indexed by ParID - 64200.
extern ParIdTabEntry kpd_parid_tab[kKpdParIdTabSize];

// Whether a ParID is one of the table's: (p + 1336) mod 65536 <= 50.
inline bool kpd_parid_in_range(uint16_t parid) {
  return static_cast<uint16_t>(parid + 1336u) < kKpdParIdTabSize;
}
// The table's entry of a ParID in the range.
inline ParIdTabEntry& kpd_parid_entry(uint16_t parid) {
  return kpd_parid_tab[static_cast<uint16_t>(parid - kKpdFirstParId)];
}
// The variable of an entry for the current axis; null without one.
uint8_t* kpd_parid_var_ptr(uint16_t parid);

// Fills the table from the catalogue with this build's variables and
// handlers: 0, or 1 when a registration names an empty entry.
uint16_t init_kpd_parid_tab();

// Errors of the table's handlers.
// "Change mode for servo drive adjustment not allowed"
inline constexpr uint16_t kErrKpdDriveMode = 31261;

// Handlers.
void kpd_wr_servo_max_output(ParIdWrRec* rec);        // 64201
void kpd_wr_enc_measurement_length(ParIdWrRec* rec);  // 64225
void kpd_wr_enc2_measurement_length(ParIdWrRec* rec); // 64237
void kpd_wr_drive_if(ParIdWrRec* rec);                // 64232, 64233, 64234
void cmParId_PARID_SETPOS_OUT_DELAY_US(ParIdWrRec* rec);  // 64238
void kpd_wr_drive_mode(ParIdWrRec* rec);              // 64250

}  // namespace drv
