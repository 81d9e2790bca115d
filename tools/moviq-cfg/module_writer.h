// Writers of the manager's configuration modules in the byte forms the
// manager reads: the NC configuration "moviqcfg" (interface tables, the
// drive-parameter configuration), init-parameter modules, error-text modules
// with their text tables, data-block modules, deployment tables and
// drive-parameter tables as NC data modules, and the deliverables' own
// module images. Each writer gives the section bytes, or an image that the
// module store (oz::Controller::install_module) takes. Used by moviq-cfg and
// by the test fixtures that build modules by hand.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cfgtool {

using Bytes = std::vector<uint8_t>;

// The manager version the modules are made for.
inline constexpr uint16_t kManagerVersion = 0x5082;

// An NC data module image (type 'F'): kind and sub-kind at section 0 byte
// 28 and 29, `info` (when given) from byte 30; sections 1..n as given, and
// an empty section n + 1 behind them.
struct DataModuleSpec {
  std::string name;
  uint8_t kind = 0;
  uint8_t sub_kind = 128;
  uint16_t version = kManagerVersion;  // high byte version, low byte revision
  Bytes info;                          // NC module information bytes 2..11
  std::vector<Bytes> sections;
};
// The image; an empty one when the description does not make a valid image.
Bytes data_module_image(const DataModuleSpec& plan);

// --- The NC configuration ("moviqcfg", kind 11) ---------------------------

struct CfgInterface {
  std::string name;
  std::vector<uint16_t> nodes;  // written as given; a 0 ends the list early
  uint8_t task_class = 0;       // drive over I/O
  uint16_t broadcast_size = 0;  // drive over I/O
  uint8_t cycle_time_mode = 0;  // POWERLINK
  uint8_t coupling = 0;         // POWERLINK: network coupling through its broadcast frame
  uint8_t brc_extended = 0;     // POWERLINK: the broadcast frame's 12-byte records
};

struct NcCfgSpec {
  uint16_t header = 0xFFFE;
  uint16_t trace_per_module = 100;
  uint16_t area9 = 252;
  uint8_t manager_class = 1;
  uint8_t net_init_mode = 0;
  bool big_trace = false;  // byte 19
  uint16_t options = 0;    // u16 at 24
  std::vector<CfgInterface> can;
  std::vector<CfgInterface> plk;
  std::vector<CfgInterface> kpd;
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // further header bytes {offset, value}
};
// Section 2 of "moviqcfg".
Bytes nc_cfg_section(const NcCfgSpec& plan);

// One channel entry of the drive-parameter configuration (section 1) and the
// parameter list it points to (an empty list is written as a single u16 0).
struct VtrCfgEntry {
  uint8_t if_index = 0;
  uint8_t node = 1;
  uint8_t channel = 0;
  Bytes list;
};
// Entries, the end marker (node 0, non-zero offset), then the lists.
Bytes vtr_cfg_section(const std::vector<VtrCfgEntry>& entries);
// A parameter record of a list: u16 ParID, u16 the lowest NC-system version
// of the drive that takes it, u16 data length, data.
Bytes vtr_cfg_record(uint16_t par_id, const Bytes& data, uint16_t min_version = 0);

// "moviqcfg" with its sections 1 (drive-parameter configuration) and 2.
Bytes nc_cfg_image(const Bytes& section2, uint16_t version = kManagerVersion,
                   const Bytes& section1 = {});

// --- Init-parameter modules (kind 12) -------------------------------------

struct InitParBlock {
  uint16_t offset = 0;  // into the user structure
  Bytes data;
};

struct InitParSpec {
  uint8_t hardware = 128;
  uint16_t version = kManagerVersion;  // big-endian in the module
  uint8_t obj_type = 1;
  // Direct addressing (node 0: the module is named by deployment records).
  uint16_t if_code = 0;
  uint8_t if_index = 0;
  uint8_t channel = 0;
  uint8_t node = 0;
  std::vector<InitParBlock> blocks;
  bool terminated = true;  // the block list ends with a length 0
};
// Section 2: u32 offset of the block list (12), the 12-byte header, blocks.
Bytes init_par_data(const InitParSpec& plan);
Bytes init_par_image(const std::string& name, const InitParSpec& plan);

