// Reading and writing through file descriptors, with every failure a return
// value. The programs' streams are the console's descriptors and one file, and
// a read or a write that fails must end a run with an exit status, never with
// an exception, a signal or a message from the runtime.
//
// A reader gone from a pipe is such a failure too: the programs call
// suletudToruOnViga first, so that the write fails (EPIPE) instead of the
// signal ending the run.
//
// An interrupted call (EINTR) is made again. A descriptor that another
// process left non-blocking (EAGAIN) is waited on with poll and tried again,
// so that no byte is lost and no processor time is burnt. Any other failure
// is reported to the caller. On Windows the C runtime's descriptors keep text
// mode: a CR LF read is one line end, a 0x1A byte ends the input, and every
// line end written becomes CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// How a task that reads and writes ended.
enum class Seis {
    korras,        // at the end of the input, with every byte written
    lugemisviga,   // a read failed, or memory ran out for what was read
    kirjutusviga,  // a write failed; nothing more was read
};

// Reads up to n bytes into buf: the number read, 0 at the end of the input,
// or -1 when the read failed.
using Lugeja = std::function<std::ptrdiff_t(char* buf, std::size_t n)>;

// Writes every byte of its argument: false when they could not all be
// written.
using Kirjutaja = std::function<bool(std::string_view)>;

// A reader and a writer over the descriptor fd.
Lugeja fdLugeja(int fd);
Kirjutaja fdKirjutaja(int fd);

// A reader over bytes in memory, which must outlive it, handing out at most
// plokk bytes a read, so that a test can cut the input anywhere.
Lugeja tekstiLugeja(std::string_view baidid, std::size_t plokk = SIZE_MAX);

// The same, handing out all it can a read, whose reads fail once the bytes
// are handed out: a file that breaks off.
Lugeja katkevLugeja(std::string_view baidid);

// A writer that appends to tekst, which must outlive it.
Kirjutaja tekstiKirjutaja(std::string& tekst);

// Makes a write to a pipe whose reader is gone fail as a write, not end the
// process by SIGPIPE. Does nothing on Windows, which has no such signal.
void suletudToruOnViga();

// Opens path for reading in text mode and returns its descriptor, or -1 with
// errno when it cannot be opened. A directory counts as not opened (EISDIR):
// POSIX would open it and only fail its reads.
int ava(const char* path);

// Closes a descriptor from ava. Reading is over by then, so a failure to
// close loses nothing and is not reported.
void sulge(int fd);
