// The module store through the OS services: finding, iterating and reading
// modules, replacement by name, the older module table, module memory and
// NC data objects.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel.h"
#include "oz/dataobj.h"
#include "oz/image.h"
#include "oz/modstore.h"
#include "oz/vc.h"

namespace {

// Section 0 starts at byte 48 and is 40 bytes long, and the empty section 1 takes no room: 48 + 40
// = 88. For a module whose section 1 is not empty, this is where section 1 starts.
constexpr uint32_t kDataStart = 88;  // section 2 of a module with an empty section 1

// The first element of `sections` becomes section 1, since section 0 is produced by the builder.
// `kind` goes into the first NC info byte, which the data object calls compare. If building fails,
// the failure is reported and the returned image may be unusable.
std::vector<uint8_t> module_image(const std::string& name, uint8_t type,
                                  std::vector<std::vector<uint8_t>> sections, uint8_t kind = 0,
                                  uint8_t version = 1, uint8_t revision = 0) {
  oz::image::ModuleSpec plan;
  plan.name = name;
  plan.type = type;
  plan.version = version;
  plan.revision = revision;
  plan.nc_info[0] = kind;
  plan.sections = std::move(sections);
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(oz::image::build(plan, &image, &error)) << error;
  return image;
}

// An NC data module with an empty section 1 and `data` in section 2.
std::vector<uint8_t> data_module(const std::string& name, std::vector<uint8_t> data,
                                 uint8_t kind = 5, uint8_t version = 1) {
  return module_image(name, 'F', {{}, std::move(data)}, kind, version);
}

// A fatal assertion leaves only this helper, not the calling test, which goes on without the
// module.
void install(oz::Controller& vc, const std::vector<uint8_t>& image) {
  std::string error;
  ASSERT_TRUE(vc.install_module(image, &error)) << error;
}

// Gives 0 when the name is not found, and 0 is a handle the store calls refuse.
MO_HANDLE handle_of(const char* name) {
  MO_HANDLE h = 0;
  EXPECT_EQ(oz_moFindByName(name, &h), RTK_OK) << name;
  return h;
}

// The module table holds its numbers with the low byte first. Each byte is widened before the
// shift, because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t get_u32le(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The index counts from 0, while the low 24 bits of a handle count from 1, so callers subtract 1.
// The index is not checked against the size of the table.
uint8_t* table_entry(uint32_t index) {
  void* start = nullptr;
  EXPECT_EQ(oz_SS_get_tab(SS_MODULE_TABLE, &start, nullptr, nullptr), RTK_OK);
  return static_cast<uint8_t*>(start) + index * SS_MODULE_ENTRY_SIZE;
}

TEST(ModuleStore, FindIterateAndGetters) {
  oz::Controller vc;
  install(vc, module_image("libA", 'L', {{1, 2, 3, 4}}, 0, 2, 7));
  install(vc, data_module("tbl1", std::vector<uint8_t>(16, 0xAB)));
  install(vc, module_image("Prog", 'X', {}));

  std::vector<std::string> names;
  MO_HANDLE h = 0;
  for (uint16_t s = oz_moGetFirst(&h); s == RTK_OK; s = oz_moGetNext(h, &h)) {
    // Also bounds the loop: an iteration that never ended would fail here instead of hanging the
    // test.
    ASSERT_LT(names.size(), 3u);
    names.push_back(oz_moGetNameRef(h));
  }
  // Modules come in the order of their slots, which for a fresh store is the order of
  // installation.
  EXPECT_EQ(names, (std::vector<std::string>{"libA", "tbl1", "Prog"}));

  const MO_HANDLE lib = handle_of("libA");
  // A handle is a fixed tag in the top byte plus the slot number, counted from 1, in the lower 24
  // bits.
  EXPECT_EQ(lib & 0xFF000000u, 0x4D000000u);
  EXPECT_EQ(oz_moGetType(lib), uint32_t{'L'});
  EXPECT_EQ(oz_moGetVersion(lib), 2u);
  EXPECT_EQ(oz_moGetRevision(lib), 7u);
  EXPECT_STREQ(oz_moGetNameRef(lib), "libA");
  EXPECT_EQ(oz_moGetMemType(lib), MO_MEMTYPE_MODULE);
  EXPECT_EQ(oz_moHandleToDataObjId(lib), 0u);  // not a data module
  EXPECT_NE(oz_moHandleToDataObjId(handle_of("tbl1")), 0u);

  // Names compare exactly.
  MO_HANDLE none = 1;
  EXPECT_EQ(oz_moFindByName("prog", &none), MO_ERR_NOT_FOUND);
  EXPECT_EQ(none, 0u);
  // A hyphen is not allowed in a module name, and that is told apart from a valid name that is
  // merely absent.
  EXPECT_EQ(oz_moFindByName("not-a-name", &none), MO_ERR_NAME);
  EXPECT_NE(oz_moFindByName(nullptr, &none), RTK_OK);

  // The rows are the zero handle, the tag without a slot number, slot 4 which is empty after three
  // modules, slot 257 beyond the table of 256, and a used slot under the wrong tag. Each getter
  // must answer with its neutral value and never touch a slot.
  for (MO_HANDLE bad : {0u, 0x4D000000u, 0x4D000004u, 0x4D000101u, 0x12000001u}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(oz_moGetType(bad), 0u);
    EXPECT_EQ(oz_moGetVersion(bad), 0u);
    EXPECT_EQ(oz_moGetRevision(bad), 0u);
    EXPECT_EQ(oz_moGetNameRef(bad), nullptr);
    EXPECT_EQ(oz_moGetMemType(bad), MO_MEMTYPE_NONE);
    EXPECT_EQ(oz_moHandleToDataObjId(bad), 0u);
    EXPECT_EQ(oz_moGetModulePtr(bad, 0, 4), nullptr);
    EXPECT_NE(oz_moAttach(bad, 0), RTK_OK);
    MO_HANDLE next = 0;
    EXPECT_NE(oz_moGetNext(bad, &next), RTK_OK);
  }
}

TEST(ModuleStore, ReadsNeedTheModuleAttached) {
  oz::Controller vc;
  const std::vector<uint8_t> image = data_module("tbl1", {10, 11, 12, 13, 14, 15, 16, 17});
  install(vc, image);
  const MO_HANDLE h = handle_of("tbl1");
  uint8_t buffer[8] = {};

  // Calls that return a count or an offset report an error as the negated status, so a caller
  // tests for a negative result before using the number.
  EXPECT_EQ(oz_moReadS(h, buffer, 0, 2), -int32_t{MO_ERR_NOT_ATTACHED});
  EXPECT_EQ(oz_moOffset(h, 2), -int32_t{MO_ERR_NOT_ATTACHED});
  EXPECT_EQ(oz_moDetach(h), MO_ERR_NOT_ATTACHED);

  ASSERT_EQ(oz_moAttach(h, 0), RTK_OK);
  ASSERT_EQ(oz_moAttach(h, 0), RTK_OK);
  EXPECT_EQ(oz_moOffset(h, 0), 48);
  EXPECT_EQ(oz_moOffset(h, 2), int32_t{kDataStart});
  // The module has sections 0 to 2, so 3 is the first number that does not exist.
  EXPECT_EQ(oz_moOffset(h, 3), -int32_t{MO_ERR_SECTION});
  // Offsets count from the start of the image, not of the section: two bytes into the data gives
  // the values 12 to 15.
  EXPECT_EQ(oz_moReadS(h, buffer, kDataStart + 2, 4), 4);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{12, 13, 14, 15}));
  const uint32_t total = static_cast<uint32_t>(image.size());
  // The last four bytes can be read; starting one byte later the same length would end one byte
  // beyond the image and is refused as a whole.
  EXPECT_EQ(oz_moReadS(h, buffer, total - 4, 4), 4);
  EXPECT_EQ(oz_moReadS(h, buffer, total - 3, 4), -int32_t{MO_ERR_RANGE});
  // Offset plus length wraps to 1 in 32 bits, so a plain comparison of the sum with the image size
  // would let this read through.
  EXPECT_EQ(oz_moReadS(h, buffer, 0xFFFFFFFFu, 2), -int32_t{MO_ERR_RANGE});

  // Attach nests: one detach leaves the module readable, the second does not.
  ASSERT_EQ(oz_moDetach(h), RTK_OK);
  EXPECT_EQ(oz_moReadS(h, buffer, 0, 2), 2);
  // The first byte of the module header.
  EXPECT_EQ(buffer[0], 0x2B);
  ASSERT_EQ(oz_moDetach(h), RTK_OK);
  EXPECT_EQ(oz_moReadS(h, buffer, 0, 2), -int32_t{MO_ERR_NOT_ATTACHED});

  // The module pointer needs no attach, only a range inside the image.
  auto* base = static_cast<uint8_t*>(oz_moGetModulePtr(h, 0, total));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(base, base + total), image);
  EXPECT_EQ(oz_moGetModulePtr(h, kDataStart, 8), base + kDataStart);
  // An empty range exactly at the end is still inside, and yields the address just past the image.
  EXPECT_EQ(oz_moGetModulePtr(h, total, 0), base + total);
  EXPECT_EQ(oz_moGetModulePtr(h, total - 3, 4), nullptr);
  // Another sum that wraps: 4 + 0xFFFFFFFF gives 3 in 32 bits.
  EXPECT_EQ(oz_moGetModulePtr(h, 4, 0xFFFFFFFFu), nullptr);
}

