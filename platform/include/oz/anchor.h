/* The OS anchor block, the anchor chain through which the motion manager
 * publishes itself, the symbol tables, and the NC services that the OS
 * forwards to the manager. */
#pragma once
#include <stdint.h>
#include "oz/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Anchor block bytes (64 bytes): 0..3 OS version text ("V290"); 4..7 u32 OS
 * time word (10 ms ticks); 14..15 u16 simulation mark (3: simulation
 * target); 16..19 head of the anchor chain (address of the first element,
 * 0 when empty); 21 u8 keeps the motion manager inactive while not 0. */
#define OZ_ANCHOR_BLOCK_SIZE 64u
#define OZ_ANCHOR_VERSION 0u
#define OZ_ANCHOR_TIME_WORD 4u
#define OZ_ANCHOR_SIMULATION 14u
#define OZ_ANCHOR_CHAIN_HEAD 16u
#define OZ_ANCHOR_INACTIVE 21u

/* Anchor chain element bytes the OS reads (multi-byte fields little-endian,
 * unaligned): 1 owner (0x80 motion manager), 2..5 NcList, 6..9 entry
 * ncalloc_hw, 10..13 next element, 44..47 entry ncaccess_hw. */
#define OZ_ELEMENT_OWNER 1u
#define OZ_ELEMENT_NCLIST 2u
#define OZ_ELEMENT_NCALLOC 6u
#define OZ_ELEMENT_NEXT 10u
#define OZ_ELEMENT_NCACCESS 44u
#define OZ_OWNER_MOTION 0x80u

/* Answer of the NC services while no motion manager is published. */
#define NC_ERR_NO_MANAGER 10690u

/* A pointer to the pointer to the anchor block. */
uint8_t** GetRpsAnchorAddress(uint32_t index);

/* 0 and the address of a name in the global function table
 * (SystemGotSearch) or the OS symbol table (sysSymFindByName); both also
 * hold the symbols that loaded modules export. */
uint16_t SystemGotSearch(const char* name, void** address);
uint16_t sysSymFindByName(const char* name, void** address);

typedef uint16_t (*NcAllocHw)(uint16_t interface_code, uint16_t node, uint16_t type,
                              uint16_t index, uint32_t* result, void* nc_list);
typedef uint16_t (*NcAccessHw)(uint8_t mode, const char* access_name, uint32_t* result,
                               void* nc_list);
typedef uint16_t (*NcActionHw)(void* object, uint16_t subject, uint16_t action);
/* Slot 2 of an NC object's action table, called by the safety product's OS
 * service: kind 1..7, the caller's answer record and its size in bytes. */
typedef uint16_t (*NcSkrActionHw)(void* object, uint32_t kind, void* answer, uint32_t size);

/* Forwarded to the first element of the chain owned by the motion manager
 * whose entry is set, with its NcList; NC_ERR_NO_MANAGER when there is none.
 * The result word is cleared first. */
uint16_t ncalloc(uint16_t interface_code, uint16_t node, uint16_t type, uint16_t index,
                 uint32_t* result);
uint16_t ncaccess(uint8_t mode, const char* access_name, uint32_t* result);
/* Calls slot 0 of the object's action table (the table address is the u32
 * at byte 8 of the object record; the table holds a u16 entry count at 0 and
 * entries from byte 4). 10721 for a null object or table, 10720 for a missing
 * entry. */
uint16_t ncaction(void* object, uint16_t subject, uint16_t action);

#ifdef __cplusplus
}
#endif
