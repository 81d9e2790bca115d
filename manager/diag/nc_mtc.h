// The ".mtc" text of a trace configuration: written from a trace object's
// configuration, read back into it (checked as a whole before anything is
// copied), and saved or loaded as an NC data module of type 32 or as a
// ".mtc" file (commands 611 and 610 of the trace object).
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "xml_reader.h"

namespace man {

inline constexpr uint16_t ncERR_MTC_XML_INIT = 32151;    // the reader cannot start
inline constexpr uint16_t ncERR_MTC_NO_ELEMENT = 32418;  // no XML element
inline constexpr uint16_t ncERR_MTC_ELEMENTS = 32419;    // elements invalid or in wrong order
inline constexpr uint32_t ncMTC_MIN_LENGTH = 16;
inline constexpr uint8_t ncMTC_MODULE_TYPE = 32;  // NC module type of a trace configuration

// Opens `text` (`length` bytes) in `state` and its first element, which
// must be "Trace": 0, or 32151 (shorter than 16 bytes, or no text), 32418,
// 32419. The state then stands inside the element's start tag.
uint16_t init_xml_mtc(const char* text, uint32_t length, NcXmlState* state);

inline constexpr uint16_t ncERR_MTC_CONFIG = 32420;       // a configuration without Type/Active
inline constexpr uint16_t ncERR_MTC_NO_CONFIG = 32421;    // no active trace configuration
inline constexpr uint16_t ncERR_MTC_TWO_CONFIGS = 32422;  // more than one
inline constexpr uint16_t ncERR_MTC_TRIGGER_OBJ = 32423;
inline constexpr uint16_t ncERR_MTC_CONDITION = 32424;
inline constexpr uint16_t ncERR_MTC_CHANNEL_OBJ = 32425;
inline constexpr uint16_t ncERR_MTC_TOO_MANY = 32429;  // info: 100
// The configuration part of the trace object (bytes 96..927).
inline constexpr uint32_t ncMTC_CONFIG_AT = 96;
inline constexpr uint32_t ncMTC_CONFIG_SIZE = 832;

// The trigger event of a condition text ("ncABOVE_WINDOW+ncENTRY" 44, either
// token order, blanks around the tokens), -1 when it does not parse.
int32_t ParIDTraceTrigger_EventValue_for_ConditionText(const char* text);

// The user structure of the object whose deployment record has `name`,
// null when none has.
void* NcObject_for_NcObjectName(const NcList* list, const char* name);

// Reads the ".mtc" text into `config` (a trace object's configuration part,
// ncMTC_CONFIG_SIZE bytes, offsets as in the object less ncMTC_CONFIG_AT):
// 0, or 1 with the error in `error`. `config` is zeroed first; on error it
// holds a part of the text, so callers read into a scratch copy.
uint16_t read_xml_mtc_mutrc(const NcList* list, const char* text, uint32_t length, uint8_t* config,
                            NcErrRecord* error);

inline constexpr uint16_t ncERR_MTC_EVENT = 32426;        // the trigger event has no condition text
inline constexpr uint16_t ncERR_MTC_TRIGGER_PAR = 32427;  // ParID 0 with an event other than off

// Writes the ".mtc" text of `config` (laid out as read_xml_mtc_mutrc fills
// it) into `text` of `capacity` bytes, terminated and never beyond it; a
// null `text` only measures. With `description` the text carries the
// FileDescription element a data module holds. Objects are named by their
// deployment names, escaped. Returns the length of the whole text (without
// the terminator), or 0 with the error in `error`: 32426, 32261 (trigger
// object not an axis or virtual axis of the deployment), 32427, 32262 (info:
// the data point's index), 32260.
uint32_t write_mutrc_cfg_to_mtc(const NcList* list, const uint8_t* config, bool description,
                                char* text, uint32_t capacity, NcErrRecord* error);

// Command 611: saves the trace object's configuration as the data module
// (target kind 0) or the ".mtc" file on the object's file device (kind 1)
// named in the object. Command 610: loads it from there, copied into the
// object only when the whole text was valid. Both set the object's done or
// error flag; an error goes into the object's working state (cmd_error).
void rzt_cmd_mutrc_mtc_save(NcList* list, NcMultiAxTraceObj* trace);
void rzt_cmd_mutrc_mtc_load(NcList* list, NcMultiAxTraceObj* trace);

}  // namespace man
