// The NcList, the manager's one block of NC data, and the NcModRecord, the
// record of one NC module (a drive node) inside it.
//
// Stand-in until the issue "Manager: NC object list": only the fields that
// the configuration readers use are placed so far; every other byte is
// reserved and keeps its place for the list build, which lays the block out
// and places the rest. Fields that the readers need and that no layout places
// sit in unused ranges and are marked "placed here".
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_depl.h"
#include "moviq/nc_etx.h"
#include "moviq/nc_object.h"
#include "moviq/nc_oz_funct.h"

// The copy of the first init-parameter module entered into an axis, and of
// the first entered into a virtual axis (20 bytes): a template for saving
// init parameters of objects that have no module of their own.
struct NcInitParTemplate {
  uint8_t flags;   // 0: NcInitParTemplateFlags
  uint8_t status;  // 1
  uint8_t reserved2[2];
  uint32_t length;          // 4: bytes of the copy (module start to the end of section 2)
  uint8_t* module;          // 8: the copy
  uint32_t section_length;  // 12: length of section 2
  uint32_t data_offset;     // 16: section 2 counted from the start of the copy
};
static_assert(sizeof(NcInitParTemplate) == 20);
static_assert(offsetof(NcInitParTemplate, flags) == 0);
static_assert(offsetof(NcInitParTemplate, status) == 1);
static_assert(offsetof(NcInitParTemplate, length) == 4);
static_assert(offsetof(NcInitParTemplate, module) == 8);
static_assert(offsetof(NcInitParTemplate, section_length) == 12);
static_assert(offsetof(NcInitParTemplate, data_offset) == 16);

enum NcInitParTemplateFlags : uint8_t {
  ncIPAR_TPL_ENTERED = 0x01,    // a module was entered into an object of the type
  ncIPAR_TPL_COPY = 0x02,       // the copy is made
  ncIPAR_TPL_NO_MEMORY = 0x80,  // the copy could not be allocated
};
inline constexpr uint32_t ncIPAR_TPL_AXIS = 0;
inline constexpr uint32_t ncIPAR_TPL_VAXIS = 1;

// NetworkInit parameters (8 bytes): the NcList's defaults and each module's
// own, set from the configuration and the deployment's "NetworkInit" texts.
struct NcNetworkInitPar {
  uint8_t basis_off;      // 0: basis initialisation off
  uint8_t automatic_off;  // 1: automatic initialisation off
  uint8_t mode2;          // 2: 1 with network-initialisation mode 2
  uint8_t cfg[2];         // 3, 4: configuration bytes
  uint8_t reserved5;
  uint16_t flags;  // 6: NcNetworkInitFlags
};
static_assert(sizeof(NcNetworkInitPar) == 8);
static_assert(offsetof(NcNetworkInitPar, basis_off) == 0);
static_assert(offsetof(NcNetworkInitPar, automatic_off) == 1);
static_assert(offsetof(NcNetworkInitPar, mode2) == 2);
static_assert(offsetof(NcNetworkInitPar, cfg) == 3);
static_assert(offsetof(NcNetworkInitPar, flags) == 6);

enum NcNetworkInitFlags : uint16_t {
  ncNETINIT_GLOBAL = 0x40,  // a "NetworkInit" of the manager record was given
  ncNETINIT_OBJECT = 0x80,  // an object's own "NetworkInit" was given
};

// Bits of the manager control word NcManCtrl (deployment attribute of the
// manager record, hexadecimal).
enum NcManCtrlBits : uint32_t {
  ncMANCTRL_NO_CYCLIC_TIMEOUT = 0x00000100,     // no cyclic-data time-out
  ncMANCTRL_NO_AUTO_ERROR_READ = 0x00000200,    // automatic error reading off
  ncMANCTRL_NO_AUTO_OVERRIDE = 0x00001000,      // automatic override off
  ncMANCTRL_TEST_NO_STOP = 0x00010000,          // NC test: no movement stop at switch-off
  ncMANCTRL_TEST_NO_COPY = 0x00020000,          // NC test: exclusive mode without structure copy
  ncMANCTRL_PROFILING = 0x00400000,             // profiling events of the cycle hook
  ncMANCTRL_SIOS_IMAGE_COUNT = 0x07000000,      // scheduler image count (bits 24..26)
  ncMANCTRL_NO_SIOS_BINDING = 0x40000000,       // no scheduler binding
  ncMANCTRL_SIOS_NET_CYCLE = 0x80000000,        // scheduler network cycle wanted
};
inline constexpr uint32_t ncMANCTRL_SIOS_IMAGE_SHIFT = 24;

struct NcModRecord;