TEST(ModuleStore, SameNameReplacesTheModule) {
  oz::Controller vc;
  install(vc, data_module("other", {1, 2, 3, 4}));
  install(vc, data_module("tbl1", {1, 2, 3, 4}, 5, 1));
  const MO_HANDLE old_handle = handle_of("tbl1");
  // Turns a handle into a table index by removing the tag and the count from 1.
  const uint32_t old_index = (old_handle & 0xFFFFFFu) - 1;
  // Byte 13 of an entry holds the module type; 0 there marks a free slot.
  EXPECT_EQ(table_entry(old_index)[13], 'F');

  install(vc, data_module("tbl1", {9, 9, 9, 9}, 5, 2));
  const MO_HANDLE new_handle = handle_of("tbl1");
  // The replacement goes into another slot. An old handle therefore becomes invalid instead of
  // silently meaning the new module, and a holder has to look the name up again.
  EXPECT_NE(new_handle, old_handle);
  EXPECT_EQ(oz_moGetVersion(new_handle), 2u);
  EXPECT_EQ(oz_moGetType(old_handle), 0u);
  EXPECT_EQ(oz_moGetModulePtr(old_handle, 0, 4), nullptr);
  EXPECT_EQ(oz_moAttach(old_handle, 0), MO_ERR_NOT_FOUND);

  // The old slot is free, the new one describes the new module.
  const uint8_t* freed = table_entry(old_index);
  EXPECT_EQ(std::vector<uint8_t>(freed, freed + SS_MODULE_ENTRY_SIZE),
            std::vector<uint8_t>(SS_MODULE_ENTRY_SIZE, 0));
  const uint8_t* entry = table_entry((new_handle & 0xFFFFFFu) - 1);
  EXPECT_EQ(entry[30], 2);
  // The entry has 32 bits for the module's address, so the pointer is cut to its low 32 bits
  // before the comparison.
  EXPECT_EQ(get_u32le(entry + 16),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(oz_moGetModulePtr(new_handle, 0, 0))));

  std::vector<std::string> names;
  MO_HANDLE h = 0;
  for (uint16_t s = oz_moGetFirst(&h); s == RTK_OK; s = oz_moGetNext(h, &h)) {
    names.push_back(oz_moGetNameRef(h));
  }
  // The replaced module has left the iteration, and its name appears once.
  EXPECT_EQ(names, (std::vector<std::string>{"other", "tbl1"}));
  EXPECT_EQ(*(static_cast<uint8_t*>(oz_moGetModulePtr(new_handle, kDataStart, 1))), 9);
}

