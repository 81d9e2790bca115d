// The records and constants that cross the deliverables of the package.
#pragma once

#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_anchor.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_data_module.h"
#include "moviq/nc_idle_msg.h"
#include "moviq/nc_object.h"
#include "moviq/nc_oz_funct.h"
#include "moviq/net_trace.h"
