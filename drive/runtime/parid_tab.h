// The drive's ParID table (ParIDs 0..1799 and the closing entry 1800): one
// row per ParID with its variable, its write handler and its attribute word,
// filled from the ParID catalogue's rows at module start. Each firmware
// module registers the variables and handlers of its rows; the rows that no
// module registers are served by the stand-in store (parid_standin.h).
#pragma once

#include <cstdint>
#include <span>

#include "parid/drive_table.h"

namespace drv {

// The table; a ParID indexes it directly.
extern ParIdTabEntry parid_tab[kParIdTabSize];
// The variable of rows without one.
extern uint32_t nil_buf;

// Fills the table from the catalogue and attaches every module's
// variables and handlers: 0, or 1 when a registration names a ParID without
// a row or the stand-in store cannot hold the remaining rows.
uint16_t init_parid_tab();

// The variable of a row for the current axis (`glax` added for a row whose
// variable lies in the axis record); null for ParIDs from 1800 up.
uint8_t* parid_var_ptr(uint16_t parid);
// A row's value for the current axis, read or written through its variable
// (little endian; 0 for a row without one).
uint8_t parid_row_u8(uint16_t parid);
uint16_t parid_row_u16(uint16_t parid);
uint32_t parid_row_u32(uint16_t parid);
float parid_row_f32(uint16_t parid);
void parid_put_row_f32(uint16_t parid, float value);

// The registrations of the modules built, each a static table.
std::span<const ParIdBinding> error_fifo_bindings();
std::span<const ParIdBinding> blk_transfer_bindings();
std::span<const ParIdBinding> sim_hw_bindings();
std::span<const ParIdBinding> comm_cycle_bindings();
std::span<const ParIdBinding> cyc_data_bindings();
std::span<const ParIdBinding> service_par_bindings();
std::span<const ParIdBinding> master_channel_bindings();
std::span<const ParIdBinding> par_sequ_bindings();

}  // namespace drv
