// Whole-file reads and writes for upgrade-kit's commands: see kit_files.h.
#include "kit_files.h"
#include "folder_walk_posix.h"
#include "payload_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ReadOpenFile asks for sixteen of these at a time, so one pread covers at most 1 MiB.
const std::size_t CHUNK_BYTES = 1 << 16;
// No file a command reads whole is larger: a program, a payload image or a recording is a 32-bit
// Windows resource, and an archive's offsets are 32 bits. A larger file (a sparse one, say) is
// refused rather than allocated.
const std::uint64_t WHOLE_READ_MAX_BYTES = std::uint64_t(1) << 32;

// For a file that is not a valid payload image: what it is instead when its first bytes tell, ""
// otherwise. Asked only after the checks have failed, since a valid image may well begin with a
// name like "MZ.txt".
std::string DescribeWrongKindOfImage(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')
        return "this is a program (a PE file), not a payload image: upgrade-kit inspect reads it, and "
               "upgrade-kit extract EXE DIR writes its payload tree, which pack makes an image of";
    // Twelve bytes are the length of a RIFF header: the tag, the size and the form type. Only the
    // tag is compared, hence the question mark in the words.
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0)
        return "this is a RIFF file (a recording?), not a payload image";
    return "";
}

}  // namespace

// Returns "" when path is a folder, or a link to one, and otherwise the words for an error
// message. A path that can't be examined is told as "no such folder", since errors make both tests
// false.
std::string NotAFolder(const std::string& path)
{
    std::error_code code;
    if (std::filesystem::is_directory(path, code))
        return "";
    return std::filesystem::exists(path, code) ? "not a folder" : "no such folder";
}

// Answers only whether path is a folder. A missing path gives "" too, so an empty answer doesn't
// mean that a file is there.
std::string FolderNotFile(const std::string& path)
{
    std::error_code code;
    return std::filesystem::is_directory(path, code) ? "a folder, not a file" : "";
}

namespace {

// For modes the caller has already found not to be a regular file; kinds without words of their
// own get the general ones.
std::string KindOfNonFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder, not a file";
    if (S_ISFIFO(mode))
        return "not a regular file (a FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "not a regular file (a device)";
    if (S_ISSOCK(mode))
        return "not a regular file (a socket)";
    return "not a regular file";
}

}  // namespace

