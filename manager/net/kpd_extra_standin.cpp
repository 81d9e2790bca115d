// Stand-in of the extra drive-over-I/O instance (see kpd_extra_standin.h).
#include "kpd_extra_standin.h"

namespace man {

void extra_KPD_task_TK_begin_funct(void* /*kpd_extra*/, uint8_t /*hook*/) {}

}  // namespace man