TEST(ModuleStore, OlderInterfaceTable) {
  oz::Controller vc;
  install(vc, module_image("sysMod", 'S', {{0xEE}}, 0, 4, 1));
  install(vc, data_module("Tab_2", {7, 7, 7, 7}, 5, 3));

  void* start = nullptr;
  uint32_t count = 0;
  uint32_t size = 0;
  ASSERT_EQ(oz_SS_get_tab(SS_MODULE_TABLE, &start, &count, &size), RTK_OK);
  EXPECT_EQ(count, 256u);
  EXPECT_EQ(size, SS_MODULE_ENTRY_SIZE);
  // An unknown table number is refused.
  EXPECT_NE(oz_SS_get_tab(3, &start, &count, &size), RTK_OK);
  // The count and size outputs are optional and may be null.
  ASSERT_EQ(oz_SS_get_tab(SS_MODULE_TABLE, &start, nullptr, nullptr), RTK_OK);

  struct Expected {
    const char* name;
    uint8_t type;
    uint8_t version;
    uint8_t revision;
  };
  // The second module has revision 0 because the helper that builds it leaves the revision at its
  // default.
  for (const Expected& e : {Expected{"sysMod", 'S', 4, 1}, Expected{"Tab_2", 'F', 3, 0}}) {
    SCOPED_TRACE(e.name);
    const MO_HANDLE h = handle_of(e.name);
    const uint32_t index = (h & 0xFFFFFFu) - 1;
    const uint8_t* entry = static_cast<uint8_t*>(start) + index * SS_MODULE_ENTRY_SIZE;
    uint8_t zk[8] = {};
    ASSERT_EQ(conv_asc2zkstr(e.name, zk), RTK_OK);
    // The entry begins with its own index, counted from 0, followed at byte 4 by the name in its
    // packed form of 8 bytes.
    EXPECT_EQ(get_u32le(entry), index);
    EXPECT_EQ(std::memcmp(entry + 4, zk, 8), 0);
    EXPECT_EQ(entry[13], e.type);
    EXPECT_EQ(get_u32le(entry + 16),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(oz_moGetModulePtr(h, 0, 0))));
    EXPECT_EQ(entry[30], e.version);
    EXPECT_EQ(entry[31], e.revision);

    uint32_t found = 0;
    // The search returns the address of the table entry, not of the module; the module's address
    // has to be taken from byte 16 of that entry.
    ASSERT_EQ(oz_MO_modul_search(e.name, &found), RTK_OK);
    EXPECT_EQ(found, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry)));
  }
  // Every other slot is free.
  uint32_t used = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = static_cast<uint8_t*>(start) + i * SS_MODULE_ENTRY_SIZE;
    if (entry[13] != 0) ++used;
  }
  EXPECT_EQ(used, 2u);
  uint32_t found = 1;
  // The older search compares upper and lower case as well, and clears its output when nothing is
  // found.
  EXPECT_EQ(oz_MO_modul_search("tab_2", &found), MO_ERR_NOT_FOUND);
  EXPECT_EQ(found, 0u);
}