// On true the descriptor is the caller's to close. On false nothing stays open and fd and size are
// left untouched.
bool OpenRegularFile(const std::string& path, int* fd, std::uint64_t* size, std::string* error)
{
    // O_NONBLOCK: a FIFO is refused below rather than waited on for a writer.
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        *error = ShowName(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat status;
    // The look goes through the open descriptor, not the path, so kind and size belong to the file
    // that will be read even if the name is given to another one meanwhile.
    bool looked = fstat(descriptor, &status) == 0;
    if (!looked || !S_ISREG(status.st_mode) || status.st_size < 0) {
        *error = ShowName(path) + ": " + (!looked ? std::string(std::strerror(errno))
                                          : !S_ISREG(status.st_mode) ? KindOfNonFile(status.st_mode)
                                                                     : std::string("its length can't be told"));
        close(descriptor);
        return false;
    }
    *fd = descriptor;
    *size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

// Reads exactly size bytes from the start and fails if the file turns out shorter or longer. pread
// leaves the descriptor's own position alone, and fd stays open for the caller to close. After a
// failure bytes may hold a partial or zero-filled buffer.
bool ReadOpenFile(const std::string& path, int fd, std::uint64_t size, std::vector<unsigned char>* bytes,
                  std::string* error)
{
    bytes->clear();
    try {
        // resize throws length_error above max_size, which the handler below doesn't catch.
        // Throwing bad_alloc here gives both limits and a real lack of memory the same message.
        if (size > WHOLE_READ_MAX_BYTES || size > bytes->max_size())
            throw std::bad_alloc();
        bytes->resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        *error = ShowName(path) + ": too large to read whole (" + std::to_string(size) + " bytes)";
        return false;
    }
    std::uint64_t got = 0;
    while (got < size) {
        // The last part is whatever remains: a file of 2.5 MiB is read as 1, 1 and 0.5 MiB. A
        // short read only moves got forward, and the next turn asks for the rest.
        std::size_t part = size - got < CHUNK_BYTES * 16 ? static_cast<std::size_t>(size - got) : CHUNK_BYTES * 16;
        ssize_t read = pread(fd, bytes->data() + got, part, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the size seen at opening, so errno holds no reason and
        // the message gives its own.
        if (read <= 0) {
            *error = ShowName(path) + ": " + (read < 0 ? std::strerror(errno) : "cut short while it was read");
            return false;
        }
        got += static_cast<std::uint64_t>(read);
    }
    // One byte asked for just past the expected end: getting it means the file has grown and the
    // bytes read are not the whole of it. An empty file skips the loop and gets only this check.
    unsigned char more;
    if (pread(fd, &more, 1, static_cast<off_t>(size)) > 0) {
        *error = ShowName(path) + ": grew while it was read";
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error)
{
    int fd;
    std::uint64_t size;
    if (!OpenRegularFile(path, &fd, &size, error))
        return false;
    bool read = ReadOpenFile(path, fd, size, bytes, error);
    close(fd);
    return read;
}

std::string OutputInTheWay(const std::string& path)
{
    struct stat status;
    // lstat looks at a link itself, not at what it points to. Nothing there, a regular file and a
    // link all give "", and each caller deals with links in its own way.
    if (lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))
        return "";
    return ShowName(path) + ": " + KindOfNonFile(status.st_mode) + "; it was not replaced";
}

// Renames partial to path, taking the place of a regular file or a link but of nothing else. On
// false errno tells why and partial is left where it was. Both must be on one file system, as
// rename doesn't cross to another.
bool MoveOutputIntoPlace(const std::string& partial, const std::string& path)
{
    struct stat status;
    // When the name looks free, RENAME_NOREPLACE keeps it so: something that appears there after
    // the look makes the move fail with EEXIST instead of being replaced.
    if (lstat(path.c_str(), &status) != 0) {
        if (renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        // A file system that can't promise the name stays free (EINVAL there) gets the plain move.
        if (errno != EINVAL && errno != ENOSYS)
            return false;
    }
    // Looked at again because the plain rename below would replace a FIFO or a socket without a
    // word. This also covers a name taken since the first look.
    if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // rename replaces a link itself, not the file it points to, and the name never stands empty in
    // between.
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

// "wb" that writes through no link planted at the name, and opens nothing but a regular file
// there: a name that stands is looked at before it is opened, and emptied only then.
int OpenOutputToWrite(const std::string& path, std::string* error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // O_EXCL makes the first open succeed only for a new file. Only EEXIST leads on to the file
    // that stands there; other failures go straight to the message.
    if (fd < 0 && errno == EEXIST) {
        std::string inTheWay = OutputInTheWay(path);
        if (!inTheWay.empty()) {
            *error = inTheWay;
            return -1;
        }
        struct stat status;
        bool link = false;
        fd = OpenRegularFileAt(AT_FDCWD, path.c_str(), O_WRONLY, LinkAtName::Refused, &status, &link);
        if (fd >= 0 && ftruncate(fd, 0) != 0) {
            // close may change errno, so the reason ftruncate gave is kept across it for the
            // message below.
            int reason = errno;
            close(fd);
            errno = reason;
            fd = -1;
        }
    }
    if (fd < 0)
        *error = ShowName(path) + ": " + (errno == EINVAL ? "not a regular file; it was not replaced" : std::strerror(errno));
    return fd;
}

bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size, std::string* error)
{
    int fd = OpenOutputToWrite(path, error);
    if (fd < 0)
        return false;
    // From here the stream owns fd and fclose closes it. Only when fdopen fails must fd be closed
    // by hand.
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        *error = ShowName(path) + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    // fflush brings out errors of the buffered bytes while errno still tells the reason, which is
    // saved before fclose can change it. fclose runs even after a failed write, and its own
    // failure counts too.
    bool written = std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0;
    int writeErrno = errno;
    bool closed = std::fclose(file) == 0;
    if (written && closed)
        return true;
    *error = path + ": " + std::strerror(written ? errno : writeErrno) + " (the partial file was removed)";
    std::remove(path.c_str());
    return false;
}

// Goes down from dir one '/'-separated name at a time, making what is missing, and returns a
// descriptor of the last folder for the caller to close, or -1. Each step is taken relative to the
// folder already open, and O_NOFOLLOW refuses a link below dir. dir itself must exist and may be a
// link.
int OpenFoldersUnder(const std::string& dir, const std::string& folders, std::string* error)
{
    int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string reached = dir;
    for (std::size_t start = 0; folder >= 0 && start < folders.size();) {
        std::size_t slash = folders.find('/', start);
        if (slash == std::string::npos)
            slash = folders.size();
        std::string name = folders.substr(start, slash - start);
        start = slash + 1;
        // Doubled or trailing slashes give empty names, which are skipped: "a//b/" makes a and
        // then b.
        if (name.empty())
            continue;
        reached += "/" + name;
        int below = -1;
        // EEXIST only says that something has the name; openat with O_DIRECTORY then settles
        // whether it is a folder.
        if (mkdirat(folder, name.c_str(), 0777) == 0 || errno == EEXIST)
            below = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The parent is closed whether or not the step worked, with errno kept across it. A
        // failure leaves folder at -1, which ends the loop with reached naming the folder that
        // failed.
        int reason = errno;
        close(folder);
        errno = reason;
        folder = below;
    }
    if (folder < 0)
        *error = ShowName(reached) + ": " + std::strerror(errno);
    return folder;
}

bool MakeFoldersUnder(const std::string& dir, const std::string& folders, std::string* error)
{
    int folder = OpenFoldersUnder(dir, folders, error);
    if (folder >= 0)
        close(folder);
    return folder >= 0;
}

bool WriteNewFileUnder(const std::string& dir, const std::string& relative, const void* bytes, std::size_t size,
                       std::string* error)
{
    // "sound/a/b.wav" splits into the folders "sound/a" and the leaf "b.wav". Without a slash the
    // file goes directly into dir.
    std::size_t slash = relative.rfind('/');
    std::string leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
    int folder = OpenFoldersUnder(dir, slash == std::string::npos ? std::string() : relative.substr(0, slash), error);
    if (folder < 0)
        return false;
    std::string shown = ShowName(dir + "/" + relative);
    // O_EXCL makes a name already taken, even by a link, an error, so this function never
    // overwrites a file.
    int fd = openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int reason = errno;
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        *error = shown + ": " + std::strerror(fd >= 0 ? errno : reason);
        // A valid fd here means that fdopen failed after the file was made, so the new empty file
        // is removed. Otherwise openat failed and there is nothing to remove.
        if (fd >= 0) {
            close(fd);
            unlinkat(folder, leaf.c_str(), 0);
        }
        close(folder);
        return false;
    }
    bool written = std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0;
    int writeErrno = errno;
    bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // No partial file stays behind: a later run would take it for a whole one.
        *error = shown + ": " + std::strerror(written ? errno : writeErrno) + " (the partial file was removed)";
        unlinkat(folder, leaf.c_str(), 0);
    }
    // The folder stays open until now because unlinkat removes the leaf relative to it.
    close(folder);
    return written && closed;
}

bool ReadPayloadImage(const std::string& path, std::vector<unsigned char>* image,
                      std::vector<PayloadRecord>* records, std::string* error)
{
    if (!ReadWholeFile(path, image, error))
        return false;
    std::string fault;
    if (CheckPayloadImage(image->data(), image->size(), records, &fault))
        return true;
    // A recognised kind replaces the place of the fault, which would tell little about a file that
    // was never an image. The bytes read stay in image even when this returns false.
    std::string kind = DescribeWrongKindOfImage(*image);
    *error = path + ": " + (kind.empty() ? "malformed at " + fault : kind);
    return false;
}
