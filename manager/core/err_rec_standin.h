// Stand-in until the issue "Manager: error records and the network trace":
// entering an error record into an object's error list, as far as the
// configuration readers need it. The record becomes the displayed one when
// nothing is displayed, else it is queued in the object's error FIFO while
// there is room; the counter of its class is raised. No time stamp, no
// network-trace entry and no lock yet. Also the initialisation of an empty
// record FIFO, which the list build needs.
#pragma once

#include <cstdint>

#include "moviq/nc_object.h"

namespace man {

// Always 0.
uint16_t write_err_rec(NcObjRecord* object, const NcErrRecord* record);

// An empty FIFO of `count` entries of `entry_size` bytes behind its header.
// The offsets are 16-bit: a FIFO is cut to the entries they can reach.
void nc_fifo_init(NcFifo* fifo, uint16_t entry_size, uint32_t count);

}  // namespace man
