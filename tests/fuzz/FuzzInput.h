// Reading a fuzzer's bytes as the values a harness needs: each take consumes
// bytes from the front and gives 0 once they run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

struct FuzzInput {
    const uint8_t* data;
    size_t size;

    uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    uint16_t U16() { return uint16_t(Byte() | (Byte() << 8)); }
    int16_t S16() { return int16_t(U16()); }
    uint32_t U32() { return uint32_t(U16()) | (uint32_t(U16()) << 16); }
    bool Bool() { return (Byte() & 1) != 0; }
    // A value in 0..count-1.
    int Pick(int count) { return count <= 1 ? 0 : Byte() % count; }
};

// An image resolution (16.16 dots per inch) over the range hosts send:
// coarse whole values (small cells, many dots), any value a dialog allows
// with its fraction, and now and then any 16.16 value at all (zero, negative,
// 32767 dpi). The screen tables cost no more than the plane reads, so even a
// huge cell stays quick.
inline int32_t FuzzResolution(FuzzInput& in) {
    const uint8_t choice = in.Byte();
    if (choice < 0x60) return int32_t(1 + choice % 24) << 16;
    if (choice < 0xF0) return int32_t(1 + in.U16() % 1200) << 16 | in.U16();
    return int32_t(in.U32());
}

// The bytes as a file the readers can open by name, reached through /proc:
// an anonymous in-memory file, so nothing touches the disk and parallel jobs
// never share a file; or, `asStream`, the way standard input or a device
// reaches the readers: a pipe that holds them all and whose writer is
// closed, so the stream ends where they do. Closed when it goes out of scope.
class MemoryFile {
  public:
    MemoryFile(const uint8_t* data, size_t size, bool asStream = false) {
        int ends[2] = {-1, -1};  // where the bytes are read and written: one memory file, or a pipe
        if (!asStream) ends[0] = ends[1] = memfd_create("dotwise-fuzz", 0);
        else if (pipe(ends) != 0) return;
        // A pipe holds them all only when it is made large enough.
        const bool fits = !asStream || fcntl(ends[1], F_SETPIPE_SZ, int(size > 4096 ? size : 4096)) >= int(size);
        size_t written = 0;
        while (fits && ends[1] >= 0 && written < size) {
            const ssize_t n = write(ends[1], data + written, size - written);
            if (n <= 0) break;
            written += size_t(n);
        }
        if (asStream) close(ends[1]);
        if (written == size) fd_ = ends[0];
        else if (ends[0] >= 0) close(ends[0]);
    }
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_ = -1;
};
