// Stand-in until the issue "Manager: error records and the network trace":
// entering an error record into an object's error list, as far as the
// configuration readers need it. The record becomes the displayed one when
// nothing is displayed, else it is queued in the object's error FIFO while
// there is room; the counter of its class is raised. No time stamp, no
// network-trace entry and no lock yet.
#pragma once

#include <cstdint>

#include "moviq/nc_object.h"

namespace man {

// Always 0.
uint16_t write_err_rec(NcObjRecord* object, const NcErrRecord* record);

}  // namespace man