TEST(ModuleStore, TableHoldsAtMost256Modules) {
  oz::Controller vc;
  // The names must differ, since a repeated one would replace a module instead of filling another
  // slot.
  for (int i = 0; i < 256; ++i) install(vc, data_module("m" + std::to_string(i), {1, 2, 3, 4}));
  std::string error;
  EXPECT_FALSE(vc.install_module(data_module("m256", {1, 2, 3, 4}), &error));
  EXPECT_FALSE(error.empty());
  MO_HANDLE h = 0;
  EXPECT_EQ(oz_moFindByName("m256", &h), MO_ERR_NOT_FOUND);
  // Index 255 has slot number 256, 0x100, so the last slot of the table is in use.
  EXPECT_EQ(handle_of("m255"), 0x4D000100u);
}

TEST(ModuleStore, ModuleMemoryInstalledInPlace) {
  oz::Controller vc;
  const std::vector<uint8_t> image = data_module("inPlace", {5, 6, 7, 8, 9, 10, 11, 12}, 5, 6);
  const uint32_t size = static_cast<uint32_t>(image.size());
  auto* memory = static_cast<uint8_t*>(ZkmAllocModuleMemory(size, 0));
  ASSERT_NE(memory, nullptr);
  // Fresh module memory is zeroed.
  EXPECT_EQ(std::vector<uint8_t>(memory, memory + size), std::vector<uint8_t>(size, 0));
  uint8_t outside = 0;
  // The type is known for any address inside the block, tested at its first and last byte, while
  // the byte just behind it belongs to no block.
  EXPECT_EQ(MEM_gettyp(memory), MO_MEMTYPE_MODULE);
  EXPECT_EQ(MEM_gettyp(memory + size - 1), MO_MEMTYPE_MODULE);
  EXPECT_EQ(MEM_gettyp(memory + size), MO_MEMTYPE_NONE);
  EXPECT_EQ(MEM_gettyp(&outside), MO_MEMTYPE_NONE);

  // The image is written with its checksum words cleared, then sealed.
  std::memcpy(memory, image.data(), size);
  // The checksum words are the last four bytes of the image. With them cleared the check fails,
  // and so does the installation.
  std::memset(memory + size - 4, 0, 4);
  EXPECT_EQ(MO_chk_checksum(memory, 0), MO_ERR_IMAGE);
  EXPECT_EQ(oz_ZK_installEx(memory, 0, nullptr), MO_ERR_IMAGE);
  // Mode 1 computes the checksum and writes it into the image, mode 0 only compares. The order is
  // to fill the memory, seal it and then install it.
  ASSERT_EQ(MO_chk_checksum(memory, 1), RTK_OK);
  EXPECT_EQ(MO_chk_checksum(memory, 0), RTK_OK);
  // Sealing gives the same bytes as the image builder, so both agree on how the checksum is
  // formed.
  EXPECT_EQ(std::vector<uint8_t>(memory, memory + size), image);
  EXPECT_EQ(ZkmFlushModuleMemory(memory, size), RTK_OK);
  // The range to flush must lie within one allocated block; one byte more is refused.
  EXPECT_NE(ZkmFlushModuleMemory(memory, size + 1), RTK_OK);
  EXPECT_NE(ZkmFlushModuleMemory(&outside, 1), RTK_OK);

  MO_HANDLE h = 0;
  ASSERT_EQ(oz_ZK_installEx(memory, 0, &h), RTK_OK);
  EXPECT_EQ(handle_of("inPlace"), h);
  EXPECT_EQ(oz_moGetModulePtr(h, 0, size), memory);  // the module stays where it was built
  EXPECT_EQ(oz_moGetVersion(h), 6u);
  EXPECT_EQ(oz_moGetMemType(h), MO_MEMTYPE_MODULE);
  // The store uses this memory directly instead of a copy, so freeing it now would leave the
  // installed module without its bytes.
  EXPECT_EQ(ZkmFreeModuleMemory(memory), MO_ERR_EXISTS);  // installed

  // Once another module of that name replaced it, the memory may go.
  install(vc, data_module("inPlace", {1, 1, 1, 1}));
  EXPECT_EQ(ZkmFreeModuleMemory(memory), RTK_OK);
  EXPECT_EQ(MEM_gettyp(memory), MO_MEMTYPE_NONE);
  // The block is gone after the first free, so its address is no longer known.
  EXPECT_NE(ZkmFreeModuleMemory(memory), RTK_OK);

  void* typed = ZkmAllocModuleMemory(64, 7);
  ASSERT_NE(typed, nullptr);
  // The second argument of the allocation sets the type reported later; 0 selected the ordinary
  // module type above.
  EXPECT_EQ(MEM_gettyp(static_cast<uint8_t*>(typed) + 63), 7u);
  EXPECT_EQ(ZkmAllocModuleMemory(0, 0), nullptr);
}

