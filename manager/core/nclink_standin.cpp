// Stand-in of the NC-test link (see nclink_standin.h).
#include "nclink_standin.h"

namespace man {

void nclink_init(NcList* /*list*/) {}
void nclink_cmd_exe(NcList* /*list*/) {}
void nclink_cmd_tst(NcList* /*list*/) {}
uint8_t nclink_data_present(const NcList* /*list*/) { return 0; }
void ResetCommandNcMod(NcModRecord* /*module*/) {}
uint8_t TestCommandNcMod(const NcModRecord* /*module*/) { return 0; }

}  // namespace man
