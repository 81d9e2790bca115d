// fast_blink: a tiny application program for the fast 1 ms task class.
//
// It switches a (virtual) lamp every 250th cycle, i.e. every 250 ms, and
// writes a logbook entry each time. Its class has the higher priority, so
// its entries interleave with those of the slower cycle_counter program.
#include <stdio.h>

#include "oz/logger.h"
#include "oz/rtk.h"

namespace {

const uint16_t kEvent = 10561;  // logbook event "information"
const uint8_t kInformation = 3;  // logbook severity "information"

uint32_t cycles = 0;  // cycles run since boot
bool lamp = false;

}  // namespace

// Runs once per cycle of the task class this program is configured in.
extern "C" void moviq_program_cyclic(void) {
  cycles++;
  if (cycles % 250 == 0) {
    lamp = !lamp;
    char text[80];
    snprintf(text, sizeof text, "fast_blink: lamp %s after %lu cycles at %lu us",
             lamp ? "on" : "off", static_cast<unsigned long>(cycles),
             static_cast<unsigned long>(RtkReadUsecCounter()));
    ER_write_string(kEvent, cycles, kInformation, 0, text);
  }
}
