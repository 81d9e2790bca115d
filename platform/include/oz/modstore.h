/* The OS module store: module images with a header, a section table and
 * sections; code modules (shared objects) and NC data modules.
 *
 * Image layout (multi-byte header fields big-endian):
 *   0    0x2B, 1 0x97            magic
 *   2    type character          'F' NC data module; code: 'S' system module,
 *                                'L' library, 'P' plug-in, 'X' application program
 *   3    2                       image format
 *   4..11 name, 8-byte ZK form (conv_asc2zkstr)
 *   13   number of sections n
 *   14..17 total length, checksum words included
 *   18   version, 19 revision    (version word = version << 8 | revision)
 *   26   0x40
 *   32   n + 1 words: the start of each section, then the data end
 *   ..   sections; section 0 (header information) holds the NC module
 *        information at its byte 28 (byte 28 kind, 29 sub-kind)
 *   data end: 4 checksum bytes per started group of 127 words of the image
 *        before the data end (MO_chk_checksum): per group one big-endian
 *        word, the two's complement of the u32 sum of the group's
 *        big-endian words, so that words and checksum add up to 0.
 * Section i spans [start i, start i+1) (the last one up to the data end).
 * In a code module sections 1 and 2 give the start and the end of its loaded
 * code, whatever the image holds there.
 *
 * Module names have 1..10 characters from a-z, A-Z, 0-9 and '_' and compare
 * exactly (case matters). */
#pragma once
#include <stdint.h>
#include "oz/status.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  MO_ERR_NOT_FOUND = 3101,    /* no module of that name or handle */
  MO_ERR_SECTION = 3102,      /* no such section */
  MO_ERR_NAME = 3103,         /* not a valid module name */
  MO_ERR_IMAGE = 3104,        /* not a valid module image (magic, lengths, sections, checksum) */
  MO_ERR_NOT_ATTACHED = 3105, /* read of a module that is not attached */
  MO_ERR_RANGE = 3106,        /* offset or length outside the module or section */
  MO_ERR_FULL = 3107,         /* the module table is full */
  MO_ERR_EXISTS = 3108        /* the destination of a copy exists */
};

#define MO_IMAGE_HEADER_SIZE 32u
#define MO_TYPE_NC_DATA 'F'
#define MO_TYPE_SYSTEM 'S'
#define MO_TYPE_LIBRARY 'L'
#define MO_TYPE_PLUGIN 'P'
#define MO_TYPE_PROGRAM 'X'
#define MO_MEMTYPE_MODULE 65u  /* module memory */
#define MO_MEMTYPE_NONE 255u   /* not module memory */
#define MO_NAME_MAX 10u

/* Newer interface ("_mo*", "_ZK_installEx"), bound by name; handles are not 0. */
typedef uint32_t MO_HANDLE;
uint16_t oz_moFindByName(const char* name, MO_HANDLE* handle);        /* "_moFindByName" */
uint16_t oz_moGetFirst(MO_HANDLE* handle);                            /* "_moGetFirst" */
uint16_t oz_moGetNext(MO_HANDLE handle, MO_HANDLE* next);             /* "_moGetNext" */
/* The address of the module's bytes [offset, offset + length); NULL when out of range. */
void* oz_moGetModulePtr(MO_HANDLE handle, uint32_t offset, uint32_t length); /* "_moGetModulePtr" */
uint32_t oz_moGetType(MO_HANDLE handle);                              /* "_moGetType": type character, 0 unknown */
uint32_t oz_moGetMemType(MO_HANDLE handle);                           /* "_moGetMemType" */
uint32_t oz_moGetVersion(MO_HANDLE handle);                           /* "_moGetVersion": high byte */
uint32_t oz_moGetRevision(MO_HANDLE handle);                          /* "_moGetRevision": low byte */
const char* oz_moGetNameRef(MO_HANDLE handle);                        /* "_moGetNameRef": text name, NULL unknown */
uint32_t oz_moHandleToDataObjId(MO_HANDLE handle);                    /* "_moHandleToDataObjId": 0 unknown */
/* Reads need the module attached; attach and detach nest. */
uint16_t oz_moAttach(MO_HANDLE handle, uint32_t argument);            /* "_moAttach" */
uint16_t oz_moDetach(MO_HANDLE handle);                               /* "_moDetach" */
int32_t oz_moOffset(MO_HANDLE handle, uint32_t section);              /* "_moOffset": section start, < 0 on error */
int32_t oz_moReadS(MO_HANDLE handle, void* destination, uint32_t offset, uint32_t length); /* "_moReadS": bytes read, < 0 on error */
/* Installs the image at `module` (module memory from ZkmAllocModuleMemory or
 * any memory); a module of the same name is replaced. */
uint16_t oz_ZK_installEx(void* module, uint32_t options, MO_HANDLE* handle); /* "_ZK_installEx" */

/* Older interface ("_SS_get_tab", "_MO_modul_search", "_ZK_install").
 * Table 10 is the module table: `SS_MODULE_ENTRY_SIZE`-byte entries, entry i
 * for the module with identifier i + 1: u32 index at 0 (little-endian), name
 * in ZK form at 4, type character at 13 (0: free slot), u32 module address at
 * 16 (little-endian), version at 30, revision at 31. */
#define SS_MODULE_TABLE 10u
#define SS_MODULE_ENTRY_SIZE 32u
uint16_t oz_SS_get_tab(uint32_t table, void** start, uint32_t* entry_count, uint32_t* entry_size); /* "_SS_get_tab" */
/* The handle is the address of the module's table entry. */
uint16_t oz_MO_modul_search(const char* name, uint32_t* handle);      /* "_MO_modul_search" */
uint16_t oz_ZK_install(void* module, uint32_t* index);                 /* "_ZK_install" */

/* Always linked. `name` is a module name. */
uint16_t MO_read(const char* name, uint32_t section, void** address, uint32_t* length);
uint32_t MO_section_lng(const char* name, uint32_t section);          /* 0 for an unknown module or section */
/* mode 1 writes the checksum words of the image; mode 0 checks them. */
uint16_t MO_chk_checksum(void* module, uint32_t mode);
void* ZkmAllocModuleMemory(uint32_t size, uint32_t memory_type);       /* NULL on failure */
uint16_t ZkmFlushModuleMemory(void* module, uint32_t length);
uint16_t ZkmFreeModuleMemory(void* module);
uint32_t MEM_gettyp(const void* address);                             /* MO_MEMTYPE_MODULE or MO_MEMTYPE_NONE */
/* Module names: text <-> the 8-byte ZK form (6 bits per character). */
uint16_t conv_asc2zkstr(const char* text, uint8_t* zk);
uint16_t conv_zkstr2asc(const uint8_t* zk, char* text);               /* text: 11 bytes */

/* "_CopyZkmModuleByName": a second, separate load of a code module under a
 * new name (own globals, same code layout), or a copy of a data module. */
uint16_t oz_CopyZkmModuleByName(const char* source, const char* destination);

#ifdef __cplusplus
}
#endif
