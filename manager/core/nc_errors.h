// Logger events and error numbers of the manager core.
#pragma once

#include <cstdint>

namespace man {

// Logger events (ER_write_string).
inline constexpr uint16_t ncEV_ERROR = 10560;
inline constexpr uint16_t ncEV_INFO = 10561;
inline constexpr uint16_t ncEV_MO_FUNCTION_MISSING = 10760;  // a module-store function is missing

// Logger severities.
inline constexpr uint8_t ncSEV_ERROR = 1;
inline constexpr uint8_t ncSEV_WARNING = 2;
inline constexpr uint8_t ncSEV_INFO = 3;

// Error numbers.
inline constexpr uint16_t ncERR_ANCHOR_REVISION = 10501;  // first chain element of another revision
inline constexpr uint16_t ncERR_NO_MEMORY = 10522;
inline constexpr uint16_t ncERR_NOT_INITIALISED = 10530;  // start-up failed; manager not published
inline constexpr uint16_t ncERR_CHAIN_EMPTY = 10650;
inline constexpr uint16_t ncERR_NO_ELEMENT = 10651;  // no chain element of the manager

// The configuration module, init-parameter, error-text and drive-parameter modules.

// An init-parameter module of another manager generation.
inline constexpr uint16_t ncERR_INITPAR_VERSION = 32040;
inline constexpr uint16_t ncERR_CFG_SEARCH = 32041;  // + search_nc_mod reason 0..5
inline constexpr uint16_t ncERR_CAN_NODE_RANGE = 32047;
inline constexpr uint16_t ncERR_CAN_NODE_REPEATED = 32048;
inline constexpr uint16_t ncERR_VTR_CFG_READ = 32069;    // drive-parameter configuration unreadable
inline constexpr uint16_t ncERR_VTR_CFG_MODULE = 32070;  // no module of that interface and node
inline constexpr uint16_t ncERR_VTR_CFG_END = 32071;     // end marker without offset
inline constexpr uint16_t ncERR_PLK_NODE_RANGE = 32077;
inline constexpr uint16_t ncERR_PLK_NODE_REPEATED = 32078;
inline constexpr uint16_t ncERR_CFG_HEADER = 32085;           // first word not 0xFFFE
inline constexpr uint16_t ncERR_INITPAR_NOT_ENTERED = 32088;  // the named module reached no object
inline constexpr uint16_t ncERR_INITPAR_HARDWARE = 32089;
inline constexpr uint16_t ncERR_INITPAR_TYPE = 32090;
// An init-parameter block lies outside the structure or the module.
inline constexpr uint16_t ncERR_INITPAR_BOUNDS = 32091;
// The manager records of the deployment give two different "NcManCtrl"
// values / two different "NetworkInit" texts.
inline constexpr uint16_t ncERR_DEPL_MANCTRL_TWICE = 32093;
inline constexpr uint16_t ncERR_DEPL_NETINIT_TWICE = 32094;
inline constexpr uint16_t ncERR_CFG_VERSION = 32098;
inline constexpr uint16_t ncERR_CFG_LENGTH = 32099;  // section too short for its tables
inline constexpr uint16_t ncERR_ETX_MEMORY = 32100;
inline constexpr uint16_t ncERR_ETX_VERSION = 32102;
inline constexpr uint16_t ncERR_ETX_SECTION = 32103;  // section not readable
inline constexpr uint16_t ncERR_ETX_EMPTY = 32104;
inline constexpr uint16_t ncERR_ETX_LENGTH = 32105;
inline constexpr uint16_t ncERR_ETX_ERR_KEYS = 32106;
inline constexpr uint16_t ncERR_ETX_PAR_KEYS = 32107;
inline constexpr uint16_t ncERR_ETX_ERR_END = 32108;
inline constexpr uint16_t ncERR_ETX_PAR_END = 32109;
inline constexpr uint16_t ncERR_XML_OPEN = 32151;  // drive-parameter table is no XML text
inline constexpr uint16_t ncERR_XML_NO_ELEMENT = 32152;
inline constexpr uint16_t ncERR_XML_ROOT = 32153;
inline constexpr uint16_t ncERR_XML_NESTING = 32155;
inline constexpr uint16_t ncERR_XML_NO_ID = 32158;
inline constexpr uint16_t ncERR_XML_NO_VALUE = 32159;
// A "NetworkInit" text that is none of the known ones: of the manager
// record / of an axis.
inline constexpr uint16_t ncERR_NETINIT_MANAGER = 32164;
inline constexpr uint16_t ncERR_NETINIT_AXIS = 32167;
// A directly addressed object is also named by a deployment record.
inline constexpr uint16_t ncERR_INITPAR_ALSO_DEPL = 32188;
inline constexpr uint16_t ncERR_KPD_NODE_RANGE = 32226;
inline constexpr uint16_t ncERR_KPD_NODE_REPEATED = 32227;
// A "KPD." POWERLINK interface beside drive-over-I/O interfaces.
inline constexpr uint16_t ncERR_KPD_PREFIX = 32231;
inline constexpr uint16_t ncERR_VTR_CFG_CHANNEL = 32237;
inline constexpr uint16_t ncERR_VTR_CFG_OFFSET = 32248;
inline constexpr uint16_t ncERR_VTR_PAR_RECORD = 32249;
inline constexpr uint16_t ncERR_VTR_PAR_LENGTH = 32250;

}  // namespace man
