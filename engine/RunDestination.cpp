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
#include <optional>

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

bool CRunDestination::WriteProfileCopy(const char* profile, CString& problem)
{
    const CString fresh = m_settings + "\\Profile.new.prb";
    const CString copy = m_settings + "\\Profile.prb";
    const auto discard = [&]
    {
        HANDLE folder = m_tree != nullptr ? m_tree->OpenFolder(m_settings) : nullptr;
        if (folder != nullptr)
            CDestinationTree::DeleteEntry(folder, "Profile.new.prb", false, 0);
        else if (m_tree == nullptr)
            ::DeleteFileA(fresh);
    };
    {
        // A new file of its own in the held folder, with the protected
        // descriptor, written whole and flushed before it is named.
        std::optional<CDestinationScope> scope;
        if (m_tree != nullptr)
            scope.emplace(*m_tree);
        if (!StoreFile(profile, fresh, 0, 0, ""))
        {
            problem = SystemErrorText(::GetLastError());
            discard();
            return false;
        }
    }
    try
    {
        // The profile's file keeps the texts of earlier rows in its free
        // space, the password among them: the copy is rebuilt (VACUUM) so
        // that it holds nothing but its live rows. The journal stays in
        // memory, so no page that held the password is written beside it.
        CSqlDB database;
        database.Open(fresh);
        database.Execute("PRAGMA journal_mode=MEMORY;");
        database.Execute("UPDATE backup_settings SET encrypt_pwd='';");
        database.Execute("VACUUM;");
        database.Close();
    }
    catch (const CSqlException& e)
    {
        problem = e.GetErrorMessage();
        discard();
        return false;
    }
    if (m_tree == nullptr)
    {
        if (::MoveFileExA(fresh, copy, MOVEFILE_REPLACE_EXISTING))
            return true;
        problem = SystemErrorText(::GetLastError());
        discard();
        return false;
    }
    const HANDLE folder = m_tree->OpenFolder(m_settings);
    CFile renaming;
    if (folder != nullptr &&
        CDestinationTree::OpenEntry(folder, "Profile.new.prb", DELETE | FILE_READ_ATTRIBUTES,
                                    false, renaming) &&
        CDestinationTree::RenameInto(renaming.GetHandle(), folder, "Profile.prb"))
        return true;
    problem = SystemErrorText(::GetLastError());
    renaming.Close();
    discard();
    return false;
}
