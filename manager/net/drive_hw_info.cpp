// Hardware information of the drives, their plug-in cards and motors (see
// drive_hw_info.h).
#include "drive_hw_info.h"

#include <cstdio>
#include <cstring>

#include "boot_cyc_par.h"
#include "drive_ident.h"
#include "drive_init_state.h"
#include "drive_order_texts.h"
#include "moviq/byte_access.h"
#include "nc_err_rec.h"
#include "nc_errors.h"
#include "net_if.h"
#include "net_phase.h"
#include "net_trace.h"
#include "oz/logger.h"
#include "oz/plk.h"
#include "oz/rtk.h"
#include "oz_binding.h"
#include "plk_binding.h"
#include "text_utils.h"

namespace man {

namespace {

// Each component passes through these steps in turn, and kStepNext leads back to kStepInit for the
// component after it. A virtual node's drive goes from init straight to treat.
enum HwStep : uint8_t { kStepInit = 0, kStepTransfer = 1, kStepTreat = 2, kStepNext = 3 };
// A failed preparation is remembered, so it is tried once per walk over a module and not again for
// each card and motor.
enum TreeState : uint8_t { kTreeNotYet = 0, kTreeReady = 1, kTreeFailed = 2 };

// The type-plate ParIDs.
constexpr uint16_t kParEpromId = 10240;
constexpr uint16_t kParProductCode = 10264;
constexpr uint16_t kParSerialNumber = 10272;
constexpr uint16_t kParProductType = 10280;
constexpr uint16_t kParRevision = 10288;
constexpr uint16_t kParStatus = 10304;
constexpr uint16_t kParEndDate = 10312;
constexpr uint16_t kParPowerStages = 1162;
constexpr uint16_t kParSlots = 1170;
constexpr uint16_t kParOrderText = 1171;
constexpr uint16_t kParMotorData = 1547;

constexpr uint8_t kSegment = 6;
constexpr uint32_t kOrderSegments = 3;
constexpr uint32_t kMotorSegments = 8;
// The motor block holds the serial text in bytes 0 to 15 and the order text in bytes 16 to 47.
constexpr uint32_t kMotorOrderAt = 16;
constexpr uint32_t kMotorOrderChars = 32;
constexpr uint32_t kMotorSerialChars = 16;
constexpr uint8_t kCardEpromOffset = 2;
constexpr uint32_t kCardStatusData = 2;
constexpr uint8_t kObjTypeMotor = 1;
constexpr uint32_t kPollTicks = 1;

// The generic card and motor names of the tree, by drive family.
constexpr const char* kCardNames[ncDRIVE_FAMILIES] = {"VANTOR", "VANTORgrid", "VANTORmini",
                                                      "VANTORtri"};
constexpr const char* kMotorName = "VANTORdirect";

// Objects without a user area are skipped, and the count limit ends the walk even if the list does
// not end by itself.
template <typename Fn>
void for_each_user(NcModRecord* m, Fn fn) {
  NcObjRecord* o = m->first_object;
  for (uint32_t i = 0; o != nullptr && i < ncMOD_OBJECTS; ++i, o = o->next) {
    if (o->user != nullptr) fn(static_cast<uint8_t*>(o->user));
  }
}

// `text` into a field of `size` bytes, zero-filled; the last byte stays 0
// unless `size` characters fit exactly (`terminated` false).
void put_text(uint8_t* area, const char* text, uint32_t size, bool terminated = true) {
  std::memset(area, 0, size);
  const size_t n = std::strlen(text);
  const size_t room = terminated ? size - 1 : size;
  std::memcpy(area, text, n < room ? n : room);
}

// At most `count` bytes of `from` (up to a 0) as a terminated text of `to`
// (`size` bytes).
void copy_chars(char* to, uint32_t size, const char* from, uint32_t count) {
  // The source needs no terminating 0 within `count`, which the fixed-width motor fields rely on.
  // `size` must be at least 1, because the 0 is written in every case.
  uint32_t n = 0;
  while (n < count && n + 1 < size && from[n] != '\0') {
    to[n] = from[n];
    ++n;
  }
  to[n] = '\0';
}

void copy_text(char* to, const char* text, uint32_t size) {
  copy_chars(to, size, text, size);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The decimal number at the start of `text` (0 when it has no digit).
uint32_t leading_number(const char* text) {
  uint32_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + static_cast<uint32_t>(*text - '0');
  return v;
}

// `pattern` with its run of '#' replaced by `number`, zero-padded to the
// run's length.
void fill_pattern(char* to, uint32_t size, const char* pattern, uint32_t number) {
  // Twelve bytes hold the ten digits of the largest 32-bit number. The pattern "AB####-C" gives
  // "AB0027-C" for 27 and "AB12345-C" for 12345: a number longer than the run is not cut, and a
  // pattern without a run gets the digits at its end.
  char digits[12];
  const int n = std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(number));
  uint32_t o = 0;
  const char* p = pattern;
  while (*p != '\0' && *p != '#' && o + 1 < size) to[o++] = *p++;
  uint32_t width = 0;
  while (p[width] == '#') ++width;
  for (int pad = static_cast<int>(width) - n; pad > 0 && o + 1 < size; --pad) to[o++] = '0';
  for (int i = 0; i < n && o + 1 < size; ++i) to[o++] = digits[i];
  p += width;
  while (*p != '\0' && o + 1 < size) to[o++] = *p++;
  to[o] = '\0';
}

// The order text of a component the drive gives no text for.
void generic_order_text(char* to, uint32_t size, uint32_t vantor_id, uint32_t product_type) {
  const char* pattern = vtr_family_pattern(vtr_drive_family(vantor_id));
  if (pattern != nullptr) {
    fill_pattern(to, size, pattern, product_type);
  } else if (vantor_id == ncVANTOR_ID_KPD) {
    copy_text(to, "VANTOR KPD", size);
  } else if (vantor_id == ncVANTOR_ID_SIMULATED) {
    copy_text(to, "VANTOR Simulation", size);
  } else {
    std::snprintf(to, size, "Unknown VANTOR %d", static_cast<int>(vantor_id));
  }
}

void serial_text(char* to, uint32_t size, uint32_t product_code, uint32_t serial_number) {
  const auto code = static_cast<unsigned long>(product_code);
  const auto serial = static_cast<unsigned long>(serial_number);
  // A code above 9999 needs more than four decimal digits, so it is written in hex to keep the
  // text at four plus seven characters. Code 1234 with serial 56 gives "12340000056"; code 41251
  // (0xA123) gives "A1230000056".
  if (product_code > 9999) {
    std::snprintf(to, size, "%04lX%07lu", code, serial);
  } else {
    std::snprintf(to, size, "%04lu%07lu", code, serial);
  }
}

// The raw revision in `to` (u32, two characters in its low u16) as text.
void revision_text(char* to) {
  // Source and target are the same buffer, so the value is taken out before the text is written.
  // Raw 0x4230 becomes "B0"; 0 and 0xFFFF become an empty text. Convert a revision just once: a
  // second call would swap the two characters.
  const uint32_t v = moviq::get_u32le(reinterpret_cast<const uint8_t*>(to)) & 0xFFFF;
  to[0] = '\0';
  if (v == 0 || v == 0xFFFF) return;
  to[0] = static_cast<char>(v >> 8);
  to[1] = static_cast<char>(v & 0xFF);
  to[2] = '\0';
}

// The order text stays as it is when the table has no entry for the product code; the callers then
// see it empty and build the generic one.
void order_text_from_table(VtrHwInfoState& h) {
  const VtrOrderText* t = vtr_find_order_text(vtr_order_text_table(), h.product_code);
  if (t != nullptr) copy_chars(h.order, sizeof h.order, t->text, ncORDER_TEXT_CHARS);
}

void treat_motor(VtrHwInfoState& h) {
  uint8_t b[ncHW_MOTOR_BLOCK];
  std::memcpy(b, hw_motor_block(h), sizeof b);
  h.order[0] = h.serial[0] = '\0';
  // A first byte of 255 counts as no serial text. The change is made in the local copy, so the
  // block in the module's state keeps what was read.
  if (b[0] == 255) b[0] = 0;
  // With neither a serial nor an order text the status stays 0 from init_par, which keeps this
  // motor out of the hardware tree.
  if (b[0] == 0 && b[kMotorOrderAt] == 0) return;
  h.status = 3;
  copy_chars(h.order, sizeof h.order, reinterpret_cast<const char*>(b + kMotorOrderAt),
             kMotorOrderChars);
  if (h.order[0] == '\0') copy_text(h.order, "-", sizeof h.order);
  copy_chars(h.serial, sizeof h.serial, reinterpret_cast<const char*>(b), kMotorSerialChars);
  size_t n = std::strlen(h.serial);
  // Serial texts of this length may end in a revision that starts with a letter. "ABCD1234567E1"
  // has 13 characters: the letter at index 11 splits off "E1", leaving "ABCD1234567", and the
  // digits from index 4 give the number 1234567.
  if (n >= 13 && n <= 15) {
    if (is_letter(h.serial[n - 2])) {
      copy_text(h.revision, h.serial + n - 2, sizeof h.revision);
      n -= 2;
      h.serial[n] = '\0';
    }
    h.serial_number = leading_number(h.serial + 4);
  }
  // The dash stands for a missing serial text; write_to_net_trace leaves it out.
  if (h.serial[0] == '\0') copy_text(h.serial, "-", sizeof h.serial);
}

// Order, serial and revision texts one behind the other from `at`, the
// order text `order_size` characters wide.
void put_component_texts(uint8_t* at, const VtrHwInfoState& h, uint32_t order_size) {
  put_text(at, h.order, order_size);
  put_text(at + order_size, h.serial, ncHWA_TEXT);
  put_text(at + order_size + ncHWA_TEXT, h.revision, ncHWA_REVISION_CHARS);
}
// put_component_texts writes the three texts without gaps, so the field offsets and block sizes
// must add up in the same way. A change of one width that breaks this stops the build.
static_assert(ncHWA_SERIAL == ncHWA_ORDER + ncHWA_TEXT && ncHWA_REVISION == ncHWA_SERIAL + ncHWA_TEXT);
static_assert(ncHWA_CARD_SIZE == 2 * ncHWA_TEXT + ncHWA_REVISION_CHARS);
static_assert(ncHWA_MOTOR_SIZE == ncHWA_MOTOR_ORDER + ncHWA_TEXT + ncHWA_REVISION_CHARS);

// The module's hardware-information area of the current component.
void store_texts(NcModRecord* m, const VtrHwInfoState& h) {
  uint8_t* a = m->hw_info;
  switch (h.kind) {
    case ncHW_KIND_DRIVE:
      put_component_texts(a + ncHWA_ORDER, h, ncHWA_TEXT);
      moviq::put_u32le(a + ncHWA_END_DATE, h.end_date);
      a[ncHWA_PRESENT] = 1;
      return;
    case ncHW_KIND_CARD:
      // An index outside the area is dropped here, since the offset computed from it would lie
      // behind the card blocks.
      if (h.slot_index >= ncHWA_CARDS) return;
      put_component_texts(a + ncHWA_CARD + ncHWA_CARD_SIZE * h.slot_index, h, ncHWA_TEXT);
      return;
    case ncHW_KIND_MOTOR:
      if (h.motor_index >= ncHWA_MOTORS) return;
      put_component_texts(a + ncHWA_MOTOR + ncHWA_MOTOR_SIZE * h.motor_index, h,
                          ncHWA_MOTOR_ORDER);
      return;
    default:
      return;
  }
}

// ---- the requests ----

BootCycParEntry write_u16(uint16_t par_id, uint32_t value) {
  return boot_cyc_par_write_entry(par_id, value, 2, 0, 0);
}
// The answer is written to `target` when the transfer runs, so the target must still exist then. A
// null target is used for reads that only open a block transfer.
BootCycParEntry read_into(uint16_t par_id, void* target, uint8_t length, uint8_t channel = 0) {
  return boot_cyc_par_read_entry(par_id, static_cast<uint8_t*>(target), length, channel, 0);
}

void init_par(NcModRecord* m) {
  VtrHwInfoState& h = drive_init(m).hw;
  BootCycParList* list = &m->startup.cyc_list;
  // Only the values of one component are reset. Kind, slot and motor index and the two counts must
  // survive, because switch_to_next_hw_component steers by them.
  h.product_type = h.product_code = h.serial_number = h.status = h.end_date = 0;
  h.revision[0] = h.order[0] = h.serial[0] = '\0';
  std::memset(hw_motor_block(h), 0, ncHW_MOTOR_BLOCK);
  boot_cyc_par_clear(list);
  switch (h.kind) {
    case ncHW_KIND_DRIVE:
      // This write has to come first: drive and cards are read through the same ParIDs, and the
      // value written here selects whose plate answers.
      boot_cyc_par_add(list, write_u16(kParEpromId, 0));
      boot_cyc_par_add(list, read_into(kParProductType, &h.product_type, 4));
      boot_cyc_par_add(list, read_into(kParPowerStages, &h.motor_count, 1));
      boot_cyc_par_add(list, read_into(kParSlots, &h.slot_count, 1));
      boot_cyc_par_add(list, read_into(kParEndDate, &h.end_date, 4));
      boot_cyc_par_add(list, read_into(kParProductCode, &h.product_code, 4));
      boot_cyc_par_add(list, read_into(kParSerialNumber, &h.serial_number, 4));
      boot_cyc_par_add(list, read_into(kParRevision, h.revision, 4));
      // A module with ncVANTOR_ID_OLD is not asked for its order text; VtrHwInfo_TreatData looks
      // it up by product code instead.
      if (m->startup.vantor_id != ncVANTOR_ID_OLD) {
        boot_cyc_par_add(list, read_into(kParOrderText, nullptr, 4));
        // Three segments of 6 bytes put 18 characters at offsets 0, 6 and 12 of the order text.
        // The write after the loop then ends the block read.
        for (uint32_t s = 0; s < kOrderSegments; ++s) {
          boot_cyc_par_add(list, read_into(ncPAR_BLOCK_READ_SEGMENT, h.order + kSegment * s, kSegment));
        }
        boot_cyc_par_add(list, boot_cyc_par_write_entry(ncPAR_BLOCK_READ_ABORT, 0, 0, 0, 0));
      }
      break;
    case ncHW_KIND_CARD:
      // Cards are selected from 2 upwards: slot index 0 writes 2, slot index 1 writes 3.
      boot_cyc_par_add(list, write_u16(kParEpromId, h.slot_index + kCardEpromOffset));
      boot_cyc_par_add(list, read_into(kParProductType, &h.product_type, 4));
      boot_cyc_par_add(list, read_into(kParStatus, &h.status, 4));
      boot_cyc_par_add(list, read_into(kParProductCode, &h.product_code, 4));
      boot_cyc_par_add(list, read_into(kParSerialNumber, &h.serial_number, 4));
      boot_cyc_par_add(list, read_into(kParRevision, h.revision, 4));
      break;
    case ncHW_KIND_MOTOR: {
      const uint8_t ch = h.motor_index;
      boot_cyc_par_add(list, read_into(kParMotorData, nullptr, 4, ch));
      // Eight segments of 6 bytes make up the 48 bytes of the motor block. The last one, at offset
      // 42, uses the ParID that closes the block read.
      for (uint32_t s = 0; s < kMotorSegments; ++s) {
        const uint16_t id = s + 1 < kMotorSegments ? ncPAR_BLOCK_READ_SEGMENT : ncPAR_BLOCK_READ_LAST;
        boot_cyc_par_add(list, read_into(id, hw_motor_block(h) + kSegment * s, kSegment, ch));
      }
      break;
    }
    default:
      break;
  }
  // The list is released for sending only after its last entry has been added.
  list->state = bcpSEND;
}

void slot_to_net_trace(NcModRecord* m) {
  const VtrHwInfoState& h = drive_init(m).hw;
  // The drive is traced as slot 0 and the cards as slot index plus 1, so the first card does not
  // look like the drive. Motors have no slot and write nothing.
  if (h.kind == ncHW_KIND_DRIVE) {
    write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_HW_SLOT, 0);
  } else if (h.kind == ncHW_KIND_CARD) {
    write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_HW_SLOT,
                                  static_cast<uint8_t>(h.slot_index + 1));
  }
}