// --- Error-text modules (kind 13) and text tables --------------------------

struct TextEntry {
  uint16_t key = 0;
  std::string text;
  std::string info;  // the info text behind the text, "" for none
};
struct TextTable {
  Bytes index;  // header {u16 count, u32 pool length} and the entries
  Bytes pool;   // the zero-terminated texts
};
// Entries in the order given (the caller gives ascending keys, 65535 last).
TextTable text_table(const std::vector<TextEntry>& entries);
// A descriptor table of the keys, padded with key 0xFFFF to a power of two
// above their count (the search never reaches the last entry); entry i has
// type byte `types[i]`, padding entries that of the last key.
Bytes descriptor_table(const std::vector<uint16_t>& keys);
Bytes descriptor_table(const std::vector<uint16_t>& keys, const std::vector<uint8_t>& types);

// The manager version goes to section 0 bytes 36 and 37.
Bytes error_text_image(const std::string& name, uint16_t version, const TextTable& errors,
                       const TextTable& params);

// --- Data-block modules (kind 15) ------------------------------------------

// The data for `node`, whose length goes to `par_id` first.
Bytes data_block_image(const std::string& name, uint8_t node, uint16_t par_id, const Bytes& data);
// A cam profile as an NC data module of type 27: its data section holds one
// CamPolyData, and its information names the cam data ParID 500.
Bytes cam_profile_image(const std::string& name, const Bytes& profile);

// --- Deployment tables (kind 28) and drive-parameter tables (kind 16) --------

// The table as an NC data module of kind 28 with the text in section 2;
// `owner` (byte 29) 128 for the motion package, 144 for the CNC.
Bytes depl_image(const std::string& name, const std::string& xml, uint8_t owner = 128);
// A drive-parameter table as an NC data module (kind 16) with the text in section 2.
Bytes vtr_par_table_image(const std::string& name, const std::string& xml);

// --- Drive operating-system modules ("moviqbsl", "moviqsys") ----------------

// One module for the drives: its description and the payload behind its
// header block.
struct OsModulePart {
  uint16_t version = 0;
  std::array<uint8_t, 5> date{};
  uint8_t hw_type = 0x0F;     // lowest << 4 | highest VANTOR ID; 255 exactly `vantor_id`
  uint8_t hw_version = 0x0F;  // lowest << 4 | highest NC hardware version
  uint8_t vantor_id = 0;
  uint16_t par_id = 1002;     // 1001 boot loader, 1002 NC operating system
  Bytes payload;
};
struct OsModuleContents {
  bool container = true;  // an 'A' block in front of the 'O' block
  uint16_t version = kManagerVersion;  // of the list's 'O' block description
  // A list of contained modules (type code 254); without it the 'O' block
  // is the one module of `modules` (the first), with that module's version.
  bool list = true;
  std::vector<OsModulePart> modules;
};
// The header blocks and payloads as the manager reads them; the
// description of every block lies at byte 64.
Bytes os_module_data(const OsModuleContents& plan);
// The module in the store: type 'S', the data in section 1.
Bytes os_module_image(const std::string& name, const Bytes& data);
inline constexpr uint32_t kOsDescAt = 64;

// --- The deliverables' own images --------------------------------------------

// The manager's text module, nested in the last section of "moviqman": its
// sections 1 (ParID descriptors, from the ParID catalogue), 2 (error-info
// descriptors, from the built-in error texts), 3, 4 and 6 (built-in
// parameter tables, empty), 5 (the manager's safety error table), 7 and 8 (the
// built-in English error index and pool) and 9 and 10 (the ParID text index
// and pool, parallel to section 1).
Bytes manager_text_module();
// "moviqman" of `version`: section 1 holds the text module.
Bytes manager_image(uint16_t version = kManagerVersion);
// The image of a code module (its code comes from a shared object).
Bytes code_module_image(const std::string& name, uint8_t type, uint16_t version = kManagerVersion);

}  // namespace cfgtool
