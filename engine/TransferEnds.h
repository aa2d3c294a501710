// The two ends of a transfer of one file (engine/StoredFile.h): the source
// it reads, opened once and checked before a byte is read, and the
// destination's side it writes, through the thread's destination tree when
// one is set or by name; the watch of a thread's transfers, told of every
// block either end moves.
#ifndef BRINDLEWOX_ENGINE_TRANSFERENDS_H
#define BRINDLEWOX_ENGINE_TRANSFERENDS_H

#include "foundation/Base.h"
#include "foundation/File.h"
#include "foundation/String.h"

// Reads until the buffer is full or the file ends, and returns the count. A
// file system may return fewer bytes than asked before the end (redirectors
// and filters do); a short block would shift every later RC4 block of the
// stored file, so every block read of the stored forms goes through here.
template <class File> DWORD ReadFull(File& file, char* buffer, DWORD size)
{
    DWORD total = 0;
    while (total < size)
    {
        const DWORD n = file.Read(buffer + total, size - total);
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

// ReadFull on the source of a store or restore. Every read of a source
// goes through here, and a failed read throws CFileException, so a store
// whose source fails half-way is a failed store (the temporary file is
// removed, an earlier stored copy stays). Each call is one step of the
// thread's deadlines (CIoStep, foundation/IoWatchdog.h): where a thread
// bounds its I/O, a read that does not end in time is cancelled and throws.
DWORD ReadSourceFull(CFile& file, char* buffer, DWORD size);
// A test seam: called before every read of ReadSourceFull with the source's
// handle, inside the read's step; false makes that read fail as a failing
// disk's would (ERROR_READ_FAULT). Null, the default: none.
typedef bool (*SourceReadCheck)(HANDLE source);
void SetSourceReadCheck(SourceReadCheck check);
// A test seam: called instead of CreateFileA for the first open of a
// source (CTransferSource::Open), inside the open's step, with the
// arguments that open uses; tests record them, stand in for a link that
// leads elsewhere, or block. Null, the default: CreateFileA.
typedef HANDLE (*SourceOpener)(const char* path, DWORD access, DWORD share, DWORD flags);
void SetSourceOpener(SourceOpener opener);

// Watches the transfers of one thread: told the bytes of every read of a
// source and every write of a destination, in every form. The service keeps
// a client that waits informed through one; false ends the transfer under
// way as a failed one (CFileException ERROR_CANCELLED), its destination
// untouched.
class ITransferWatch
{
public:
    virtual ~ITransferWatch() = default;
    virtual bool Moved(DWORD bytes) = 0;
    // Asked once the whole file is written, right before it is put in
    // place: false leaves the destination as it was (the transfer fails).
    // The service says false for a request its client gave up on (a stop,
    // a time-out): the client records that file as not stored, so a copy
    // put in place after all would not be the one its record describes.
    virtual bool MayPutInPlace() { return true; }
};
// The calling thread's watch; null when none. A watch put over another
// passes the moves on to it.
ITransferWatch* GetThreadTransferWatch();
// Puts a watch on the calling thread for the life of the object; the one
// it replaced comes back after.
class CTransferWatchScope
{
public:
    explicit CTransferWatchScope(ITransferWatch& watch);
    CTransferWatchScope(const CTransferWatchScope&) = delete;
    CTransferWatchScope& operator=(const CTransferWatchScope&) = delete;
    ~CTransferWatchScope();

private:
    ITransferWatch* m_outer;
};

// Sends the destination side of the calling thread's transfers through a
// CDestinationTree (engine/DestinationTree.h) for the life of the object:
// the destination's folders walked from its drive's root and made there,
// the temporary file created new in the held folder (with the tree's
// descriptor) and deleted through its handle when it is not put in place,
// its rename relative to that folder. Without one (the main program's own
// transfers, with the user's own rights) the destination is written by
// name. The one it replaced comes back after.
class CDestinationTree;
class CDestinationScope
{
public:
    explicit CDestinationScope(CDestinationTree& tree);
    CDestinationScope(const CDestinationScope&) = delete;
    CDestinationScope& operator=(const CDestinationScope&) = delete;
    ~CDestinationScope();

private:
    CDestinationTree* m_outer;
};

// The calling thread's destination tree (CDestinationScope); null when none.
CDestinationTree* GetThreadDestinationTree();

// Tells the thread's watch of bytes moved; it may end the transfer
// (CFileException ERROR_CANCELLED).
void NoteTransferMoved(DWORD bytes);
// Writes all of the bytes to the destination's file, one step of the
// thread's deadlines (a destination that stops answering ends the request),
// and tells the watch. A disk file takes everything or fails, but a count
// that falls short must not pass as a stored file with a hole in it: it
// throws CFileException.
void WriteTransferBytes(CFile& file, const void* buffer, DWORD count);

// Whether a path names a device rather than a file: Windows reads a last
// component such as "COM1", "nul.txt" or "AUX.x.y" as the device of that
// name, wherever the folder part points (GetFullPathNameA gives "\\.\COM1").
bool IsDevicePath(const char* path);

// Everything of a path up to and including its last separator; empty
// without one.
CString FolderPartOf(const char* path);

// Creates every missing folder of the path's folder part (everything up to
// its last backslash; a trailing name is not a folder). "\\server\share" is
// taken as the root of a network path. The current directory is never
// changed, so any thread may call it. True when every folder exists
// afterwards (also when the path has no folder part); false for an empty path
// or when a level cannot be made (a file of that name, a missing drive...).
bool CreateFolderPath(const char* path);

// The destination of a folder source, or of one that has vanished: the
// folder with every missing level (through the thread's destination tree
// when one is set), given the source's times and attributes when they are
// known.
bool MakeFolderCopy(const char* destination, const WIN32_FILE_ATTRIBUTE_DATA* info);

// The source side of a transfer, apart from the destination side: the
// source opened once, for reading, and its times, size and attributes. The
// access check of a file is made when it is opened, so a caller can open
// the source with one identity and write the destination with another.
//
// The path is looked up once, by the open: the times, the size, the
// attributes and the bytes are the open file's own, and whatever the path
// names later (a link swapped, a folder renamed) changes nothing of what is
// read. The open shares reading only, as the caller's own open for reading
// would, uses backup semantics (a folder opens too; a privilege the thread
// has enabled is used), and connects to a pipe at identification level at
// most: a path a link leads to a pipe gives its server no identity to act
// as. It is a step of the thread's deadlines (CIoStep).
class CTransferSource
{
public:
    CTransferSource() = default;
    CTransferSource(const CTransferSource&) = delete;
    CTransferSource& operator=(const CTransferSource&) = delete;

    // Opens a file or a folder and reads its times, size and attributes
    // from the handle. A device name (IsDevicePath) is refused before any
    // open, and anything not on a disk (GetFileType FILE_TYPE_DISK: a
    // device or pipe a link led to) once opened. False when the path cannot
    // be opened, a missing one included, or is refused; the object is then
    // unchanged.
    bool Open(const char* path);
    // Open of a stored copy through a tree walked by handles
    // (engine/DestinationTree.h; one that makes nothing), the file opened
    // relative to its held folder as itself: a link on the way or in the
    // file's place is never followed. A stored folder is walked into as a
    // level and opened for its attributes. False as Open, for a link, and
    // for a level or file of another user's where the tree weighs owners
    // (CDestinationTree::WeighOwnersFrom; its LastRefusal says so).
    bool OpenThrough(CDestinationTree& tree, const char* path);
    bool IsFolder() const { return (m_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    const WIN32_FILE_ATTRIBUTE_DATA& GetInfo() const { return m_info; }
    // The bytes the file takes on its volume (its allocation: less than its
    // size for a sparse or compressed file); 0 for a folder.
    ULONGLONG GetAllocatedSize() const { return m_allocated; }
    // The file (or folder) opened.
    CFile& GetFile() { return m_file; }
    HANDLE GetHandle() const { return m_file.GetHandle(); }
    // Whether the file opened lies on the network, by the device its file
    // system reports for the open handle (ReadFileDevice): what a link to a
    // share cannot hide. True also when the device could not be told.
    bool LiesOnNetwork() const { return m_onNetwork; }

private:
    // Takes over a file just opened: its type, device, times, size and
    // attributes; false (the object unchanged) for anything not on a disk,
    // and with `refuseLink` for a reparse point (the link itself, opened as
    // itself).
    bool Take(CFile& opened, bool refuseLink);

    WIN32_FILE_ATTRIBUTE_DATA m_info = {};
    ULONGLONG m_allocated = 0;
    bool m_onNetwork = true;
    CFile m_file;
};

#endif