void write_data_to_nc_objects(NcModRecord* m) {
  VtrHwInfoState& h = drive_init(m).hw;
  if (h.kind != ncHW_KIND_DRIVE) return;
  // The objects and the trace take the product type as one byte, so the upper bits are dropped
  // here. The generic order text has already been built from the full value by then.
  h.product_type &= 0xFF;
  init_vtr_hw_inf_nc_mod(m);
}

void write_to_net_trace(NcModRecord* m) {
  const VtrHwInfoState& h = drive_init(m).hw;
  const bool motor = h.kind == ncHW_KIND_MOTOR;
  const uint8_t obj = motor ? kObjTypeMotor : 0;
  const uint8_t ch = motor ? h.motor_index : 0;
  if (h.kind == ncHW_KIND_DRIVE) {
    write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_VANTOR_ID,
                                  static_cast<uint8_t>(m->startup.vantor_id));
    if (virtual_if(m) == ncVIRTUAL_IF_PLK) {
      write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_HW_VERSION,
                                    drive_init(m).ident.hw_version);
      write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_HW_PRODUCT_TYPE,
                                    static_cast<uint8_t>(h.product_type));
    }
  }
  // The first four characters go out as raw bytes, and a shorter text is filled up with zeros.
  if (h.serial[0] != '\0' && std::strcmp(h.serial, "-") != 0) {
    uint8_t four[4] = {};
    std::memcpy(four, h.serial, std::strlen(h.serial) < 4 ? std::strlen(h.serial) : 4);
    write_info_net_trace_pardat4B(m, ntKIND_NODE, obj, ch, ncTRACE_HW_SERIAL, four);
  }
  if (motor && h.serial_number != 0) {
    uint8_t v[4];
    moviq::put_u32le(v, h.serial_number);
    write_info_net_trace_pardat4B(m, ntKIND_NODE, obj, ch, kParSerialNumber, v);
  }
  // The range check leaves out an empty revision (0) and a first byte of 255.
  const auto first = static_cast<uint8_t>(h.revision[0]);
  if (first >= 1 && first <= 254) {
    const uint8_t two[4] = {first, static_cast<uint8_t>(h.revision[1]), 0, 0};
    write_info_net_trace_pardat4B(m, ntKIND_NODE, obj, ch, ncTRACE_HW_REVISION, two);
  }
}

