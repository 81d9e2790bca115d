/* The controller's hardware tree as the OS records it, and its text dump
 * ("_hwtreeShowEx"). The tree holds what the harness adds; nothing but the
 * dump reads it.
 *
 * A node is named by its path of levels joined by '.', for instance
 * "IF3.ST1" (station 1 on interface 3; level 2). The dump lists the nodes
 * sorted level by level (a node before its children, siblings by name),
 * each indented two spaces per level below the first:
 *
 *   hardware tree: 2 nodes
 *   IF3 product 0x00001234
 *     IF3.ST1 product 0x0000BEEF
 *       Serial = 42
 *
 * The same tree gives the same text on every run. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <utility>
#include <vector>
extern "C" {
#endif

enum {
  HWTREE_ERR_FILE = 20720, /* not an open stream of oz_fopen */
  HWTREE_ERR_WRITE = 20721 /* the stream refused the text */
};

/* Writes the dump into `stream` (a stream of oz_fopen) and flushes it: the
 * nodes of levels 1..`depth`, with their attributes when `attributes` is not
 * 0. `reserved` is accepted for the record (the OS's callers pass 0). */
uint16_t oz_hwtreeShowEx(void* stream, uint32_t depth, uint32_t reserved, uint32_t attributes);

#ifdef __cplusplus
}

namespace oz {

// Adds a node to the running controller's hardware tree: a name of at most
// 63 characters whose levels are 1..15 characters from A-Z, a-z, 0-9 and
// '_'; attribute keys of 1..31 characters from the same set, values of at
// most 127 printable ASCII characters. Attributes are dumped in the order given. False when no
// controller exists, a name, key or value is not valid, or the node exists.
bool add_hw_node(const std::string& name, uint32_t product_code,
                 const std::vector<std::pair<std::string, std::string>>& attributes = {});

}  // namespace oz
#endif
