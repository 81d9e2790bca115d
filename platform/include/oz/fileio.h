/* The OS file library: files on named file devices, and the stdio-like
 * stream open that the hardware-tree dump writes through.
 *
 * Every file call works function-block style: it answers FILE_OK when done,
 * FILE_BUSY (0xFFFF) when the caller is to call again with the same
 * arguments, or one of the FILE_ERR_* statuses. Here every call completes
 * within the calling task; FILE_BUSY comes only when a test asks for it (the
 * fault point "file-busy", which costs the call nothing else).
 *
 * Files live in one sandbox folder per controller, with one sub-folder per
 * device. The devices "C:" and "USER" always exist; the harness adds more
 * with oz::add_file_device. Device names compare exactly (case matters).
 *
 * A file name is one plain name within its device, never a path: it is
 * refused with FILE_ERR_BAD_NAME (never cut or changed) when it is empty,
 * longer than FILE_NAME_MAX characters, "." or contains "..", or holds a
 * character other than printable ASCII, or one of '/', '\\' and ':' (so no
 * folder, root or drive prefix can be named). A name that exists in the
 * device folder as anything but a plain file with a single link (a symbolic
 * link, a folder, a hard link) is refused with FILE_ERR_DENIED; the library
 * never follows a link.
 *
 * A file may be open several times for reading, or once for writing; a file
 * that is open cannot be deleted or replaced (FILE_ERR_DENIED). Writes may
 * extend a file but never leave a gap: an offset behind the file's end is
 * FILE_ERR_RANGE, as is a read that does not lie inside the file. Each
 * device holds at most its capacity in bytes (FILE_ERR_NO_SPACE).
 *
 * Fault points (oz::Controller::inject_fault): "file-busy" for every file
 * call; "file-open", "file-create", "file-read", "file-write", "file-close",
 * "file-delete" and "file-copy" make a call with valid arguments fail with
 * FILE_ERR_IO and change nothing (a failed FileClose leaves the file open);
 * "fopen" makes oz_fopen answer NULL. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

enum {
  FILE_OK = 0,
  FILE_ERR_PARAM = 20700,      /* a null result pointer, an unknown mode or option */
  FILE_ERR_NOT_FOUND = 20701,  /* no file of that name on the device */
  FILE_ERR_EXISTS = 20702,     /* the file to be created exists already */
  FILE_ERR_BAD_NAME = 20703,   /* not a valid file name (see above) */
  FILE_ERR_BAD_DEVICE = 20704, /* no such file device (or no controller) */
  FILE_ERR_DENIED = 20705,     /* not a plain file, open elsewhere, or not open for this access */
  FILE_ERR_BAD_IDENT = 20706,  /* no open file of that identifier */
  FILE_ERR_RANGE = 20707,      /* read outside the file, or write behind its end */
  FILE_ERR_NO_SPACE = 20708,   /* the device's capacity would be exceeded */
  FILE_ERR_TOO_MANY = 20709,   /* FILE_OPEN_MAX files are open already */
  FILE_ERR_IO = 20710,         /* the host failed, or a failure on purpose */
  FILE_BUSY = 0xFFFF           /* not done yet: call again with the same arguments */
};

/* Access modes of FileOpen. */
enum { FILE_MODE_READ = 0, FILE_MODE_WRITE = 1, FILE_MODE_READ_WRITE = 2 };
/* Options of FileCopy. */
enum { FILE_COPY_OVERWRITE = 1 };

#define FILE_NAME_MAX 127u       /* characters of a file name */
#define FILE_DEVICE_NAME_MAX 31u /* characters of a device name */
#define FILE_OPEN_MAX 32u        /* files open at one time; identifiers are 1..FILE_OPEN_MAX */

/* Opens an existing file; *ident gets its identifier and *length (when not
 * NULL) its length in bytes. Also the test for whether a file exists. */
uint16_t FileOpen(const char* device, const char* name, uint32_t mode, uint32_t* ident,
                  uint32_t* length);
/* Creates a new, empty file, open for reading and writing. */
uint16_t FileCreate(const char* device, const char* name, uint32_t* ident);
/* Reads `length` bytes from `offset`; the range must lie inside the file. */
uint16_t FileRead(uint32_t ident, uint32_t offset, void* buffer, uint32_t length);
/* Writes `length` bytes at `offset` (at most the file's length). */
uint16_t FileWrite(uint32_t ident, uint32_t offset, const void* data, uint32_t length);
uint16_t FileClose(uint32_t ident);
/* Deletes a file that is not open. */
uint16_t FileDelete(const char* device, const char* name);
/* Copies a file, onto another device or under another name. An existing
 * destination is replaced only with FILE_COPY_OVERWRITE; the destination
 * appears complete or not at all. */
uint16_t FileCopy(const char* source_device, const char* source_name,
                  const char* destination_device, const char* destination_name, uint32_t options);

/* "_fopen": opens a stream on "DEVICE\NAME" (for instance "C:\OzHwTree00.txt");
 * `mode` is one of "r", "w", "a", each optionally with '+' and 'b'. The name
 * is checked as above. A stream is an open file for the rules above, for
 * writing when its mode writes ('w', 'a' or '+'), else for reading: it is
 * refused on a file that is open for writing, or when it writes, on a file
 * that is open at all; and while it is open, its file cannot be deleted,
 * replaced or opened against those rules. What a stream writes is not held
 * to the device's capacity (it counts against later file writes). NULL when
 * refused. */
void* oz_fopen(const char* path, const char* mode);
/* Closes a stream of oz_fopen: 0, or EOF for anything else. */
int oz_fclose(void* stream);

#ifdef __cplusplus
}

namespace oz {

class Kernel;

constexpr uint32_t kFileDeviceCapacity = 64u << 20;    // bytes, default
constexpr uint32_t kFileDeviceCapacityMax = 1u << 30;  // bytes

// Adds a file device to the running controller: a device name of 1..31
// characters from A-Z, a-z, 0-9, '_', '-', '$' and ':' (not ':' alone), and
// the bytes its files may hold together (at most kFileDeviceCapacityMax).
// False when no controller exists, the name is not valid or known already,
// or its folder cannot be made.
bool add_file_device(const std::string& device, uint32_t capacity = kFileDeviceCapacity);

// The host folder of a device of the running controller (for tests that
// put files there or look at them), or empty.
std::string file_device_folder(const std::string& device);

// True when `stream` is a stream of oz_fopen that is still open. The kernel
// mutex must be held.
bool file_stream_known_locked(void* stream);

// Closes every file and stream of `kernel`'s file library. For the kernel
// as it goes (its tasks ended, its mutex not held); files left open by a
// kernel without this call are closed when the next kernel uses the library.
void close_file_library(Kernel* kernel);

}  // namespace oz
#endif