TEST(ModuleStore, OlderInstallGivesTheTableIndex) {
  oz::Controller vc;
  install(vc, data_module("first", {1, 2, 3, 4}));
  const std::vector<uint8_t> image = data_module("second", {1, 2, 3, 4});
  auto* memory = static_cast<uint8_t*>(ZkmAllocModuleMemory(static_cast<uint32_t>(image.size()), 0));
  ASSERT_NE(memory, nullptr);
  std::memcpy(memory, image.data(), image.size());
  // A value the call cannot return here, so that a call which stored nothing would be noticed.
  uint32_t index = 99;
  ASSERT_EQ(oz_ZK_install(memory, &index), RTK_OK);
  // This call gives the table index, counted from 0, where the newer one gives a handle: the
  // second module has index 1 and slot number 2.
  EXPECT_EQ(index, 1u);
  const uint8_t* entry = table_entry(index);
  EXPECT_EQ(get_u32le(entry + 16), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory)));
  uint32_t found = 0;
  ASSERT_EQ(oz_MO_modul_search("second", &found), RTK_OK);
  EXPECT_EQ(found, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry)));
}

TEST(ModuleStore, BadImagesAreRefusedWithoutHarm) {
  oz::Controller vc;
  std::string error;
  EXPECT_FALSE(vc.install_module({}, &error));
  EXPECT_FALSE(vc.install_module(std::vector<uint8_t>(64, 0x2B), &error));
  EXPECT_FALSE(error.empty());
  std::vector<uint8_t> image = data_module("tbl1", {1, 2, 3, 4});
  // One changed bit in the data is enough for the checksum to reject the image.
  image[kDataStart] ^= 1;
  EXPECT_FALSE(vc.install_module(image, &error));

  // In module memory the header may not claim more than its block.
  const std::vector<uint8_t> good = data_module("tbl1", {1, 2, 3, 4});
  const uint32_t size = static_cast<uint32_t>(good.size());
  auto* memory = static_cast<uint8_t*>(ZkmAllocModuleMemory(size, 0));
  ASSERT_NE(memory, nullptr);
  std::memcpy(memory, good.data(), size);
  // The length in the header is stored with its high byte first, unlike the numbers in the module
  // table. The claimed length is far greater than the block.
  oz::image::put_u32be(memory + 14, 0x7FFFFFF0u);
  MO_HANDLE h = 0;
  EXPECT_EQ(oz_ZK_installEx(memory, 0, &h), MO_ERR_IMAGE);
  // Sealing has to refuse as well, because computing and storing a checksum for the claimed length
  // would go beyond the block.
  EXPECT_EQ(MO_chk_checksum(memory, 1), MO_ERR_IMAGE);
  EXPECT_EQ(MO_chk_checksum(memory, 0), MO_ERR_IMAGE);
  // Eight bytes begin like a module, but the length field at byte 14 would already lie outside the
  // block.
  auto* tiny = static_cast<uint8_t*>(ZkmAllocModuleMemory(8, 0));
  ASSERT_NE(tiny, nullptr);
  tiny[0] = 0x2B;
  tiny[1] = 0x97;
  EXPECT_EQ(oz_ZK_installEx(tiny, 0, &h), MO_ERR_IMAGE);
  EXPECT_EQ(MO_chk_checksum(tiny, 1), MO_ERR_IMAGE);
  EXPECT_NE(oz_ZK_installEx(nullptr, 0, &h), RTK_OK);
  uint32_t index = 0;
  EXPECT_NE(oz_ZK_install(nullptr, &index), RTK_OK);
  EXPECT_NE(MO_chk_checksum(nullptr, 0), RTK_OK);
  // Restores a valid image, so that the unknown mode is the one thing wrong with the next call.
  std::memcpy(memory, good.data(), size);
  EXPECT_EQ(MO_chk_checksum(memory, 2), RTK_ERR_PARAM);
  memory[0] = 0;
  EXPECT_EQ(MO_chk_checksum(memory, 1), MO_ERR_IMAGE);  // no header to seal

  EXPECT_EQ(oz_moGetFirst(&h), MO_ERR_NOT_FOUND);  // nothing was installed
  // A block is freed by its start address; an address inside it is refused.
  EXPECT_EQ(ZkmFreeModuleMemory(memory + 4), RTK_ERR_BAD_FREE);
  EXPECT_EQ(ZkmFreeModuleMemory(nullptr), RTK_ERR_BAD_FREE);
}