// ---- the OS hardware tree ----

// Logs `text` followed by `value`.
void tree_log(const char* text, uint32_t value) {
  char log[96];
  std::snprintf(log, sizeof log, "%s%lu", text, static_cast<unsigned long>(value));
  ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, log);
}

using PlActionFn = decltype(&plAction);

// The function comes from the NcList's table and is null when there is no list or the entry is
// empty, so callers must test it before the call.
PlActionFn pl_action(const NcModRecord* m) {
  const NcList* list = m->nc_list;
  if (list == nullptr) return nullptr;
  return reinterpret_cast<PlActionFn>(list->plk_functions[ncPLK_ACTION]);
}

void prepare_tree(NcModRecord* m, VtrHwInfoState& h) {
  // Failure is set first, so that every early return below leaves the state failed. The handle is
  // stored only after both calls have succeeded: the first finds the ident for the module name,
  // the second prepares the node under it.
  h.tree_state = kTreeFailed;
  if (virtual_if(m) != ncVIRTUAL_IF_PLK) return;
  const PlActionFn action = pl_action(m);
  if (action == nullptr) return;
  char name[32];
  plk_module_name(m, name, sizeof name);
  PlActionIdent ident{name, 0};
  if (action(0, PL_ACTION_GET_IDENT, &ident, sizeof ident) != 0) return;
  PlActionTreeNode node{};
  if (action(ident.ident, PL_ACTION_PREPARE_TREE_NODE, &node, sizeof node) != 0) return;
  drive_init(m).hw_tree_handle = ident.ident;
  h.tree_state = kTreeReady;
}

