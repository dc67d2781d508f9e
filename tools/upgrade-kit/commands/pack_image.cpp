// upgrade-kit pack's image writer: each file copied from one open of it, the image made whole
// beside its name before it takes it.
#include "pack_parts.h"
#include "kit_files.h"
#include "payload_record.h"
#include "payload_rules.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <strings.h>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::size_t COPY_CHUNK_BYTES = 1 << 16;

bool ReadFully(int in, unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t got = ::read(in, bytes, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string WriteFault(const std::string& imagePath)
{
    return imagePath + ": " + std::strerror(errno) + "; no image was written";
}

// Copies exactly file.size bytes from one open of the file, which must be the regular file it was
// measured as: a name swapped for a link (to a file of someone else's, say) or for anything but a
// regular file since the walk fails, and so does a file that has grown or shrunk. A failed read
// names the input, a failed write the image.
bool CopyFileData(const TreeFile& file, FILE* out, const std::string& imagePath,
                  std::vector<unsigned char>& chunk, std::string* error)
{
    std::string shown = ShowName(file.path.string());
    int in = open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) {
        *error = shown + ": " + (errno == ELOOP ? "not a regular file or folder" : std::strerror(errno));
        return false;
    }
    struct stat status;
    if (fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = shown + ": not a regular file or folder";
        close(in);
        return false;
    }
    std::uint64_t left = file.size;
    bool read = static_cast<std::uint64_t>(status.st_size) == file.size, written = true;
    while (read && written && left > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        read = ReadFully(in, chunk.data(), want);
        written = read && std::fwrite(chunk.data(), 1, want, out) == want;
        left -= want;
    }
    unsigned char more;
    bool atEnd = read && written && ::read(in, &more, 1) == 0;
    if (read && !written)
        *error = WriteFault(imagePath);
    else if (!atEnd)
        *error = shown + ": changed while it was packed, or could not be read";
    close(in);
    return atEnd;
}

bool WriteRecords(const std::vector<TreeFile>& files, FILE* out, const std::string& imagePath,
                  std::string* error)
{
    std::vector<unsigned char> chunk(COPY_CHUNK_BYTES);
    for (const TreeFile& file : files) {
        unsigned char header[PAYLOAD_HEADER_BYTES];
        EncodePayloadHeader(file.name.c_str(), static_cast<std::uint32_t>(file.size), header);
        if (std::fwrite(header, 1, sizeof header, out) != sizeof header) {
            *error = WriteFault(imagePath);
            return false;
        }
        if (!CopyFileData(file, out, imagePath, chunk, error))
            return false;
    }
    if (std::fflush(out) != 0) {
        *error = WriteFault(imagePath);
        return false;
    }
    return true;
}

}  // namespace

// Written beside the image and renamed over it only when whole, so that a failure leaves no
// image behind and an older one untouched. Messages name the image, never the file beside it.
bool WriteImage(const std::vector<TreeFile>& files, const std::string& imagePath,
                std::string* error)
{
    // Made new (O_EXCL) under a name nobody can plant in advance: a link waiting at a fixed name
    // beside the image would have the image written where it leads.
    if (std::string inTheWay = OutputInTheWay(imagePath); !inTheWay.empty()) {
        *error = inTheWay;
        return false;
    }
    std::string partial = imagePath + ".partial-XXXXXX";
    int descriptor = mkostemp(&partial[0], O_CLOEXEC);
    FILE* out = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
    if (out == nullptr) {
        *error = WriteFault(imagePath);
        if (descriptor >= 0) {
            close(descriptor);
            unlink(partial.c_str());
        }
        return false;
    }
    // The permissions "wb" would have given it, not mkostemp's 0600.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    bool written = WriteRecords(files, out, imagePath, error);
    if (std::fclose(out) != 0 && written) {
        *error = WriteFault(imagePath);
        written = false;
    }
    // Whatever took the image's name meanwhile (a device, a FIFO, a folder) is never replaced.
    if (written && !MoveOutputIntoPlace(partial, imagePath)) {
        std::string inTheWay = OutputInTheWay(imagePath);
        *error = !inTheWay.empty() ? inTheWay : imagePath + ": " + std::strerror(errno);
        written = false;
    }
    if (!written)
        unlink(partial.c_str());
    return written;
}