TEST(ModuleStore, SectionsByName) {
  oz::Controller vc;
  install(vc, module_image("two", 'F', {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12}}));
  void* address = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(MO_read("two", 1, &address, &length), RTK_OK);
  // The address points into the installed image itself and not to a copy.
  EXPECT_EQ(address, oz_moGetModulePtr(handle_of("two"), kDataStart, 8));
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(MO_section_lng("two", 0), 40u);
  EXPECT_EQ(MO_section_lng("two", 2), 4u);
  EXPECT_EQ(MO_read("two", 3, &address, &length), MO_ERR_SECTION);
  EXPECT_EQ(MO_read("three", 1, &address, &length), MO_ERR_NOT_FOUND);
  EXPECT_EQ(MO_read("a b", 1, &address, &length), MO_ERR_NAME);
  // This call has no status: a length of 0 stands for a missing module as well as for a missing
  // section.
  EXPECT_EQ(MO_section_lng("three", 1), 0u);
  EXPECT_EQ(MO_section_lng("two", 7), 0u);
}

TEST(ModuleStore, CodeModuleSectionsGiveTheCodeRange) {
  oz::Controller vc;
  install(vc, module_image("code1", 'L', {{0, 0, 0, 0}, {0, 0, 0, 0}}));
  // Stands in for loaded code. It is static and so outlives the controller, which keeps pointers
  // to its start and end.
  static uint8_t code[64];
  {
    // The module's fields are changed under the kernel's guard, which the block releases before
    // the service calls below.
    oz::KernelGuard g(&vc.kernel());
    oz::LoadedModule* m = vc.kernel().modules.find("code1");
    ASSERT_NE(m, nullptr);
    // A null path gives a handle of the running program itself, a real one that the store can
    // close.
    m->library = dlopen(nullptr, RTLD_NOW);  // closed by the store
    ASSERT_NE(m->library, nullptr);
    m->code_start = code;
    m->code_end = code + sizeof code;
  }
  void* address = nullptr;
  uint32_t length = 0;
  // Once a library is attached, section 1 is the range from the code's start to its end, 64 bytes,
  // instead of the 4 bytes in the image.
  ASSERT_EQ(MO_read("code1", 1, &address, &length), RTK_OK);
  EXPECT_EQ(address, code);
  EXPECT_EQ(length, sizeof code);
  ASSERT_EQ(MO_read("code1", 2, &address, &length), RTK_OK);
  // Section 2 begins where the code ends and is empty, so the two sections together still describe
  // one range without a gap.
  EXPECT_EQ(address, code + sizeof code);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(MO_section_lng("code1", 0), 40u);  // other sections come from the image
}