// "%08lu" of the date with a dash after its fourth and its sixth digit.
void end_date_text(char* to, uint32_t size, uint32_t date) {
  char d[12];
  std::snprintf(d, sizeof d, "%08lu", static_cast<unsigned long>(date));
  uint32_t o = 0;
  // 20301231 becomes "2030-12-31". The dash is written only if the digit after it also fits before
  // the terminating 0.
  for (uint32_t i = 0; d[i] != '\0' && o + 1 < size; ++i) {
    if ((i == 4 || i == 6) && o + 2 < size) to[o++] = '-';
    to[o++] = d[i];
  }
  to[o] = '\0';
}

void insert_hw_tree(NcModRecord* m) {
  VtrHwInfoState& h = drive_init(m).hw;
  if (h.tree_state == kTreeNotYet) prepare_tree(m, h);
  if (h.tree_state != kTreeReady) return;
  const uint32_t vantor_id = m->startup.vantor_id;
  const int family = vtr_drive_family(vantor_id);
  PlActionPnpPlugged rec{};
  switch (h.kind) {
    case ncHW_KIND_DRIVE:
      // The drive gets neither a component name nor a sub-index; both stay zero in the record.
      rec.product_code = h.product_code;
      break;
    case ncHW_KIND_CARD:
    case ncHW_KIND_MOTOR: {
      const bool card = h.kind == ncHW_KIND_CARD;
      // VtrHwInfo_TreatData sets status 3 only for a card with a product code or a motor with a
      // serial or order text, so empty slots do not enter the tree.
      if (h.status != 3) return;
      // The family indexes kCardNames and serves as the motor's product code, so a negative one
      // must not get past this point.
      if (family < 0) {
        tree_log(card ? "VtrHwInfo_InsertHwTree(plug-in card): Undefined VANTOR type "
                      : "VtrHwInfo_InsertHwTree(motor): Undefined VANTOR type ",
                 vantor_id);
        return;
      }
      rec.component = card ? kCardNames[family] : kMotorName;
      rec.product_code = card ? h.product_code : static_cast<uint32_t>(family);
      // Sub-indexes count from 1: slot index 0 is entered as 1.
      rec.sub_index = (card ? h.slot_index : h.motor_index) + 1u;
      break;
    }
    default:
      tree_log("VtrHwInfo_InsertHwTree(): Undefined step ", h.kind);
      return;
  }
  // The record carries no attribute count, so the zeroed entry behind the last one has to mark the
  // end. A drive uses at most seven entries, a card or motor five, which leaves room for it. Keep
  // at least one entry free when adding attributes.
  PlPnpAttribute attrs[12] = {};
  uint32_t n = 0;
  const auto text = [&](const char* name, const char* value) {
    if (value[0] != '\0') attrs[n++] = PlPnpAttribute{name, value, 0};
  };
  const auto number = [&](const char* name, uint32_t value) {
    attrs[n++] = PlPnpAttribute{name, nullptr, value};
  };
  text("BarCode_String", h.serial);
  text("PluggedOrderNumber", h.order);
  text("HardwareRevision_String", h.revision);
  // The attributes hold pointers and not copies of the texts, so both buffers are declared at
  // function level to last until the action call below.
  char version[ncVERSION_TEXT_SIZE] = {};
  char end_date[16] = {};
  if (h.kind == ncHW_KIND_DRIVE) {
    const DrvSysModData& nc_sys = drive_init(m).ident.nc_sys;
    if (nc_sys.state == ncSYSMOD_PRESENT && nc_sys.version != 0) {
      nc_version_to_string(nc_sys.version, version);
      text("FirmwareVersion_String", version);
    }
    if (h.end_date != 0) {
      end_date_text(end_date, sizeof end_date, h.end_date);
      text("MissionTimeEndDate_String", end_date);
    }
  }
  if (h.serial_number != 0) number("Serial_Number", h.serial_number);
  if (h.kind == ncHW_KIND_MOTOR) number("DgxType", 2);
  // Cards get this attribute too, except when `suppress` is set or for slot index 0 of a module
  // with ncVANTOR_ID_OLD.
  if (h.kind == ncHW_KIND_CARD && h.suppress == 0 &&
      !(h.slot_index == 0 && vantor_id == ncVANTOR_ID_OLD)) {
    number("DgxType", 2);
  }
  if (h.kind == ncHW_KIND_DRIVE) number("PlugModuleSuppressWarning", 1);
  rec.attributes = attrs;
  const PlActionFn action = pl_action(m);
  const uint16_t st = action != nullptr
                          ? action(drive_init(m).hw_tree_handle, PL_ACTION_PNP_PLUGGED, &rec, sizeof rec)
                          : static_cast<uint16_t>(PLK_ERR_NOT_IMPLEMENTED);
  // A failed entry is only logged; the walk goes on to the next component. A missing plAction is
  // reported the same way, as "not implemented".
  if (st != 0) tree_log("VtrHwInfo_InsertHwTree(): plAction(PNP_PLUGGED) error=", st);
}

