// cycle_counter: an application program for a 10 ms task class.
//
// It counts its own cycles and writes a logbook entry every 10th cycle with
// the cycle number and the controller's microsecond counter, so the logbook
// shows that the class really runs every 10 ms.
#include <stdio.h>

#include "oz/logger.h"
#include "oz/rtk.h"

namespace {

const uint16_t kEvent = 10561;   // logbook event "information"
const uint8_t kInformation = 3;  // logbook severity "information"

uint32_t cycles = 0;  // cycles run since boot

}  // namespace

// Runs once at boot, before the first cycle of any class.
extern "C" void moviq_program_init(void) {
  cycles = 0;
  ER_write_string(kEvent, 0, kInformation, 0, "cycle_counter: started");
}

// Runs once per cycle of the task class this program is configured in.
extern "C" void moviq_program_cyclic(void) {
  cycles++;
  if (cycles % 10 == 0) {
    char text[80];
    snprintf(text, sizeof text, "cycle_counter: cycle %lu at %lu us",
             static_cast<unsigned long>(cycles),
             static_cast<unsigned long>(RtkReadUsecCounter()));
    ER_write_string(kEvent, cycles, kInformation, 0, text);
  }
}