TEST(ModuleStore, NameConversions) {
  uint8_t zk[8] = {};
  // Room for the longest name, 10 characters, and the terminating zero. Ten characters fit the 8
  // packed bytes and an eleventh is refused, not cut.
  char text[11];
  ASSERT_EQ(conv_asc2zkstr("Ab_9", zk), RTK_OK);
  ASSERT_EQ(conv_zkstr2asc(zk, text), RTK_OK);
  EXPECT_STREQ(text, "Ab_9");
  ASSERT_EQ(conv_asc2zkstr("abcdefghij", zk), RTK_OK);
  ASSERT_EQ(conv_zkstr2asc(zk, text), RTK_OK);
  EXPECT_STREQ(text, "abcdefghij");
  EXPECT_EQ(conv_asc2zkstr("abcdefghijk", zk), MO_ERR_NAME);
  EXPECT_EQ(conv_asc2zkstr("a+b", zk), MO_ERR_NAME);
  EXPECT_EQ(conv_asc2zkstr("", zk), MO_ERR_NAME);
  EXPECT_EQ(conv_asc2zkstr(nullptr, zk), MO_ERR_NAME);
  const uint8_t empty[8] = {};
  EXPECT_EQ(conv_zkstr2asc(empty, text), MO_ERR_NAME);
}