// ---- the walk over the components ----

bool takes_plates(uint32_t vantor_id) {
  // Modules for which this is false are asked for their product type only and have no cards or
  // motors read.
  return vtr_drive_family(vantor_id) >= 0 || vantor_id == ncVANTOR_ID_KPD ||
         vantor_id == ncVANTOR_ID_SIMULATED;
}

void finish(NcModRecord* m) {
  // This clears the whole walk state, so everything still needed from it must have been stored
  // before. `done` then makes further VtrHwInfo_NcMod_Execute calls return 0 until the state is
  // reset.
  drive_init(m).hw = VtrHwInfoState{};
  drive_init(m).hw.done = 1;
}

// 1 another component follows, 0 finished.
uint16_t switch_to_next_hw_component(NcModRecord* m) {
  VtrHwInfoState& h = drive_init(m).hw;
  // The counts come from the drive and are limited before they steer the walk. A drive that
  // reports 3 power stages on a module with max_channel 2 has motors 0 and 1 read.
  const uint8_t slots = h.slot_count < ncHWA_CARDS ? h.slot_count : ncHWA_CARDS;
  const uint8_t max = m->startup.max_channel < ncMOD_CHANNELS ? m->startup.max_channel : ncMOD_CHANNELS;
  const uint8_t motors = h.motor_count < max ? h.motor_count : max;
  // The motor index was set to 0 when the walk left the drive, so motors start at 0 whether or not
  // cards came in between.
  const auto to_motors = [&h, motors]() -> uint16_t {
    if (motors == 0) return 0;
    h.kind = ncHW_KIND_MOTOR;
    return 1;
  };
  switch (h.kind) {
    case ncHW_KIND_DRIVE:
      // A virtual node has no cards or motors to read, although its motor count is set to 1; the
      // walk ends with the drive.
      if (virtual_node(m)) break;
      h.slot_index = 0;
      h.motor_index = 0;
      if (slots > 0) {
        h.kind = ncHW_KIND_CARD;
        return 1;
      }
      return to_motors();
    case ncHW_KIND_CARD:
      if (++h.slot_index < slots) return 1;
      return to_motors();
    case ncHW_KIND_MOTOR:
      if (++h.motor_index < motors) return 1;
      break;
    default:
      tree_log("VtrHwInfo_SwitchToNextHwComponent(): Undefined step ", h.kind);
      break;
  }
  return 0;
}

