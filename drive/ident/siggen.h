// The test-signal generator of an axis: one excitation value per step, a
// sine, a square wave, a pseudo-random binary sequence (PRBS), a sawtooth, a
// linear chirp or a chirp with a trapezoidal envelope, scaled by an
// amplitude and shifted by an offset. It is configured through ParIDs 811 to
// 816, 1117 and 1118, and its output is ParID 815: a control-loop input that
// takes its value from a ParID follows the generator when it is set to 815.
//
// The generator steps twice per drive cycle, at the end of sub-cycles 3 and
// 7, from the axis' sub-cycle hook (`irq_hook`, the schedule's `ident_tune`
// slot) when a type 1..6 is written, or from the hook of an identification
// or tuning run that calls `signalgen` itself. At the standard 400 us cycle
// that is 5000 steps per second; other cycle times scale the step rate and
// the chirp's phase factors with it. A period of N steps restarts at step 0;
// after a restart the first step computes sample 1, and sample 0 is the last
// sample of every period.
#pragma once

#include <cstdint>
#include <span>

#include "parid/drive_table.h"

namespace drv {

// Signal types (ParID 811).
inline constexpr uint32_t kSigGenOff = 0;
inline constexpr uint32_t kSigGenSine = 1;
inline constexpr uint32_t kSigGenSquare = 2;
inline constexpr uint32_t kSigGenPrbs = 3;
inline constexpr uint32_t kSigGenSawtooth = 4;
inline constexpr uint32_t kSigGenChirp = 5;
inline constexpr uint32_t kSigGenTrapezoidChirp = 6;

// Shift-register lengths of the PRBS (ParID 816).
inline constexpr uint32_t kSigGenPrbsOrderMin = 2;
inline constexpr uint32_t kSigGenPrbsOrderMax = 16;
// The register a PRBS starts from.
inline constexpr uint32_t kSigGenLfsrStart = 7;

// Steps per period while no frequency gives one (2^23), and its reciprocal.
inline constexpr int32_t kSigGenPeriodMax = 8388608;
inline constexpr float kSigGenPeriodMaxFrac = 1.1920929e-7f;

struct SigGenState {
  uint32_t sg_type;        // ParID 811 (u8 value)
  uint32_t sg_prbs_order;  // ParID 816 (u8 value): 2..16; 0 until written
  float sg_amplitude;      // ParID 812
  float sg_offset;         // ParID 813
  float sg_frequency;      // Hz, ParID 814 (PRBS: bits/s; chirps: repetitions/s)
  float sg_output;         // ParID 815
  float sg_chirp_f_start;  // Hz, ParID 1117
  float sg_chirp_f_stop;   // Hz, ParID 1118
  void (*sg_wave_fn)();    // waveform of the type
  int32_t sg_period;       // N, steps per period
  float sg_period_frac;    // 1 / N
  int32_t sg_step;         // k, 0..N - 1
  float sg_square_sign;    // +1 or -1
  float sg_saw_slope;      // amplitude / N
  uint32_t sg_lfsr;        // PRBS shift register
  int32_t sg_lfsr_out_bit; // the register bit that is output and fed back
  int32_t sg_lfsr_tap1;    // feedback bit numbers
  int32_t sg_lfsr_tap2;
  int32_t sg_lfsr_tap3;
  uint32_t sg_lfsr_tap_mask;  // 1: taps 2 and 3 take part in the feedback
  float sg_chirp_c0;       // f_start x pi x step time
  float sg_chirp_c1;       // f_start x 2 pi x step time
  float sg_chirp_c2;       // f_stop x pi x step time
};
static_assert(sizeof(SigGenState) == 92);

// Start values; the sub-cycle hook becomes the empty function.
void init_signalgen();

// Write handler of ParIDs 811..814, 816, 1117 and 1118.
struct ParIdWrRec;
void sige_para_wr(ParIdWrRec* rec);

// One step of the current axis' generator.
void signalgen();

// The waveforms, called only through `sg_wave_fn`.
void signalgen_sinus();
void signalgen_rechteck();
void signalgen_psrnd();
void signalgen_saegez();
void signalgen_chirp();
void signalgen_chirp_trapez();

std::span<const ParIdBinding> siggen_bindings();

}  // namespace drv
