// The cam-controller programming of the digital cam switches: the entries
// that set up a drive cam-controller block (block type 21) for one switch
// track and write its switch records. A cam switch creates the block in the
// drive that carries the output; the block compares the master position with
// the first-on and last-on positions of the active record's switch points,
// repeated every interval from the start position.
//
// The checks here catch what the drive would take silently: a NaN or
// infinite switch position, period, hysteresis or a product with the master
// units factor that leaves the float range gives mcERR_INVALID_INPUT before
// any entry is built. Finite positions outside 0..2^31 drive units, or a last
// position below its first, are refused by the drive itself.
#pragma once

#include <cstdint>

#include "mc_list.h"
#include "mc_move_list.h"

namespace mc {

inline constexpr uint16_t mcCAMCON_BLOCK_TYPE = 21;
inline constexpr uint8_t mcCAMCON_RECORDS = 5;       // records 0..4 in the drive
inline constexpr int32_t mcCAMCON_NO_PERIOD = 0x40000000;  // interval without any period

// Parameters of the cam-controller block.
enum CamconPar : uint8_t {
  kCamconMode = 0,         // u16: 0 off, 2 position cam, 18 position cam, positive direction only
  kCamconInput = 1,        // u16: master position ParID
  kCamconStart = 2,        // i32: start position, master drive units
  kCamconInterval = 3,     // i32: interval, master drive units
  kCamconOnDelay = 4,      // R4, s
  kCamconOffDelay = 5,     // R4, s
  kCamconFilter = 6,       // R4, s
  kCamconHysteresis = 7,   // R4, master drive units
  kCamconCount = 8,        // u16: allocation, then the points written
  kCamconIndex = 9,        // u16: point 1..count
  kCamconFirst = 10,       // R4: first-on position, drive units
  kCamconLast = 11,        // R4: last-on position, drive units
  kCamconValue = 12,       // u8: the block's output
  kCamconRecordWritten = 15,   // u8
  kCamconRecordSelected = 16,  // u8
  kCamconSelectionMode = 17,   // u8: 0 plain, 2 at once, 4 at the next interval boundary
  kCamconActiveRecord = 18,    // u8, read only
};

// Modes and selection modes written by the library.
inline constexpr uint16_t mcCAMCON_OFF = 0;
inline constexpr uint16_t mcCAMCON_POSITION = 2;
inline constexpr uint8_t mcCAMCON_SELECT_PLAIN = 0;
inline constexpr uint8_t mcCAMCON_SELECT_AT_ONCE = 2;
inline constexpr uint8_t mcCAMCON_SELECT_AT_BOUNDARY = 4;

// The ParID of parameter p of the cam controller of Vkl slot `slot` (0..7).
constexpr uint16_t camcon_par(uint16_t slot, uint8_t p) {
  return static_cast<uint16_t>(0x7800 + mcCAMCON_BLOCK_TYPE * 512 + 8 * p + slot);
}

// The switch intervals of a track: start position, interval and the
// selection mode later records use.
struct CamSwitchTiming {
  int32_t start;
  int32_t interval;
  uint8_t selection_mode;
};

// Start position and interval from the master and a period in its user
// units: a period above one drive unit gives the interval, else the
// master's period, else no period (mcCAMCON_NO_PERIOD, records switch at
// once). mcERR_INVALID_INPUT for a NaN or infinite period or an interval
// beyond the i32 range; 0 otherwise.
uint16_t cam_switch_timing(const McObj& master, float period, CamSwitchTiming* out);

// The switch points of one record, `first`/`last` in master user units, at
// most `max_points`: the points end at the first last-on position 0.
// mcERR_INVALID_INPUT when a point that would be written is not finite in
// drive units; 0 otherwise.
uint16_t check_switch_points(const float* first, const float* last, uint16_t max_points,
                             uint32_t factor);
// The entries of those points: cam index, first and last position each,
// then the cam count k - 1 at a point whose last-on position is 0; no count
// after `max_points` points (the count allocated stays).
void switch_point_entries(ListBuild& l, uint16_t slot, const float* first, const float* last,
                          uint16_t max_points, uint32_t factor);

// The track options: delays from ms, hysteresis from master user units.
// mcERR_INVALID_INPUT for a hysteresis that is not finite in drive units.
uint16_t check_track_options(float hysteresis, uint32_t factor);
void track_option_entries(ListBuild& l, uint16_t slot, uint32_t on_ms, uint32_t off_ms,
                          float hysteresis, uint32_t factor);

// The cam controller's first configuration: mode off, input ParID, start
// and interval, track options, every record allocated for `max_points`
// points, record 0 written with the switch points, selected and the mode
// `mode` (the list's command) last. The inputs are checked beforehand.
struct CamSwitchSetup {
  uint16_t slot;
  uint16_t input_par_id;
  CamSwitchTiming timing;
  uint32_t on_ms;
  uint32_t off_ms;
  float hysteresis;
  uint32_t factor;
  const float* first;
  const float* last;
  uint16_t max_points;
  uint16_t mode;
};
void camcon_config_entries(ListBuild& l, const CamSwitchSetup& s);

// A later record: selection mode plain, the record written with its switch
// points, then selected with `selection_mode` (the list's command).
void camcon_record_entries(ListBuild& l, uint16_t slot, uint8_t record, const float* first,
                           const float* last, uint16_t max_points, uint32_t factor,
                           uint8_t selection_mode);

// The next record an update writes after `written`: 1, 2, 3, 0, 1, ...
// (0 after 3 and 4), the one after it when that is the active record.
uint8_t next_switch_record(uint8_t written, uint8_t active);

// "FB DIO: parameter ID of output" of a module's channel 1..10.
constexpr uint16_t cam_switch_output_par(uint8_t module, uint8_t channel) {
  return static_cast<uint16_t>(5776 + 8 * (channel - 1) + module);
}
inline constexpr uint16_t mcPARID_CONSTANT_ZERO = 292;

// The drive blocks of one cam switch and their wiring to the output, at
// the start of the first configuration: the cam controller, the logic block
// and the variable block created, ParID 97 = 2 for hardware types 5, 6 and
// 9 with channel 1..4, the output configuration of the module for every
// type except 12, the output following the logic block's result, the logic
// block (mode 8) combining the cam controller's value with the enable mask
// in the variable block. Module and channel are checked beforehand.
struct CamSwitchWiring {
  uint16_t camcon_slot;
  uint16_t logic_slot;
  uint16_t variable_slot;
  uint8_t hw_kind;
  uint8_t module;
  uint8_t channel;
  uint32_t enable_mask;
};
constexpr uint16_t logic_par(uint16_t slot, uint8_t p) {
  return static_cast<uint16_t>(0x7800 + 6 * 512 + 8 * p + slot);
}
constexpr uint16_t variable_par(uint16_t slot, uint8_t p) {
  return static_cast<uint16_t>(0x7800 + 8 * 512 + 8 * p + slot);
}
void cam_switch_wiring_entries(ListBuild& l, const CamSwitchWiring& w);

// Switching off: cam controller mode 0 and value 0, the output connected to
// the constant zero.
void camcon_off_entries(ListBuild& l, uint16_t slot, uint8_t module, uint8_t channel);

// The output configuration mask of a digital output channel 1..10, 0 for
// any other channel.
uint16_t cam_switch_output_mask(uint8_t channel);

}  // namespace mc