void enter_error(NcModRecord* m, const NcErrRecord& error) {
  // The module's boot error record carries the error while it is written out and is then put back
  // to the empty record, so no old error stays in it.
  NcErrRecord& r = m->startup.boot_err_rec;
  r = error;
  write_err_rec_all(m, &r, 0, 1);
  r = m->empty_error;
}

}  // namespace

void VtrHwInfo_TreatData(NcModRecord* module) {
  VtrHwInfoState& h = drive_init(module).hw;
  const uint32_t vantor_id = module->startup.vantor_id;
  switch (h.kind) {
    case ncHW_KIND_DRIVE:
      if (h.product_code != 0) {
        serial_text(h.serial, sizeof h.serial, h.product_code, h.serial_number);
      } else {
        copy_text(h.serial, "-", sizeof h.serial);
      }
      if (vantor_id == ncVANTOR_ID_OLD) order_text_from_table(h);
      if (h.order[0] == '\0') generic_order_text(h.order, sizeof h.order, vantor_id, h.product_type);
      revision_text(h.revision);
      break;
    case ncHW_KIND_CARD:
      // A card that has the status bit and a product type but no product code uses the type as its
      // code. The serial then becomes a dash, as a number built from the replaced code would
      // mislead.
      if (h.product_code == 0 && (h.status & kCardStatusData) != 0 && h.product_type != 0) {
        h.product_code = h.product_type;
        copy_text(h.serial, "-", sizeof h.serial);
      } else if (h.product_code != 0) {
        serial_text(h.serial, sizeof h.serial, h.product_code, h.serial_number);
      }
      // A card's texts are valid once it has a product code.
      h.status = h.product_code != 0 ? 3 : 0;
      if (h.status == 3) {
        if (vantor_id == ncVANTOR_ID_OLD) order_text_from_table(h);
        if (h.order[0] == '\0') generic_order_text(h.order, sizeof h.order, vantor_id, h.product_type);
        revision_text(h.revision);
      } else {
        // The buffer still holds the raw revision bytes here, and store_texts would copy them as
        // text.
        h.revision[0] = '\0';
      }
      break;
    case ncHW_KIND_MOTOR:
      treat_motor(h);
      break;
    default:
      return;
  }
  store_texts(module, h);
}

