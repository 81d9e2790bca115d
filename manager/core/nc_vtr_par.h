// Drive parameters of the configuration: the drive-parameter configuration
// (section 1 of "moviqcfg", per channel a list of parameter records that the
// network start-up sends to the drive) and drive-parameter tables in XML
// ("VantorParameters" / "VantorParameterTable" with "Parameter" elements),
// read one parameter at a time.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "xml_reader.h"

namespace man {

// Reads the drive-parameter configuration: each channel entry points its
// module's channel area to its parameter list, and the section is kept in
// the NcList. 0, or 1 with the manager error set; nothing is pointed to
// unless every entry is sound.
uint16_t read_p_cfg_vtr_par(NcList* nc_list);

// Bounds of one parameter record of the configuration: 1 when its 6-byte
// header and `data_length` bytes end at least 2 bytes before `section_end`
// and the length is within `limit`; else 0 with 32249 or 32250 (information
// the limit) in the error record.
uint16_t vtr_par_desc_valid(const uint8_t* record, const uint8_t* section_end, uint16_t data_length,
                            uint16_t limit, NcErrRecord* error);

// Longest Value text kept in a table context; a longer one is cut there, and
// its full extent stays known through value_position and value_length.
inline constexpr uint32_t ncVTR_PAR_VALUE_MAX = 79;
// Groups (elements other than "Parameter") nest at most this deep.
inline constexpr uint16_t ncVTR_PAR_GROUP_DEPTH_MAX = 10;

// The reading context of one drive-parameter table.
struct NcVtrParTable {
  const char* text;
  uint32_t length;
  NcXmlState reader;
  uint16_t group_depth;                 // groups entered and not yet left
  uint16_t par_id;                      // "ID" of the last parameter
  char value[ncVTR_PAR_VALUE_MAX + 1];  // "Value", zero-terminated
  uint32_t version_from;                // "VersionFrom", 0 when not given
  uint32_t value_position;              // offset of the end of the Value text in the table
  uint32_t value_length;                // length of the Value text in the table
  uint32_t count;                       // parameters handed out so far
};

// Opens a table: 0 with the reader inside its first element, or 1 with 32151
// (not readable), 32152 (no element) or 32153 (first element neither
// "VantorParameters" nor "VantorParameterTable") in the error record.
uint16_t init_xml_vtr_par(const char* text, uint32_t length, NcErrRecord* error, NcXmlState* reader,
                          NcXmlState** state);
// Opens a table into its context (text, length, reader and counters set).
uint16_t init_xml_vtr_par(NcVtrParTable* table, const char* text, uint32_t length,
                          NcErrRecord* error);

// The next "Parameter" of the table: 1 with ParID, Value and VersionFrom in
// the context; 0 at the end of the table; -1 with the error record filled
// (32155 groups nested deeper than 10, 32158 no "ID", 32159 no "Value", both
// with the number of parameters read + 1 as information; 32151 the text ends
// inside an element). Parameters with Disabled="TRUE" are passed over.
int32_t rd_next_xml_vtr_par(NcVtrParTable* table, NcErrRecord* error);

}  // namespace man
