// The cam data slots of an axis and the evaluation of cam profiles.
//
// Cam profiles (`CamPolyData`) reach the axis as data blocks (ParID 500, or
// the group 432 that also selects the slot) into 20 numbered slots: the cam
// automat's states use slots 1..14, the curve function block slots 1..20.
// Every download is checked before it is stored; the stored profile is the
// download buffer itself. A replaced profile stays in one of its slot's three
// holders while an automat's slot copy still points at it or a curve block
// counts it, and is returned to the heap at a later download into the same
// slot once neither holds it. Slots are never emptied.
//
// Positions in a profile are profile units: x master units, y slave units.
#pragma once

#include <cstdint>
#include <span>

#include "moviq/cam_poly_data.h"
#include "parid/drive_table.h"

namespace drv {

// Slot indices: 1..20 hold downloads (0 is never filled); the automat's
// states use 1..14.
inline constexpr uint16_t kCamSlotFirst = 1;
inline constexpr uint16_t kCamSlotLast = 20;
inline constexpr uint16_t kCamAutSlotLast = 14;
inline constexpr unsigned kCamSlots = kCamSlotLast + 1;
inline constexpr unsigned kCamHolders = 3;
// The automat's copy of slots 0..14.
inline constexpr unsigned kCamAutSlotCopy = kCamAutSlotLast + 1;

// Indices that select a built-in profile instead of a slot.
inline constexpr uint16_t kCamIndexLinear = 0xFFFF;    // the linear profile y = x
inline constexpr uint16_t kCamIndexZero = 0xFFFE;      // the zero profile (automat)
inline constexpr uint16_t kCamIndexCurveOwn = 0xFFFC;  // the curve block's own profile

// Lengths a download may announce, bytes.
inline constexpr uint32_t kCamDataLengthMin = 48;
inline constexpr uint32_t kCamDataLengthMax = 4624;

// Errors and warnings.
inline constexpr uint16_t kErrCamUploadMissing = 5300;  // "Data block for upload is not available"
inline constexpr uint16_t kErrCamDataMissing = 5303;    // "Cam data not available at index"
inline constexpr uint16_t kErrCamFormat = 5304;         // "Format error in cam data"
inline constexpr uint16_t kErrCamDataInUse = 5315;      // "Download error: Cam data in use by cam automat or function block"
inline constexpr uint16_t kWarnCamSlavePeriod = 37111;  // "Cam data: Difference between polynomial value y(xn) and slave period"
inline constexpr uint16_t kWarnCamPolyLimit = 37112;    // "Polynomial within cam data exceeds limit value"

// Format errors of a download: the information of 5304.
inline constexpr uint16_t kCamFormatOk = 0;
inline constexpr uint16_t kCamFormatCount = 1;         // polynomial count not 1..128, or not in the block
inline constexpr uint16_t kCamFormatStart = 2;         // an automat slot's profile does not start at 0
inline constexpr uint16_t kCamFormatEndX = 4;          // an end x negative, decreasing or invalid
inline constexpr uint16_t kCamFormatMasterPeriod = 5;  // the last end x is not the master period
inline constexpr uint16_t kCamFormatSlavePeriod = 6;   // y(last end) - y(0) is not the slave period, or invalid
inline constexpr uint16_t kCamFormatPeriodMin = 7;     // master period below 1
inline constexpr uint16_t kCamFormatLength = 8;        // announced length outside 48..4624
inline constexpr uint16_t kCamFormatReserved = 9;      // a reserved word not 0

// Codes of the polynomial limit check (the information of 37112).
inline constexpr uint32_t kCamCheckJumpBefore = 1;  // a0 is not the previous polynomial's end value
inline constexpr uint32_t kCamCheckJumpAfter = 2;   // the next a0 is not this polynomial's end value
inline constexpr uint32_t kCamCheckAccPos = 3;      // acceleration in positive motion above ParID 121
inline constexpr uint32_t kCamCheckDecPos = 4;      // deceleration in positive motion above ParID 122
inline constexpr uint32_t kCamCheckAccNeg = 5;      // acceleration in negative motion above ParID 123
inline constexpr uint32_t kCamCheckDecNeg = 6;      // deceleration in negative motion above ParID 124
inline constexpr uint32_t kCamCheckSpeedPos = 7;    // speed above ParID 119
inline constexpr uint32_t kCamCheckSpeedNeg = 8;    // speed below -ParID 120

// A holder of a slot: a profile that was stored in it and the number of
// curve blocks that use that profile.
struct CamDataHolder {
  CamPolyData* profile;  // null: empty
  int32_t use_count;
};

struct CamDataSlots {
  uint32_t index;      // ParID 501: slot of uploads, downloads and checks, 1..20
  uint32_t announced;  // bytes announced by the running download, 0 when none
  CamDataHolder holder[kCamSlots][kCamHolders];
  CamPolyData* slot[kCamSlots];  // each slot's current profile, null while empty
  uint32_t length[kCamSlots];    // bytes of each slot's stored block
  // The profile that an open upload of ParID 500 reads: it is not released
  // while the upload runs.
  const CamPolyData* upload_profile;
};

struct CamAutomat;  // camaut.h

// Built-in profiles: the linear profile y = x (periods 1 and 1; a second copy
// serves the curve block), the zero profile (periods 0 and 0), and the
// profile of a curve block that was given none (x period 1000000000, y
// period 0, one zero polynomial: it yields 0 everywhere).
extern const CamPolyDataN<1> one_mod;
extern const CamPolyDataN<1> one_mod_curve;
extern const CamPolyDataN<1> zero_mod;
extern const CamPolyDataN<1> dummy_mod;

// Axis start-up: download index 1.
void init_camaut_download();

// Both stages of a download of the current axis into the slot of the
// download index, as the data-block transfer calls its handler: while the
// transfer opens, the announced length is checked; with the complete block,
// the block is checked and stored. 0, or the format error (kCamFormat*) that
// the handler answers with 5304; a block that finds no free holder is
// answered 5315 here and gives 0.
uint16_t download_poly_data();

// ParID handlers.
void aut_wr_index(ParIdWrRec* rec);          // 501
void aut_wr_index_data(ParIdWrRec* rec);     // 432
void aut_rdwr_poly_data(ParIdWrRec* rec);    // 500, also before a read
void aut_wr_poly_check(ParIdWrRec* rec);     // 770

std::span<const ParIdBinding> cam_data_bindings();

// Binds a curve block to the profile of `new_index` (1..20, or 0xFFFF /
// 0xFFFC for the linear profile) and releases its use of `old_profile` in
// slot `old_index`: the new profile, or null after the error answer (41/53
// for an index outside 1..20, 5303 for an empty slot), the old use kept.
const CamPolyData* get_curve_fb_data_ptr(uint16_t old_index, const CamPolyData* old_profile,
                                         uint16_t new_index);

// Profile evaluation. A profile's polynomial for x is the first whose end x
// lies above x (a polynomial ending exactly at x is left for the next);
// beyond the last end x the last polynomial is extrapolated, before 0 the
// first.

// The automat's actual section at x, in double precision; x < 0 counts as 0
// unless the automat's function mode bit 0 is set.
double poly_function(const CamAutomat* automat, double x);
// The same with the slope (slave units per master unit) in `slope`.
double diff_poly_func(const CamAutomat* automat, double x, double* slope);
// The same for a given profile, with the automat's function mode.
double diff_poly_modp(const CamAutomat* automat, double x, const CamPolyData* profile,
                      double* slope);
// Polynomials `polys` (count at least 1) at x, with the automat's function
// mode; the slope in `slope` unless it is null.
double diff_poly_polys(const CamAutomat* automat, const CamPoly* polys, int32_t count, double x,
                       double* slope);
// A profile at x in single precision; the curve block's linear profile
// gives x itself.
float polynom_function(float x, const CamPolyData* profile);
// Polynomial n (1-based) of `polys` at its end, and its slope there.
float polynom_xe(int32_t n, const CamPoly* polys);
float diff_polynom_xe(int32_t n, const CamPoly* polys);
// One polynomial at u and its slope there, in single precision (Horner).
float y_poly_k6(float u, const CamPoly* poly);
float dydx_poly_k6(float u, const CamPoly* poly);

}  // namespace drv
