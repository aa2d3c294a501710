// Stored files: the three forms a backed-up file takes in the destination's
// tree, and the routines that store and restore one file in them, with its
// times and attributes (the ends of a transfer: engine/TransferEnds.h; its
// temporary file: engine/TemporaryFile.h; times: engine/FileTimes.h). A
// stored file carries no header: the reader must be told the compress flag,
// the encrypt flag and the password it was stored with.
//
//   compress  encrypt and password  stored bytes
//   0         no                    the source bytes unchanged
//   0         yes                   16,384-byte blocks, each XORed with a fresh
//                                   RC4 keystream (same length as the source)
//   1         no                    one bzip2 stream, block size 9, work factor 30
//   1         yes                   that stream's 16,384-byte chunks, each
//                                   XORed with a fresh RC4 keystream
//
// Encryption counts only when the password is not empty.
//
// Nothing good is destroyed on failure: every routine here writes to a
// temporary file (CPendingFile) and puts it in place of the destination
// only when the whole file was written (a restore only when the whole
// stream decoded and checked); a stored copy only once flushed to its disk,
// so that a cache row committed after a store never trusts a copy the disk
// does not hold (a restored file is not flushed: nothing trusts it, and a
// restore cut off is made again); a failure removes the temporary file and
// leaves an existing destination as it was. A caller therefore must not
// delete the destination after a failed store: it is the previous good copy.
#ifndef BRINDLEWOX_ENGINE_STOREDFILE_H
#define BRINDLEWOX_ENGINE_STOREDFILE_H

#include "foundation/Base.h"
#include "foundation/File.h"
#include "foundation/String.h"
#include "engine/BZ2Stream.h"
#include "engine/ContentCheck.h"
#include "engine/FileTimes.h"
#include "engine/Rc4.h"
#include "engine/TemporaryFile.h"
#include "engine/TransferEnds.h"

#include <atomic>

enum class StoredFileForm
{
    PlainCopy,  // the source bytes
    Rc4Blocks,  // RC4 over 16,384-byte blocks
    Bzip2Stream // a bzip2 stream, its 16,384-byte chunks encrypted when encrypting
};

// Which form the profile settings give.
StoredFileForm GetStoredFileForm(int compress, int encrypt, const char* password);
// Whether the settings encrypt at all: the flag and a non-empty password.
bool IsEncrypting(int encrypt, const char* password);

// TransferFile's direction.
constexpr int kTransferStore = 0;
constexpr int kTransferRestore = 1; // any value but 0 restores
// What a transfer proves of the bytes it moves (TransferFromSource, StoreFile):
// - a store computes the length and checksum of the source's bytes as it
//   reads them, whatever form it writes (`content`);
// - a restore computes them over the decoded bytes and, given at least one
//   expected check, puts the decoded file in place only when they are one of
//   those: otherwise nothing is written, `mismatch` is set, and the transfer
//   fails as one of a damaged copy.
struct TransferCheck
{
    static constexpr int kMostExpected = 2;
    ContentCheck expected[kMostExpected];
    int expectedCount = 0;
    ContentCheck content;  // out: the plain bytes' check, once `computed`
    bool computed = false; // out
    bool mismatch = false; // out: a restore's file was none of `expected`

    void Expect(const ContentCheck& check)
    {
        if (expectedCount < kMostExpected)
            expected[expectedCount++] = check;
    }
};

// The check of one transfer as its bytes pass (CTransferProof is made per
// transfer and handed to the form's loop): the plain side of every form
// goes through Add; MayPutInPlace decides, once everything is written,
// whether the file is put in place.
class CTransferProof
{
public:
    // Nothing checked.
    CTransferProof() = default;
    explicit CTransferProof(TransferCheck* check);
    CTransferProof(const CTransferProof&) = delete;
    CTransferProof& operator=(const CTransferProof&) = delete;
    ~CTransferProof();

    void Add(const void* bytes, size_t count)
    {
        if (m_hasher != nullptr)
            m_hasher->Add(bytes, count);
    }
    // Completes the check (TransferCheck::content), then: false when a
    // restore's bytes are none of the expected, or the thread's watch
    // (ITransferWatch::MayPutInPlace) says no.
    bool MayPutInPlace();

private:
    TransferCheck* m_check = nullptr;
    CContentHasher* m_hasher = nullptr; // owned, made for a check
};