void delete_vtr_hw_inf_nc_mod(NcModRecord* module) {
  if (module == nullptr) return;
  // Clearing the whole identity also clears its valid byte, so a reader that checks it finds no
  // data.
  for_each_user(module, [](uint8_t* u) { std::memset(u + ncHW_VALID_AT, 0, ncHW_IDENTITY_BYTES); });
}

// The values are taken from the walk state, so this has to run before finish() clears it.
void init_vtr_hw_inf_nc_mod(NcModRecord* module) {
  const NcModDriveInit& d = drive_init(module);
  const VtrHwInfoState& h = d.hw;
  for_each_user(module, [&](uint8_t* u) {
    std::memset(u + ncHW_VALID_AT, 0, ncHW_IDENTITY_BYTES);
    u[ncHW_VALID_AT] = 1;
    u[ncHW_VANTOR_ID_AT] = static_cast<uint8_t>(module->startup.vantor_id);
    u[ncHW_VERSION_AT] = d.ident.hw_version;
    u[ncHW_PRODUCT_TYPE_AT] = static_cast<uint8_t>(h.product_type);
    u[ncHW_POWER_STAGES_AT] = h.motor_count;
    moviq::put_u32le(u + ncHW_PRODUCT_CODE_AT, h.product_code);
    moviq::put_u32le(u + ncHW_SERIAL_AT, h.serial_number);
  });
}

