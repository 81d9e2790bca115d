// The OS file library, its sandbox, the dump stream and the hardware tree.
#include "oz/fileio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "oz/hwtree.h"
#include "oz/vc.h"

namespace fs = std::filesystem;

namespace {

// Goes straight to the host file system, so a test can check the library's effect without trusting
// the library's own reads. A file that cannot be opened yields an empty string, the same as an
// empty file; tests that care about the difference also check existence. Binary mode keeps each
// byte as stored.
std::string read_host(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream closes when it goes out of scope, so the bytes are in
// the file by the time the caller goes on. A failed write is not reported here.
void write_host(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The error code overload makes a missing folder give an empty set instead of an exception. An
// empty result therefore does not by itself prove that the folder exists.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename());
  return names;
}

// A folder outside every sandbox, removed at the end of the test.
struct Outside {
  fs::path path;
  Outside() {
    const char* tmp = std::getenv("TMPDIR");
    // The pattern must be a writable string, because mkdtemp replaces the trailing X characters in
    // place. After the call the same string holds the name of the folder it made. An unset or
    // empty TMPDIR falls back to /tmp.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fileio-outside-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path = pattern;
  }
  ~Outside() {
    // Removal reports through an error code, so a cleanup failure cannot throw out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Creates a file on a device with the given content, closed again.
void put_file(const char* device, const char* name, const std::string& bytes) {
  uint32_t id = 0;
  // A failed ASSERT returns from this helper only, and the calling test carries on with the
  // failure recorded. The name must be new on the device, since FileCreate refuses an existing
  // one.
  ASSERT_EQ(FileCreate(device, name, &id), FILE_OK) << device << name;
  ASSERT_EQ(FileWrite(id, 0, bytes.data(), static_cast<uint32_t>(bytes.size())), FILE_OK);
  // Closing matters to the callers: a file still open for writing would refuse the opens, copies
  // and deletes they try next.
  ASSERT_EQ(FileClose(id), FILE_OK);
}

// The whole content of a file, read through the library.
std::string get_file(const char* device, const char* name) {
  uint32_t id = 0;
  uint32_t length = 0;
  // Failures come back as marker strings because ASSERT macros need a void function. A comparison
  // with the expected content then fails and shows which stage went wrong.
  if (FileOpen(device, name, FILE_MODE_READ, &id, &length) != FILE_OK) return "(cannot open)";
  std::string bytes(length, '\0');
  // The status is kept until after the close, so the identifier is given back even when the read
  // fails.
  const uint16_t read = FileRead(id, 0, bytes.data(), length);
  EXPECT_EQ(FileClose(id), FILE_OK);
  return read == FILE_OK ? bytes : "(cannot read)";
}

// ---- the sandbox ----

TEST(FileSandbox, RefusesNamesThatWouldLeaveTheDevice) {
  oz::Controller vc;
  Outside outside;
  write_host(outside.path / "target", "outside");
  const fs::path device = oz::file_device_folder("C:");
  ASSERT_FALSE(device.empty());
  // A name such as "../x" would land beside the device folder, so the parent's listing is taken
  // before the attempts and compared again after them.
  const std::set<std::string> devices = listing(device.parent_path());
  put_file("C:", "kept.bin", "kept");

  // Climbs by parent steps and then appends the absolute path of the outside file. Extra parent
  // steps at the root stay at the root, so the name would reach a real file if it were resolved
  // from a folder that is not too deep.
  const std::string relative_outside =
      "../../../../../../../.." + outside.path.string() + "/target";
  // One character over the limit. A name of exactly FILE_NAME_MAX characters is created after the
  // loop, so the two together pin the boundary.
  const std::string too_long(FILE_NAME_MAX + 1, 'n');
  const char* names[] = {
      nullptr,         "",       ".",       "..",        "../x",
      "..\\x",         "x..",    "a/b",     "a\\b",      "/etc/passwd",
      "\\x",           "C:x",    "C:\\x",   "USER:x",    "x\ny",
      "tab\tname",     "bell\a", "del\x7f", "latin\xe9", relative_outside.c_str(),
      too_long.c_str()};
  for (const char* name : names) {
    SCOPED_TRACE(name != nullptr ? name : "(null)");
    uint32_t id = 0;
    uint32_t length = 0;
    // The expected answer is a bad name and not a missing file, although most of these names match
    // nothing on the device. The name has to be judged before any lookup.
    EXPECT_EQ(FileOpen("C:", name, FILE_MODE_READ_WRITE, &id, &length), FILE_ERR_BAD_NAME);
    EXPECT_EQ(FileCreate("C:", name, &id), FILE_ERR_BAD_NAME);
    EXPECT_EQ(FileDelete("C:", name), FILE_ERR_BAD_NAME);
    // The source exists and overwriting is allowed, so the destination name is the only thing left
    // to refuse. The next call turns this around with a bad source and a good destination.
    EXPECT_EQ(FileCopy("C:", "kept.bin", "C:", name, FILE_COPY_OVERWRITE), FILE_ERR_BAD_NAME);
    EXPECT_EQ(FileCopy("C:", name, "USER", "copy.bin", 0), FILE_ERR_BAD_NAME);
    // The identifier started at 0 and no refused open or create may store anything in it.
    EXPECT_EQ(id, 0u);
    // A null name cannot be joined into a path string, so the stream variant is skipped for it.
    // The mode is "w" because that would create or empty a file if the name got through.
    if (name != nullptr) {
      EXPECT_EQ(oz_fopen(("C:\\" + std::string(name)).c_str(), "w"), nullptr);
    }
  }
  // The longest name is a name.
  put_file("C:", std::string(FILE_NAME_MAX, 'n').c_str(), "long");

  // Return codes alone would not show a side effect, so the host folders are inspected: the
  // outside file is unchanged, no device folder was added, and C: holds just the two files made
  // with accepted names.
  EXPECT_EQ(listing(outside.path), std::set<std::string>{"target"});
  EXPECT_EQ(read_host(outside.path / "target"), "outside");
  EXPECT_EQ(listing(device.parent_path()), devices);
  EXPECT_EQ(listing(device), (std::set<std::string>{"kept.bin", std::string(FILE_NAME_MAX, 'n')}));
  EXPECT_TRUE(listing(oz::file_device_folder("USER")).empty());
  EXPECT_EQ(read_host(device / "kept.bin"), "kept");
}

// Plants four kinds of links inside the device folder through the host and expects each library
// call that meets one to answer FILE_ERR_DENIED, whatever the access mode.
TEST(FileSandbox, NeverFollowsALinkOutOfTheDevice) {
  oz::Controller vc;
  Outside outside;
  write_host(outside.path / "target", "outside");
  const fs::path device = oz::file_device_folder("C:");
  fs::create_symlink(outside.path / "target", device / "link");
  // The target does not exist. Following this link while creating a file would make "absent"
  // appear in the outside folder, which the listing at the end would show.
  fs::create_symlink(outside.path / "absent", device / "ghost");
  fs::create_directory_symlink(outside.path, device / "folder");
  // A hard link looks like an ordinary file, so testing for symbolic links is not enough to notice
  // it. Host hard links cannot cross file systems; this call throws if the temporary folder and
  // the device folder lie on different ones.
  fs::create_hard_link(outside.path / "target", device / "hard");
  put_file("C:", "plain.bin", "plain");

  for (const char* name : {"link", "ghost", "folder", "hard"}) {
    SCOPED_TRACE(name);
    uint32_t id = 0;
    // The length pointer is null in these calls, which FileOpen accepts; the identifier pointer is
    // required.
    for (uint32_t mode : {FILE_MODE_READ, FILE_MODE_WRITE, FILE_MODE_READ_WRITE}) {
      EXPECT_EQ(FileOpen("C:", name, mode, &id, nullptr), FILE_ERR_DENIED);
    }
    EXPECT_EQ(FileCreate("C:", name, &id), FILE_ERR_DENIED);
    EXPECT_EQ(FileDelete("C:", name), FILE_ERR_DENIED);
    EXPECT_EQ(FileCopy("C:", "plain.bin", "C:", name, FILE_COPY_OVERWRITE), FILE_ERR_DENIED);
    EXPECT_EQ(FileCopy("C:", name, "C:", "copy.bin", 0), FILE_ERR_DENIED);
    EXPECT_EQ(id, 0u);
    for (const char* mode : {"r", "w", "a", "r+"}) {
      EXPECT_EQ(oz_fopen(("C:\\" + std::string(name)).c_str(), mode), nullptr) << mode;
    }
  }
  EXPECT_EQ(listing(outside.path), std::set<std::string>{"target"});
  EXPECT_EQ(read_host(outside.path / "target"), "outside");
  // The links themselves must still be there, since a refused delete removes nothing, and
  // "copy.bin" must not have appeared.
  EXPECT_EQ(listing(device),
            (std::set<std::string>{"link", "ghost", "folder", "hard", "plain.bin"}));
}

// Covers both reasons for an unknown device: no controller exists, or the name matches none of its
// devices. Names have to match exactly, so "c:" and "user" fail where "C:" and "USER" work.
TEST(FileSandbox, UnknownDevicesAreRefused) {
  {
    // Without a controller there is no device and no open file.
    uint32_t id = 0;
    EXPECT_EQ(FileOpen("C:", "x", FILE_MODE_READ, &id, nullptr), FILE_ERR_BAD_DEVICE);
    EXPECT_EQ(FileCreate("C:", "x", &id), FILE_ERR_BAD_DEVICE);
    // The number 1 is in the valid identifier range, so the refusal here comes from nothing being
    // open.
    EXPECT_EQ(FileClose(1), FILE_ERR_BAD_IDENT);
    EXPECT_EQ(oz_fopen("C:\\x", "w"), nullptr);
    EXPECT_FALSE(oz::add_file_device("F:"));
    EXPECT_TRUE(oz::file_device_folder("C:").empty());
  }
  oz::Controller vc;
  put_file("C:", "x.bin", "x");
  const std::string too_long(FILE_DEVICE_NAME_MAX + 1, 'D');
  const char* devices[] = {nullptr, "",      "D:", "c:", "user",          "C:\\",
                           "C:/",   "../C:", ".",  "..", too_long.c_str()};
  for (const char* device : devices) {
    SCOPED_TRACE(device != nullptr ? device : "(null)");
    uint32_t id = 0;
    EXPECT_EQ(FileOpen(device, "x.bin", FILE_MODE_READ, &id, nullptr), FILE_ERR_BAD_DEVICE);
    EXPECT_EQ(FileCreate(device, "y.bin", &id), FILE_ERR_BAD_DEVICE);
    EXPECT_EQ(FileDelete(device, "x.bin"), FILE_ERR_BAD_DEVICE);
    EXPECT_EQ(FileCopy(device, "x.bin", "C:", "y.bin", 0), FILE_ERR_BAD_DEVICE);
    EXPECT_EQ(FileCopy("C:", "x.bin", device, "y.bin", 0), FILE_ERR_BAD_DEVICE);
    if (device != nullptr) {
      // The device text is joined with a separator and a file name. For the entry "C:\" this gives
      // a path with two separators in a row, which must not be read as the device C: with a plain
      // name behind it.
      EXPECT_EQ(oz_fopen((std::string(device) + "\\y.bin").c_str(), "w"), nullptr);
    }
  }
  // Neither the refused creates nor the refused copies may leave "y.bin" behind, and the refused
  // deletes must not have touched "x.bin".
  EXPECT_EQ(listing(oz::file_device_folder("C:")), std::set<std::string>{"x.bin"});
}

// ---- files ----

TEST(FileLibrary, WritesAndReadsBackByteForByteAtOffsets) {
  oz::Controller vc;
  std::string all(256, '\0');
  // Covers each possible byte value once, including zero and line ends, so any text conversion or
  // stop at a zero byte would show up in the comparison.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);

  uint32_t id = 0;
  ASSERT_EQ(FileCreate("C:", "trace_2027.bin", &id), FILE_OK);
  EXPECT_NE(id, 0u);
  ASSERT_EQ(FileWrite(id, 0, all.data(), 256), FILE_OK);
  // Offset 256 equals the current length, which is the highest offset a write may start at. The
  // file grows to 356 bytes.
  ASSERT_EQ(FileWrite(id, 256, all.data(), 100), FILE_OK);   // appended at the end
  ASSERT_EQ(FileWrite(id, 10, "\xFF\x00\xFF", 3), FILE_OK);  // over bytes in the middle
  EXPECT_EQ(FileWrite(id, 357, "x", 1), FILE_ERR_RANGE);     // would leave a gap
  // Offset 356 is the end of the file, so an empty write there is in range, and with length 0 a
  // null data pointer is accepted.
  EXPECT_EQ(FileWrite(id, 356, nullptr, 0), FILE_OK);
  ASSERT_EQ(FileClose(id), FILE_OK);

  std::string expected = all + all.substr(0, 100);
  // The explicit length of 3 is needed because the literal contains a zero byte; without it the
  // string would end after the first byte.
  expected.replace(10, 3, std::string("\xFF\x00\xFF", 3));
  EXPECT_EQ(read_host(fs::path(oz::file_device_folder("C:")) / "trace_2027.bin"), expected);

  uint32_t length = 0;
  ASSERT_EQ(FileOpen("C:", "trace_2027.bin", FILE_MODE_READ, &id, &length), FILE_OK);
  EXPECT_EQ(length, 356u);
  struct Span {
    uint32_t offset;
    uint32_t length;
    uint16_t status;
  };
  // With 356 bytes in the file, 300+56 ends exactly at the end and 300+57 is one too many. The
  // span 9+5 straddles the bytes replaced at 10 to 12. An empty read is accepted at 356 but not at
  // 357. In the last row offset plus length wraps to 1 in 32 bits, so a plain 32-bit sum would
  // wrongly look in range.
  const Span spans[] = {{0, 356, FILE_OK},
                          {9, 5, FILE_OK},
                          {300, 56, FILE_OK},
                          {356, 0, FILE_OK},
                          {300, 57, FILE_ERR_RANGE},
                          {357, 0, FILE_ERR_RANGE},
                          {0xFFFFFFFFu, 2, FILE_ERR_RANGE}};
  for (const Span& p : spans) {
    SCOPED_TRACE(std::to_string(p.offset) + "+" + std::to_string(p.length));
    // One byte more than requested, filled with a marker. The last marker has to survive each
    // read, which shows that nothing is stored past the requested length.
    std::string buffer(p.length + 1, '?');
    EXPECT_EQ(FileRead(id, p.offset, buffer.data(), p.length), p.status);
    if (p.status == FILE_OK) {
      EXPECT_EQ(buffer.substr(0, p.length), expected.substr(p.offset, p.length));
    } else {
      EXPECT_EQ(buffer, std::string(p.length + 1, '?'));  // nothing read
    }
    EXPECT_EQ(buffer.back(), '?');
  }
  ASSERT_EQ(FileClose(id), FILE_OK);

  EXPECT_EQ(FileDelete("C:", "trace_2027.bin"), FILE_OK);
  EXPECT_EQ(FileOpen("C:", "trace_2027.bin", FILE_MODE_READ, &id, &length), FILE_ERR_NOT_FOUND);
  EXPECT_EQ(FileDelete("C:", "trace_2027.bin"), FILE_ERR_NOT_FOUND);
  EXPECT_TRUE(listing(oz::file_device_folder("C:")).empty());
}

// Create and copy both protect an existing file by default; only FILE_COPY_OVERWRITE lifts that
// for copy. Contents are read back after each refusal to show that the old file was kept.
TEST(FileLibrary, CreateRefusesAnExistingFileAndCopyReplacesOnlyWhenAsked) {
  oz::Controller vc;
  put_file("C:", "a.csv", "first");
  put_file("USER", "b.csv", "second");
  uint32_t id = 0;
  EXPECT_EQ(FileCreate("C:", "a.csv", &id), FILE_ERR_EXISTS);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(get_file("C:", "a.csv"), "first");

  EXPECT_EQ(FileCopy("C:", "a.csv", "USER", "b.csv", 0), FILE_ERR_EXISTS);
  EXPECT_EQ(get_file("USER", "b.csv"), "second");
  EXPECT_EQ(FileCopy("C:", "a.csv", "USER", "b.csv", FILE_COPY_OVERWRITE), FILE_OK);
  EXPECT_EQ(get_file("USER", "b.csv"), "first");
  EXPECT_EQ(FileCopy("USER", "b.csv", "C:", "c.csv", 0), FILE_OK);
  EXPECT_EQ(get_file("C:", "c.csv"), "first");
  // Source and destination are the same file. Emptying the destination before reading the source
  // would lose the content, so the next line checks that it is still there.
  EXPECT_EQ(FileCopy("C:", "a.csv", "C:", "a.csv", FILE_COPY_OVERWRITE), FILE_OK);
  EXPECT_EQ(get_file("C:", "a.csv"), "first");
  EXPECT_EQ(FileCopy("C:", "missing.csv", "C:", "d.csv", 0), FILE_ERR_NOT_FOUND);
  // A flag value the call does not accept is refused as a parameter error, although source and
  // destination would otherwise do. The listing below confirms that neither failed copy created
  // "d.csv".
  EXPECT_EQ(FileCopy("C:", "a.csv", "C:", "d.csv", 2), FILE_ERR_PARAM);
  EXPECT_EQ(listing(oz::file_device_folder("C:")), (std::set<std::string>{"a.csv", "c.csv"}));
  EXPECT_EQ(listing(oz::file_device_folder("USER")), std::set<std::string>{"b.csv"});
}

// An open file carries its access mode and also restricts what others may do with it. One writer
// excludes everybody else, while readers exclude only changes; closing the last holder lifts the
// restriction.
TEST(FileLibrary, AccessFollowsTheOpenMode) {
  oz::Controller vc;
  put_file("C:", "m.bin", "mode");
  uint32_t reader = 0;
  uint32_t writer = 0;
  char buffer[4] = {};
  EXPECT_EQ(FileOpen("C:", "m.bin", 3, &reader, nullptr), FILE_ERR_PARAM);
  EXPECT_EQ(FileOpen("C:", "m.bin", FILE_MODE_READ, nullptr, nullptr), FILE_ERR_PARAM);
  EXPECT_EQ(FileCreate("C:", "n.bin", nullptr), FILE_ERR_PARAM);

  ASSERT_EQ(FileOpen("C:", "m.bin", FILE_MODE_WRITE, &writer, nullptr), FILE_OK);
  EXPECT_EQ(FileRead(writer, 0, buffer, 4), FILE_ERR_DENIED);
  // This handle may not read at all, yet the answer is a parameter error and not a denial, so the
  // null buffer is checked before the access mode.
  EXPECT_EQ(FileRead(writer, 0, nullptr, 4), FILE_ERR_PARAM);
  EXPECT_EQ(FileWrite(writer, 0, nullptr, 4), FILE_ERR_PARAM);
  // A file open for writing is open once.
  EXPECT_EQ(FileOpen("C:", "m.bin", FILE_MODE_READ, &reader, nullptr), FILE_ERR_DENIED);
  EXPECT_EQ(FileDelete("C:", "m.bin"), FILE_ERR_DENIED);
  EXPECT_EQ(oz_fopen("C:\\m.bin", "w"), nullptr);
  // The writer still works after the refused attempts around it. The content read further down
  // must be "MODE", from this write.
  ASSERT_EQ(FileWrite(writer, 0, "MODE", 4), FILE_OK);
  ASSERT_EQ(FileClose(writer), FILE_OK);

  // Readers share a file; it cannot be written, deleted or replaced meanwhile.
  uint32_t second = 0;
  ASSERT_EQ(FileOpen("C:", "m.bin", FILE_MODE_READ, &reader, nullptr), FILE_OK);
  ASSERT_EQ(FileOpen("C:", "m.bin", FILE_MODE_READ, &second, nullptr), FILE_OK);
  EXPECT_NE(reader, second);
  EXPECT_EQ(FileWrite(reader, 0, "x", 1), FILE_ERR_DENIED);
  EXPECT_EQ(FileOpen("C:", "m.bin", FILE_MODE_READ_WRITE, &writer, nullptr), FILE_ERR_DENIED);
  EXPECT_EQ(FileDelete("C:", "m.bin"), FILE_ERR_DENIED);
  put_file("C:", "o.bin", "other");
  EXPECT_EQ(FileCopy("C:", "o.bin", "C:", "m.bin", FILE_COPY_OVERWRITE), FILE_ERR_DENIED);
  // The second reader still reads after the refused write, delete and overwrite, and it sees the
  // unchanged content.
  ASSERT_EQ(FileRead(second, 0, buffer, 4), FILE_OK);
  EXPECT_EQ(std::string(buffer, 4), "MODE");
  ASSERT_EQ(FileClose(reader), FILE_OK);
  ASSERT_EQ(FileClose(second), FILE_OK);
  // The same delete was denied while readers were open; it passes now that both have closed.
  EXPECT_EQ(FileDelete("C:", "m.bin"), FILE_OK);
}

// A stream of _fopen is an open file for the library's rules: for writing
// when its mode writes, else for reading.
TEST(FileLibrary, StreamsCountAsOpenFiles) {
  oz::Controller vc;
  put_file("C:", "s.txt", "kept");
  put_file("C:", "o.txt", "other");
  uint32_t id = 0;

  // Append mode counts as writing, so this stream blocks even a read-only open of the file.
  void* writer = oz_fopen("C:\\s.txt", "a");
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(FileDelete("C:", "s.txt"), FILE_ERR_DENIED);
  EXPECT_EQ(FileCopy("C:", "o.txt", "C:", "s.txt", FILE_COPY_OVERWRITE), FILE_ERR_DENIED);
  EXPECT_EQ(FileOpen("C:", "s.txt", FILE_MODE_READ, &id, nullptr), FILE_ERR_DENIED);
  EXPECT_EQ(FileOpen("C:", "s.txt", FILE_MODE_WRITE, &id, nullptr), FILE_ERR_DENIED);
  EXPECT_EQ(oz_fopen("C:\\s.txt", "w"), nullptr);  // a second writer
  EXPECT_EQ(oz_fopen("C:\\s.txt", "r"), nullptr);
  // Mode "w" empties a file on opening. Finding "kept" here shows that the refusal came before any
  // truncation.
  EXPECT_EQ(read_host(fs::path(oz::file_device_folder("C:")) / "s.txt"), "kept");
  ASSERT_EQ(oz_fclose(writer), 0);

  // Readers share the file with readers of both kinds, never with a writer.
  void* reader = oz_fopen("C:\\s.txt", "rb");
  ASSERT_NE(reader, nullptr);
  void* second = oz_fopen("C:\\s.txt", "r");
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(FileOpen("C:", "s.txt", FILE_MODE_READ, &id, nullptr), FILE_OK);
  ASSERT_EQ(FileClose(id), FILE_OK);
  EXPECT_EQ(FileOpen("C:", "s.txt", FILE_MODE_READ_WRITE, &id, nullptr), FILE_ERR_DENIED);
  EXPECT_EQ(FileDelete("C:", "s.txt"), FILE_ERR_DENIED);
  EXPECT_EQ(FileCopy("C:", "o.txt", "C:", "s.txt", FILE_COPY_OVERWRITE), FILE_ERR_DENIED);
  EXPECT_EQ(oz_fopen("C:\\s.txt", "r+"), nullptr);
  // Both streams have to be closed before the open for writing below, which would be denied while
  // any reader remains.
  ASSERT_EQ(oz_fclose(reader), 0);
  ASSERT_EQ(oz_fclose(second), 0);

  // A file open for writing through the file calls takes no stream at all.
  ASSERT_EQ(FileOpen("C:", "s.txt", FILE_MODE_WRITE, &id, nullptr), FILE_OK);
  EXPECT_EQ(oz_fopen("C:\\s.txt", "r"), nullptr);
  ASSERT_EQ(FileClose(id), FILE_OK);
  EXPECT_EQ(FileDelete("C:", "s.txt"), FILE_OK);
}

// Fills the table of open files, checks the refusal at the limit, and then frees one entry.
// Identifiers run from 1 to FILE_OPEN_MAX, which leaves 0 free to mean no file.
TEST(FileLibrary, IdentifiersAreCheckedAndLimited) {
  oz::Controller vc;
  put_file("C:", "f.bin", "f");
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < FILE_OPEN_MAX; ++i) {
    uint32_t id = 0;
    ASSERT_EQ(FileOpen("C:", "f.bin", FILE_MODE_READ, &id, nullptr), FILE_OK);
    EXPECT_GE(id, 1u);
    EXPECT_LE(id, FILE_OPEN_MAX);
    open.push_back(id);
  }
  // Opening the same file repeatedly must still hand out distinct identifiers; duplicates would
  // shrink the set.
  EXPECT_EQ(std::set<uint32_t>(open.begin(), open.end()).size(), FILE_OPEN_MAX);
  uint32_t id = 0;
  EXPECT_EQ(FileOpen("C:", "f.bin", FILE_MODE_READ, &id, nullptr), FILE_ERR_TOO_MANY);
  EXPECT_EQ(FileCreate("C:", "g.bin", &id), FILE_ERR_TOO_MANY);
  // The missing slot has to be noticed before the file is made, otherwise a failed create would
  // leave an empty file behind.
  EXPECT_FALSE(fs::exists(fs::path(oz::file_device_folder("C:")) / "g.bin"));

  const uint32_t closed = open[5];
  ASSERT_EQ(FileClose(closed), FILE_OK);
  char byte = 0;
  // One value below the range, one inside it but closed, one just above it and the largest
  // possible. All three calls must reject each of them.
  for (uint32_t bad : {0u, closed, FILE_OPEN_MAX + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(FileRead(bad, 0, &byte, 1), FILE_ERR_BAD_IDENT);
    EXPECT_EQ(FileWrite(bad, 0, &byte, 1), FILE_ERR_BAD_IDENT);
    EXPECT_EQ(FileClose(bad), FILE_ERR_BAD_IDENT);
  }
  ASSERT_EQ(FileCreate("C:", "g.bin", &id), FILE_OK);  // a slot is free again
  // The closed entry is the only free one, so its number is handed out again. A number is
  // therefore tied to a file only until its close.
  EXPECT_EQ(id, closed);
}

TEST(FileLibrary, DevicesAreSeparateFolders) {
  oz::Controller vc;
  put_file("C:", "same.bin", "on C");
  put_file("USER", "same.bin", "on USER");
  EXPECT_EQ(get_file("C:", "same.bin"), "on C");
  EXPECT_EQ(get_file("USER", "same.bin"), "on USER");
  ASSERT_EQ(FileDelete("C:", "same.bin"), FILE_OK);
  EXPECT_EQ(get_file("USER", "same.bin"), "on USER");

  EXPECT_TRUE(oz::add_file_device("F:"));
  EXPECT_TRUE(oz::add_file_device("TRACE_2"));
  // The first two are well formed but already exist; the others are malformed. "TRACE_2" above
  // shows that digits and underscores are allowed.
  for (const char* bad : {"F:", "C:", "", ":", "a/b", "a.b", "..", "x y"}) {
    EXPECT_FALSE(oz::add_file_device(bad)) << bad;
  }
  EXPECT_FALSE(oz::add_file_device("BIG", oz::kFileDeviceCapacityMax + 1));
  put_file("F:", "same.bin", "on F");
  EXPECT_EQ(get_file("F:", "same.bin"), "on F");
  std::set<std::string> folders;
  // An unknown device gives an empty folder name, so four different entries mean that no two of
  // these devices share a folder.
  for (const char* d : {"C:", "USER", "F:", "TRACE_2"}) folders.insert(oz::file_device_folder(d));
  EXPECT_EQ(folders.size(), 4u);
  EXPECT_TRUE(oz::file_device_folder("G:").empty());
}

// Works on a device of 100 bytes. "a.bin" takes 60, which leaves 40, and the writes and copies
// probe that boundary from both sides.
TEST(FileLibrary, DeviceCapacityIsKept) {
  oz::Controller vc;
  ASSERT_TRUE(oz::add_file_device("SMALL", 100));
  const std::string sixty(60, 's');
  put_file("SMALL", "a.bin", sixty);
  uint32_t id = 0;
  ASSERT_EQ(FileCreate("SMALL", "b.bin", &id), FILE_OK);
  // One byte more than the space left. The write is refused as a whole, and the 40 bytes written
  // next fill the device exactly.
  EXPECT_EQ(FileWrite(id, 0, sixty.data(), 41), FILE_ERR_NO_SPACE);
  EXPECT_EQ(FileWrite(id, 0, sixty.data(), 40), FILE_OK);
  EXPECT_EQ(FileWrite(id, 0, sixty.data(), 40), FILE_OK);  // over its own bytes: no growth
  EXPECT_EQ(FileWrite(id, 40, "x", 1), FILE_ERR_NO_SPACE);
  ASSERT_EQ(FileClose(id), FILE_OK);
  EXPECT_EQ(get_file("SMALL", "b.bin"), sixty.substr(0, 40));
  EXPECT_EQ(FileCopy("SMALL", "a.bin", "SMALL", "c.bin", 0), FILE_ERR_NO_SPACE);
  // The device is full, but replacing 60 bytes with 40 brings the total down to 80. A check that
  // added the new bytes without deducting the replaced ones would count 140 and refuse.
  EXPECT_EQ(FileCopy("SMALL", "b.bin", "SMALL", "a.bin", FILE_COPY_OVERWRITE), FILE_OK);
  EXPECT_EQ(listing(oz::file_device_folder("SMALL")), (std::set<std::string>{"a.bin", "b.bin"}));
}

// Leaves a file open and an extra device registered when the first controller ends. The second
// controller must see neither, and the old folder must be gone from the host.
TEST(FileLibrary, EachControllerStartsWithAnEmptySandbox) {
  std::string folder;
  {
    oz::Controller vc;
    uint32_t id = 0;
    ASSERT_EQ(FileCreate("C:", "left_open.bin", &id), FILE_OK);
    ASSERT_TRUE(oz::add_file_device("F:"));
    // The path is copied out while the controller lives, because the lookup returns an empty name
    // afterwards.
    folder = oz::file_device_folder("C:");
  }
  EXPECT_FALSE(fs::exists(folder));
  oz::Controller vc;
  uint32_t id = 0;
  EXPECT_EQ(FileOpen("C:", "left_open.bin", FILE_MODE_READ, &id, nullptr), FILE_ERR_NOT_FOUND);
  EXPECT_EQ(FileClose(1), FILE_ERR_BAD_IDENT);
  EXPECT_TRUE(oz::file_device_folder("F:").empty());
}

// ---- busy answers and faults on purpose ----

TEST(FileLibrary, BusyIsAnsweredABoundedNumberOfTimesThenTheCallCompletes) {
  oz::Controller vc;
  const fs::path device = oz::file_device_folder("C:");
  uint32_t id = 0;
  uint32_t length = 0;
  char buffer[5] = {};
  // The steps share the identifier, length and buffer by reference and run in table order. The
  // write uses the identifier stored by "create", the read the one stored by "open", and the copy
  // and delete need the file that the earlier steps built, so the order cannot be changed freely.
  struct Step {
    const char* what;
    std::function<uint16_t()> call;
    std::function<void()> unchanged;  // holds after a busy answer
  };
  const Step steps[] = {
      {"create", [&] { return FileCreate("C:", "b.bin", &id); },
       [&] { EXPECT_FALSE(fs::exists(device / "b.bin")); }},
      {"write", [&] { return FileWrite(id, 0, "busy!", 5); },
       [&] { EXPECT_EQ(read_host(device / "b.bin"), ""); }},
      {"close", [&] { return FileClose(id); }, [] {}},
      {"open", [&] { return FileOpen("C:", "b.bin", FILE_MODE_READ, &id, &length); },
       [&] { EXPECT_EQ(length, 0u); }},
      {"read", [&] { return FileRead(id, 0, buffer, 5); }, [&] { EXPECT_EQ(buffer[0], '\0'); }},
      {"close again", [&] { return FileClose(id); }, [] {}},
      {"copy", [&] { return FileCopy("C:", "b.bin", "USER", "b.bin", 0); },
       [&] { EXPECT_FALSE(fs::exists(fs::path(oz::file_device_folder("USER")) / "b.bin")); }},
      {"delete", [&] { return FileDelete("C:", "b.bin"); },
       [&] { EXPECT_TRUE(fs::exists(device / "b.bin")); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Armed anew for each step, so each operation meets its own three busy answers: calls one to
    // three return FILE_BUSY and the fourth completes.
    vc.inject_fault("file-busy", 3);
    uint32_t busy = 0;
    uint16_t status = FILE_BUSY;
    // The bound of ten turns an endless busy answer into a failed check instead of a test that
    // hangs. The status starts as FILE_BUSY so that the loop is entered.
    for (int call = 0; call < 10 && status == FILE_BUSY; ++call) {
      status = s.call();
      if (status == FILE_BUSY) {
        ++busy;
        s.unchanged();
      }
    }
    EXPECT_EQ(busy, 3u);
    EXPECT_EQ(status, FILE_OK);
  }
  EXPECT_EQ(std::string(buffer, 5), "busy!");
  EXPECT_EQ(length, 5u);
  EXPECT_FALSE(fs::exists(device / "b.bin"));
}

// Runs one case per fault point. Each case makes the same call twice: the first must fail without
// a visible change, and the repeat must succeed, which shows that the fault is used up after one
// call.
TEST(FileLibrary, EachFaultPointFailsItsOperationAndChangesNothing) {
  struct Case {
    const char* point;
    // Fails once with the fault, then passes; `id` is "f.bin" open read-write.
    std::function<void(uint32_t id, const fs::path& device)> check;
  };
  const Case cases[] = {
      {"file-open",
       [](uint32_t, const fs::path&) {
         uint32_t other = 0;
         EXPECT_EQ(FileOpen("C:", "g.bin", FILE_MODE_READ, &other, nullptr), FILE_ERR_IO);
         EXPECT_EQ(other, 0u);
         EXPECT_EQ(FileOpen("C:", "g.bin", FILE_MODE_READ, &other, nullptr), FILE_OK);
       }},
      {"file-create",
       [](uint32_t, const fs::path& device) {
         uint32_t other = 0;
         EXPECT_EQ(FileCreate("C:", "new.bin", &other), FILE_ERR_IO);
         EXPECT_FALSE(fs::exists(device / "new.bin"));
         EXPECT_EQ(FileCreate("C:", "new.bin", &other), FILE_OK);
       }},
      {"file-read",
       [](uint32_t id, const fs::path&) {
         char buffer[3] = {'?', '?', '?'};
         EXPECT_EQ(FileRead(id, 0, buffer, 3), FILE_ERR_IO);
         EXPECT_EQ(std::string(buffer, 3), "???");
         EXPECT_EQ(FileRead(id, 0, buffer, 3), FILE_OK);
         EXPECT_EQ(std::string(buffer, 3), "abc");
       }},
      {"file-write",
       [](uint32_t id, const fs::path& device) {
         // Writing three bytes at offset 1 of "abc" replaces "bc" and extends the file by one,
         // giving "axyz". After the fault the file must still read "abc", with no part of the
         // write applied.
         EXPECT_EQ(FileWrite(id, 1, "xyz", 3), FILE_ERR_IO);
         EXPECT_EQ(read_host(device / "f.bin"), "abc");
         EXPECT_EQ(FileWrite(id, 1, "xyz", 3), FILE_OK);
         EXPECT_EQ(read_host(device / "f.bin"), "axyz");
       }},
      {"file-close",
       [](uint32_t id, const fs::path&) {
         // A failed close keeps the identifier valid, so the caller has to close again. Only after
         // a successful close is the number rejected.
         EXPECT_EQ(FileClose(id), FILE_ERR_IO);
         char byte = 0;
         EXPECT_EQ(FileRead(id, 0, &byte, 1), FILE_OK);  // still open
         EXPECT_EQ(FileClose(id), FILE_OK);
         EXPECT_EQ(FileClose(id), FILE_ERR_BAD_IDENT);
       }},
      {"file-delete",
       [](uint32_t, const fs::path& device) {
         EXPECT_EQ(FileDelete("C:", "g.bin"), FILE_ERR_IO);
         EXPECT_TRUE(fs::exists(device / "g.bin"));
         EXPECT_EQ(FileDelete("C:", "g.bin"), FILE_OK);
         EXPECT_FALSE(fs::exists(device / "g.bin"));
       }},
      {"file-copy",
       [](uint32_t, const fs::path& device) {
         EXPECT_EQ(FileCopy("C:", "g.bin", "C:", "h.bin", 0), FILE_ERR_IO);
         EXPECT_FALSE(fs::exists(device / "h.bin"));
         EXPECT_EQ(FileCopy("C:", "g.bin", "C:", "h.bin", 0), FILE_OK);
       }},
      {"fopen",
       [](uint32_t, const fs::path& device) {
         // The fault must strike before mode "w" empties the file, hence the look at the content
         // before the retry.
         EXPECT_EQ(oz_fopen("C:\\g.bin", "w"), nullptr);
         EXPECT_EQ(read_host(device / "g.bin"), "ggg");  // not emptied
         void* f = oz_fopen("C:\\g.bin", "w");
         EXPECT_NE(f, nullptr);
         EXPECT_EQ(oz_fclose(f), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    // A new controller per case gives an empty sandbox, so files left by one case, or left open by
    // it, cannot disturb the next.
    oz::Controller vc;
    put_file("C:", "g.bin", "ggg");
    uint32_t id = 0;
    ASSERT_EQ(FileCreate("C:", "f.bin", &id), FILE_OK);
    ASSERT_EQ(FileWrite(id, 0, "abc", 3), FILE_OK);
    // Armed after the setup, because the setup itself creates, writes and closes files and would
    // otherwise use up the fault.
    vc.inject_fault(c.point);
    c.check(id, oz::file_device_folder("C:"));
  }

  // A fault after calls that pass.
  oz::Controller vc;
  uint32_t id = 0;
  ASSERT_EQ(FileCreate("C:", "s.bin", &id), FILE_OK);
  // The second number is how many calls fail and the third how many pass first. Writes one and two
  // succeed, the third fails, and its repeat at the same offset succeeds, giving "123".
  vc.inject_fault("file-write", 1, 2);
  EXPECT_EQ(FileWrite(id, 0, "1", 1), FILE_OK);
  EXPECT_EQ(FileWrite(id, 1, "2", 1), FILE_OK);
  EXPECT_EQ(FileWrite(id, 2, "3", 1), FILE_ERR_IO);
  EXPECT_EQ(FileWrite(id, 2, "3", 1), FILE_OK);
  EXPECT_EQ(read_host(fs::path(oz::file_device_folder("C:")) / "s.bin"), "123");
}

// ---- dump stream and hardware tree ----

TEST(HardwareTree, DumpOfTwoNodesIntoTheDumpFile) {
  oz::Controller vc;
  // The child is added before its parent. That is allowed, and the dump still lists IF3 first with
  // its child indented below it, so the output does not follow the order of adding.
  ASSERT_TRUE(oz::add_hw_node("IF3.ST1", 0xBEEF, {{"Serial", "42"}, {"Firmware", "V1.2 beta"}}));
  ASSERT_TRUE(oz::add_hw_node("IF3", 0x1234));

  void* before = oz_fopen("C:\\OzHwTree00.txt", "w");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(oz_hwtreeShowEx(before, 7, 0, 1), 0);
  // The caller does not close the file: what it holds is there already.
  const fs::path device = oz::file_device_folder("C:");
  // The stream is still open here, so the text is visible only if the dump call flushed it before
  // returning.
  EXPECT_EQ(read_host(device / "OzHwTree00.txt"),
            "hardware tree: 2 nodes\n"
            "IF3 product 0x00001234\n"
            "  IF3.ST1 product 0x0000BEEF\n"
            "    Serial = 42\n"
            "    Firmware = V1.2 beta\n");

  void* after = oz_fopen("C:\\OzHwTree01.txt", "w");
  ASSERT_NE(after, nullptr);
  // These arguments give a shorter dump of the same tree: the child and its properties are left
  // out, and the header counts the listed nodes and uses the singular.
  EXPECT_EQ(oz_hwtreeShowEx(after, 1, 0, 0), 0);
  EXPECT_EQ(read_host(device / "OzHwTree01.txt"), "hardware tree: 1 node\nIF3 product 0x00001234\n");

  // The writing stream has to go first, since a file open for writing cannot be opened for
  // reading.
  EXPECT_EQ(oz_fclose(after), 0);
  void* reading = oz_fopen("C:\\OzHwTree01.txt", "r");
  ASSERT_NE(reading, nullptr);
  // This stream is open and known but only for reading, so the answer is a write error, distinct
  // from the one given below for a pointer that is no open stream.
  EXPECT_EQ(oz_hwtreeShowEx(reading, 7, 0, 1), HWTREE_ERR_WRITE);

  EXPECT_EQ(oz_fclose(before), 0);
  EXPECT_EQ(oz_fclose(reading), 0);
  // Pointers that are not open streams are refused, never used.
  int not_a_stream = 0;
  // Three kinds of bad pointer: a stream already closed, null, and the address of something that
  // never was a stream. They have to be recognised without being dereferenced.
  for (void* p : {before, static_cast<void*>(nullptr), static_cast<void*>(&not_a_stream)}) {
    EXPECT_EQ(oz_hwtreeShowEx(p, 7, 0, 1), HWTREE_ERR_FILE);
    EXPECT_EQ(oz_fclose(p), EOF);
  }
  // The file is closed by now, so these refusals are due to the path or the mode and not to
  // another open stream.
  EXPECT_EQ(oz_fopen("C:OzHwTree00.txt", "w"), nullptr);    // no separator
  EXPECT_EQ(oz_fopen("C:\\OzHwTree00.txt", "x"), nullptr);  // not a mode
  EXPECT_EQ(oz_fopen("C:\\OzHwTree00.txt", "w++"), nullptr);
}

// Checks names, keys and values at and just past their limits. Accepted nodes sit next to refused
// ones so that each limit is shown from both sides.
TEST(HardwareTree, RefusesMalformedNodes) {
  oz::Controller vc;
  ASSERT_TRUE(oz::add_hw_node("IF1", 1));
  EXPECT_FALSE(oz::add_hw_node("IF1", 2));  // exists
  // Four levels of 15 characters and three dots make 63. Adding ".X" gives 65 characters, and the
  // single level with one more letter has 16; both are refused.
  const std::string level(15, 'L');
  const std::string longest = level + "." + level + "." + level + "." + level;  // 63
  ASSERT_TRUE(oz::add_hw_node(longest, 1));
  const std::string too_long = longest + ".X";
  const std::string long_level = level + "L";
  for (const std::string& name : {std::string(), std::string("."), std::string("IF3."),
                                  std::string(".IF3"), std::string("IF3..ST1"), std::string("IF 3"),
                                  std::string("IF3/ST1"), too_long, long_level}) {
    EXPECT_FALSE(oz::add_hw_node(name, 1)) << name;
  }
  EXPECT_FALSE(oz::add_hw_node("IF2", 1, {{"Bad key", "v"}}));
  // The dump prints each property on a line of its own, so a line break inside a value would
  // produce an extra line that reads like another property.
  EXPECT_FALSE(oz::add_hw_node("IF2", 1, {{"Key", "line\nforged = 1"}}));
  EXPECT_FALSE(oz::add_hw_node("IF2", 1, {{"", "v"}}));
  // IF2 can still be added, which shows that the three refused attempts left no node behind. The
  // value one character longer is tried on IF4, because IF2 now exists and would be refused for
  // that reason alone.
  EXPECT_TRUE(oz::add_hw_node("IF2", 1, {{"Key", std::string(127, 'v')}}));
  EXPECT_FALSE(oz::add_hw_node("IF4", 1, {{"Key", std::string(128, 'v')}}));
}

}  // namespace
