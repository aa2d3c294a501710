// The temporary file a store or restore writes beside its final path, put in
// the final path's place only once all of it is written, and removed
// otherwise: until then the final path keeps its old contents, and a failure
// never destroys an earlier stored copy. A temporary file left by a crash has
// no source, so the clean-up of stored copies removes it like any other
// orphan.
#ifndef BRINDLEWOX_ENGINE_TEMPORARYFILE_H
#define BRINDLEWOX_ENGINE_TEMPORARYFILE_H

#include "foundation/Base.h"
#include "foundation/File.h"
#include "foundation/String.h"

class CDestinationTree;

// The file a store or restore writes: a temporary file ("~bw%08X.tmp")
// beside the final path, put in its place by Commit. Until then the final
// path keeps its old contents; an uncommitted temporary file is deleted on
// destruction. Given the source's times and attributes, the copy takes them
// on the open temporary file, before the rename (no second open of it, no
// look by name). Through the thread's destination tree when one is set
// (CDestinationScope, engine/TransferEnds.h), else by name.
//
// Requests of one process for one destination (two clients of the service
// storing one file) each write a temporary file of their own and take turns
// only to put it in place: the rename, and the attributes around it, are
// done for one destination at a time (a lock per destination in use, its
// full path compared without regard to case, as the file system does).
class CPendingFile
{
public:
    // `durable`: a stored copy, flushed to its disk before it is put in
    // place (see Commit); a restored file is not: the cache trusts no
    // restore, and a restore cut off by a power loss is made again.
    CPendingFile(const WIN32_FILE_ATTRIBUTE_DATA* stamp, bool durable)
        : m_stamp(stamp), m_durable(durable)
    {
    }
    CPendingFile(const CPendingFile&) = delete;
    CPendingFile& operator=(const CPendingFile&) = delete;
    ~CPendingFile() { Discard(); }

    // Creates the folders of the final path and the temporary file itself,
    // empty and open for writing (and for its rename) in `out`. The name is
    // made here rather than by GetTempFileNameA, which creates the file and
    // closes it again: under Wine each create costs about half a
    // millisecond.
    bool Begin(const char* finalPath, CFile& out);
    // Once everything is written: gives the open temporary file the
    // source's times, when there are any (the system's own copy sets them on
    // the open file the same way; the rename keeps them), puts it in place
    // of the final path and closes it. A read-only file at the final path is
    // replaced too; when the replacement fails it keeps its attributes, and
    // the temporary file is deleted. A rename within one folder: the old
    // copy or the new one is there at every moment, never a mix.
    bool Commit(CFile& out);
    void Discard();

private:
    // Begin through the thread's destination tree: the final path's folder
    // walked from its drive's root (CDestinationTree::OpenFolder), the
    // temporary file created new in the held folder with the tree's
    // descriptor, and marked for deletion at once: whatever becomes of this
    // transfer, a temporary file that is not put in place goes with its
    // handle, never by a name someone else may have changed.
    bool BeginInTree(CFile& out);
    // Commit through the tree: the rename relative to the held folder; a
    // read-only file in the way is looked at through the folder too.
    bool CommitInTree(CFile& out);

    const WIN32_FILE_ATTRIBUTE_DATA* m_stamp;
    const bool m_durable;
    CString m_final{""};
    CString m_temp{""};
    // The tree the destination is walked through, or null (by name).
    CDestinationTree* m_tree = nullptr;
    HANDLE m_folder = nullptr; // the tree's held folder, not owned
    CString m_name{""};        // the final path's name in it
    CString m_tempInTree{""};  // the temporary file's name in it
    // The temporary file in the tree is on its disk without the mark that
    // deletes it with its handle (marking failed): Discard deletes it by
    // its name.
    bool m_lingers = false;
};

// A test seam: called before every rename through a tree with the
// temporary file's handle, inside the rename's step; false (a rename that
// never ends, cut off by the thread's deadlines) makes the rename fail.
typedef bool (*DestinationRenameCheck)(HANDLE file);
void SetDestinationRenameCheck(DestinationRenameCheck check);
// Whether a file's name (without its folder) is one of the temporary files
// this program writes into a destination: "~bw" and eight hex digits, or
// "~bwdump" and eight (the web-site dump's download), then ".tmp". Such a
// file is no stored copy of anything; one a process killed at the wrong
// moment left behind is removed by the next backup's clean-up.
bool IsTemporaryFileName(const char* name);

// A test seam: the number of the next temporary file ("~bw%08X.tmp"), so
// that a test can plant one of its names.
void SetNextTemporaryNumber(unsigned number);
// A test seam: called instead of FlushFileBuffers with the temporary file
// of every store, once all of it is written and before it is
// put in place, and the final path; false makes the flush fail as a
// failing disk's would (the transfer then fails, the temporary file is
// removed and an earlier copy stays). Null, the default: FlushFileBuffers.
typedef bool (*TemporaryFileFlush)(HANDLE file, const char* finalPath);
void SetTemporaryFileFlush(TemporaryFileFlush flush);

#endif