// Does one step per call and returns 1 while work remains, 0 once the module is finished. The
// caller has to let time pass between calls when a drive is being asked, because the transfer step
// only polls.
uint16_t VtrHwInfo_NcMod_Execute(NcModRecord* module) {
  VtrHwInfoState& h = drive_init(module).hw;
  if (h.done != 0) return 0;
  switch (h.step) {
    case kStepInit:
      if (h.kind == ncHW_KIND_DRIVE && virtual_node(module)) {
        init_par(module);
        // Nothing is read from a virtual drive, so the module's id stands in as its product type,
        // both in the objects and in the generic order text.
        h.product_type = module->startup.vantor_id;
        h.motor_count = 1;
        h.step = kStepTreat;  // a virtual node's drive is not asked
        return 1;
      }
      if (h.kind == ncHW_KIND_DRIVE && !takes_plates(module->startup.vantor_id)) {
        // Only the drive's product type.
        init_par(module);
        // init_par is called for its clearing; the full list it built is replaced by just these
        // two entries.
        BootCycParList* list = &module->startup.cyc_list;
        boot_cyc_par_clear(list);
        boot_cyc_par_add(list, write_u16(kParEpromId, 0));
        boot_cyc_par_add(list, read_into(kParProductType, &h.product_type, 4));
        list->state = bcpSEND;
        h.type_only = 1;
        h.step = kStepTransfer;
        return 1;
      }
      init_par(module);
      slot_to_net_trace(module);
      h.step = kStepTransfer;
      return 1;
    case kStepTransfer: {
      NcErrRecord error = module->empty_error;
      if (BootCycParTransfer(module, &module->startup.cyc_list, &error) != 0) return 1;
      // An error is logged and ends the walk for this module: its remaining cards and motors are
      // not read, while texts stored for earlier components stay. A list that stops without
      // reaching bcpDONE ends it as well, but without a log entry.
      if (error.error != 0) enter_error(module, error);
      if (error.error != 0 || module->startup.cyc_list.state != bcpDONE) {
        finish(module);
        return 0;
      }
      if (h.type_only != 0) {
        // The other values are zeroed so that the objects show the product type without counts or
        // numbers that were never read.
        h.product_type &= 0xFF;
        h.motor_count = 0;
        h.product_code = h.serial_number = 0;
        init_vtr_hw_inf_nc_mod(module);
        finish(module);
        return 0;
      }
      h.step = kStepTreat;
      return 1;
    }
    case kStepTreat:
      // The texts must be built first, since the trace and the hardware tree below both use them.
      // The objects step also cuts the drive's product type to the byte that is traced.
      VtrHwInfo_TreatData(module);
      write_data_to_nc_objects(module);
      write_to_net_trace(module);
      insert_hw_tree(module);
      h.step = kStepNext;
      return 1;
    default:
      if (switch_to_next_hw_component(module) != 0) {
        h.step = kStepInit;
        return 1;
      }
      finish(module);
      return 0;
  }
}

// Blocks until the module is finished, with a one-tick wait after each step of a real drive so
// that its answers can arrive. A virtual node needs no answers and runs through without waiting.
void VtrHwInfo_NcMod(NcModRecord* module) {
  if (module == nullptr) return;
  drive_init(module).hw = VtrHwInfoState{};
  std::memset(module->hw_info, 0, sizeof(module->hw_info));
  while (VtrHwInfo_NcMod_Execute(module) != 0) {
    if (!virtual_node(module)) nc_wait_ticks(kPollTicks);
  }
}

void VtrHwInfo_AllNcMod(NcList* list) {
  if (list == nullptr) return;
  const bool dump = (list->man_ctrl & ncMANCTRL_HW_TREE_DUMP) != 0;
  if (dump) VtrHwInfo_CreateHwTreeTextFile(ncHW_TREE_FILE_BEFORE);
  // All states and areas are cleared before the first step, including those of modules that are
  // left out below, so no module keeps data from an earlier run.
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    drive_init(m).hw = VtrHwInfoState{};
    std::memset(m->hw_info, 0, sizeof(m->hw_info));
  }
  for (;;) {
    bool busy = false;
    bool asking = false;  // a drive's requests need the network's cycles
    // Each round moves every module on by one step, so the drives are read side by side and their
    // waiting times overlap instead of adding up.
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      if (!module_left_out(m) && VtrHwInfo_NcMod_Execute(m) != 0) {
        busy = true;
        if (!virtual_node(m)) asking = true;
      }
    }
    if (!busy) break;
    // The tick wait is needed only while a real drive is busy; with just virtual nodes left the
    // rounds follow without it.
    if (asking) {
      nc_wait_ticks(kPollTicks);
    } else {
      RtkSleepTaskUsec(0);
    }
  }
  if (dump) VtrHwInfo_CreateHwTreeTextFile(ncHW_TREE_FILE_AFTER);
}

void VtrHwInfo_CreateHwTreeTextFile(const char* name) {
  using ShowFn = uint16_t (*)(void*, uint32_t, uint32_t, uint32_t);
  using OpenFn = void* (*)(const char*, const char*);
  using CloseFn = int (*)(void*);
  ShowFn show = nullptr;
  OpenFn open = nullptr;
  CloseFn close = nullptr;
  if (name == nullptr) return;
  // The functions are bound at run time. If the tree output or the file opening is not available,
  // no file is written and the hardware walk is not affected.
  if (bind_oz_function("_hwtreeShowEx", show, 0) != 0 || bind_oz_function("_fopen", open, 0) != 0) {
    return;
  }
  void* file = open(name, "w");
  if (file == nullptr) return;
  show(file, 7, 0, 1);
  // The file is closed after writing, so that its text is complete and the
  // file can be opened again.
  if (bind_oz_function("_fclose", close, 0) == 0) close(file);
}

}  // namespace man
