// A program file with an init entry but no cyclic entry: moviq-vc refuses it.
#include "oz/logger.h"

extern "C" void moviq_program_init(void) {
  ER_write_string(1, 0, 3, 0, "no_cyclic_entry: init must not run");
}