struct NcList {
  uint16_t revision;      // 0: 2
  uint16_t man_version;   // 2: version of the OS module "moviqman"
  uint16_t module_count;  // 4: n
  uint16_t object_count;  // 6: 9 n + 1
  uint8_t reserved8[4];
  NcModRecord* first_module;  // 12
  NcObjRecord* first_object;  // 16
  uint8_t reserved20[3572];
  uint8_t test_link[72];   // 3592: NC-test link block (76 bytes with the next four)
  uint8_t drive_answered;  // 3664: a drive answered in the cycle hook
  uint8_t reserved3665[3];
  uint16_t man_error;         // 3668: manager error number, 0 none
  uint16_t man_error_info;    // 3670
  uint16_t man_error_par_id;  // 3672
  uint8_t reserved3674[70];
  const uint8_t* par_desc;  // 3744: ParID descriptor table (section 1 of the text module)
  const uint8_t* err_desc;  // 3748: error-info descriptor table (section 2 of the text module)
  uint8_t reserved3752[24];
  const uint8_t* cfg_module;  // 3776: the configuration module "moviqcfg"
  uint8_t reserved3780[16];
  NcEtxEle* etx_chain;                      // 3796 (placed here): first text element
  NcInitParTemplate init_par_templates[2];  // 3800 (placed here): axes, virtual axes
  const uint8_t* vtr_par_cfg;               // 3840 (placed here): drive-parameter configuration
  uint32_t vtr_par_cfg_length;              // 3844 (placed here): its length
  uint8_t reserved3848[692];
  NcOzFunctTable oz;  // 4540
  uint8_t reserved4732[68];
  uint32_t man_ctrl;  // 4800: NcManCtrl
  uint8_t reserved4804[76];
  NcNetworkInitPar network_init;  // 4880: NetworkInit defaults of the modules
  uint32_t depl_count;            // 4888
  NcDeplRecord* depl;   // 4892
  uint8_t reserved4896[9900];
};
static_assert(sizeof(NcList) == 14796);
static_assert(offsetof(NcList, revision) == 0);
static_assert(offsetof(NcList, man_version) == 2);
static_assert(offsetof(NcList, module_count) == 4);
static_assert(offsetof(NcList, object_count) == 6);
static_assert(offsetof(NcList, first_module) == 12);
static_assert(offsetof(NcList, first_object) == 16);
static_assert(offsetof(NcList, test_link) == 3592);
static_assert(offsetof(NcList, drive_answered) == 3664);
static_assert(offsetof(NcList, man_error) == 3668);
static_assert(offsetof(NcList, man_error_info) == 3670);
static_assert(offsetof(NcList, man_error_par_id) == 3672);
static_assert(offsetof(NcList, par_desc) == 3744);
static_assert(offsetof(NcList, err_desc) == 3748);
static_assert(offsetof(NcList, cfg_module) == 3776);
static_assert(offsetof(NcList, etx_chain) == 3796);
static_assert(offsetof(NcList, init_par_templates) == 3800);
static_assert(offsetof(NcList, vtr_par_cfg) == 3840);
static_assert(offsetof(NcList, vtr_par_cfg_length) == 3844);
static_assert(offsetof(NcList, oz) == 4540);
static_assert(offsetof(NcList, man_ctrl) == 4800);
static_assert(offsetof(NcList, network_init) == 4880);
static_assert(offsetof(NcList, depl_count) == 4888);
static_assert(offsetof(NcList, depl) == 4892);

// Channel area c of a module record (832 bytes at 5076 + 832 c).
struct NcModChannelArea {
  uint8_t active;               // 0: 1
  uint8_t vaxis_not_simulated;  // 1
  uint8_t vaxis_init_par;       // 2 (placed here): 2 when an init-parameter module was entered
  uint8_t reserved3;
  const uint8_t* vtr_par_list;  // 4 (placed here): the channel's drive-parameter list, or 0
  uint16_t channel8;            // 8: c
  uint16_t channel10;           // 10: c
  uint8_t reserved12[793];
  uint8_t mapped;  // 805: the channel is mapped
  uint8_t sim[3];  // 806..808: simulation bookkeeping
  uint8_t reserved809[23];
};
static_assert(sizeof(NcModChannelArea) == 832);
static_assert(offsetof(NcModChannelArea, active) == 0);
static_assert(offsetof(NcModChannelArea, vaxis_not_simulated) == 1);
static_assert(offsetof(NcModChannelArea, vaxis_init_par) == 2);
static_assert(offsetof(NcModChannelArea, vtr_par_list) == 4);
static_assert(offsetof(NcModChannelArea, channel8) == 8);
static_assert(offsetof(NcModChannelArea, channel10) == 10);
static_assert(offsetof(NcModChannelArea, mapped) == 805);
static_assert(offsetof(NcModChannelArea, sim) == 806);

inline constexpr uint32_t ncMOD_OBJECTS = 9;   // objects per module
inline constexpr uint32_t ncMOD_CHANNELS = 3;  // channels per module

struct NcModRecord {
  uint16_t if_code;    // 0: 0x8000 + NcInterfaceType
  uint8_t node;        // 2
  uint8_t if_index;    // 3
  uint16_t obj_count;  // 4: 9
  uint8_t reserved6;
  uint8_t used_channels;      // 7
  NcList* nc_list;            // 8
  NcObjRecord* first_object;  // 12: the first of its nine objects
  NcModRecord* next;          // 16: 0 for the last
  uint8_t reserved20[5056];
  NcModChannelArea channels[ncMOD_CHANNELS];  // 5076
  uint8_t reserved7572[696];
};
static_assert(sizeof(NcModRecord) == 8268);
static_assert(offsetof(NcModRecord, if_code) == 0);
static_assert(offsetof(NcModRecord, node) == 2);
static_assert(offsetof(NcModRecord, if_index) == 3);
static_assert(offsetof(NcModRecord, obj_count) == 4);
static_assert(offsetof(NcModRecord, used_channels) == 7);
static_assert(offsetof(NcModRecord, nc_list) == 8);
static_assert(offsetof(NcModRecord, first_object) == 12);
static_assert(offsetof(NcModRecord, next) == 16);
static_assert(offsetof(NcModRecord, channels) == 5076);
static_assert(offsetof(NcModRecord, channels) + sizeof(NcModChannelArea) == 5908);
