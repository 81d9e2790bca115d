// Watches the library's exit write by write: which of its steps had been
// done when it wrote the axis-state address of one axis and when it freed
// its McList.
//
// The watched axis's object data record is moved onto a page of its own
// that is made read-only, so that the exit's write of the axis-state
// address stops in a signal handler, which notes what was already done; the
// block release is seen through TMP_free, which a program linking this file
// provides and forwards to the OS's (a program whose loaded modules must see
// it exports its symbols).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "moviq/nc_list.h"

namespace mctest {

struct ExitWatch {
  const NcList* list = nullptr;
  const NcObjRecord* header = nullptr;
  const void* block = nullptr;  // the McList
  uint8_t* page = nullptr;
  size_t page_size = 0;
  void* record = nullptr;  // the header's own object data record
  // When the axis-state address was written.
  bool state_written = false;
  bool callbacks_cleared_before_state = false;
  bool link_cleared_before_state = false;
  bool freed_before_state = false;
  // When the block was freed.
  bool freed = false;
  bool callbacks_cleared_before_free = false;
  bool link_cleared_before_free = false;
};

// Starts watching; false when the page or the handler could not be set up.
bool start_exit_watch(ExitWatch* watch, NcList* list, NcObjRecord* header, const void* block);
// Stops watching; with `restore` the header gets its own record back (with
// what the exit wrote into the moved copy).
void stop_exit_watch(ExitWatch* watch, bool restore);

// "" when the exit went in its order (callbacks, then the link and the
// axis-state address, then the block freed), else what went wrong.
std::string exit_order_faults(const ExitWatch& watch);

}  // namespace mctest
