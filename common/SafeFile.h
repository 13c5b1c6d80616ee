// The one way every picture, log and table leaves the program: a new file beside the target
// that replaces it only once all of it is on disk, so that a failed write (a full disk, a
// signal) never destroys the file that was there. Apart from that it behaves as writing the
// target in place would: it accepts what that accepts and refuses what that refuses.
#pragma once

#include <string>

class TSafeFile {
public:
    // Creates a hidden temporary file with a short name in the target's folder, so a target
    // name of any legal length works: the same name at every write of the target (a file that
    // a killed write left there is removed then), or one of its own while another writer
    // writes the same target. A target that is a symbolic link is replaced
    // where the link points, also when nothing is there yet; an existing target lends the new
    // file its owner and permission bits. A target that is no regular file (a device, a pipe)
    // cannot be replaced by another file and is written in place.
    // Raises EFCreateError naming AFileName, with the system's reason, when no file can be
    // created there or the target exists and the user may not write it; the target is then
    // left as it was.
    explicit TSafeFile(const std::string& AFileName);
    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;
    // Without a Commit, removes the temporary file: the target stays as it was.
    ~TSafeFile();

    // The descriptor to write to, open for writing.
    int Handle() const { return FHandle; }

    // Flushes the file to disk and renames it over the target. Raises EWriteError with the
    // system's reason when the flush fails and EFCreateError when the rename does.
    void Commit();

    // Writes all of ASize bytes at the current position; false on failure (errno tells why).
    bool Write(const void* AData, std::size_t ASize);

private:
    // How the temporary file of the target's own name was had: locked (or on a file system
    // without locks), taken away by another writer, or not to be kept locked.
    enum class TOwnLock { Held, Taken, Failed };

    void CreateTemporary(const std::string& AFolder);
    TOwnLock LockOwn(const std::string& AOwn);
    void CreateUnique(const std::string& AFolder);
    void OpenInPlace();

    std::string FFileName;
    std::string FTarget;
    std::string FTemporary; // empty while the target is written in place
    int FHandle = -1;
    int FLock = -1; // holds the temporary file's lock until it is renamed or removed
};

// Fails now, with the error that a TSafeFile would raise later, when no file can be created
// beside AFileName: a long run should not end in a folder it cannot write to.
void CheckCreatable(const std::string& AFileName);
