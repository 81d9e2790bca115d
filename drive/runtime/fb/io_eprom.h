// I/O and EPROM blocks, plug-in slots and EEPROM images of an axis.
#pragma once

namespace drv {

// Reads the EEPROM images of the axis.
void eprom_file_read();
// Creates the EPROM blocks of the axis.
void init_eprom_fub();
// Plug-in slot defaults of the axis.
void init_ios_var();
// Identifies the modules in the plug-in slots of the axis.
void slot_init();

}  // namespace drv
