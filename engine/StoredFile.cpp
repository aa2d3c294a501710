#include "engine/StoredFile.h"

#include "engine/FileSystem.h"
#include "foundation/Exception.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
// CFile mode of the stored-file routines' sources.
constexpr UINT kOpenSourceForReading = CFile::modeRead | CFile::shareRead;
// Sources up to this size are copied in the 16,384-byte blocks of the other
// forms; larger ones in pieces of kStreamPiece, which under Wine keep the
// plain store of a large file at the pace of the system's own copy (each
// read and write is a call into the system; fewer, larger ones cost less).
constexpr uint64_t kLargestReadSource = 1u << 20;
constexpr DWORD kStreamPiece = 1u << 20;

void ThrowIfStopped(const std::atomic<bool>* stop)
{
    if (stop != nullptr && stop->load())
        throw CFileException(ERROR_CANCELLED);
}

// The uncompressed forms: the source in 16,384-byte blocks, each encrypted
// with a fresh keystream when a password is given. The same loop encrypts on
// store and decrypts on restore; the proof is told the plain bytes (before
// the encryption of a store, after the decryption of a restore). A set stop
// flag (may be null) ends it with CFileException(ERROR_CANCELLED).
bool CopyInBlocks(CFile& in, const char* destination, const CString* password,
                  const WIN32_FILE_ATTRIBUTE_DATA* stamp, bool durable, CTransferProof& proof,
                  const std::atomic<bool>* stop = nullptr)
{
    CPendingFile pending(stamp, durable);
    {
        CFile out;
        if (!pending.Begin(destination, out))
            return false;
        char block[kStoredBlockSize];
        for (;;)
        {
            ThrowIfStopped(stop);
            const DWORD n = ReadSourceFull(in, block, kStoredBlockSize);
            if (n == 0)
                break;
            if (durable)
                proof.Add(block, n);
            if (password)
                Rc4Crypt(block, n, *password, password->GetLength());
            if (!durable)
                proof.Add(block, n);
            WriteTransferBytes(out, block, n);
        }
        if (!proof.MayPutInPlace())
        {
            out.Close();
            return false;
        }
        return pending.Commit(out);
    }
}

// The plain copy. A large source is read in pieces of kStreamPiece into a
// buffer and written out from there. It is never mapped: an I/O error while
// a mapped page is brought in (a share that drops, a disk pulled) raises an
// in-page exception in whatever thread touches the page, which would end the
// program or the service, where a failed read is only a failed store.
bool CopyPlain(CFile& in, const char* destination, const WIN32_FILE_ATTRIBUTE_DATA* stamp,
               bool durable, CTransferProof& proof)
{
    DWORD high = 0;
    const DWORD low = in.GetLength(&high);
    const uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
    if (size <= kLargestReadSource)
        return CopyInBlocks(in, destination, nullptr, stamp, durable, proof);

    std::unique_ptr<char[]> piece(new char[kStreamPiece]);
    CPendingFile pending(stamp, durable);
    {
        CFile out;
        if (!pending.Begin(destination, out))
            return false;
        for (;;)
        {
            const DWORD n = ReadSourceFull(in, piece.get(), kStreamPiece);
            if (n == 0)
                break;
            proof.Add(piece.get(), n);
            WriteTransferBytes(out, piece.get(), n);
        }
        if (!proof.MayPutInPlace())
        {
            out.Close();
            return false;
        }
        return pending.Commit(out);
    }
}

void CloseQuietly(CFile& file)
{
    try
    {
        file.Close();
    }
    catch (CException&)
    {
    }
}

// Lends an open source to a stream, which reads its own member, for one
// run; the caller has it back afterwards, whatever happened.
class CLentSource
{
public:
    CLentSource(CFile& owner, CFile& borrower) : m_owner(owner), m_borrower(borrower)
    {
        m_borrower.Attach(m_owner.Detach());
    }
    CLentSource(const CLentSource&) = delete;
    CLentSource& operator=(const CLentSource&) = delete;
    ~CLentSource() { m_owner.Attach(m_borrower.Detach()); }

private:
    CFile& m_owner;
    CFile& m_borrower;
};

// Runs one stream from the open source into a temporary file beside the
// destination and puts it in place when the stream succeeded. A stream that
// ends without success on readable data (the decoder's end marker never
// came: a stored copy cut short, one that fails its checksum, an empty one)
// sets *damaged (when given); read and write errors do not.
template <class Stream>
bool RunFileToFile(Stream& stream, CFile& source, const char* destination, int encrypt,
                   const char* password, const WIN32_FILE_ATTRIBUTE_DATA* stamp, bool durable,
                   CTransferProof& proof, bool* damaged = nullptr)
{
    CPendingFile pending(stamp, durable);
    CLentSource lent(source, stream.m_source);
    try
    {
        stream.m_encrypt = encrypt ? 1 : 0;
        stream.m_password = password ? password : "";
        stream.m_proof = &proof;
        if (pending.Begin(destination, stream.m_destination))
        {
            if (stream.Run())
            {
                if (proof.MayPutInPlace())
                    return pending.Commit(stream.m_destination);
                stream.m_destination.Close();
                return false;
            }
            if (damaged)
                *damaged = true;
            stream.m_destination.Close();
            return false;
        }
    }
    catch (CException&)
    {
    }
    catch (std::bad_alloc&)
    {
    }
    // The temporary file must be closed before CPendingFile removes it.
    CloseQuietly(stream.m_destination);
    return false;
}

