// The web diagnostics' NC object list and the answers built from it: the
// object list (actions 2 and 11), the axis information of one axis or of
// all (3), their error lists (4), the trace information (10) and the basic
// information (12). Each action runs in the
// diagnostics task; it answers with an error number (0 done) and, when it
// answered with a text, the slot that holds it. A release request frees the
// action's answer and builds nothing.
#pragma once

#include <cstdint>

#include "dgx_motion.h"

namespace man {

// Frees an answer (nothing without one): 0, or 32755.
uint16_t dgx_free_answer(DgxAnswerSlot* slot);

// The entry whose address is `ident` in the current list, or null.
DgxNcObjEntry* DgxMotion_NcObjIdent_of_Axis(DgxMotionState& state, uint32_t ident);

// Actions 2 (`rebuild`) and 11.
uint16_t DgxMotionAction_CreateNcObjList(NcList* list, DgxMotionState& state, uint32_t ident,
                                         bool rebuild, bool release, DgxAnswerSlot** answer);
// Action 3: one axis (`ident` of its entry) or all (`ident` 0).
uint16_t DgxMotionAction_CreateAxisInfo(NcList* list, DgxMotionState& state, uint32_t ident,
                                        bool release, DgxAnswerSlot** answer);
// Action 4: the error list of one axis (`ident` of its entry) or of all
// (`ident` 0), newest record first.
uint16_t DgxMotionAction_CreateErrorInfo(NcList* list, DgxMotionState& state, uint32_t ident,
                                         bool release, DgxAnswerSlot** answer);
// Action 10: the trace status, the loaded configuration's name and the
// errors of the diagnostics' trace object, each acknowledged as it is read
// (at most 20 a request; the rest stay for the next one).
uint16_t DgxMotionAction_GetParTraceInfo(NcList* list, DgxMotionState& state, uint32_t ident,
                                         bool release, DgxAnswerSlot** answer);
// Action 12.
uint16_t DgxMotionAction_GetBasicInfo(NcList* list, DgxMotionState& state, uint32_t ident,
                                      bool release, DgxAnswerSlot** answer);

// The status of the parameter trace: 0 none running, 1 started by the
// diagnostics' trace object, 2 started by another one, 3 stop requested.
uint8_t dgx_trace_status(const NcList* list);

}  // namespace man
