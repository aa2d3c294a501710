#include "engine/RunDestination.h"

#include "engine/FileSystem.h"
#include "engine/FormsSetAside.h"
#include "engine/LogFile.h"
#include "engine/OwnerStandIn.h"
#include "engine/SqlDB.h"
#include "engine/StoredFile.h"
#include "foundation/Security.h"

#include <sddl.h>

#include <atomic>
#include <memory>

namespace
{
std::atomic<CRunDestination::FileProbe> g_fileProbe{nullptr};

CString WithBackslash(const CString& path)
{
    return !path.IsEmpty() && path[path.GetLength() - 1] == '\\' ? path : path + "\\";
}

bool IsDriveRoot(const CString& path)
{
    return path.GetLength() <= 3 && path.GetLength() >= 2 && path[1] == ':';
}

} // namespace

void CRunDestination::SetFileProbe(FileProbe probe)
{
    g_fileProbe.store(probe);
}

bool CRunDestination::Open(const CString& destination)
{
    m_destination = WithBackslash(destination);
    m_settings = m_destination + "Settings";
    m_refusal = Refusal::None;
    if (IsNetworkLocation(m_destination))
    {
        // The user's own share: made by name, with his logon, as before.
        if (CreateFolderPath(m_settings + "\\"))
            return true;
        m_error = ::GetLastError();
        m_refusal = Refusal::Other;
        m_refusedFolder = m_settings;
        return false;
    }
    const auto refuse = [this](Refusal refusal, const CString& folder, DWORD error)
    {
        m_refusal = refusal;
        m_refusedFolder = folder;
        m_error = error;
        m_tree.reset();
        return false;
    };
    if (!ReadProcessUser(m_user))
        return refuse(Refusal::Other, m_destination, ::GetLastError());
    m_tree = std::make_unique<CDestinationTree>(m_settings, m_user.data());
    m_tree->ProtectWhatIsMadeBelow(m_destination);
    const auto fromTree = [this]()
    {
        switch (m_tree->LastRefusal())
        {
        case CDestinationTree::Refusal::Link:
            return Refusal::Link;
        case CDestinationTree::Refusal::Owner:
            return Refusal::Owner;
        case CDestinationTree::Refusal::Unprotected:
            return Refusal::Unprotected;
        default:
            return Refusal::Other;
        }
    };
    // The destination first: held for the run, and weighed by its owner.
    if (m_tree->OpenFolder(m_destination) == nullptr)
        return refuse(fromTree(), m_destination, ::GetLastError());
    if (IsDriveRoot(m_destination))
    {
        // A drive's root is the system's.
        DWORD flags = 0;
        m_keepsPermissions =
            !::GetVolumeInformationA(m_destination, nullptr, 0, nullptr, nullptr, &flags,
                                     nullptr, 0) ||
            (flags & FILE_PERSISTENT_ACLS) != 0;
    }
    else
    {
        CDestinationTree::RootFacts facts;
        if (!m_tree->ReadFactsOfLast(facts))
            return refuse(Refusal::Other, m_destination, ::GetLastError());
        m_keepsPermissions = facts.persistentAcls;
        if (facts.persistentAcls && (!facts.ownerKnown || !facts.ownerTrusted))
            return refuse(Refusal::Owner, m_destination, ERROR_ACCESS_DENIED);
    }
    if (m_tree->OpenFolder(m_settings) == nullptr)
        return refuse(fromTree(), m_settings, ::GetLastError());
    return true;
}

bool CRunDestination::ReadFileFacts(const char* name, HANDLE file, FileFacts& facts) const
{
    if (const FileProbe probe = g_fileProbe.load())
        return probe(name, file, facts);
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    facts.link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!m_keepsPermissions)
        return true;
    CSecurityDescriptor security;
    if (!security.FromObject(file, SE_FILE_OBJECT,
                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION))
        return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    PSID user = const_cast<BYTE*>(m_user.data());
    std::vector<BYTE> standIn;
    if (StandInOwner(m_settings + "\\" + name, standIn))
        owner = standIn.data();
    else if (!::GetSecurityDescriptorOwner(security.Get(), &owner, &defaulted))
        owner = nullptr;
    facts.ownerTrusted = owner != nullptr && IsTrustedOwner(owner, user, true);
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(security.Get(), &present, &dacl, &defaulted))
        return false;
    const OthersRights others = WeighDaclForOthers(present ? dacl : nullptr, user, true);
    facts.othersMayWrite = others.change;
    facts.othersMayRead = others.read;
    return true;
}

CRunDestination::FileVerdict CRunDestination::CheckSettingsFile(const char* name,
                                                                 CString& setAside)
{
    const FileVerdict verdict = WeighSettingsFile(name, setAside);
    if (verdict == FileVerdict::SetAside || verdict == FileVerdict::Refused)
        m_weighed.push_back({name, setAside});
    return verdict;
}

