// The start and the exit of the function-block library: it binds to the
// manager through ncalloc, lays out the McList in one block, links its axis
// objects into the manager's NC object headers and registers its two
// per-cycle functions in the NcList; at exit it undoes this in the order
// that keeps the manager from calling into a freed block.
#pragma once

#include <cstdint>

#include "mc_list.h"

namespace mc {

// 0 started; 10690 the manager has no NC configuration; 29498 the start
// failed (the reason logged with number 29499).
uint16_t initMCLibrary();
// Module entries: act only at phase 1; return 0.
uint32_t mc_init(uint32_t phase);
uint32_t exitMCLibrary(uint32_t phase);

// The OS look-up of a function by name; a miss with report mode 1 logs
// fatally, another non-zero mode as a warning, mode 0 not at all.
uint16_t GetFPAsLib(const char* name, void** address, uint8_t report_mode);

// The NC object header of an object type (1 axis, 4 virtual axis) and
// channel in a module's object chain, or null.
NcObjRecord* getP_ObjEle(NcModRecord* module, uint16_t type, uint16_t channel);

// Fills the PLCopen parameters of an axis object from its axis structure.
void setPLCopenParameters(McObj* obj, const MOVIQAXIS_typ* axis);
// The two parts of them that follow parameter groups of the axis: the
// limits (software ends, lag error, maximum speed, acceleration and
// deceleration, from axis bytes 376..427) and the basis movements (the
// velocity override and the six basis-move values, from 752..783), in user
// units.
void setPLCopenLimits(McObj* obj, const MOVIQAXIS_typ* axis);
void setPLCopenBasisMove(McObj* obj, const MOVIQAXIS_typ* axis);

// Makes every receive channel of the library's drive channels that receives
// master positions from M's axis or virtual axis configure itself again:
// clears their configured and chosen bytes.
void ClearMasterInInformation(const McMod* mod);

// The two McParIDTables: ParID per role, 0 where the axis kind lacks it.
extern const uint16_t kRealAxisParIDs[mcPARID_ROLES];
extern const uint16_t kVirtualAxisParIDs[mcPARID_ROLES];
// Fills the cam automat default image (mcDEFAULT_IMAGE_SIZE bytes).
void fill_default_image(uint8_t* image);

}  // namespace mc