template <class Stream>
bool RunPathToFile(Stream& stream, const char* source, const char* destination, int encrypt,
                   const char* password, bool durable)
{
    CFile in;
    try
    {
        in.Open(source, kOpenSourceForReading);
    }
    catch (CException&)
    {
        return false;
    }
    CTransferProof unchecked;
    const bool ok =
        RunFileToFile(stream, in, destination, encrypt, password, nullptr, durable, unchecked);
    CloseQuietly(in);
    return ok;
}

} // namespace

CTransferProof::CTransferProof(TransferCheck* check) : m_check(check)
{
    if (m_check != nullptr)
    {
        m_check->computed = false;
        m_check->mismatch = false;
        m_hasher = new CContentHasher;
    }
}

CTransferProof::~CTransferProof()
{
    delete m_hasher;
}

bool CTransferProof::MayPutInPlace()
{
    if (m_check != nullptr)
    {
        m_check->content = m_hasher->Result();
        m_check->computed = true;
        if (m_check->expectedCount > 0)
        {
            bool found = false;
            for (int i = 0; i < m_check->expectedCount && !found; ++i)
                found = m_check->expected[i] == m_check->content;
            if (!found)
            {
                m_check->mismatch = true;
                return false;
            }
        }
    }
    ITransferWatch* watch = GetThreadTransferWatch();
    return watch == nullptr || watch->MayPutInPlace();
}

StoredFileForm GetStoredFileForm(int compress, int encrypt, const char* password)
{
    if (compress)
        return StoredFileForm::Bzip2Stream;
    return IsEncrypting(encrypt, password) ? StoredFileForm::Rc4Blocks : StoredFileForm::PlainCopy;
}

bool IsEncrypting(int encrypt, const char* password)
{
    return encrypt && password && password[0] != '\0';
}

unsigned CBackupCompress::ReadInput(const char** input)
{
    ThrowIfStopped(m_stop);
    *input = m_input;
    const DWORD n = ReadSourceFull(m_source, m_input, kStoredBlockSize);
    if (m_proof != nullptr)
        m_proof->Add(m_input, n);
    return n;
}

void CBackupCompress::WriteOutput(const char* buffer, unsigned count)
{
    if (count == 0)
        return;
    if (IsEncrypting(m_encrypt, m_password))
    {
        // The stream hands over its own output buffer: encrypt in place.
        char* chunk = const_cast<char*>(buffer);
        Rc4Crypt(chunk, count, m_password, m_password.GetLength());
    }
    WriteTransferBytes(m_destination, buffer, count);
}

unsigned CBackupDecompress::ReadInput(const char** input)
{
    *input = m_input;
    const DWORD n = ReadSourceFull(m_source, m_input, kStoredBlockSize);
    if (n != 0 && IsEncrypting(m_encrypt, m_password))
        Rc4Crypt(m_input, n, m_password, m_password.GetLength());
    return n;
}

void CBackupDecompress::WriteOutput(const char* buffer, unsigned count)
{
    if (m_proof != nullptr)
        m_proof->Add(buffer, count);
    WriteTransferBytes(m_destination, buffer, count);
}

bool CompressFileToFile(CBackupCompress& compressor, const char* source, const char* destination,
                        int encrypt, const char* password)
{
    return RunPathToFile(compressor, source, destination, encrypt, password, true);
}

bool DecompressFileToFile(CBackupDecompress& decompressor, const char* source,
                          const char* destination, int encrypt, const char* password)
{
    return RunPathToFile(decompressor, source, destination, encrypt, password, false);
}

bool TransferFromSource(CTransferSource& source, const char* destination, int compress, int encrypt,
                        const char* password, int direction, bool* damaged, TransferCheck* check)
{
    try
    {
        if (source.IsFolder())
            return MakeFolderCopy(destination, &source.GetInfo());

        CTransferProof proof(check);
        bool ok = false;
        CFile& in = source.GetFile();
        const CString key(password ? password : "");
        const WIN32_FILE_ATTRIBUTE_DATA* stamp = &source.GetInfo();
        // A stored copy is flushed before it is put in place, a restored
        // file not.
        const bool durable = direction == kTransferStore;
        switch (GetStoredFileForm(compress, encrypt, password))
        {
        case StoredFileForm::PlainCopy:
            ok = CopyPlain(in, destination, stamp, durable, proof);
            break;
        case StoredFileForm::Rc4Blocks:
            ok = CopyInBlocks(in, destination, &key, stamp, durable, proof);
            break;
        case StoredFileForm::Bzip2Stream:
            if (direction == kTransferStore)
            {
                auto compressor = std::make_unique<CBackupCompress>();
                ok = RunFileToFile(*compressor, in, destination, encrypt, password, stamp,
                                   durable, proof);
            }
            else
            {
                auto decompressor = std::make_unique<CBackupDecompress>();
                ok = RunFileToFile(*decompressor, in, destination, encrypt, password, stamp,
                                   durable, proof, damaged);
            }
            break;
        }
        // A decoded file that is not the one recorded is a damaged copy as
        // much as a stream that breaks off.
        if (!ok && check != nullptr && check->mismatch && damaged != nullptr)
            *damaged = true;
        return ok;
    }
    catch (CException&)
    {
        return false;
    }
    catch (std::bad_alloc&)
    {
        return false;
    }
}

