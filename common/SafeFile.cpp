#include "SafeFile.h"

#include "Exceptions.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary file's name: short and of its own, so that it fits wherever the target's does.
const std::string TemporaryPrefix = ".frostmoss-";
const std::string TemporarySuffix = ".tmp";
// As many links as the system follows before it gives up on a path.
constexpr int MaxLinkHops = 40;

std::string SystemText(int AError)
{
    return std::strerror(AError);
}

// Tries to take the temporary file of one target: as many times as a clash with another writer
// may be met at once.
constexpr int MaxAttempts = 100;

// A number for a temporary file's name that another process is unlikely to pick at the same
// moment; O_EXCL settles any clash.
std::uint64_t NameNoise(int AAttempt)
{
    const auto Ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t Z = Ticks ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(AAttempt);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
}

// The folder part of a path, with its closing slash; empty for a bare name.
std::string FolderOf(const std::string& APath)
{
    const std::size_t Slash = APath.rfind('/');
    return Slash == std::string::npos ? std::string() : APath.substr(0, Slash + 1);
}

// The file that a plain save to AFileName would write: every symbolic link on the way followed,
// also a last link that points where no file is yet.
std::string FollowLinks(const std::string& AFileName)
{
    std::string Path = AFileName;
    for (int Hop = 0; Hop < MaxLinkHops; ++Hop) {
        if (char* Real = ::realpath(Path.c_str(), nullptr)) {
            Path = Real;
            std::free(Real);
            return Path;
        }
        std::string Link(PATH_MAX, '\0');
        const ssize_t Length = ::readlink(Path.c_str(), Link.data(), Link.size());
        if (Length <= 0)
            return Path; // no link: a new file of this name
        Link.resize(static_cast<std::size_t>(Length));
        Path = Link.front() == '/' ? Link : FolderOf(Path) + Link;
    }
    return Path;
}

// The temporary file's name of a target: the same at every write of it (its name hashed), so that
// the file that a killed write left behind is found by the next write of the same target.
std::string OwnTemporary(const std::string& ATarget)
{
    const std::size_t Slash = ATarget.rfind('/');
    std::uint64_t Hash = 0xCBF29CE484222325ull; // FNV-1a
    for (std::size_t At = Slash == std::string::npos ? 0 : Slash + 1; At < ATarget.size(); ++At)
        Hash = (Hash ^ static_cast<unsigned char>(ATarget[At])) * 0x100000001B3ull;
    static const char Digits[] = "0123456789abcdef";
    std::string Name = FolderOf(ATarget) + TemporaryPrefix;
    for (int Shift = 60; Shift >= 0; Shift -= 4)
        Name += Digits[(Hash >> Shift) & 15];
    return Name + TemporarySuffix;
}

bool SameFile(const struct stat& AOne, const struct stat& AOther)
{
    return AOne.st_dev == AOther.st_dev && AOne.st_ino == AOther.st_ino;
}

// Whether APath still names the file open as AHandle.
bool StillNamed(int AHandle, const std::string& APath)
{
    struct stat Held {};
    struct stat Named {};
    return ::fstat(AHandle, &Held) == 0 && ::lstat(APath.c_str(), &Named) == 0 && SameFile(Held, Named);
}

// Removes the temporary file APath when no writer holds it: its writer was killed (the system
// let go of the writer's lock as it ended). True when the name is free now.
bool RemoveIfStale(const std::string& APath)
{
    int Handle = -1;
    for (const int Access : {O_RDONLY, O_WRONLY})
        if (Handle < 0)
            Handle = ::open(APath.c_str(), Access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Handle < 0)
        return errno == ENOENT; // gone meanwhile
    struct stat Held {};
    // Only a regular file that the lock shows no writer holds, and that still has the name.
    const bool Removed = ::fstat(Handle, &Held) == 0 && S_ISREG(Held.st_mode) && ::flock(Handle, LOCK_EX | LOCK_NB) == 0
        && StillNamed(Handle, APath) && ::unlink(APath.c_str()) == 0;
    ::close(Handle);
    return Removed;
}

} // namespace

TSafeFile::TSafeFile(const std::string& AFileName) : FFileName(AFileName), FTarget(FollowLinks(AFileName))
{
    struct stat Old {};
    const bool Exists = ::stat(FTarget.c_str(), &Old) == 0;
    if (Exists && !S_ISREG(Old.st_mode)) {
        OpenInPlace();
        return;
    }
    // The rename replaces a file whatever its permissions say: refuse first what the user could
    // not write in place.
    if (Exists && ::faccessat(AT_FDCWD, FTarget.c_str(), W_OK, AT_EACCESS) != 0)
        throw EFCreateError(FFileName, SystemText(errno));
    CreateTemporary(FolderOf(FTarget));
    if (Exists) {
        // Root may give the file back to its owner; a user at least to its group. Where neither
        // is allowed, the new file is the user's, as any new file is.
        if (::fchown(FHandle, Old.st_uid, Old.st_gid) != 0)
            (void)!::fchown(FHandle, static_cast<uid_t>(-1), Old.st_gid);
        ::fchmod(FHandle, Old.st_mode & 07777);
    }
}

