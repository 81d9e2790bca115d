// Data modules and files in a booted controller: a module created from
// memory is installed, found by name and type and read back with its
// checksum; the data-object request of the library; files written, replaced
// and read back in the sandbox, and names or devices that would leave it.
#include "nc_datmod.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "manager_boot.h"
#include "moviq/byte_access.h"
#include "oz/fileio.h"
#include "oz/modstore.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Boots a controller from the default setup and calls the data-module and file functions on its
// list, then checks the outcome both through the library and past it: module bytes at fixed
// offsets, the OS module table and the host's own files. Modules and files are read back by get(),
// which takes the module or the file path depending on its arguments. The constructor boots
// without asserting anything, so the tests begin by checking list(). gtest builds the fixture anew
// for each test, so a changed function table in the list does not reach the next one.
class DataModules : public ::testing::Test {
 protected:
  DataModules() : boot_(fixtures::default_manager_setup()) { boot_.boot(); }
  NcList* list() { return boot_.list(); }

  // Reads past the library, straight from the host folder behind the device, so a write is not
  // confirmed by the code that made it. A file that cannot be opened gives an empty string, which
  // then fails the comparison with the expected content.
  static std::string read_host_file(const std::string& device, const std::string& name) {
    std::ifstream in(oz::file_device_folder(device) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A data object read back through nc_get_datobj_data.
  struct Found {
    uint16_t result = 0;
    NcErrRecord error{};
    const uint8_t* module = nullptr;
    uint32_t memory_type = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
  };
  Found get(const char* name, uint8_t type, const char* device = nullptr,
            const char* suffix = nullptr) {
    Found f;
    // A device name alone decides the kind: without one the name is looked up among the modules,
    // with one it is a file name that the suffix completes.
    const uint8_t kind = device != nullptr ? man::ncDATOBJ_FILE : man::ncDATOBJ_MODULE;
    f.result = man::nc_get_datobj_data(list(), &f.error, name, kind, device, suffix, type,
                                       &f.module, &f.memory_type, &f.data, &f.length);
    return f;
  }

  fixtures::ManagerBoot boot_;
};

// A module without data still has 88 bytes in front of its checksum and one checksum word. A group
// is 127 words, or 508 bytes, so a data end of 88 + 1048 = 1136 touches three groups and adds 3 *
// 4 bytes.
TEST(DataModuleLength, GroupsOf127WordsEachTakeAChecksumWord) {
  // 48 + 1000 data bytes: data end 1136, three checksum groups.
  EXPECT_EQ(man::ncdatmod_length(1048), 1136u + 12u);
  EXPECT_EQ(man::ncdatmod_length(0), 88u + 4u);
  // One byte is padded to a whole word: 88 + 1 becomes 92, still within the first group, which
  // makes 96 in all.
  EXPECT_EQ(man::ncdatmod_length(1), 92u + 4u);
}

TEST_F(DataModules, AModuleFromMemoryIsInstalledFoundAndReadBack) {
  ASSERT_NE(list(), nullptr);
  Bytes first(48), second(1000);
  // The two parts get different patterns, so swapped or overlapping parts would show when they are
  // read back.
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(i * 7);
  // The first info byte is the module's type, 31 here, which get() must name to find the module
  // again. The attribute is passed separately and lands in the byte after it.
  uint8_t info[man::ncDATMOD_INFO_SIZE] = {31};
  uint8_t* data = nullptr;
  uint32_t ident = 0;
  NcErrRecord error{};
  ASSERT_EQ(man::ncdatmod_create(list(), info, "mtrc_1", first.size(), first.data(),
                                 second.size(), second.data(), &data, &ident, &error,
                                 man::ncDATMOD_ATTRIBUTE, MO_MEMTYPE_MODULE),
            0)
      << error.error << " " << error.info;
  EXPECT_NE(ident, 0u);

  const Found found = get("mtrc_1", 31);
  ASSERT_EQ(found.result, 0) << found.error.error;
  // The search has to return the address the creation reported, so both refer to the same
  // installed data and not to a copy.
  EXPECT_EQ(found.data, data);
  EXPECT_EQ(found.length, 1048u);
  // The two parts lie in the module without a gap: the first at 0 to 47, the second at 48 to 1047.
  EXPECT_EQ(Bytes(found.data, found.data + 48), first);
  EXPECT_EQ(Bytes(found.data + 48, found.data + 1048), second);
  const uint8_t* module = found.module;
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(found.memory_type, MO_MEMTYPE_MODULE);
  // The header words are big-endian. At 14 stands the whole length with the checksum words, 1136 +
  // 12 = 1148, and at 44 the data end without them.
  EXPECT_EQ(moviq::get_u32be(module + 14), 1148u);
  EXPECT_EQ(moviq::get_u32be(module + 44), 1136u);
  EXPECT_EQ(module[man::ncDATMOD_INFO + 1], 0x80);  // the default attribute
  EXPECT_EQ(module[48], 0x10);                      // high byte of 4096
  EXPECT_EQ(MO_chk_checksum(const_cast<uint8_t*>(module), 0), 0);

  // Another type of the same name: the search's reason is raised by 32131.
  const Found other = get("mtrc_1", 30);
  EXPECT_EQ(other.result, 1);
  EXPECT_EQ(other.error.error, 32133);
  // The info packs both types: the wanted one times 256 plus the one found, here 30 * 256 + 31 =
  // 7711.
  EXPECT_EQ(other.error.info, 30u * 256 + 31);
  EXPECT_EQ(get("nothere", 30).error.error, 32131);
}

TEST_F(DataModules, AnOlderOsInstallsThroughItsModuleTable) {
  ASSERT_NE(list(), nullptr);
  // The table an older OS gives: only "_ZK_install".
  list()->oz.older_mo_interface = 1;
  // The extended entry is cleared as well, so an installation that still went through it could not
  // succeed unnoticed. The switch is made after the boot because the list comes from the boot.
  list()->oz.ZK_install = &oz_ZK_install;
  list()->oz.ZK_installEx = nullptr;
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  uint8_t info[man::ncDATMOD_INFO_SIZE] = {33};
  uint32_t ident = 0;
  NcErrRecord error{};
  // The second part is empty and the data address is not asked for: a length of 0 with a null
  // pointer, and a null output pointer, are accepted.
  ASSERT_EQ(man::ncdatmod_create(list(), info, "dbl_old", sizeof bytes, bytes, 0, nullptr,
                                 nullptr, &ident, &error, man::ncDATMOD_ATTRIBUTE,
                                 MO_MEMTYPE_MODULE),
            0)
      << error.error << " " << error.info;
  uint32_t handle = 0;
  ASSERT_EQ(oz_MO_modul_search("dbl_old", &handle), 0);
  void* table = nullptr;
  ASSERT_EQ(oz_SS_get_tab(SS_MODULE_TABLE, &table, nullptr, nullptr), 0);
  // The identifier is the module's index in the OS table plus one.
  EXPECT_EQ(ident, (handle - moviq::address_word(table)) / SS_MODULE_ENTRY_SIZE + 1);
}

TEST_F(DataModules, TheLibrarysRequestCreatesAModuleAndKeepsAnotherType) {
  ASSERT_NE(list(), nullptr);
  const char payload[] = "cam data";
  man::NcDatObjRequest r{};
  std::strcpy(r.name, "camsave");
  r.type = 27;
  // The length counts the terminating zero, 9 bytes for this text, which lets the data be compared
  // as a C string after it is read back.
  r.length = sizeof payload;
  r.data = payload;
  NcErrRecord error{};
  ASSERT_EQ(man::rzt_cmd_create_datmo(list(), moviq::address_word(&r), nullptr, &error), 0);
  EXPECT_EQ(r.done, 1);
  EXPECT_NE(r.ident, 0u);

  man::NcDatObjRequest other = r;
  // The copy carries done = 1 over from the successful request, so it is cleared first; otherwise
  // the check for 0 after the refusal would say nothing.
  other.done = 0;
  other.type = 30;
  EXPECT_EQ(man::rzt_cmd_create_datmo(list(), moviq::address_word(&other), nullptr, &error), 1);
  EXPECT_EQ(error.error, 32133);
  EXPECT_EQ(error.info, 30u * 256 + 27);
  EXPECT_EQ(other.done, 0);
  // The refused request must leave the first module in place, with its type and its data.
  const Found saved = get("camsave", 27);
  ASSERT_EQ(saved.result, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(saved.data), "cam data");

  struct Case {
    const char* name;
    const void* data;
    uint32_t length;
    uint16_t error;
  };
  // Each row breaks one condition of a valid request: the name, the data pointer, the length, then
  // the characters of the name.
  for (const Case& c : {Case{"", payload, 4, 32412}, Case{"x1", nullptr, 4, 32413},
                        Case{"x1", payload, 0, 32414}, Case{"bad name!", payload, 4, 32172}}) {
    man::NcDatObjRequest bad{};
    std::strcpy(bad.name, c.name);
    bad.type = 27;
    bad.data = c.data;
    bad.length = c.length;
    EXPECT_EQ(man::rzt_cmd_create_datmo(list(), moviq::address_word(&bad), nullptr, &error), 1);
    EXPECT_EQ(error.error, c.error) << c.name;
  }
  // A request address of 0 is refused with its own error before any field could be read.
  EXPECT_EQ(man::rzt_cmd_create_datmo(list(), 0, nullptr, &error), 1);
  EXPECT_EQ(error.error, 32411);
}

TEST_F(DataModules, AFileIsWrittenReplacedAndReadBack) {
  ASSERT_NE(list(), nullptr);
  NcErrRecord error{};
  // The content is given in two pieces that are written one behind the other: 3 bytes of "abc",
  // then 2 of "de". The second piece may be missing, as in the next call.
  ASSERT_EQ(man::nc_file_create(list(), "trace", "C:", ".bin", 0, 3, "abc", 2, "de", &error), 0)
      << error.error << " " << error.info;
  EXPECT_EQ(read_host_file("C:", "trace.bin"), "abcde");
  // Saving again deletes the old file first.
  ASSERT_EQ(man::nc_file_create(list(), "trace", "C:", ".bin", 0, 2, "xy", 0, nullptr, &error), 0);
  // The new content is shorter than the old one, so a file merely overwritten from its start would
  // read "xycde".
  EXPECT_EQ(read_host_file("C:", "trace.bin"), "xy");

  const Found file = get("trace", 0, "C:", ".bin");
  ASSERT_EQ(file.result, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.length), "xy");
  // File data is handed over in memory that the caller releases, while the module data of the
  // earlier test stays in the installed module and is not freed.
  ZkmFreeModuleMemory(file.data);
  EXPECT_EQ(get("missing", 0, "C:", ".bin").error.error, 32402);
}

TEST_F(DataModules, FileCallsAreRepeatedWhileBusyAndAWriteErrorIsReported) {
  ASSERT_NE(list(), nullptr);
  NcErrRecord error{};
  boot_.controller().inject_fault("file-busy", 7);
  // The busy answers must be absorbed within this one call: it reports success and the file is
  // complete.
  ASSERT_EQ(man::nc_file_create(list(), "busy", "C:", ".txt", 0, 2, "ok", 0, nullptr, &error), 0)
      << error.error;
  EXPECT_EQ(read_host_file("C:", "busy.txt"), "ok");

  boot_.controller().inject_fault("file-write");
  EXPECT_EQ(man::nc_file_create(list(), "broken", "C:", ".txt", 0, 2, "no", 0, nullptr, &error),
            1);
  EXPECT_EQ(error.error, 32407);
  EXPECT_EQ(error.info, uint32_t{FILE_ERR_IO});
}

TEST_F(DataModules, BufferedWritesGatherPiecesUntilTheBufferIsFull) {
  ASSERT_NE(list(), nullptr);
  NcErrRecord error{};
  uint32_t file = 0;
  ASSERT_EQ(man::nc_file_create_new_file(list(), "chart", "C:", ".csv", 0, &file, &error), 0);
  uint8_t buffer[8];
  uint32_t offset = 0;
  uint32_t fill = 0;
  // With pieces of 4 bytes and a buffer of 8, the first two only raise the fill to 4 and 8. The
  // third no longer fits, so the 8 bytes are written at offset 0, the offset moves to 8 and the
  // piece starts the buffer anew.
  for (const char* piece : {"1,2\n", "3,4\n", "5,6\n"}) {
    ASSERT_EQ(man::nc_file_write_buffered(list(), &error, file, 4, piece, &offset, &fill,
                                          sizeof buffer, buffer),
              0);
  }
  EXPECT_EQ(offset, 8u);  // the first eight bytes went when the third piece came
  EXPECT_EQ(fill, 4u);
  // The buffered call leaves the last piece in the buffer, so the caller writes the remaining 4
  // bytes at offset 8 before closing. Without this the file would end after "3,4".
  ASSERT_EQ(man::nc_file_write(list(), file, fill, buffer, 0, nullptr, offset, &error), 0);
  ASSERT_EQ(man::nc_file_close(list(), file, &error), 0);
  EXPECT_EQ(read_host_file("C:", "chart.csv"), "1,2\n3,4\n5,6\n");
}

TEST_F(DataModules, NamesAndDevicesThatLeaveTheirDeviceAreRefused) {
  ASSERT_NE(list(), nullptr);
  struct Case {
    const char* name;
    const char* device;
    const char* suffix;
    uint16_t error;
    uint32_t info;
  };
  // Kept in a named variable because the table stores its c_str() pointer. With the 8-character
  // suffix the name reaches 120 + 8 = 128 characters.
  const std::string long_name(120, 'a');
  const Case cases[] = {
      {"../escape", "C:", ".bin", 32406, FILE_ERR_BAD_NAME},
      {"sub/file", "C:", ".bin", 32406, FILE_ERR_BAD_NAME},
      {"file", "C:/..", ".bin", 32406, FILE_ERR_BAD_DEVICE},
      {"file", "NODEV", ".bin", 32406, FILE_ERR_BAD_DEVICE},
      {long_name.c_str(), "C:", ".suffix.", 32406, FILE_ERR_BAD_NAME},  // 128 characters
      {"", "C:", ".bin", 32401, 0},
      {"file", "", ".bin", 32415, 0},
  };
  for (const Case& c : cases) {
    // A new record for each row, so an info left by an earlier row cannot satisfy or spoil the
    // comparison with 0.
    NcErrRecord error{};
    EXPECT_EQ(man::nc_file_create(list(), c.name, c.device, c.suffix, 0, 1, "x", 0, nullptr,
                                  &error),
              1)
        << c.name;
    EXPECT_EQ(error.error, c.error) << c.name << " " << c.device;
    EXPECT_EQ(error.info, c.info) << c.name << " " << c.device;
  }
  // The arguments that follow are valid ones, so the refusal can come only from the file functions
  // being marked as not available.
  list()->file_functions.available = 0;
  NcErrRecord error{};
  EXPECT_EQ(man::nc_file_create(list(), "file", "C:", ".bin", 0, 1, "x", 0, nullptr, &error), 1);
  EXPECT_EQ(error.error, 32416);
}

}  // namespace