TEST(DataObjects, FoundByKindAndNameAndWrittenInRange) {
  oz::Controller vc;
  install(vc, data_module("tool", std::vector<uint8_t>(16, 0), 5));
  install(vc, module_image("cfg20", 'F', {{1, 2, 3, 4, 5, 6, 7, 8}, {}}, 20));
  // Carries the same kind number 5 as "tool", so that only its module type keeps it from being
  // found as a data object.
  install(vc, module_image("prog", 'X', {{}, {0, 0, 0, 0}}, 5));

  uint32_t id = 0;
  ASSERT_EQ(ncda_id(5, "tool", &id), RTK_OK);
  EXPECT_EQ(id, oz_moHandleToDataObjId(handle_of("tool")));
  EXPECT_EQ(ncda_id(6, "tool", &id), NCDA_ERR_NOT_FOUND);
  EXPECT_EQ(ncda_id(5, "Tool", &id), NCDA_ERR_NOT_FOUND);
  EXPECT_EQ(ncda_id(5, "prog", &id), NCDA_ERR_NOT_FOUND);  // not an NC data module
  // Fetched again, because the refused lookups were given the same variable and may have changed
  // it.
  ASSERT_EQ(ncda_id(5, "tool", &id), RTK_OK);

  void* data = nullptr;
  uint32_t length = 0;
  uint32_t type = 0;
  ASSERT_EQ(ncda_inf(id, &data, &length, &type), RTK_OK);
  // For this kind the data is section 2, and the caller gets its address in the image, so later
  // writes show through the pointer.
  EXPECT_EQ(data, oz_moGetModulePtr(handle_of("tool"), kDataStart, 16));
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(type, 5u);
  // Each output may be left out.
  EXPECT_EQ(ncda_inf(id, nullptr, nullptr, nullptr), RTK_OK);

  const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  // 12 + 4 = 16 ends exactly at the end of the data and is accepted.
  ASSERT_EQ(ncda_wr(id, 12, bytes, 4), RTK_OK);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(data) + 12, bytes, 4), 0);
  // The module's checksum words follow the written data.
  EXPECT_EQ(MO_chk_checksum(oz_moGetModulePtr(handle_of("tool"), 0, 1), 0), RTK_OK);
  struct Refused {
    uint32_t identifier;
    uint32_t offset;
    const void* data;
    uint32_t length;
    uint16_t status;
  };
  // The first two rows end one byte too far, 13 + 4 and 16 + 1 against 16, and the third wraps to
  // 2 in 32 bits. Then follow a null source, a length of 0, the identifier 0 and one of a slot
  // without a module.
  const Refused refused[] = {
      {id, 13, bytes, 4, NCDA_ERR_RANGE},
      {id, 16, bytes, 1, NCDA_ERR_RANGE},
      {id, 0xFFFFFFFEu, bytes, 4, NCDA_ERR_RANGE},
      {id, 0, nullptr, 4, NCDA_ERR_PARAM},
      {id, 0, bytes, 0, NCDA_ERR_PARAM},
      {0, 0, bytes, 1, NCDA_ERR_NOT_FOUND},
      {oz_moHandleToDataObjId(handle_of("tool")) + 100, 0, bytes, 1, NCDA_ERR_NOT_FOUND},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(ncda_wr(r.identifier, r.offset, r.data, r.length), r.status);
  }
  // The write at offset 13 would have put 0xBE here if it had been cut to fit instead of refused.
  EXPECT_EQ(static_cast<uint8_t*>(data)[15], 0xEF);  // nothing else written

  // NC module type 20 keeps its data in section 1.
  ASSERT_EQ(ncda_id(20, "cfg20", &id), RTK_OK);
  ASSERT_EQ(ncda_inf(id, &data, &length, &type), RTK_OK);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(type, 20u);
  EXPECT_EQ(static_cast<uint8_t*>(data)[7], 8);
  EXPECT_EQ(ncda_wr(id, 4, bytes, 4), RTK_OK);
  // 5 + 4 = 9 exceeds the 8 bytes of section 1, so the limit comes from the section this kind
  // uses.
  EXPECT_EQ(ncda_wr(id, 5, bytes, 4), NCDA_ERR_RANGE);

  // A non-data module's identifier is no data object.
  const uint32_t prog_id = (handle_of("prog") & 0xFFFFFFu);
  EXPECT_EQ(ncda_inf(prog_id, &data, &length, &type), NCDA_ERR_NOT_FOUND);
  EXPECT_EQ(ncda_wr(prog_id, 0, bytes, 1), NCDA_ERR_NOT_FOUND);
}

}  // namespace
