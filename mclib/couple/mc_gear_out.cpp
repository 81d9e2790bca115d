#include "mc_gear_out.h"

#include "mc_basis_move.h"
#include "mc_engine_wrapper.h"

namespace {

using mc::FieldCopy;

#define MC_MAP(inst, rec)                                                              \
  FieldCopy {                                                                          \
    offsetof(MC_GearOut_typ, inst), offsetof(BasisMoveRecord, rec),                    \
        sizeof(MC_GearOut_typ::inst) == sizeof(BasisMoveRecord::rec)                   \
            ? sizeof(MC_GearOut_typ::inst)                                             \
            : 0u                                                                       \
  }

// Every move parameter of the record stays 0: the slave goes on at its speed.
constexpr FieldCopy kDecouple[] = {
    MC_MAP(Slave, Axis),           MC_MAP(ErrorID, ErrorID),
    MC_MAP(LatchedSlave, latched), MC_MAP(InternalErrorID, error_id),
    MC_MAP(State, state),          MC_MAP(ParListToken, token),
    MC_MAP(CommandCounter, counter), MC_MAP(Execute, Execute),
    MC_MAP(Done, Done),            MC_MAP(Busy, Busy),
    MC_MAP(Error, Error),          MC_MAP(ExecuteLatch, prev_execute),
    MC_MAP(DoneInternal, done),    MC_MAP(ErrorInternal, error),
    MC_MAP(EdgePending, edge)};
static_assert(mc::widths_match(kDecouple));

#undef MC_MAP

bool quiet(const BasisMoveRecord& r) {
  return r.Execute == 0 && r.Done == 0 && r.Busy == 0 && r.Error == 0;
}

}  // namespace

extern "C" void MC_GearOut(MC_GearOut_typ* p) {
  mc::run_engine_wrapper<BasisMoveRecord>(p, kDecouple, quiet, mc::BasisMove, mc::mcFB_GEAR_OUT);
}

extern "C" void MC_CamOut(MC_CamOut_typ* p) {
  mc::run_engine_wrapper<BasisMoveRecord>(p, kDecouple, quiet, mc::BasisMove, mc::mcFB_CAM_OUT);
}