// The fields both file-to-file stream classes add after their stream base:
// the two files, the two 16,384-byte buffers (the output one is the stream's
// output buffer), the encrypt flag and the password.
template <class Stream> class CBackupStream : public Stream
{
public:
    CFile m_source;
    CFile m_destination;
    char m_input[kStoredBlockSize];
    char m_output[kStoredBlockSize];
    DWORD m_encrypt = 0;
    CString m_password;
    // Not owned; null: none. Once set, the next source read throws
    // CFileException(ERROR_CANCELLED): the stream fails.
    const std::atomic<bool>* m_stop = nullptr;
    // Not owned; null: none. Told the plain bytes: the source read by the
    // compressor, the stream decoded by the decompressor.
    CTransferProof* m_proof = nullptr;

protected:
    // The buffer is only pointed at here; the stream writes into it on Run.
    template <class... Args>
    explicit CBackupStream(Args... args) : Stream(m_output, kStoredBlockSize, args...)
    {
    }
};

// Compresses a source file into a destination file (block size 9, work
// factor 30). The hooks read the source in whole 16,384-byte pieces and write
// 16,384-byte chunks, encrypting each chunk when the encrypt flag is set and
// the password is not empty.
class CBackupCompress : public CBackupStream<CBZ2Compress>
{
public:
    CBackupCompress() : CBackupStream(9, 30) {}

protected:
    unsigned ReadInput(const char** input) override;
    // A write error throws CFileException.
    void WriteOutput(const char* buffer, unsigned count) override;
};

// Decompresses a stored file: ReadInput reads whole 16,384-byte chunks and
// decrypts each one when the encrypt flag is set and the password is not
// empty, so the chunks line up with the ones the compressor encrypted.
class CBackupDecompress : public CBackupStream<CBZ2Decompress>
{
public:
    CBackupDecompress() : CBackupStream(0) {}

protected:
    unsigned ReadInput(const char** input) override;
    void WriteOutput(const char* buffer, unsigned count) override;
};

// Use a fresh stream object for every file (each runs one stream).
// Stores the flag and the password in the object, opens the source (shared
// for reading), creates the destination's folders and a temporary file beside
// it, runs the stream and puts the result in place. True when the whole
// stream was written. File errors and memory exhaustion give false.
bool CompressFileToFile(CBackupCompress& compressor, const char* source, const char* destination,
                        int encrypt, const char* password);
// The same for the restore direction: true only when the stream's end
// marker was reached. A stored file of length 0 is no stream (the form of
// an empty file is a stream of a few bytes): it fails, as one cut short.
bool DecompressFileToFile(CBackupDecompress& decompressor, const char* source,
                          const char* destination, int encrypt, const char* password);

// TransferFile from an opened source, read from where it stands: a folder
// makes the destination folder, a file is stored or restored (opened for
// reading first when it is not yet, with the thread's rights at that
// moment); then the times and attributes read at the opening go to the
// destination. Every other call here touches the destination side only.
// False on any failure; the destination is then untouched. A restore of a
// compressed copy that is not a whole stream (empty, cut short, failing its
// checksum) fails with *damaged set (when given): the copy is damaged, and
// nothing of it is written. `check` (when given): see TransferCheck; a
// restore whose decoded file is none of the expected fails the same way,
// *damaged set. Nothing is held while a source is opened or read (the
// destination's turn covers its rename alone, CPendingFile).
bool TransferFromSource(CTransferSource& source, const char* destination, int compress, int encrypt,
                        const char* password, int direction, bool* damaged = nullptr,
                        TransferCheck* check = nullptr);

// Stores (direction 0) or restores (any other direction) one file in the form
// the settings give, then copies the source's times and attributes to the
// destination. A source that is a folder or has vanished makes the destination
// a folder (every missing level) with the source's times and attributes. The
// destination's folders are created for every form. A read-only destination
// is replaced. False on any failure; the destination is then untouched.
bool TransferFile(const char* source, const char* destination, int compress, int encrypt,
                  const char* password, int direction);

// The store direction for a file that is not a folder (the web-site dump):
// uncompressed forms are always written by the block loop; no times or
// attributes are copied. A stop flag (not owned; may be null) set from
// another thread ends the store before its next 16,384-byte block of the
// source: false, and the destination as it was. `content` (when given)
// receives the length and checksum of the source's bytes stored.
bool StoreFile(const char* source, const char* destination, int compress, int encrypt,
               const char* password, const std::atomic<bool>* stop = nullptr,
               ContentCheck* content = nullptr);
// The same from a file open for reading, from where it stands.
bool StoreOpenFile(CFile& source, const char* destination, int compress, int encrypt,
                   const char* password, const std::atomic<bool>* stop = nullptr,
                   ContentCheck* content = nullptr);

// Decodes a stored copy, open for reading from where it stands, in the form
// the settings give, writing nothing: true, with the length and checksum of
// the original it gives, when it is whole in that form (a compressed one
// only when its stream's end was reached, every block's and the stream's
// own checks passed; an uncompressed one whatever its bytes), false when it
// is not or cannot be read.
bool CheckStoredCopy(CFile& copy, int compress, int encrypt, const char* password,
                     ContentCheck& content);

#endif