CRunDestination::FileVerdict CRunDestination::WeighSettingsFile(const char* name, CString& setAside)
{
    setAside.Empty();
    if (m_tree == nullptr)
        return FileVerdict::Kept;
    const HANDLE folder = m_tree->OpenFolder(m_settings);
    if (folder == nullptr)
        return FileVerdict::Refused;
    CFile file;
    if (!CDestinationTree::OpenEntry(folder, name, READ_CONTROL | FILE_READ_ATTRIBUTES, false,
                                     file))
    {
        const DWORD error = ::GetLastError();
        // A folder of that name is no file of anyone's: the database that
        // cannot be opened there says so itself.
        CFile folderOfName;
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                       CDestinationTree::OpenEntry(folder, name, FILE_READ_ATTRIBUTES, true,
                                                   folderOfName)
                   ? FileVerdict::Kept
                   : FileVerdict::Refused;
    }
    FileFacts facts;
    // A file whose facts cannot be read is not trusted.
    if (!ReadFileFacts(name, file.GetHandle(), facts))
        facts.othersMayWrite = true;
    file.Close();
    if (!facts.link && facts.ownerTrusted && !facts.othersMayWrite)
    {
        if (!facts.othersMayRead)
            return FileVerdict::Kept;
        // Readable by others only: its contents are the user's, its
        // permissions made his alone.
        CFile writable;
        PACL dacl = nullptr;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PSECURITY_DESCRIPTOR descriptor = m_tree->FileDescriptorFor(m_settings);
        if (descriptor != nullptr &&
            CDestinationTree::OpenEntry(folder, name, WRITE_DAC | FILE_READ_ATTRIBUTES, false,
                                        writable) &&
            ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present &&
            ::SetSecurityInfo(writable.GetHandle(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS)
            return FileVerdict::Protected;
        // Its contents are the user's all the same, and none of them is a
        // secret (the profile's copy is written anew, without its
        // password): kept. Wine 8 refuses a file's DACL (ERROR_ACCESS_DENIED)
        // and shows every file of mode 0644 as readable by Everyone.
        return FileVerdict::Kept;
    }
    CString aside;
    if (!SetAsideInFolder(folder, name, "foreign", aside))
        return FileVerdict::Refused;
    setAside = m_settings + "\\" + aside;
    return FileVerdict::SetAside;
}

HANDLE CRunDestination::HeldSettings()
{
    return m_tree != nullptr ? m_tree->OpenFolder(m_settings) : nullptr;
}

std::vector<CRunDestination::WeighedFile> CRunDestination::TakeWeighed()
{
    std::vector<WeighedFile> weighed;
    weighed.swap(m_weighed);
    return weighed;
}

CRunDestination::FileVerdict CRunDestination::ReadyForSqlite(const char* name)
{
    CString aside;
    const FileVerdict file = CheckSettingsFile(name, aside);
    if (file == FileVerdict::Refused)
        return file;
    const FileVerdict journal = HoldJournal(name);
    return journal == FileVerdict::Refused || journal == FileVerdict::SetAside ? journal
           : file == FileVerdict::SetAside                                     ? file
                                                                               : FileVerdict::Kept;
}

CRunDestination::FileVerdict CRunDestination::HoldJournal(const char* name)
{
    if (m_tree == nullptr)
        return FileVerdict::Kept;
    const CString journal = CString(name) + "-journal";
    FileVerdict verdict = FileVerdict::Kept;
    // A few turns: a journal put there between a look and the making of
    // ours is weighed in its turn.
    for (int turn = 0; turn < 3; ++turn)
    {
        const HANDLE folder = HeldSettings();
        if (folder == nullptr)
            break;
        CFile made;
        if (CDestinationTree::CreateNewFile(folder, journal, m_tree->FileDescriptorFor(m_settings),
                                            made))
            return verdict;
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            break;
        CString aside;
        const FileVerdict weighed = CheckSettingsFile(journal, aside);
        if (weighed == FileVerdict::Refused)
            return weighed;
        if (weighed == FileVerdict::SetAside)
        {
            verdict = weighed;
            continue;
        }
        // The user's own (nobody else can take its name from him), unless
        // it went between the two looks.
        CFile there;
        if (CDestinationTree::OpenEntry(folder, journal, FILE_READ_ATTRIBUTES, false, there))
            return verdict;
    }
    m_weighed.push_back({journal, CString("")});
    return FileVerdict::Refused;
}

namespace
{
constexpr const char* kFreshProfile = "Profile.new.prb";
constexpr DWORD kCopyPiece = 1u << 16;

// Blanks the password in the profile's copy at `path` and rebuilds it.
bool BlankPassword(const char* path, CString& problem)
{
    try
    {
        // The profile's file keeps the texts of earlier rows in its free
        // space, the password among them: the copy is rebuilt (VACUUM) so
        // that it holds nothing but its live rows. The journal stays in
        // memory, so no page that held the password is written beside it.
        CSqlDB database;
        database.Open(path);
        database.Execute("PRAGMA journal_mode=MEMORY;");
        database.Execute("UPDATE backup_settings SET encrypt_pwd='';");
        database.Execute("VACUUM;");
        database.Close();
        return true;
    }
    catch (const CSqlException& e)
    {
        problem = e.GetErrorMessage();
        return false;
    }
}

// Copies the file at `source` into an open file; false, the last error set,
// when it cannot be read or written whole.
bool CopyInto(const char* source, CFile& into)
{
    try
    {
        CFile from;
        from.Open(source, CFile::modeRead | CFile::shareRead | CFile::shareWrite);
        std::unique_ptr<char[]> piece(new char[kCopyPiece]);
        for (DWORD count; (count = ReadFull(from, piece.get(), kCopyPiece)) > 0;)
            WriteTransferBytes(into, piece.get(), count);
        return true;
    }
    catch (const CException& e)
    {
        ::SetLastError(e.GetErrorCode());
        return false;
    }
}
} // namespace

bool CRunDestination::WriteProfileCopy(const char* profile, CString& problem)
{
    return m_tree != nullptr ? WriteHeldProfileCopy(profile, problem)
                             : WriteProfileCopyByName(profile, problem);
}

bool CRunDestination::WriteHeldProfileCopy(const char* profile, CString& problem)
{
    const HANDLE folder = HeldSettings();
    PSECURITY_DESCRIPTOR descriptor = m_tree->FileDescriptorFor(m_settings);
    CFile fresh;
    LONGLONG made = 0;
    // A new file of the user's alone in the held folder, new only: one of
    // that name is a run's that was cut off (another user's was set aside
    // before, CheckSettingsFile), deleted first; a link there is never
    // deleted, and the copy is not written then.
    const auto create = [&]
    { return CDestinationTree::CreateNewFile(folder, kFreshProfile, descriptor, fresh); };
    const bool created =
        folder != nullptr &&
        (create() ||
         ((::GetLastError() == ERROR_ALREADY_EXISTS || ::GetLastError() == ERROR_FILE_EXISTS) &&
          CDestinationTree::DeleteEntry(folder, kFreshProfile, false, 0) && create()));
    if (!created || !ReadFileIndex(fresh.GetHandle(), made) || !CopyInto(profile, fresh))
    {
        problem = SystemErrorText(::GetLastError());
        fresh.Close();
        if (created)
            CDestinationTree::DeleteEntry(folder, kFreshProfile, false, made);
        return false;
    }
    fresh.Close();
    // SQLite rebuilds the copy by its name (VACUUM needs a database file),
    // and looks for a hot journal beside it first: the journal's name is
    // held for it (HoldJournal), and the file it wrote must be the one made
    // above, by its file system number, before it is put in place. The
    // folder is the user's alone: nobody else can take the name from the
    // user's file, and the number says so rather than trusting it.
    const CString journal = CString(kFreshProfile) + "-journal";
    const bool held = HoldJournal(kFreshProfile) != FileVerdict::Refused;
    if (!held)
        problem = "its journal could be changed by other users and cannot be set aside";
    const bool blanked = held && BlankPassword(m_settings + "\\" + kFreshProfile, problem);
    // The folder's handle stays the one above: the tree walks to no other.
    CDestinationTree::DeleteEntry(folder, journal, false, 0);
    CFile renaming;
    LONGLONG index = 0;
    if (blanked &&
        CDestinationTree::OpenEntry(folder, kFreshProfile, DELETE | FILE_READ_ATTRIBUTES, false,
                                    renaming) &&
        ReadFileIndex(renaming.GetHandle(), index))
    {
        if (index == made &&
            CDestinationTree::RenameInto(renaming.GetHandle(), folder, "Profile.prb"))
            return true;
        if (index != made)
            ::SetLastError(ERROR_CANT_ACCESS_FILE);
    }
    if (blanked)
        problem = SystemErrorText(::GetLastError());
    renaming.Close();
    CDestinationTree::DeleteEntry(folder, kFreshProfile, false, made);
    return false;
}

bool CRunDestination::WriteProfileCopyByName(const char* profile, CString& problem)
{
    // The user's own share: written beside the copy and put in its place.
    const CString fresh = m_settings + "\\" + kFreshProfile;
    if (!StoreFile(profile, fresh, 0, 0, ""))
    {
        problem = SystemErrorText(::GetLastError());
        ::DeleteFileA(fresh);
        return false;
    }
    if (!BlankPassword(fresh, problem))
    {
        ::DeleteFileA(fresh);
        return false;
    }
    if (::MoveFileExA(fresh, m_settings + "\\Profile.prb", MOVEFILE_REPLACE_EXISTING))
        return true;
    problem = SystemErrorText(::GetLastError());
    ::DeleteFileA(fresh);
    return false;
}