bool TransferFile(const char* source, const char* destination, int compress, int encrypt,
                  const char* password, int direction)
{
    try
    {
        if (IsFolderOrMissing(source))
        {
            // A folder, or a source that has vanished: the folder copy, with
            // the times and attributes when there are any.
            WIN32_FILE_ATTRIBUTE_DATA info;
            const bool known = ::GetFileAttributesExA(source, GetFileExInfoStandard, &info) != 0;
            return MakeFolderCopy(destination, known ? &info : nullptr);
        }
        CTransferSource opened;
        return opened.Open(source) &&
               TransferFromSource(opened, destination, compress, encrypt, password, direction);
    }
    catch (CException&)
    {
        return false;
    }
    catch (std::bad_alloc&)
    {
        return false;
    }
}

bool StoreFile(const char* source, const char* destination, int compress, int encrypt,
               const char* password, const std::atomic<bool>* stop, ContentCheck* content)
{
    CFile in;
    try
    {
        in.Open(source, kOpenSourceForReading);
    }
    catch (CException&)
    {
        return false;
    }
    const bool ok = StoreOpenFile(in, destination, compress, encrypt, password, stop, content);
    CloseQuietly(in);
    return ok;
}

bool StoreOpenFile(CFile& in, const char* destination, int compress, int encrypt,
                   const char* password, const std::atomic<bool>* stop, ContentCheck* content)
{
    try
    {
        TransferCheck check;
        CTransferProof proof(content != nullptr ? &check : nullptr);
        bool ok = false;
        if (compress)
        {
            auto compressor = std::make_unique<CBackupCompress>();
            compressor->m_stop = stop;
            ok = RunFileToFile(*compressor, in, destination, encrypt, password, nullptr, true,
                               proof);
        }
        else
        {
            const CString key(password ? password : "");
            ok = CopyInBlocks(in, destination, IsEncrypting(encrypt, password) ? &key : nullptr,
                              nullptr, true, proof, stop);
        }
        if (ok && content != nullptr)
            *content = check.content;
        return ok;
    }
    catch (CException&)
    {
        return false;
    }
    catch (std::bad_alloc&)
    {
        return false;
    }
}

namespace
{
// Decodes a compressed copy into nothing but its check.
class CCheckingDecompress : public CBZ2Decompress
{
public:
    CCheckingDecompress(CFile& copy, int encrypt, const char* password)
        : CBZ2Decompress(m_output, kStoredBlockSize, 0), m_copy(copy),
          m_encrypting(IsEncrypting(encrypt, password)), m_password(password ? password : "")
    {
    }
    ContentCheck Result() const { return m_hasher.Result(); }

protected:
    unsigned ReadInput(const char** input) override
    {
        *input = m_input;
        const DWORD n = ReadFull(m_copy, m_input, kStoredBlockSize);
        if (n != 0 && m_encrypting)
            Rc4Crypt(m_input, n, m_password, m_password.GetLength());
        return n;
    }
    void WriteOutput(const char* buffer, unsigned count) override { m_hasher.Add(buffer, count); }

private:
    CFile& m_copy;
    const bool m_encrypting;
    const CString m_password;
    CContentHasher m_hasher;
    char m_input[kStoredBlockSize];
    char m_output[kStoredBlockSize];
};
} // namespace

bool CheckStoredCopy(CFile& copy, int compress, int encrypt, const char* password,
                     ContentCheck& content)
{
    try
    {
        if (compress)
        {
            auto decoder = std::make_unique<CCheckingDecompress>(copy, encrypt, password);
            if (!decoder->Run())
                return false;
            content = decoder->Result();
            return true;
        }
        const bool encrypting = IsEncrypting(encrypt, password);
        const CString key(password ? password : "");
        CContentHasher hasher;
        char block[kStoredBlockSize];
        for (;;)
        {
            const DWORD n = ReadFull(copy, block, kStoredBlockSize);
            if (n == 0)
                break;
            if (encrypting)
                Rc4Crypt(block, n, key, key.GetLength());
            hasher.Add(block, n);
        }
        content = hasher.Result();
        return true;
    }
    catch (CException&)
    {
    }
    catch (std::bad_alloc&)
    {
    }
    return false;
}
