// Plug-in slots, EEPROM images and the dio, aio and eprom blocks (see
// io_eprom.h).
#include "drive/runtime/fb/io_eprom.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "drive/control/ctrl_state.h"
#include "drive/control/encoder/encoder.h"
#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/comm_cycle.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/service_par.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

// Simulates the drive's EEPROMs in RAM and serves them, the plug-in slots and the digital and
// analogue I/O through parameter writes. At start eprom_file_read fills the file records, from
// built-in images overlaid with the configured node hardware or, in the drive-over-I/O build, from
// one empty image. A node's hardware therefore has to be set before that call. slot_init then
// takes module IDs from those records, using the slot numbers init_ios_var entered. Later writes
// arrive through the handler tables; the eprom block passes them on to its operation table, whose
// functions work on the shared records and images.
EpromFile eprom_file[kEpromFiles] = {};
// One copy for the drive, not one per block: it shows the file selected last by whichever eprom
// block ran eprom_id. ParID 1171 reads it, and ParID 389 reads the serial ID below.
char order_text[32] = {};
char eprom_serial_id[16] = {};

namespace {

using Image = std::array<uint8_t, kEpromFileBytes>;

// What the built-in images hold: the 16-character identity text (a 4-digit
// product code, a 7-digit serial number, five more characters), the order
// text, the identity bytes at 124..127, the format version at 122, and
// big-endian words at given offsets.
struct ImageWord {
  // Offset 0 marks an unused entry, which is why a specification may leave its words empty. No
  // word can be placed at byte 0, where the identity text starts.
  uint8_t offset;
  uint16_t value;
};
struct ImageSpec {
  std::string_view ident;
  std::string_view order;
  uint8_t identity[4];  // bytes 124, 125, 126, 127
  uint16_t version;
  std::array<ImageWord, 3> words;
};

constexpr uint8_t kOrderTextOffset = 16;
constexpr uint8_t kVersionOffset = 122;
constexpr uint8_t kIdentityOffset = 124;

// Evaluated at compile time for the built-in images. Bytes that nothing sets stay 0, and texts are
// cut at 16 and 32 characters, so the order text ends at byte 47 at the latest.
constexpr Image make_image(const ImageSpec& s) {
  Image img{};
  for (size_t i = 0; i < s.ident.size() && i < 16; ++i) img[i] = static_cast<uint8_t>(s.ident[i]);
  for (size_t i = 0; i < s.order.size() && i < 32; ++i) {
    img[kOrderTextOffset + i] = static_cast<uint8_t>(s.order[i]);
  }
  // High byte first: version 1280 (0x0500) is stored as 5 at byte 122 and 0 at byte 123.
  img[kVersionOffset] = static_cast<uint8_t>(s.version >> 8);
  img[kVersionOffset + 1] = static_cast<uint8_t>(s.version);
  for (unsigned i = 0; i < 4; ++i) img[kIdentityOffset + i] = s.identity[i];
  for (const ImageWord& w : s.words) {
    if (w.offset == 0) continue;
    img[w.offset] = static_cast<uint8_t>(w.value >> 8);
    img[w.offset + 1] = static_cast<uint8_t>(w.value);
  }
  return img;
}

// The same 0xFF that eprom_block_wr_init writes when it erases a block. A revision byte of 255 is
// decoded as hardware revision 0 in sepst93_init.
constexpr Image erased_image() {
  Image img{};
  for (uint8_t& b : img) b = 0xFF;
  return img;
}

// The power stage's rated current (A rms, 1/16 A) at 114 and its peak
// current (A amplitude) at 58: 8 A rated, 28 A peak. Its identity versions
// (bytes 127 and 124) are 0, the simulated power stage.
constexpr uint8_t kRatedCurrentOffset = 114;
constexpr uint8_t kPeakCurrentOffset = 58;
// Stored as 128; the row for offset 114 in kLstDesc carries exponent -4, and 128 / 16 gives back
// the 8 A.
constexpr uint16_t kRatedCurrent16th = 8 * 16;
constexpr uint16_t kPeakCurrent = 28;
// Has to stay within both limits tested by init_lst_con, or the drive starts with the power-stage
// error set. 1280 just meets the controller board's maximum and lies below the power stage's limit
// of 1283.
constexpr uint16_t kFormatVersion = 1280;
constexpr uint8_t kEndDateOffset = 86;

// Product code 8001 and serial number 0000001, followed by five more characters. The two end-date
// words join to 0x00015180, which is 86400.
constexpr Image kCtlImage = make_image({"80010000001CB-01", "MOVIQ controller board",
                                        {3, 4, 1, 2}, kFormatVersion,
                                        {{{kEndDateOffset, 0x0001}, {kEndDateOffset + 2, 0x5180}, {0, 0}}}});
constexpr Image kLstImage = make_image({"81010000002PS-08", "MOVIQ power stage 8 A",
                                        {0, 1, 1, 0}, kFormatVersion,
                                        {{{kRatedCurrentOffset, kRatedCurrent16th},
                                          {kPeakCurrentOffset, kPeakCurrent},
                                          {0, 0}}}});
// The modules of slots 1..4: a digital I/O module, an encoder module and two
// empty slots, whose EEPROMs read erased.
constexpr std::array<Image, 4> sim_slot_eeproms = {
    make_image({"82010000003DIO-1", "MOVIQ digital I/O module", {0, 1, 1, 0}, kFormatVersion, {}}),
    make_image({"82020000004ENC-1", "MOVIQ encoder module", {0, 1, 1, 0}, kFormatVersion, {}}),
    erased_image(),
    erased_image(),
};

// The RAM images: a block write keeps its bytes there.
uint8_t ram_image[kEpromFiles][kEpromFileBytes];

// The hardware of the node this load runs; the power stage's identity
// versions (bytes 127 and 124) that select its model in the power-stage
// table.
KpdNodeHardware node_hardware{};
// Element 0 goes to byte 127 and element 1 to byte 124. The values count only while
// node_hardware.power_stage_model is non-zero.
uint8_t node_power_stage_version[2] = {};

constexpr uint8_t kProductCodeDigits = 4;
constexpr uint8_t kSerialNumberAt = 4;
constexpr uint8_t kSerialNumberDigits = 7;
constexpr uint8_t kPowerStageVersion1At = 127;
constexpr uint8_t kPowerStageVersion2At = 124;

// Writes exactly `digits` characters from the right, with leading zeros and no terminator: 42 in
// four digits gives 0042. A value too long loses its leading digits (12345 gives 2345), so
// eprom_set_node_hardware checks the codes and serial numbers against their maxima first.
void put_digits(uint8_t* at, unsigned digits, uint32_t value) {
  for (unsigned i = digits; i-- > 0;) {
    at[i] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
}

// Writes the node's hardware into the RAM copy of a built-in image.
void apply_node_hardware(unsigned file, uint8_t* img) {
  // A zero number or an empty text means "not given" and leaves the built-in bytes as they are.
  const KpdNodeHardware& h = node_hardware;
  if (file == kEpromFileCtl) {
    if (h.product_code != 0) put_digits(img, kProductCodeDigits, h.product_code);
    if (h.serial_number != 0) put_digits(img + kSerialNumberAt, kSerialNumberDigits, h.serial_number);
    if (h.order_text[0] != '\0') {
      // Copies the whole array, not only the text up to its terminator, so the bytes after the
      // terminator replace the built-in text as well.
      std::memcpy(img + kOrderTextOffset, h.order_text, sizeof h.order_text);
    }
  } else if (file == kEpromFileLst && h.power_stage_model != 0) {
    img[kPowerStageVersion1At] = node_power_stage_version[0];
    img[kPowerStageVersion2At] = node_power_stage_version[1];
  } else if (file >= kEpromFileSlot1 && file - kEpromFileSlot1 < kNodeCardSlots) {
    // A card given for an empty slot changes just its digits. With a product code and no serial
    // number, bytes 0 to 3 become digits and the rest of the image still reads 0xFF.
    const KpdNodeCard& c = h.cards[file - kEpromFileSlot1];
    if (c.product_code != 0) put_digits(img, kProductCodeDigits, c.product_code);
    if (c.serial_number != 0) put_digits(img + kSerialNumberAt, kSerialNumberDigits, c.serial_number);
  }
}

// The caller has to pass a file below kEpromFiles, as simu_eprom_block_rd does: whatever is
// neither controller board nor power stage is taken as a slot and indexes the slot array directly.
const Image& built_in_image(unsigned file) {
  if (file == kEpromFileCtl) return kCtlImage;
  if (file == kEpromFileLst) return kLstImage;
  return sim_slot_eeproms[file - kEpromFileSlot1];
}

// The write function of the file records. The offset is tested before the subtraction, which could
// otherwise wrap; a length reaching past the image's end is cut there. Only the image bytes
// change: the decoded fields of the file record keep the values from start-up.
void eprom_store(unsigned file, const uint8_t* data, unsigned offset, unsigned length) {
  if (file >= kEpromFiles || offset >= kEpromFileBytes) return;
  if (length > kEpromFileBytes - offset) length = kEpromFileBytes - offset;
  std::memcpy(&ram_image[file][offset], data, length);
}

// ---- the power-stage and controller-board records ----

struct LstDesc {
  // Index of the destination in ctl.field or dcd.field. The rows' order in a table is free,
  // because this number picks the destination.
  uint8_t field;
  // Byte position in the image; it goes to eprom_desc together with the type and the exponent.
  uint8_t offset;
  uint8_t type;
  int8_t exponent;
};

constexpr LstDesc kCtlDesc[] = {
    {1, 126, 5, 0},    {2, 127, 5, 0},    {3, 124, 5, 0},  {4, 125, 5, 0},  {5, 122, 6, 0},
    {6, 118, 7, 0},    {7, 108, 15, -22}, {8, 104, 15, -22}, {9, 100, 14, 0}, {10, 98, 15, -24},
    {11, 96, 14, 0},   {12, 94, 15, -24}, {13, 86, 7, 0},
};

constexpr LstDesc kLstDesc[] = {
    {1, 126, 5, 0},   {2, 127, 5, 0},   {3, 124, 5, 0},   {4, 125, 5, 0},   {5, 122, 6, 0},
    {6, 118, 7, 0},   {9, 116, 15, 0},  {10, 114, 15, -4}, {8, 108, 15, 0},  {28, 106, 15, -8},
    {12, 104, 15, -4}, {26, 100, 15, -6}, {27, 96, 15, -6}, {22, 92, 15, -16}, {23, 90, 15, -16},
    {14, 88, 14, -8}, {15, 86, 14, -8}, {16, 84, 14, -8}, {17, 82, 14, -8},  {18, 80, 14, -8},
    {19, 78, 14, -8}, {20, 76, 14, -8}, {21, 74, 14, -8}, {24, 72, 15, 0},   {25, 70, 15, 0},
    {29, 68, 15, 0},  {30, 66, 15, 0},  {31, 64, 15, -10}, {32, 62, 15, -4}, {13, 60, 15, 0},
    {11, 58, 15, 0},  {33, 56, 15, -12}, {34, 54, 15, -13}, {35, 52, 15, -8}, {36, 50, 15, -18},
    {37, 48, 15, -20}, {38, 6, 6, 0},
};
// The rows cover fields 1 to 38 without field 7. The check stops the build when a row gets lost or
// is added without thought.
static_assert(std::size(kLstDesc) == 37);

constexpr uint16_t kCtlVersionMax = 1280;  // a newer controller-board format is not supported
// Exclusive, unlike the maximum above: a controller board with 1280 is accepted and 1281 is not,
// while a power stage is accepted up to 1282.
constexpr uint16_t kLstVersionLimit = 1283;

// ---- slots ----

void slot_noop() {}

// An ID is given only for a file with an image and a non-zero product code below the bound.
// Everything else counts as an empty slot, and the bound is tested before the code is narrowed to
// 16 bits.
uint16_t module_id_of(const EpromFile& f) {
  if (f.image == nullptr || f.product_code == 0 || f.product_code >= kNoModule * 256u) {
    return kNoModule;
  }
  return static_cast<uint16_t>(f.product_code);
}

void wr_slot_module_id(ParIdWrRec* rec, unsigned slot) {
  // The identity of a module cannot be changed: only its own value is accepted.
  const uint16_t id = glax->ios.slot[slot].module_id;
  if (rec_u16(rec) != id) {
    // The error answer carries the one value that would have been accepted.
    const uint32_t info = id;
    pmod_write_error_resp(kErrOutsideRange, &info);
  }
}
// A handler gets no slot number, so each of the ParIDs 742 to 745 has its own wrapper that
// supplies the index.
void ios_wr_slot1_module_id(ParIdWrRec* rec) { wr_slot_module_id(rec, 0); }
void ios_wr_slot2_module_id(ParIdWrRec* rec) { wr_slot_module_id(rec, 1); }
void ios_wr_slot3_module_id(ParIdWrRec* rec) { wr_slot_module_id(rec, 2); }
void ios_wr_slot4_module_id(ParIdWrRec* rec) { wr_slot_module_id(rec, 3); }
// Refuses any value, even the present one; slot_init sets the state.
void ios_wr_slot_operating_state(ParIdWrRec*) { pmod_write_error_resp(kErrInvalidParId, nullptr); }

// ---- dio ----

enum DioPar : unsigned {
  // These numbers are both the parameter's index within the block and its position in par[], so
  // the two cannot be changed separately.
  kDioInputs = 0,
  kDioOutputValues = 1,
  kDioOutParIdFirst = 18,  // ..33
  kDioSetOutputs = 34,
  kDioClearOutputs = 35,
  kDioChecks = 39,
  kDioOutputMask = 40,
  kDioFilterTime = 41,
};

// kBindings ties these ParIDs to dummy_zero and dummy_one. An output set to a constant thus reads
// back a ParID that really delivers that value.
constexpr uint16_t kParIdConstantZero = 292;
constexpr uint16_t kParIdConstantOne = 310;

DioBlock* dio_of(ParIdWrRec* rec) { return static_cast<DioBlock*>(rec->fb_instance); }

// The output word shows which outputs' sources read non-zero.
void dio_refresh_outputs(DioBlock* b) {
  // Any non-zero source value switches its bit on, negative ones included. Sources reading 5, 0, 0
  // and -1 on outputs 0 to 3, with the rest at 0, give the word 9.
  uint32_t word = 0;
  for (unsigned i = 0; i < kDioOutputs; ++i) {
    if (b->out_src[i].value() != 0) word |= 1u << i;
  }
  b->par[kDioOutputValues] = word;
}

// Sets the source and the ParID that names it together, so that the read-back matches what drives
// the output. The output word is left to the caller, or to the next cycle in the case of
// dio_init_fct.
void dio_bind_constant(DioBlock* b, unsigned output, bool one) {
  b->out_src[output] = i4_word_source(one ? &dummy_one : &dummy_zero);
  b->par[kDioOutParIdFirst + output] = one ? kParIdConstantOne : kParIdConstantZero;
}

// Returning 0 means accepted, so dio_wr_module goes on to store the value.
uint16_t io_op_noop(void*, uint32_t) { return 0; }

void dio_wr_out(ParIdWrRec* rec) {
  DioBlock* b = dio_of(rec);
  const uint16_t bits = rec_u16(rec);
  // Rebinds every output, which also drops links made by dio_wr_out_parid. A value of 0x0005 puts
  // outputs 0 and 2 on constant one and all others on constant zero.
  for (unsigned i = 0; i < kDioOutputs; ++i) dio_bind_constant(b, i, ((bits >> i) & 1u) != 0);
  dio_refresh_outputs(b);
}

void dio_wr_out_parid(ParIdWrRec* rec) {
  DioBlock* b = dio_of(rec);
  // Parameter 20 is output 2. dio_handler assigns this function just to the output range, so the
  // subtraction cannot go below 0.
  const unsigned output = rec->fb_par_index - kDioOutParIdFirst;
  const uint16_t parid = rec_u16(rec);
  // Looked up into a local first: a ParID that is refused leaves the output on its old source.
  I4Source source{};
  if (get_i4_ptr_rd(&source, parid) != 0) return;  // 1017 answered
  b->out_src[output] = source;
  b->par[rec->fb_par_index] = parid;
  dio_refresh_outputs(b);
}

void dio_set_bits(ParIdWrRec* rec, bool one) {
  DioBlock* b = dio_of(rec);
  const uint16_t bits = rec_u16(rec);
  for (unsigned i = 0; i < kDioOutputs; ++i) {
    // Outputs whose bit is clear keep their source, links to other ParIDs included; dio_wr_out, in
    // contrast, replaces them all.
    if (((bits >> i) & 1u) != 0) dio_bind_constant(b, i, one);
  }
  dio_refresh_outputs(b);
}
void dio_wr_cmd_set_out(ParIdWrRec* rec) { dio_set_bits(rec, true); }
void dio_wr_cmd_clr_out(ParIdWrRec* rec) { dio_set_bits(rec, false); }

// Settings passed to the module: kept in their words; the module's slot
// does nothing in the simulation.
void dio_wr_module(ParIdWrRec* rec, unsigned op) {
  DioBlock* b = dio_of(rec);
  const uint32_t value = rec_u32(rec);
  // A non-zero result leaves the old setting in place. No error is answered here, so an operation
  // that refuses has to answer it itself, as aio_op_unsupported does.
  if (b->op[op](b, value) != 0) return;
  b->par[rec->fb_par_index] = value;
}
// The operation numbers 0, 1 and 2 stand for checks, output mask and input filter time in the
// block's op table.
void dio_wr_chk(ParIdWrRec* rec) { dio_wr_module(rec, 0); }
void dio_wr_out_mask(ParIdWrRec* rec) { dio_wr_module(rec, 1); }
void dio_wr_in_filter_time(ParIdWrRec* rec) {
  // Checked here because dio_wr_module handles the value as a raw 32-bit word and would store an
  // invalid float unnoticed.
  if (!valid_float(rec_f32(rec))) {
    pmod_write_error_resp(kErrInvalidFloat, nullptr);
    return;
  }
  dio_wr_module(rec, 2);
}

// Accepted without effect; the drive-over-I/O build has no I/O of the
// drive's own to enable, index or count, and refuses those.
void dio_wr_dir(ParIdWrRec*) {}
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
void dio_refused(ParIdWrRec*) { pmod_write_error_resp(kErrInvalidParId, nullptr); }
void dio_wr_cmd_set_out_enable(ParIdWrRec* rec) { dio_refused(rec); }
void dio_wr_cmd_clr_out_enable(ParIdWrRec* rec) { dio_refused(rec); }
void dio_wr_cmd_set_in_enable(ParIdWrRec* rec) { dio_refused(rec); }
void dio_wr_cmd_clr_in_enable(ParIdWrRec* rec) { dio_refused(rec); }
void dio_wr_idx(ParIdWrRec* rec) { dio_refused(rec); }
void dio_wr_cnt_mode(ParIdWrRec* rec) { dio_refused(rec); }
#else
void dio_wr_cmd_set_out_enable(ParIdWrRec*) {}
void dio_wr_cmd_clr_out_enable(ParIdWrRec*) {}
void dio_wr_cmd_set_in_enable(ParIdWrRec*) {}
void dio_wr_cmd_clr_in_enable(ParIdWrRec*) {}
void dio_wr_idx(ParIdWrRec*) {}
void dio_wr_cnt_mode(ParIdWrRec*) {}
#endif

// A DIO instance: the block and its element in the cyclic list, which
// refreshes the output word every cycle after the blocks, so that an output
// bound to a block's result switches in the cycle the result does.
struct DioInstance {
  // Has to stay the first member: dio_of takes the instance's address directly as that of a
  // DioBlock.
  DioBlock block;
  CycFctEl el;
};

static_assert(sizeof(DioInstance) <= 0x7FF);  // the type record's instance size field

void dio_cycl_fct(void* argument) { dio_refresh_outputs(static_cast<DioBlock*>(argument)); }

void dio_init_fct(void* instance) {
  auto* d = static_cast<DioInstance*>(instance);
  DioBlock* b = &d->block;
  for (unsigned i = 0; i < kDioOutputs; ++i) dio_bind_constant(b, i, false);
  for (IoModuleOp& op : b->op) op = &io_op_noop;
  // The cyclic function gets the block as its argument, not the instance, matching the cast in
  // dio_cycl_fct. Its first run also builds the output word, which the bindings above leave alone.
  enter_cycsysfct(&d->el, &dio_cycl_fct, b);
}

// Called with a parameter index while the table is filled. Null means the parameter has no write
// function, as for the inputs at index 0.
ParIdWrHandler dio_handler(unsigned p) {
  if (p == kDioOutputValues) return &dio_wr_out;
  if (p >= kDioOutParIdFirst && p < kDioOutParIdFirst + kDioOutputs) return &dio_wr_out_parid;
  switch (p) {
    case kDioSetOutputs: return &dio_wr_cmd_set_out;
    case kDioClearOutputs: return &dio_wr_cmd_clr_out;
    case 36: return &dio_wr_dir;
    case kDioChecks: return &dio_wr_chk;
    case kDioOutputMask: return &dio_wr_out_mask;
    case kDioFilterTime: return &dio_wr_in_filter_time;
    case 47: return &dio_wr_cmd_set_out_enable;
    case 48: return &dio_wr_cmd_clr_out_enable;
    case 50: return &dio_wr_cmd_set_in_enable;
    case 51: return &dio_wr_cmd_clr_in_enable;
    case 54: return &dio_wr_idx;
    case 55: return &dio_wr_cnt_mode;
    default: return nullptr;
  }
}

// ---- aio ----

constexpr unsigned kAioOutParIdIndex = 28;

// Every aio parameter write is accepted without effect; the drive-over-I/O
// build refuses its comparators, enables, index, output, command, checks and
// input filter settings.
void aio_wr_par(ParIdWrRec*) {}
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
void aio_wr_refused(ParIdWrRec*) { pmod_write_error_resp(kErrInvalidParId, nullptr); }
#endif

// The index matters in the drive-over-I/O build alone; elsewhere it is unused, hence the
// attribute.
ParIdWrHandler aio_handler([[maybe_unused]] unsigned p) {
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  switch (p) {
    case 2: case 3: case 6: case 7:       // comparator 1
    case 9: case 10: case 13: case 14:    // comparator 2
    case 22: case 23: case 25: case 26:  // output and input enables
    case 27: case 28: case 29: case 30: case 31: case 32: case 33:
      return &aio_wr_refused;
    default: break;
  }
#endif
  return &aio_wr_par;
}

// Answers the error and also returns its code, so that a caller testing the result knows the
// request is already answered.
uint16_t aio_op_unsupported(void*, uint32_t) {
  constexpr uint16_t kErrModuleFunction = 7100;  // "Parameter function not supported. (Module ?)"
  pmod_write_error_resp(kErrModuleFunction, nullptr);
  return kErrModuleFunction;
}

void aio_init_fct(void* instance) {
  auto* b = static_cast<AioBlock*>(instance);
  for (unsigned i = 0; i < kAioOutputs; ++i) {
    b->out_src[i] = &dummy_zero;
    b->out_parid[i] = kParIdConstantZero;
  }
  // Outputs and channels start on a zero constant, so reading them gives 0 and no pointer is null
  // before something else is bound.
  for (const int32_t*& c : b->channel) c = &dummy_zero;
  for (IoModuleOp& op : b->op) op = &aio_op_unsupported;
  b->par[kAioOutParIdIndex] = kParIdConstantZero;
}

// ---- eprom ----

enum EpromPar : unsigned {
  kEpromId = 0,
  kEpromBlockIndex = 1,
  kEpromData = 2,
  kEpromProductCode = 3,
  kEpromSerialNumber = 4,
  kEpromProductType = 5,
  kEpromHwRevision = 6,
  kEpromHwVariant = 7,
  kEpromStatus = 8,
  kEpromEndDate = 9,
};
// Positions in the block's op table. init_eprom_fub fills all five, while eprom_init_fct starts
// them as no-ops.
enum EpromOpSlot : unsigned {
  kOpSelectId = 0,
  kOpSelectBlock = 1,
  kOpReadBlock = 2,
  kOpWriteBlock = 3,
  kOpStartWrite = 4,
};

EpromBlock* eprom_of(ParIdWrRec* rec) { return static_cast<EpromBlock*>(rec->fb_instance); }

// Lets the handlers call an operation without testing for null, also in a block that gets no
// operations, such as the one slot_init makes for the encoder slot.
void eprom_noop(EpromBlock*) {}

// The remainder keeps the index inside the array whatever the word holds; eprom_wr_id already
// limits written IDs to the files in use.
EpromFile& file_of(const EpromBlock* b) { return eprom_file[b->par[kEpromId] % kEpromFiles]; }
const EpromDataBlock& block_of(const EpromBlock* b) {
  return file_of(b).block[b->par[kEpromBlockIndex] % kEpromDataBlocks];
}

// Copies the identity of the selected file into the block and the drive.
void eprom_id(EpromBlock* b) {
  const EpromFile& f = file_of(b);
  b->par[kEpromProductCode] = f.product_code;
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // The empty image has no order text and no serial number to show.
  std::memset(order_text, 0, sizeof order_text);
  std::memset(eprom_serial_id, 0, sizeof eprom_serial_id);
  b->par[kEpromSerialNumber] = 0;
#else
  std::memcpy(order_text, f.order_text, sizeof order_text);
  std::memcpy(eprom_serial_id, f.serial_id, sizeof eprom_serial_id);
  b->par[kEpromSerialNumber] = f.serial_number;
#endif
  b->par[kEpromProductType] = f.product_type;
  b->par[kEpromHwRevision] = f.hw_revision;
  b->par[kEpromHwVariant] = f.hw_variant;
  b->par[kEpromEndDate] = f.end_date;
  // Bit 0 is added when the file has a product code, so an image without identity shows the bare
  // file status.
  b->par[kEpromStatus] = f.status | (f.product_code != 0 ? 1u : 0u);
}

// Nothing to prepare: block_of reads the index anew at each use.
void eprom_block_idx(EpromBlock*) {}

void eprom_block_rd(EpromBlock* b) {
  const EpromFile& f = file_of(b);
  // A record that was merely reset has no image. The request is then answered with an error and no
  // upload starts.
  if (f.image == nullptr) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  const EpromDataBlock& d = block_of(b);
  init_upload_fctblk(nullptr, d.length, f.image + d.offset);
}

// The first message of a block write: the announced length must fit the
// block, and the image and identity blocks need the guard (the drive
// module's setting, as for debug-memory writes). The block is erased.
void eprom_block_wr_init(EpromBlock* b) {
  EpromFile& f = file_of(b);
  const unsigned index = b->par[kEpromBlockIndex] % kEpromDataBlocks;
  const EpromDataBlock& d = f.block[index];
  const uint32_t length = blk_download_length();
  // A block that is not laid out has length 0 and so refuses every length. For a 16-byte block, 1
  // to 16 bytes pass and 20 do not.
  bool allowed = f.image != nullptr && length >= 1 && length <= d.length;
  if (index != 2) {
    // A guard serves one attempt, whether it is allowed or not.
    allowed = allowed && glax->svc.debug_guard == debug_write_guard;
    glax->svc.debug_guard = 0;
  }
  if (!allowed) {
    pmod_write_error_resp(kErrReadOnly, nullptr);
    return;
  }
  // The target is fixed at this point, because the ID and block index may change before the data
  // are complete.
  b->dl_file = b->par[kEpromId] % kEpromFiles;
  b->dl_offset = d.offset;
  b->dl_length = length;
  // Erases the full block, not just the announced length: after a 4-byte write to a 16-byte block
  // the other 12 bytes read 0xFF.
  std::memset(f.image + d.offset, 0xFF, d.length);
}

// The data go to the file that the first message checked and erased, also
// when the ID was written meanwhile.
void eprom_block_wr(EpromBlock* b) {
  const unsigned file = b->dl_file % kEpromFiles;
  const EpromFile& f = eprom_file[file];
  const uint8_t* data = blk_download_data();
  // Without data or a write function nothing is stored, and the block stays erased from the first
  // message.
  if (data == nullptr || f.write == nullptr) return;
  f.write(file, data, b->dl_offset, b->dl_length);
}

void eprom_wr_id(ParIdWrRec* rec) {
  const uint32_t file = rec_u16(rec);
  if (check_range_ui4(file, 0, kEpromFilesInUse - 1) != 0) return;
  EpromBlock* b = eprom_of(rec);
  // Stored before the operation runs, since eprom_id finds the file through this word. A value out
  // of range has left both the word and the shown identity unchanged.
  b->par[kEpromId] = file;
  b->op[kOpSelectId](b);
}

void eprom_wr_block_index(ParIdWrRec* rec) {
  const uint32_t index = rec_u16(rec);
  if (check_range_ui4(index, 0, kEpromDataBlocksInUse - 1) != 0) return;
  EpromBlock* b = eprom_of(rec);
  b->par[kEpromBlockIndex] = index;
  b->op[kOpSelectBlock](b);
}

void eprom_wr_block_fb(ParIdWrRec* rec) {
  EpromBlock* b = eprom_of(rec);
  // A download calls this handler at several stages. The length check prepares and erases the
  // block, completion stores the data, and any other stage passes without effect.
  if (blk_download_stage() == kDownloadCheckLength) {
    b->op[kOpStartWrite](b);
  } else if (blk_download_stage() == kDownloadComplete) {
    b->op[kOpWriteBlock](b);
  }
}

// Before a read of the data block: its upload starts.
void eprom_rd_fct(ParIdWrRec* rec) {
  EpromBlock* b = eprom_of(rec);
  b->op[kOpReadBlock](b);
}

void eprom_init_fct(void* instance) {
  auto* b = static_cast<EpromBlock*>(instance);
  for (EpromOp& op : b->op) op = &eprom_noop;
  b->par[kEpromStatus] = kEpromStatusStart;
}

ParIdWrHandler eprom_handler(unsigned p) {
  switch (p) {
    case kEpromId: return &eprom_wr_id;
    case kEpromBlockIndex: return &eprom_wr_block_index;
    // io_eprom_place_types later replaces this entry with eprom_data_handler, which also serves
    // reads.
    case kEpromData: return &eprom_wr_block_fb;
    default: return nullptr;
  }
}

// The data block's read preparation and its write run through one handler:
// the parameter carries the before-read flag.
void eprom_data_handler(ParIdWrRec* rec) {
  // With no download open, the call can only be the preparation of a read; in any other stage it
  // belongs to a write.
  if (blk_download_stage() == kDownloadIdle) {
    eprom_rd_fct(rec);
  } else {
    eprom_wr_block_fb(rec);
  }
}

// ---- the type records ----

FctBlkParInfo dio_parinfo[kDioParameters];
FctBlkParInfo aio_parinfo[kAioParameters];
FctBlkParInfo eprom_parinfo[kEpromParameters];

// The size is that of DioInstance rather than DioBlock, so that the element for the cyclic list
// has room behind the block.
constexpr FctBlkInfo kDioInfo{dio_parinfo, &dio_init_fct,
                              fctblk_type_attr(kDioParameters, sizeof(DioInstance))};
constexpr FctBlkInfo kAioInfo{aio_parinfo, &aio_init_fct,
                              fctblk_type_attr(kAioParameters, sizeof(AioBlock))};
constexpr FctBlkInfo kEpromInfo{eprom_parinfo, &eprom_init_fct,
                                fctblk_type_attr(kEpromParameters, sizeof(EpromBlock))};

// A binding's location is either an offset into the axis record (AX) or the address of a
// drive-wide variable (ABS); both share one field.
#define AX(member) offsetof(DrvAxisRecord, member)
#define ABS(var) reinterpret_cast<uintptr_t>(&(var))
const ParIdBinding kBindings[] = {
    {742, AX(ios.slot[0].module_id), &ios_wr_slot1_module_id},
    {743, AX(ios.slot[1].module_id), &ios_wr_slot2_module_id},
    {744, AX(ios.slot[2].module_id), &ios_wr_slot3_module_id},
    {745, AX(ios.slot[3].module_id), &ios_wr_slot4_module_id},
    {83, AX(ios.operating_state), &ios_wr_slot_operating_state},
    {kParIdConstantZero, ABS(dummy_zero), nullptr},
    {kParIdConstantOne, ABS(dummy_one), nullptr},
    {389, ABS(eprom_serial_id), nullptr},
    {1171, ABS(order_text), nullptr},
};
#undef AX
#undef ABS

}  // namespace

std::span<const ParIdBinding> io_eprom_bindings() { return kBindings; }

void io_eprom_place_types() {
  fctblk_fill_parinfo(dio_parinfo, kDioParameters, kFbTypeDio, &dio_handler);
  fctblk_fill_parinfo(aio_parinfo, kAioParameters, kFbTypeAio, &aio_handler);
  fctblk_fill_parinfo(eprom_parinfo, kEpromParameters, kFbTypeEprom, &eprom_handler);
  // Has to follow the fill above, which would otherwise put eprom_wr_block_fb back in this entry.
  eprom_parinfo[kEpromData].handler = &eprom_data_handler;
  fctblk_info_tab[kFbTypeDio] = &kDioInfo;
  fctblk_info_tab[kFbTypeAio] = &kAioInfo;
  fctblk_info_tab[kFbTypeEprom] = &kEpromInfo;
}

// Always reloads the whole image, whatever index is asked for, and so discards earlier block
// writes to that file.
void simu_eprom_block_rd(unsigned file, unsigned /*index*/) {
  if (file >= kEpromFiles) return;
  std::memcpy(ram_image[file], built_in_image(file).data(), kEpromFileBytes);
  // Comes after the copy, which would overwrite the node's own values.
  apply_node_hardware(file, ram_image[file]);
  eprom_file[file].image = ram_image[file];
}

bool eprom_set_node_hardware(const KpdNodeHardware* hardware) {
  // Cleared before any check: a refused description leaves the built-in hardware in force, not the
  // previous setting. A null pointer asks for just that and succeeds.
  node_hardware = KpdNodeHardware{};
  if (hardware == nullptr) return true;
  if (hardware->product_code > kNodeProductCodeMax ||
      hardware->serial_number > kNodeSerialNumberMax || hardware->power_stages > kNodePowerStagesMax ||
      hardware->power_stage_kind_given > 1 || hardware->power_stage_kind > kNodePowerStageKindMax) {
    return false;
  }
  for (const KpdNodeCard& c : hardware->cards) {
    if (c.product_code > kNodeProductCodeMax || c.serial_number > kNodeSerialNumberMax) return false;
  }
  if (hardware->power_stage_model != 0) {
    const LstDataRow* row = nullptr;
    for (const LstDataRow& r : lst_data_tab) {
      // The search runs to the end, so the last row with this model counts if there are several.
      if (r.model_id == hardware->power_stage_model) row = &r;
    }
    if (row == nullptr) return false;
    node_power_stage_version[0] = static_cast<uint8_t>(row->min_version1);
    node_power_stage_version[1] = static_cast<uint8_t>(row->min_version2);
  }
  // Taken over as a whole once every check has passed. The RAM images do not change until they are
  // loaded again.
  node_hardware = *hardware;
  return true;
}

uint8_t eprom_node_power_stages() {
  return node_hardware.power_stages != 0 ? node_hardware.power_stages : 1;
}

uint8_t eprom_node_power_stage_kind(uint8_t built_in) {
  // A separate flag tells whether a kind was given, because a kind of 0 could not be told from
  // none.
  return node_hardware.power_stage_kind_given != 0 ? node_hardware.power_stage_kind : built_in;
}

void sepst93_init(EpromFile* f, unsigned row) {
  // `f` has to point into eprom_file, since its position there selects the image to load.
  const unsigned file = static_cast<unsigned>(f - eprom_file);
  *f = EpromFile{};
  // Length first, then offset: block 0 is the whole image, block 1 the identity text, block 2
  // bytes 112 to 127. Further blocks keep length 0.
  f->block[0] = {static_cast<uint16_t>(kEpromFileBytes), 0};
  f->block[1] = {16, 0};
  f->block[2] = {16, 112};
  f->write = &eprom_store;
  // Sets f->image, so it has to follow the reset of the record and precede all decoding below.
  simu_eprom_block_rd(file, 0);
  const uint8_t* img = f->image;
  std::memcpy(f->serial_id, img, sizeof f->serial_id);
  std::memcpy(f->order_text, img + kOrderTextOffset, sizeof f->order_text);
  // Seven digits and a terminating zero fill the buffer exactly.
  char digits[8] = {};
  std::memcpy(digits, img, 4);
  f->product_code = str2dec(digits, 4);
  std::memcpy(digits, img + 4, 7);
  f->serial_number = str2dec(digits, 7);
  const uint8_t rev = img[126];
  // Revision bytes 0 to 9 give 1, an erased 255 gives 0, and others are raised by 100, so that 10
  // gives 110.
  f->hw_revision = static_cast<uint16_t>(rev <= 9 ? 1 : rev == 255 ? 0 : rev + 100);
  const auto le16 = [img](unsigned at) { return static_cast<uint32_t>(img[at] | img[at + 1] << 8); };
  f->product_type = static_cast<uint16_t>(le16(12) + 256u * le16(11));
  // Byte order is 126, 127, 124, 125; the built-in controller board gives 0x01020304.
  f->hw_variant = uint32_t{img[126]} << 24 | uint32_t{img[127]} << 16 | uint32_t{img[124]} << 8 |
                  img[125];
  f->end_date = row == kEpromFileCtl
                    ? uint32_t{block_rd_word(img, kEndDateOffset)} << 16 |
                          block_rd_word(img, kEndDateOffset + 2)
                    : 0;
  f->status = kEpromStatusStart;
}

void init_lst_con() {
  for (const LstDesc& d : kCtlDesc) {
    eprom2var(0, eprom_desc(d.offset, d.type, d.exponent), &ctl.field[d.field]);
  }
  for (const LstDesc& d : kLstDesc) {
    eprom2var(1, eprom_desc(d.offset, d.type, d.exponent), &dcd.field[d.field]);
  }
  // The fields above are filled even from a format that is too new; the error is set in addition.
  // A missing image does not count as new.
  const bool ctl_new = eprom_image[0] != nullptr && block_rd_word(eprom_image[0], kVersionOffset) > kCtlVersionMax;
  const bool lst_new = eprom_image[1] != nullptr && block_rd_word(eprom_image[1], kVersionOffset) >= kLstVersionLimit;
  if (ctl_new || lst_new) ctrl_error_set(kCtrlErrPowerStage);
}

#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
// No EEPROM images: file 0 is one empty image, without identity, of one
// power stage and no module slots.
void eprom_file_read() {
  for (EpromFile& f : eprom_file) f = EpromFile{};
  EpromFile& f = eprom_file[0];
  std::memset(ram_image[0], 0, kEpromFileBytes);
  f.image = ram_image[0];
  f.write = &eprom_store;
  f.block[0] = {static_cast<uint16_t>(kEpromFileBytes), 0};
  // Block 2 is not laid out in this build, so its length stays 0 and a write to it is refused.
  f.block[1] = {16, 0};
  f.status = kEpromStatusStart;
  std::memset(order_text, 0, sizeof order_text);
  std::memset(eprom_serial_id, 0, sizeof eprom_serial_id);
  power_stage_no = 1;
  slot_no = 0;
}
#else
void eprom_file_read() {
  for (unsigned f = 0; f < kEpromFiles; ++f) sepst93_init(&eprom_file[f], f);
  // eprom_image has to be set before init_lst_con, which tests these pointers and reads the
  // versions through them.
  eprom_image[0] = eprom_file[kEpromFileCtl].image;
  eprom_image[1] = eprom_file[kEpromFileLst].image;
  init_lst_con();
  // Replaces the type decoded from the image, and so has to come after sepst93_init.
  eprom_file[kEpromFileCtl].product_type = kEpromProductTypeCtl;
}
#endif

void init_eprom_fub() {
  // The types have to be in the table before the first block is created from them.
  fctblk_place_types();
  for (unsigned i = 0; i < kEpromBlockInstances; ++i) {
    auto* b = static_cast<EpromBlock*>(
        fctblk_create(static_cast<uint16_t>(kFbTypeEprom * 512u + i)));
    // A block that could not be created is left out, and the remaining ones still get their
    // operations.
    if (b == nullptr) continue;
    b->par[kEpromStatus] = kEpromStatusStart;
    b->op[kOpSelectId] = &eprom_id;
    b->op[kOpSelectBlock] = &eprom_block_idx;
    b->op[kOpReadBlock] = &eprom_block_rd;
    b->op[kOpWriteBlock] = &eprom_block_wr;
    b->op[kOpStartWrite] = &eprom_block_wr_init;
  }
}

void init_ios_var() {
  DrvIoSlots& s = glax->ios;
  for (unsigned i = 0; i < kPlugInSlots; ++i) {
    DrvSlotRecord& r = s.slot[i];
    // The last record is not a module slot and gets fixed values. For the others, i = 1 gives slot
    // code 7, EEPROM 2 and address 0x80001000.
    const bool module_slot = i < kPlugInSlots - 1;
    r = DrvSlotRecord{};
    r.module_id = kNoModule;
    r.slot_code = module_slot ? static_cast<uint16_t>(6 + i) : 0;
    r.eeprom_no = module_slot ? static_cast<uint16_t>(1 + i) : 64;
    r.address = module_slot ? 0x80000000u + 0x1000u * i : 0;
    // The slot functions can be called without a null test while no module is present.
    for (SlotModuleFct& fct : r.fct) fct = &slot_noop;
  }
}

void slot_init() {
  glax->ios.operating_state = kSlotOperatingState;
  init_enc_first();
  for (unsigned i = 0; i < kPlugInSlots - 1; ++i) {
    DrvSlotRecord& r = glax->ios.slot[i];
    // Files 0 and 1 are the controller board and the power stage, so EEPROM 1 of the first slot is
    // file 2. The number comes from init_ios_var, which has to run earlier.
    const unsigned file = r.eeprom_no + 1u;
    if (file < kEpromFiles) r.module_id = module_id_of(eprom_file[file]);
  }
  init_netw_first();
  // The encoder slot's EPROM block without operations, when the encoder
  // start-up has not made it.
  fctblk_create(static_cast<uint16_t>(kFbTypeEprom * 512u + 4));
  fctblk_create(static_cast<uint16_t>(kFbTypeDio * 512u + 2 * 8u + 1));   // DIO instance 1
  fctblk_create(static_cast<uint16_t>(kFbTypeAio * 512u + 1));            // AIO instance 1
  enc_get_std();
}

}  // namespace drv
