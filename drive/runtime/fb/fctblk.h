// The drive function-block framework: block types and their parameter
// tables, the per-axis instance table, creation through ParID 777, the
// parameter messages of block ParIDs, and the resolution of a ParID to the
// variable behind it, which every input binding of the drive uses.
//
// A block ParID (`FctBlkParId`) is type x 512 + parameter x 8 + instance for
// instances 0..7, and 0x7800 higher for instances 8..15.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drive/runtime/parid_msg.h"

namespace drv {

inline constexpr unsigned kFctBlkTypes = 30;
inline constexpr unsigned kFctBlkInstancesPerType = 16;
inline constexpr uint16_t kFctBlkUpperBankStart = 0x8400;
inline constexpr uint16_t kFctBlkUpperBankOffset = 0x7800;
inline constexpr uint16_t kFctBlkPathFirst = 3072;
inline constexpr uint16_t kFctBlkPathLast = 63487;

inline constexpr uint16_t kErrNoMemoryFb = 1009;  // "Error during memory allocation"
inline constexpr uint16_t kErrFbParMissing = 67;  // "Necessary parameter is missing or is invalid"
inline constexpr uint16_t kErrFbActive = 1021;    // "Parameter cannot be written: Function block active"

// One parameter of a block type.
struct FctBlkParInfo {
  ParIdWrHandler handler;  // null for a read-only parameter
  uint32_t attr;           // ParIdAttr word
};
static_assert(sizeof(FctBlkParInfo) == 8);

// One block type. Attribute word: bits 0-6 number of parameters, bits 7-17
// instance size in bytes.
struct FctBlkInfo {
  const FctBlkParInfo* parinfo;  // null: no such type
  void (*init)(void* instance);  // run once on the zeroed new instance
  uint32_t attr;
};
static_assert(sizeof(FctBlkInfo) == 12);

constexpr uint32_t fctblk_type_attr(unsigned parameters, unsigned instance_size) {
  return (parameters & 0x7Fu) | (uint32_t{instance_size} & 0x7FFu) << 7;
}
constexpr unsigned fctblk_par_count(uint32_t type_attr) { return type_attr & 0x7Fu; }
constexpr unsigned fctblk_inst_size(uint32_t type_attr) { return (type_attr >> 7) & 0x7FFu; }

// The block types, indexed by type (types 0..5 stay empty). Each block-type
// module places its record here at module start.
extern const FctBlkInfo* fctblk_info_tab[kFctBlkTypes];

// Places every block type of the drive in the type table (module-wide; the
// first step of the drive's own block creation at start-up).
void fctblk_place_types();

// Fills a type's parameter table from the catalogue's rows of `type`: each
// writable parameter gets the handler `handler_of` names for its number.
void fctblk_fill_parinfo(FctBlkParInfo* info, unsigned count, unsigned type,
                         ParIdWrHandler (*handler_of)(unsigned parameter));

// The instance table of an axis: null = not created; never freed.
struct DrvFctBlkTab {
  void* inst[kFctBlkTypes][kFctBlkInstancesPerType];
};

// Decoded block ParID.
struct FctBlkDecoded {
  unsigned type;
  unsigned instance;
  unsigned parameter;
};
FctBlkDecoded fctblk_decode(uint16_t parid);

// Constant sources, the targets of every unbound input.
extern const int32_t dummy_zero;
extern const float dummy_r4_zero;
extern const int32_t dummy_one;

// 0 valid, 1 type above 29, 2 instance not created (or type without table),
// 3 parameter number too large. Outputs are set as far as decoded.
unsigned fctblk_check_parid(uint16_t parid, const FctBlkInfo** type, void** instance,
                            unsigned* par_index, const FctBlkParInfo** par);

// Handler of ParID 777 and the drive's own creation: the instance, or null
// after error answer 1002 / 1009.
void* fctblk_create(uint16_t parid);
void msg_wr_function_block_create(ParIdWrRec* rec);

// The read and write paths of block ParIDs.
void fctblk_para_wr_msg(uint16_t parid);
void fctblk_para_rd_msg(uint16_t parid);

// Where a ParID's variable is for an input or output binding.
struct FctBlkRef {
  void* instance;
  uint16_t par_index;
  uint8_t unused6[2];
};
// Axis 0: the current axis; k >= 1: axis k of the interface. The variable
// address or null; attribute, block reference and handler when asked for.
uint8_t* get_id_ptr(unsigned axis, uint16_t parid, uint32_t* attr, FctBlkRef* ref,
                    ParIdWrHandler* handler);
// A readable source (scalar, no before-read handler) or null after error
// answer 1017 with the ParID as information. Cross-link ParIDs 1198 read the
// configured ParID of the cross-link axis.
const uint8_t* get_id_ptr_rd(uint16_t parid, uint32_t* attr);
// A cyclically writable target or null after error answer 1018.
uint8_t* get_id_ptr_wr(uint16_t parid, uint32_t* attr, FctBlkRef* ref, ParIdWrHandler* handler);

// ---- integer sources read at their own width ----

// Reads the variable of an integer source at the variable's width, sign- or
// zero-extended to 32 bits; a 32-bit variable (also an R4, as its bit
// pattern) is read as its word.
using I4Reader = int32_t (*)(const void* variable);
int32_t i4_read_word(const void* variable);

// An integer input: its variable and the reader chosen for the variable's
// type when the input was bound, so that the cyclic run reads it without a
// look-up or a type test.
struct I4Source {
  const void* variable;
  I4Reader read;
  int32_t value() const { return read(variable); }
};
static_assert(sizeof(I4Source) == 8);

// The source of an unbound input: the constant zero.
inline constexpr I4Source kI4SourceZero{&dummy_zero, &i4_read_word};
// A 32-bit word as a source (the constant sources, 32-bit variables).
constexpr I4Source i4_word_source(const int32_t* variable) { return {variable, &i4_read_word}; }
// The source of a variable of data type `type`.
I4Source i4_source(const void* variable, ParIdDataType type);

// Integer / R4 sources: 0, or 1 after the error answer (1017 for an R4
// source on an integer input, or any other type on an R4 input). ParID 0
// binds the constant zero. The pointer form reads a 32-bit word at the
// variable; an input that may be bound to a narrower variable takes the
// I4Source form.
uint16_t get_i4_ptr_rd(I4Source* out, uint16_t parid);
uint16_t get_i4_ptr_rd(const int32_t** out, uint16_t parid);
uint16_t get_r4_ptr_rd(const float** out, uint16_t parid);
// Any readable source except type `refused` (ParIdDataType::none refuses
// only sources without a value); ParID 0 binds the constant zero. The variable (the stored ParID,
// the source and the source's attribute updated), or null after the error;
// a refused binding changes nothing.
const uint8_t* check_set_id_ptr_rd(ParIdDataType refused, uint16_t parid, uint16_t* stored,
                                   const uint8_t** out, uint32_t* attr);
const uint8_t* check_set_id_ptr_rd(ParIdDataType refused, uint16_t parid, uint16_t* stored,
                                   I4Source* out, uint32_t* attr);

// ---- position sources ----

struct EncoderInterface;

// A position source: integer, fraction and encoder error flag.
struct PosSourcePtrs {
  const int32_t* integer;
  const float* fraction;
  const int32_t* enc_error;
};
// A position input: the integer part read at its variable's width and the
// fraction.
struct IntFloSource {
  I4Source integer;
  const float* fraction;
};

// The encoder interface whose position `parid` is (the actual and filtered
// positions of Encoder1..3 and of the virtual encoder on the current axis,
// Encoder1 and Encoder2 of the cross-link axis for 1419 and 1509): 1, else 0.
uint16_t get_encoder_ptr(EncoderInterface** out, uint16_t parid);
// Clears the error flag of the encoder whose position `parid` is.
void reset_ax_pos_enc_error(uint16_t parid);

// Position sources: a position pair, an integer (fraction 0) or an R4
// (integer part 0); ParID 0 binds the constant zeros. 0, or 1 after the
// error answer (1017, 1002 for a source of another type). These forms clear
// the source encoder's error flag; `get_ax_pos_ptr` also watches it (the
// flag of the encoder, of the position controller's encoder for ParID 111,
// the channel state for a master channel's position, else the constant zero).
uint16_t get_ax_pos_ptr(PosSourcePtrs* out, uint16_t parid);
uint16_t get_intflo_ptr(const int32_t** integer, const float** fraction, uint16_t parid);
uint16_t get_intflo_ptr(IntFloSource* out, uint16_t parid);
// The same without touching the encoder's error flag.
uint16_t get_intflo_ptr_noencerr(IntFloSource* out, uint16_t parid);

// The input writes of the block types: the input bound to the ParID the
// record carries (a position source; an integer source read at its width),
// and that ParID kept in the written parameter's word. 0, or 1 after the
// error answer with the input as it was.
uint16_t fctblk_wr_pos_input(ParIdWrRec* rec, IntFloSource* in);
uint16_t fctblk_wr_i4_input(ParIdWrRec* rec, I4Source* in);

// Re-points the variable of a readable, absolute, scalar system ParID: 0, or
// 1 after error answer 1002 / 1017.
uint16_t set_parid_varadr(uint16_t parid, uintptr_t address);

}  // namespace drv