TSafeFile::~TSafeFile()
{
    if (FHandle >= 0)
        ::close(FHandle);
    // Removed before its lock is let go, so that no other writer finds it unlocked and takes it
    // for a killed writer's.
    if (!FTemporary.empty())
        ::unlink(FTemporary.c_str());
    if (FLock >= 0)
        ::close(FLock);
}

// A writer holds its temporary file's lock (flock) from its creation until it is renamed or
// removed: a file of the name whose lock is free was left by a writer that was killed, and the
// next writer removes it. Where two write the same target at once, the second takes a name of
// its own (NameNoise) as every writer once did. On a file system without locks nothing is
// removed, for nothing can tell a killed writer's file from a live one's.
void TSafeFile::CreateTemporary(const std::string& AFolder)
{
    const std::string Own = OwnTemporary(FTarget);
    for (int Attempt = 0; Attempt < MaxAttempts; ++Attempt) {
        FHandle = ::open(Own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (FHandle < 0 && errno != EEXIST)
            throw EFCreateError(FFileName, SystemText(errno));
        if (FHandle < 0 && RemoveIfStale(Own))
            continue;
        if (FHandle < 0)
            break; // another writer's, alive, or a file that cannot be told
        const TOwnLock Lock = LockOwn(Own);
        if (Lock == TOwnLock::Held) {
            FTemporary = Own;
            return;
        }
        ::close(FHandle);
        FHandle = -1;
        if (Lock == TOwnLock::Failed)
            break;
    }
    CreateUnique(AFolder);
}

// Another writer may have taken the new file for a killed one's before it was locked (and
// removed it): then it is tried again. A lock that the system does not have leaves nothing to
// take it.
TSafeFile::TOwnLock TSafeFile::LockOwn(const std::string& AOwn)
{
    if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0)
        return errno != EWOULDBLOCK && StillNamed(FHandle, AOwn) ? TOwnLock::Held : TOwnLock::Taken;
    if (!StillNamed(FHandle, AOwn))
        return TOwnLock::Taken;
    // The lock lasts until the rename, past the close that tells whether the data is kept.
    FLock = ::fcntl(FHandle, F_DUPFD_CLOEXEC, 0);
    if (FLock >= 0)
        return TOwnLock::Held;
    ::unlink(AOwn.c_str());
    return TOwnLock::Failed;
}

void TSafeFile::CreateUnique(const std::string& AFolder)
{
    int Error = EEXIST;
    for (int Attempt = 0; Attempt < MaxAttempts && Error == EEXIST; ++Attempt) {
        FTemporary = AFolder + TemporaryPrefix + std::to_string(NameNoise(Attempt) % 1000000000) + TemporarySuffix;
        // 0666 before the umask, as for any new file.
        FHandle = ::open(FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        Error = FHandle < 0 ? errno : 0;
    }
    if (FHandle < 0) {
        FTemporary.clear();
        throw EFCreateError(FFileName, SystemText(Error));
    }
}

// A device or a pipe cannot be replaced by a file; a folder is refused here as it would be in
// place.
void TSafeFile::OpenInPlace()
{
    FHandle = ::open(FTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (FHandle < 0)
        throw EFCreateError(FFileName, SystemText(errno));
}

bool TSafeFile::Write(const void* AData, std::size_t ASize)
{
    const auto* Byte = static_cast<const char*>(AData);
    while (ASize > 0) {
        const ssize_t Done = ::write(FHandle, Byte, ASize);
        if (Done < 0 && errno == EINTR)
            continue;
        if (Done == 0)
            errno = EIO; // no reason given: none is left stale
        if (Done <= 0)
            return false;
        Byte += Done;
        ASize -= static_cast<std::size_t>(Done);
    }
    return true;
}

void TSafeFile::Commit()
{
    // Pipes and devices have nothing to flush to disk and say so with EINVAL.
    int Error = 0;
    if (::fsync(FHandle) != 0 && errno != EINVAL)
        Error = errno;
    if (::close(FHandle) != 0 && Error == 0)
        Error = errno ? errno : EIO;
    FHandle = -1;
    if (Error != 0)
        throw WriteFailure(Error);
    if (FTemporary.empty())
        return;
    if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0)
        throw EFCreateError(FFileName, SystemText(errno));
    FTemporary.clear();
    if (FLock >= 0)
        ::close(FLock);
    FLock = -1;
}

void CheckCreatable(const std::string& AFileName)
{
    TSafeFile Probe(AFileName);
}
