// The cam automat: a state machine that couples a slave position (the set
// position of the real axis, or the output of the virtual axis) to a master
// position. Each state holds a cam profile and factors; events (the master
// reaching the end of the state's cam, repetitions, signals, trigger edges,
// event inputs, interval marks, the master leaving the state backwards) move
// the automat from state to state, and each state's entry function places
// the new cam so that the slave stays continuous.
//
// Every axis has two automats (the real axis' and the virtual axis'), the
// same record and code; they differ in their ParID numbers, their abort
// callback, the axis limits they copy and the error FIFO they report into.
// Parameters come only through ParIDs; the factors, compensation distances,
// repetition counts and the maximum master speed are double-buffered so
// that a group of online changes applies at one state change.
//
// Positions are pairs of an i32 integer part (drive units) and an f32
// fraction: sums and differences take the integers first and add the
// fractions as floats; a pair is normalised toward zero. Distances within a
// section are f64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/motion/cam/cam_data.h"
#include "drive/motion/cam/compgear.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "moviq/cam_poly_data.h"
#include "parid/drive_table.h"

namespace drv {

struct CamAutomat;
struct SpfProfile;

// States 0..14 and the end state 15.
inline constexpr unsigned kCamAutStates = 16;
inline constexpr uint8_t kCamAutEndState = 15;
inline constexpr uint8_t kCamAutLastState = 14;
inline constexpr int32_t kCamAutIdle = 255;  // actual state while not running
inline constexpr unsigned kCamAutEventSlots = 5;
inline constexpr unsigned kCamAutMasters = 4;
inline constexpr unsigned kCamAutEventInputs = 4;
inline constexpr unsigned kCamAutMarks = 5;

// Status bits (ParID 900/901).
inline constexpr int32_t kCamAutRunning = 1;
inline constexpr int32_t kCamAutDrives = 2;  // cleared by the generator when it stops the movement

// Internal event bits (`CamAutEventType`).
inline constexpr uint8_t kEvBitSignal1 = 0;         // .. 3
inline constexpr uint8_t kEvBitEndOfState = 4;
inline constexpr uint8_t kEvBitCount = 5;           // ncCOUNT
inline constexpr uint8_t kEvBitStart = 6;           // ncS_START
inline constexpr uint8_t kEvBitTrigger1 = 7;
inline constexpr uint8_t kEvBitTrigger2 = 8;
inline constexpr uint8_t kEvBitBackwards = 9;
inline constexpr uint8_t kEvBitAnd = 10;
inline constexpr uint8_t kEvBitInput1 = 11;         // .. 14
inline constexpr uint8_t kEvBitRelStart1 = 15;      // .. 18
inline constexpr uint8_t kEvBitUnused = 31;
inline constexpr uint32_t kEvSignals = 0xF;
inline constexpr uint32_t kCheckMaskAlways = 0x210;  // end of state, leaving backwards

// Event attributes.
inline constexpr uint8_t kEvAttrAtOnce = 0;
inline constexpr uint8_t kEvAttrWithEnd = 12;

// Compensation modes (`CamAutCompMode`): 0 starts the cam at once, 30..40
// enter it through a compensation gear.
inline constexpr uint8_t kCompModeCam = 0;
inline constexpr uint8_t kCompModeOnlV = 39;
inline constexpr uint8_t kCompModeMaSlAbs = 40;

// Cam types of the actual section (ParID 529/575).
inline constexpr int32_t kCamTypeCam = 0;
inline constexpr int32_t kCamTypeComp = 1;

// Function mode bits (ParID 920/921).
inline constexpr uint32_t kFctNegativeX = 0x1;     // negative master distances are evaluated
inline constexpr uint32_t kFctKeepLimits = 0x2;    // axis limits are not copied into the states
inline constexpr uint32_t kFctBackwardsCam = 0x4;  // a transition while moving backwards starts the cam at its beginning
// Message mode bits (ParID 798/1079).
inline constexpr uint32_t kMsgAlwaysReport = 0x1;
inline constexpr uint32_t kMsgCompError37113 = 0x2;

// Report kinds: one bit each, reported once per start or restart.
inline constexpr uint16_t kReportComp = 1;
inline constexpr uint16_t kReportMasterMin = 2;
inline constexpr uint16_t kReportSetPosMissing = 4;
inline constexpr uint16_t kReportEncoder = 8;
inline constexpr uint16_t kReportTooManyChanges = 16;
inline constexpr uint16_t kReportSlaveMin = 32;
inline constexpr uint16_t kReportSlaveMax = 64;

// Errors of the automat.
inline constexpr uint16_t kErrCompLimits = 5101;        // "Compensation gear: Limit values exceeded"
inline constexpr uint16_t kErrCompLimits2 = 37113;      // the same, with message mode bit 1
inline constexpr uint16_t kErrCompMasterMin = 37108;   // "Calculated compensation distance of master axis limited to minimum"
inline constexpr uint16_t kErrCompSlaveMin = 37102;    // "Calculated compensation distance on slave axis limited to minimum"
inline constexpr uint16_t kErrCompSlaveMax = 37101;    // "Calculated compensation distance on slave axis limited to maximum"
inline constexpr uint16_t kErrTooManyChanges = 5102;    // "Too many changes of cam per cycle (master period too short)"
inline constexpr uint16_t kErrSetPosMissing = 5110;     // "Cam coupling aborted: Cyclic set positions missing"
inline constexpr uint16_t kErrEncoder = 5111;           // "Cam coupling aborted: Encoder error"
inline constexpr uint16_t kErrRestartInactive = 5115;   // "Restart command not possible: The cam automat is not active"
inline constexpr uint16_t kErrStartRange = 5301;        // "Start cam automat linkage not possible: Parameter outside the valid range"
inline constexpr uint16_t kErrAutActive = 5302;         // "Parameter cannot be written: Cam automat active"
inline constexpr uint16_t kErrNextNotInit = 5311;       // "Cam automat: Event leads to non initialized state"
inline constexpr uint16_t kErrEventForComp = 5316;      // "Event type is not possible for entry in compensation gears"
inline constexpr uint16_t kErrCamDataState0 = 5319;     // "Cam data not allowed for state 0"
inline constexpr uint16_t kErrNoValidCamData = 5329;    // "No valid cam data"

// Commands of ParIDs 502 and 551.
inline constexpr uint16_t kCamCmdStart = 260;
inline constexpr uint16_t kCamCmdStop = 261;
inline constexpr uint16_t kCamCmdRestart = 273;

// Abort callback reasons.
inline constexpr uint16_t kAbortEnd = 0;
inline constexpr uint16_t kAbortError = 1;

using CamAutEntryFct = void (*)(CamAutomat* a);
using CamAutSectionFct = void (*)(CamAutomat* a);

// A position pair: integer part in drive units, fraction in (-1, 1).
struct CamPos {
  int32_t integer;
  float fraction;
};
static_assert(sizeof(CamPos) == 8);

// A master source: its position (+ the additive master) of the last cycle.
struct CamAutMaster {
  CamPos cand;
  PosSourcePtrs src;
  uint16_t parid;
  uint8_t unused18[2];
};

// What the double-buffered set holds per state.
struct CamAutStatePar {
  int32_t master_factor;
  int32_t slave_factor;
  int32_t comp_master;  // master compensation distance
  int32_t comp_slave;   // slave compensation distance
  uint16_t initial_count;
  uint8_t unused18[2];
};

struct CamAutParSet {
  float max_master_speed;  // master units/s
  CamAutStatePar state[kCamAutStates];
};

struct CamAutEvent {
  uint8_t bit;        // kEvBit*, 31 = slot unused
  uint8_t next;       // 0..14, 15 = end state
  uint8_t attribute;  // kEvAttr*
  uint8_t action;     // 1 allows a set switch of mode 2
};

struct CamAutStateRec {
  int16_t source;         // master source 0..3
  uint16_t master_parid;  // 0 = the automat's master axis
  uint16_t cam_index;     // 0, 1..14, 0xFFFF linear, 0xFFFE zero
  uint16_t repetitions;   // remaining
  PosSourcePtrs master;
  const CamPolyData* const* profile;  // an entry of the slot copy or of the built-in list
  CamAutCompData comp;
  int32_t min_comp_master;
  int32_t min_comp_slave;
  int32_t max_comp_slave;
  const uint32_t* trig1;  // time stamp sources
  const uint32_t* trig2;
  uint32_t event_mask;
  uint32_t check_mask;
  uint32_t and_mask;
  CamAutEntryFct entry;
  uint8_t comp_mode;  // ParID 510
  uint8_t unused[3];
  int32_t lead_in;    // master units
  CamAutEvent event[kCamAutEventSlots];
};

struct CamAutMark {
  int32_t threshold;
  int32_t increment;
  uint32_t bits;
  CamAutMark* next;
};

struct CamAutEventInput {
  I4Source watched;
  int32_t last;
  CycFctEl el;
  CamPos latch;  // master at the last rising change
  CamAutomat* owner;
  uint16_t parid;
  uint8_t bit;
  uint8_t unused;
};

// The actual section.
struct CamAutSection {
  CamPos master_len;  // relative master distance at which the section ends
  int32_t cam_master_len;  // master factor x master period
  CamPos slave_dist;
  CamPos cam_slave;  // slave factor x slave period (x the factor ParID value)
  int32_t poly_count;
  const CamPoly* polys;
  int32_t leadin_master;
  float leadin_slave;
  CamAutSectionFct fct;
  int32_t master_factor;
  int32_t slave_factor;
  float inv_master_factor;
  int32_t comp_master;
  int32_t comp_slave;
  const CamPolyData* profile;
  CamAutStateRec* state;
  uint16_t source;        // actual master source
  uint16_t comp_error;    // 5101 or 37113
  int16_t change_counter;
  uint16_t report_mask;
  uint32_t message_mode;   // ParID 798/1079
  uint32_t function_mode;  // ParID 920/921
  uint32_t ncs_start_mode; // ParID 926/927
};

struct CamAutomat {
  CamAutMaster master_src[kCamAutMasters];
  void (*abort)(uint16_t reason);
  CamAutParSet par[2];
  const CamPolyData* slot_copy[kCamAutSlotCopy];
  CamPoly comp_profile[kCompSections];
  float onl_dv_max;
  float onl_ddv_max;
  uint8_t slot_refresh;
  uint8_t first_cycle;
  uint8_t onl_prev_valid;
  uint8_t sets_switched;
  uint8_t switch_mode;       // requested set switch, 0 none
  uint8_t factor_from_parid;
  uint8_t start_state;       // ParID 495/496
  uint8_t write_state;       // ParID 507/556
  uint8_t write_event;       // ParID 508/557
  uint8_t write_mark;        // ParID 1204/1206
  uint8_t unused[2];
  // Status (read by their ParIDs; a narrower ParID reads the low bytes).
  int32_t act_state;         // 517/566
  int32_t cam_type;          // 529/575
  uint32_t event_status;     // 760/761
  int32_t transitions;       // 627/628
  int32_t status;            // 900/901
  int32_t act_cam_index;     // 633/634
  int32_t lock;              // 527/573
  CamAutParSet* active;
  CamAutParSet* shadow;
  int32_t master_start;      // 504/553
  CamAutMark mark[kCamAutMarks];
  CamAutMark* cur_mark;
  int32_t rel_start;         // 549/550
  CamAutStateRec* wr_state;
  CamAutEvent* wr_event;
  CamAutSection sec;
  // Triggers.
  uint32_t trig1_last;
  uint32_t trig2_last;
  int32_t trig1_delay;       // µs, 588/918
  int32_t trig2_delay;       // µs, 589/919
  int32_t master_latch1;
  int32_t master_latch2;
  int32_t slave_latch1;
  int32_t slave_latch2;
  int32_t slave_latch_prev;
  I4Source slave_latch_src;  // 605/606
  uint16_t slave_latch_parid;
  uint8_t unused_latch[2];
  CamAutEventInput input[kCamAutEventInputs];
  // Positions.
  CamPos master;
  CamPos prev_master;
  PosSourcePtrs act_master;
  IntFloSource add_master;   // 579/580
  IntFloSource add_slave;    // 581/582
  IntFloSource factor_src;   // 795/796
  uint16_t add_master_parid;
  uint16_t add_slave_parid;
  uint16_t factor_parid;
  uint8_t unused_src[2];
  alignas(8) double w;       // relative master distance in the section
  float w_f32;               // 1075/1076
  int32_t pos_shift;         // 924
  CamPos set;                // 771
  CamPos master_off;         // 619/621
  CamPos base;               // interval base
  PosSourcePtrs interval_master;
  CamPos slave_off;          // 620/622
  CamPos slave;              // 1067/1068
  float onl_inc;
  float onl_inc_change;
  float onl_target_prev;
  CamPos add_slave_start;
  CamAutStateRec state[kCamAutStates];
};
static_assert(offsetof(CamAutomat, w) % 8 == 0);

inline constexpr unsigned kCamAutReal = 0;
inline constexpr unsigned kCamAutVirtual = 1;
inline constexpr unsigned kCamAutomats = 2;

// Built-in profiles the states use besides the slots: {zero, linear}.
extern const CamPolyData* const special_mod_list[2];

// Axis start-up, after the caller stored the abort callback.
void init_camaut_first(CamAutomat* a);
void init_glob_para(CamAutomat* a);
void init_state_para(CamAutomat* a, unsigned state);
// Start: 0 started, 1 refused (answered). The caller set the automat's set
// position to the generator's set position; the generator's speed and
// acceleration per cycle seed a start inside an online compensation
// (relative start distance -1).
uint16_t init_camaut_start(CamAutomat* a, const SpfProfile* gen = nullptr);
// Restart from a new set position: the slave offset absorbs the jump.
void init_camaut_restart(CamAutomat* a, int32_t set_int, float set_frac);
// One cycle.
void camaut_cycle(void* automat);
// The axis limits (units/s, units/s²) into every state's compensation data,
// unless function mode bit 1 is set.
void init_camaut_axlim(CamAutomat* a, float v_max, float a_max);

// The entry functions of mode 0, the base state and the end state.
void change_state_to_cam(CamAutomat* a);
void change_state_to_base(CamAutomat* a);
void change_state_to_terminate(CamAutomat* a);
// The entry functions through a compensation gear, modes 30..40.
void change_state_to_onlycomp(CamAutomat* a);         // 30
void change_state_to_withcam(CamAutomat* a);          // 31
void change_state_to_ma_latchpos(CamAutomat* a);      // 32
void change_state_to_sl_abs(CamAutomat* a);           // 33
void change_state_to_sl_latchpos(CamAutomat* a);      // 34
void change_state_to_onlycomp_direct(CamAutomat* a);  // 35
void change_state_to_v_comp_a(CamAutomat* a);         // 36
void change_state_to_v_comp_x(CamAutomat* a);         // 37
void change_state_to_v_comp_y(CamAutomat* a);         // 38
void change_state_to_onl_v(CamAutomat* a);            // 39
void change_state_to_masl_abs(CamAutomat* a);         // 40
// The entry function of a compensation mode of a state other than 0, null
// for a value that is no mode.
CamAutEntryFct camaut_entry_of_mode(uint8_t mode);

// The interval grid from the interval master.
void calc_x_offs(CamAutomat* a);

// The real axis' abort callback (the set value generator).
void sgen_cam_abortfct(uint16_t reason);

// The ParID registrations of both automats.
std::span<const ParIdBinding> camaut_bindings();

}  // namespace drv
