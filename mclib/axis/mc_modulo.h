// The integer position arithmetic of the library's axes: the split of a
// position into a whole-period part and a position within the period, the
// counting range of an absolute multiturn encoder and its multiturn phase,
// the carrying of whole encoder ranges between the working words of an
// endless position, and the corrections that rebuild an endless position
// after a power cycle.
//
// Positions are i32 drive units and wrap as the drive's do. A product of two
// 32-bit values is formed in 64 bits; a division of such a product is an
// unsigned 64-bit division by the divisor widened with its sign (the
// operands are non-negative in use). Encoder data whose divisors are 0 never
// reach a division: the set-up refuses them, the other functions leave
// their state unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

namespace mc {

inline constexpr uint16_t mcERR_HOMING_NOT_POSSIBLE = 29214;  // "Homing procedure not possible"
inline constexpr uint8_t mcCOUNT_DIR_NEGATIVE = 255;

// x reduced into [0, period), period > 0 (the Euclidean remainder).
int32_t reduce_to_period(int32_t x, int32_t period);

// Both period offsets := raw - new, both positions within the period := new.
void ModuloSetOffset(McModuloData* m, int32_t raw, int32_t new_pos);
// The commanded period offset and position from position x, and the
// commanded position in user units.
void InitCommandedOffsetAndPosition(McObj* obj, int32_t x);

// The actual period offset and position within the period from raw
// position x, after a change of the period.
void ModuloInit(McModuloData* m, int32_t x);
// The per-cycle update from raw position x: at most one period per call, so
// a jump of more than one period is caught up over several calls.
void Modulo(McModuloData* m, int32_t x);
// Carries one encoder range per direction between working word 0 and the
// endless offset of a modulo axis, keeping words 1 and 2 in step.
void ModuloMT(McObj* obj);
// The same for an axis without period, between words 0 and 3.
void HandleEncoderOverflow(McObj* obj);
// Keeps a drive encoder's position within its range: [0, R] counting
// positively, [-R, 0] negatively.
void HandleEncoderOverflowExtEncoder(EndlessPosExtEncSlot* slot);

// Greatest common divisor with the remainder of truncating division;
// GCD(a, 0) = a.
int64_t GCD(int64_t a, int64_t b);
// 1 when x > 0 has exactly one bit set.
uint8_t InputIsTwoPowN(int32_t x);
// The smallest power of two that is at least k, and at least 2; k at most
// 2^30.
int32_t NextDivisor(int32_t k);

// The encoder position in drive units from its data block; 0 when the block
// has a zero divisor.
int64_t CalculateAbsoluteEncoderPositionLL(const EncPosDataBlock& e);
int32_t CalculateAbsoluteEncoderPosition(const EncPosDataBlock& e);
// The encoder position within the (possibly reduced) multiturn range of the
// axis's modulo data; 0 when a divisor is 0.
int32_t RecoverMTPhase(const McObj& obj);

// Fills the encoder range data of a real axis from its encoder data block
// (the multiturn range already set from it): act_pos the actual position,
// homing_offset the drive's homing offset, restoring 1 while an endless
// position is being restored (the working words then stay). 0, or 29214
// when the encoder data cannot give a range (a divisor of 0, a wide range
// whose multiturn range is no power of two, or values beyond 32 bits).
uint16_t EncoderRangeSetup(McObj* obj, int32_t act_pos, int32_t homing_offset,
                           uint8_t restoring);

// Corrections before a restore. CorrectMTDiff takes the record's word 0.
void CorrectMTDiff(McObj* obj, int32_t record_word0);
// The restore reference of a modulo axis after CorrectMTDiff.
int32_t MTRestoreReference(const McObj& obj);
// An axis without period; its restore reference is then working word 3.
void CorrectRefOffset(McObj* obj);
// The restore reference of an axis without period whose range is wide.
int32_t GetRefOffsetGTDINT(const McObj& obj, int32_t record_word0, int32_t record_word3);
void CorrectRefOffsetExtEnc(EndlessPosExtEncSlot* slot);

}  // namespace mc
