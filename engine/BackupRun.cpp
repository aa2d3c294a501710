#include "engine/BackupRun.h"

#include "engine/BackupCache.h"
#include "engine/CutOffStores.h"
#include "engine/DestinationTree.h"
#include "engine/FileStamp.h"
#include "engine/FileStoreService.h"
#include "engine/FileSystem.h"
#include "engine/FileWalk.h"
#include "engine/FileWorkers.h"
#include "engine/FormsCopy.h"
#include "engine/LogFile.h"
#include "engine/OwnFolders.h"
#include "engine/RunDestination.h"
#include "engine/Settings.h"
#include "engine/SqlDB.h"
#include "engine/StoredFile.h"
#include "engine/StoredCleanup.h"
#include "engine/StoredCopies.h"
#include "engine/StoredTree.h"
#include "foundation/Array.h"
#include "foundation/Exception.h"
#include "foundation/Security.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

const char* const kRefusedDestinationLine =
    "Backup not started: \"%s\" is not a full folder path (such as D:\\Backup\\).\r\n\r\n";
const char* const kSettingsRefusedLine = "Backup not started: the folder %s cannot be used: %s.\r\n\r\n";
const char* const kDestinationsDifferLine =
    "Backup not started: the destination field (%s) is not the profile's destination (%s); "
    "choose the destination again.\r\n\r\n";
const char* const kNoPermissionsLine =
    "The destination %s is on a volume that keeps no permissions (FAT): its stored copies can "
    "be read by every user of this machine.\r\n\r\n";
const char* const kForeignSettingsFileLine =
    "In %sSettings, %s could be changed by other users or is a link: it is kept as %s and made "
    "anew.\r\n\r\n";
const char* const kProfileCopyFailedLine =
    "The copy of the profile in the destination could not be written: %s\r\n\r\n";
const char* const kEndedEarlyLine =
    "Backup ended early on a database error; the files of the source under way are stored "
    "again on the next run.\r\n\r\n";
const char* const kServiceGoneLine =
    "The Brindlewox service does not answer: local files are not stored in this run.\r\n\r\n";
const char* const kFormsCopyFailedLine =
    "The copy of the record of stored forms could not be made; the one of an earlier run is "
    "kept.\r\n\r\n";
const char* const kFormRecordRebuiltLine =
    "The record of stored forms could not be read and was set aside as %s; it is made again "
    "from its copy of the last backup that ended well, and the files whose copies that copy "
    "cannot vouch for are stored again.\r\n\r\n";
const char* const kFormRecordMissingLine =
    "The record of stored forms was not there; it is made again from its copy of the last "
    "backup that ended well, and the files whose copies that copy cannot vouch for are stored "
    "again.\r\n\r\n";
const char* const kFormsCopyHeldLine =
    "The copy of the record of stored forms is kept as it was: the record lacks rows it holds "
    "for copies still in the destination.\r\n\r\n";
const char* const kCheckNotRecordedLine =
    "Stored, but the record of stored forms could not take its check; the next backup checks "
    "the copy: %s\r\n\r\n";
const char* const kCutOffStoresLine =
    "The last backup was cut off with stores under way (%ld). Copies it put in place, recorded "
    "now: %ld. Not put in place, their earlier rows kept: %ld. Not to be checked, stored "
    "again: %ld.\r\n\r\n";
const char* const kFormRecordSetAsideLine =
    "The record of stored forms could not be read and was set aside as %s; every file is "
    "stored again.\r\n\r\n";
const char* const kOwnFolderSkippedLine =
    "Not backed up, a folder of the backup itself: %s\r\n\r\n";
const char* const kLinkNotFollowedLine = "Not followed, a link: %s\r\n\r\n";
const char* const kUnnamedLine =
    "Not backed up, its name does not fit the system's code page: %s\r\n\r\n";
const char* const kUnlistedLine = "Not backed up, the folder cannot be listed (%s): %s\r\n\r\n";
const char* const kBrokenListingLine =
    "Not backed up whole, the folder's listing broke off (%s): %s\r\n\r\n";
const char* const kMissingKeptLine =
    "Stored copies kept: %s is not there (renamed, moved or deleted), so its stored copies are "
    "not deleted.\r\n\r\n";
const char* const kUnreachableKeptLine =
    "Stored copies kept: %s cannot be reached, so its files are not taken for deleted.\r\n\r\n";
const char* const kCacheSetAsideLine =
    "The cache %s cannot be used (%s): it is kept as %s, a new one is made, and every file is "
    "stored again.\r\n\r\n";
const char* const kNoCacheLine = "Backup not run: no cache can be had at %s (%s).\r\n\r\n";

namespace
{
constexpr DWORD kVolumeInfoWaitMs = 60000;

// The path of an item as the run handles it: without a trailing backslash,
// but a drive root keeps its own ("C:" alone would name the current folder
// of the drive).
CString ItemPathOf(const CString& source)
{
    if (source.GetLength() > 1 && source[source.GetLength() - 1] == '\\' &&
        !(source.GetLength() == 3 && source[1] == ':'))
        return source.Left(source.GetLength() - 1);
    return source;
}


// A store service whose stamps come from the file's own record, read here
// (MakeFileStamp: no open, no pipe round trip); only a path whose record
// cannot be read here is asked of the service it wraps.
class COwnRecordStampService : public IFileStoreService
{
public:
    explicit COwnRecordStampService(IFileStoreService& inner) : m_inner(inner) {}

    bool GetFileStamp(const char* path, CString& stamp) override
    {
        return MakeFileStamp(path, stamp) || m_inner.GetFileStamp(path, stamp);
    }
    bool StoreFile(const char* source, const char* treeRoot, int compress, int encrypt,
                   const char* password, StoredContent& content) override
    {
        return m_inner.StoreFile(source, treeRoot, compress, encrypt, password, content);
    }
    void LetGo() override { m_inner.LetGo(); }

private:
    IFileStoreService& m_inner;
};

// The grants of the run, revoked on every way out.
class VolumeInfoGrant
{
public:
    explicit VolumeInfoGrant(DWORD drives) : m_drives(drives) { GrantVolumeInfoAccess(drives); }
    VolumeInfoGrant(const VolumeInfoGrant&) = delete;
    VolumeInfoGrant& operator=(const VolumeInfoGrant&) = delete;
    ~VolumeInfoGrant()
    {
        try
        {
            RevokeVolumeInfoAccess(m_drives);
        }
        catch (...)
        {
            // Out of memory for a command line: the grant stays, as one that
            // failed would.
        }
    }

private:
    DWORD m_drives;
};

// The rows of a run's stores, the record of forms' and the cache's (the
// cache may be left out: the clean-up's), each in a transaction, committed
// together, the record's first: no cache row trusts a copy whose row is
// not durable. A batch of stores written ahead is committed before any of
// them is handed out (no copy is put in place before its row), and the rows
// of finished stores at least every kCommitMs, whatever else is under way:
// a run cut off keeps the rows of the copies stored before its last commit,
// and the others are in flight, each with its form.
class CRunRows
{
public:
    static constexpr ULONGLONG kCommitMs = 2000;

    CRunRows(CSqlDB* cache, CSqlDB& forms) : m_cache(cache), m_forms(forms) { Begin(); }
    CRunRows(const CRunRows&) = delete;
    CRunRows& operator=(const CRunRows&) = delete;
    // Uncommitted rows are rolled back: the record's last, as it was begun
    // last.
    ~CRunRows() = default;

    // Commits the record's rows (the stores written ahead) and begins it
    // again; the cache's wait for the next Commit.
    void CommitWrittenAhead()
    {
        m_formRows->Commit();
        m_formRows.reset();
        m_formRows = std::make_unique<CSqlTransaction>(m_forms);
    }
    // Commits both and begins again.
    void Commit()
    {
        m_formRows->Commit();
        if (m_cacheRows)
            m_cacheRows->Commit();
        m_formRows.reset();
        m_cacheRows.reset();
        Begin();
    }
    void CommitIfDue()
    {
        if (::GetTickCount64() - m_begun >= kCommitMs)
            Commit();
    }

private:
    void Begin()
    {
        if (m_cache != nullptr)
            m_cacheRows = std::make_unique<CSqlTransaction>(*m_cache);
        m_formRows = std::make_unique<CSqlTransaction>(m_forms);
        m_begun = ::GetTickCount64();
    }

    CSqlDB* m_cache;
    CSqlDB& m_forms;
    std::unique_ptr<CSqlTransaction> m_cacheRows;
    std::unique_ptr<CSqlTransaction> m_formRows;
    ULONGLONG m_begun = 0;
};

class CBackupRun
{
public:
    CBackupRun(CRunContext& context, int threadPriority)
        : m_context(context), m_gate(context.backupWorker, &context.engineBusy), m_pipe(context.backupWorker.GetStopEvent()),
          m_threadPriority(threadPriority)
    {
        const BackupFileServices defaults{m_pipe, m_direct};
        const BackupFileServices& inner = context.services ? *context.services : defaults;
        m_local = std::make_unique<COwnRecordStampService>(inner.local);
        m_network = std::make_unique<COwnRecordStampService>(inner.network);
        m_services = std::make_unique<BackupFileServices>(BackupFileServices{*m_local, *m_network});
        m_workers = std::make_unique<CFileWorkers<PendingStore>>(
            [this](PendingStore& file) { return Store(file); }, context.backupWorker,
            &context.engineBusy);
        m_finished = [this](const FinishedWork<PendingStore>& done) { Finish(done); };
        // The walk decides far ahead of the stores: the files it holds wait
        // for a worker, so that each batch's rows are committed once.
        m_workers->SetDepth(2 * kHeldBatch);
        m_workers->SetTick(
            [this]
            {
                if (m_rows != nullptr)
                    m_rows->CommitIfDue();
            },
            kTickMs);
    }

    ~CBackupRun() { m_context.storedForms = nullptr; }

    BackupOutcome Run();

private:
    BackupOutcome RunSources(const CArray<ProfileItem>& items);
    // The pass over one file-or-folder source: 0 when the worker's stop
    // event ended it, 1 otherwise. Every store it handed out has ended when
    // it returns.
    int BackupSourceFiles(const CString& source);
    // False, with the item counted as failed and its stored copies said to
    // be kept, when the item is not there (its drive or share answers) or
    // its drive or share does not answer.
    bool ItemIsThere(const CString& item);
    // Lists a source folder (or an item that is a file) for the walk: logs
    // and counts what the listing left out, names the links it did not
    // follow, and notes a folder listed whole for the clean-up.
    void ListSourceFolder(const char* pattern, std::vector<WalkEntry>& entries);
    // `entry`: the walk's entry of the path (null for an item's own folder).
    void BackupEntry(const CString& path, bool folder, const WalkEntry* entry);
    // A file or folder to store: its store written ahead, held for the next
    // batch (ReleaseHeld).
    void HoldStore(PendingStore& pending);
    // Commits the stores written ahead and hands them to the workers, when
    // a batch is full, the workers run short of files, or `now`.
    void ReleaseHeld(bool now);
    // Recovers the stores a cut-off run left in flight (engine/CutOffStores.h).
    void RecoverCutOffRun(const CString& destination);
    // Logs "Error at:" with the path and counts it as failed.
    void CountFailed(const CString& path);
    // One store, on a store worker.
    WorkOutcome Store(PendingStore& file);
    // Records one finished store (the run's thread).
    void Finish(const FinishedWork<PendingStore>& done);
    void NoteServiceGone();
    // Walks to the destination and its Settings folder and holds them for
    // the run (CRunDestination, engine/RunDestination.h): a link on the
    // way, a destination or Settings folder of another user's refuses the
    // run (logged); the Settings files others had a hand in are set aside,
    // and the profile's copy written.
    bool OpenDestination(const CString& destination);
    // Opens the destination's record of stored forms, finds the run's form
    // (the password's check made when it has none) and begins reading the
    // keys recorded in it; the web-site dump records its files there too.
    void OpenFormRecord(const CString& destination);
    // Opens the cache, its journal weighed first and held through the run
    // (CRunDestination::ReadyForSqlite). Logged, and false, when none can
    // be had.
    bool OpenCache(const CString& destination);
    // Logs what the look at the Settings files set aside or refused since
    // it was last logged.
    void LogWeighedFiles(const CString& destination);
    // Logs the line of a format with one path.
    void LogPath(const char* format, const char* path);
    void DumpDatabase(const ProfileItem& item);
    CString LanguageLine(const char* key, const char* text, const char* path);

    CRunContext& m_context;
    CBackupGate m_gate;
    CPipeFileService m_pipe;
    CDirectFileService m_direct;
    // The source folders listed whole, for the clean-up.
    CListedFolders m_listed;
    std::unique_ptr<COwnRecordStampService> m_local;
    std::unique_ptr<COwnRecordStampService> m_network;
    std::unique_ptr<BackupFileServices> m_services;
    BackupStoreSettings m_settings;
    // The destination and its Settings folder, held for the run.
    CRunDestination m_destination;
    CSqlDB m_cache;
    // The destination's record of stored forms, and the form of this run.
    CStoredForms m_formRecord;
    FormDecision m_forms{m_formRecord, StoredForm()};
    // The decisions' lookups of the cache and of the stored copies.
    CCacheLookup m_lookup{m_cache};
    CStoredCopies m_copies;
    COwnFolders m_own;
    // The checked file-and-folder items, whose stored trees the clean-up
    // walks.
    std::vector<CString> m_sources;
    // Every source folder walked, for its stored folder's times.
    CWalkedFolders m_folders;
    bool m_serviceGoneLogged = false;
    int m_threadPriority;
    // The rows of the source under way; null between sources.
    CRunRows* m_rows = nullptr;
    // Stores written ahead, not yet committed and handed out. A batch of
    // kHeldBatch pays one commit; the workers keep two batches waiting.
    static constexpr size_t kHeldBatch = 128;
    static constexpr DWORD kTickMs = 250;
    std::vector<PendingStore> m_held;
    // Declared after everything its workers use, so it ends first.
    std::unique_ptr<CFileWorkers<PendingStore>> m_workers;
    CFileWorkers<PendingStore>::Finished m_finished;
};

BackupOutcome CBackupRun::Run()
{
    const CString field = m_context.destination;
    ProfileSettings profileSettings;
    CArray<ProfileItem> items;
    bool haveSettings = false;
    try
    {
        // Read whole and closed again: the profile is not held for the run.
        const CProfileDB profile(m_context.profilePath);
        haveSettings = profile.LoadSettings(profileSettings);
        profile.LoadItems(items);
    }
    catch (const CSqlException& e)
    {
        m_context.WriteDebugLog(e);
        m_context.WriteLog(kEndedEarlyLine);
        return kBackupFailed;
    }
    // An empty or relative destination would put the cache in this program's
    // current folder and the stored files in the service's (System32).
    for (const CString& path :
         {field, haveSettings ? profileSettings.destination : CString("")})
    {
        if (!IsAbsoluteFolderPath(path))
        {
            CString line;
            line.Format(kRefusedDestinationLine, (const char*)path);
            m_context.WriteLog(line);
            return kBackupFailed;
        }
    }
    // One destination for everything the run writes: the profile's, which
    // the window saves as soon as its field changes. A field that names
    // another folder (a profile changed under the window) would split the
    // cache from the copies it trusts.
    const CString destination = profileSettings.destination;
    if (WithoutBackslash(field).CompareNoCase(WithoutBackslash(destination)) != 0)
    {
        CString line;
        line.Format(kDestinationsDifferLine, static_cast<const char*>(field),
                    static_cast<const char*>(destination));
        m_context.WriteLog(line);
        return kBackupFailed;
    }
    m_settings.treeRoot = destination + "Files\\";
    m_copies.WeighOwnersBelow(m_settings.treeRoot);
    m_settings.compress = profileSettings.compress ? 1 : 0;
    m_settings.encrypt = profileSettings.encrypt ? 1 : 0;
    m_settings.password = profileSettings.password;
    m_own = COwnFolders({destination + "Settings", destination + "Files", destination + "Databases"});

    VolumeInfoGrant grant(DrivesNeedingVolumeInfoAccess(items));
    // Every missing level, the destination's own folder too: a destination
    // that was moved or never made is made again rather than failing the run.
    if (!OpenDestination(destination))
        return kBackupFailed;
    if (!OpenCache(destination))
        return kBackupFailed;

    // The walk decides while the workers store (begun with the first file
    // to store); with no thread to be had the run stores on its own.
    m_workers->Start(m_context.storeWorkers, m_threadPriority);

    BackupOutcome outcome = kBackupFailed;
    try
    {
        OpenFormRecord(destination);
        outcome = RunSources(items);
        m_listed.Seal();
        // The stores have ended: the folders they held are free for the
        // clean-up's deletions, and for the user once the run is over.
        m_services->local.LetGo();
        m_services->network.LetGo();
        // A run in which the service never answered stored none of the
        // local files it found changed: it failed, whatever else it did.
        if (outcome == kBackupCompleted && m_pipe.HasGivenUp())
            outcome = kBackupFailed;
        if (outcome == kBackupCompleted)
        {
            // The rows of the copies it deletes go with them, committed as
            // a store's are (stopped too).
            CRunRows forgotten(nullptr, m_formRecord.Database());
            m_copies.LetGo();
            const std::function<void()> tick = [&forgotten] { forgotten.CommitIfDue(); };
            const int pruned =
                PruneOrphanedCopies(m_context, m_gate, m_settings.treeRoot, m_sources, m_listed,
                                    &m_copies, &m_formRecord, &tick);
            forgotten.Commit();
            if (!pruned)
                outcome = kBackupStopped;
        }
        if (outcome == kBackupCompleted && m_context.engineBusy.load() == 0)
            outcome = kBackupStopped;
    }
    catch (const CSqlException& e)
    {
        m_context.WriteDebugLog(e);
        m_context.WriteLog(kEndedEarlyLine);
        outcome = kBackupFailed;
    }
    m_cache.Close();
    m_formRecord.Close();
    // A record that served a run to its end is kept a second time, for a
    // restore whose record is damaged or gone by then, and for the next run
    // to make it again from.
    if (outcome == kBackupCompleted)
    {
        const CopyKeeping kept = KeepGoodFormsCopy(destination, &m_destination);
        LogWeighedFiles(destination);
        if (kept == CopyKeeping::Failed)
            m_context.WriteLog(kFormsCopyFailedLine);
        else if (kept == CopyKeeping::RecordLacksRows)
            m_context.WriteLog(kFormsCopyHeldLine);
    }
    // Last of all, once every store (and its temporary file) has ended and
    // the clean-up has deleted what it would: each stored folder gets its
    // source folder's times and attributes again. Only the worker's stop
    // skips it; the next run finds what is left.
    CBackupGate gate(m_context.backupWorker, nullptr);
    m_folders.Apply([&gate] { return gate.GoOn(); });
    return outcome;
}

BackupOutcome CBackupRun::RunSources(const CArray<ProfileItem>& items)
{
    for (int i = 0; i < items.GetSize(); ++i)
    {
        const ProfileItem& item = items[i];
        if (!item.checked)
            continue;
        if (!m_gate.GoOn())
            return kBackupStopped;
        if (item.type == PROFILE_ITEM_DATABASE)
        {
            DumpDatabase(item);
        }
        else if (item.type == PROFILE_ITEM_FILES)
        {
            m_sources.push_back(item.path);
            // An error leaves the rows since the last commit uncommitted,
            // and they are rolled back.
            CRunRows rows(&m_cache, m_formRecord.Database());
            m_rows = &rows;
            try
            {
                BackupSourceFiles(item.path);
            }
            catch (...)
            {
                m_rows = nullptr;
                throw;
            }
            m_rows = nullptr;
            rows.Commit();
        }
    }
    return m_gate.GoOn() ? kBackupCompleted : kBackupStopped;
}

int CBackupRun::BackupSourceFiles(const CString& source)
{
    if (!m_gate.GoOn())
        return m_gate.Stopped() ? 0 : 1;
    const CString item = ItemPathOf(source);
    if (m_own.HoldsItem(item))
    {
        LogPath(kOwnFolderSkippedLine, item);
        return 1;
    }
    if (!ItemIsThere(item))
        return 1;

    CString pattern = source;
    if (IsFolderOrMissing(source))
    {
        // The folder's own entry first.
        BackupEntry(item, true, nullptr);
        m_folders.Add(item, StoredCopyPath(m_settings.treeRoot, item));
        pattern = SourceFolderOf(item) + "*.*";
    }

    WalkBreadthFirst(
        pattern, m_context.engineBusy, [this] { return m_gate.GoOn(); },
        [this](size_t count) { m_context.SetProgressRange(static_cast<int>(count)); },
        [this](size_t index, const WalkEntry& entry)
        {
            m_context.SetProgressPosition(static_cast<int>(index));
            const CString path = entry.ItemPath();
            if (entry.IsFolder() && m_own.IsOwnFolder(path))
            {
                LogPath(kOwnFolderSkippedLine, path);
                return false;
            }
            BackupEntry(path, entry.IsFolder(), &entry);
            if (entry.IsFolder())
                m_folders.Add(path, StoredCopyPath(m_settings.treeRoot, path));
            return true;
        },
        [this](const char* folderPattern, std::vector<WalkEntry>& entries)
        { ListSourceFolder(folderPattern, entries); });
    // The source's rows are committed only once all its stores have ended.
    ReleaseHeld(true);
    m_workers->Drain(m_finished);
    m_context.SetProgressPosition(0);
    return m_gate.Stopped() ? 0 : 1;
}

bool CBackupRun::ItemIsThere(const CString& item)
{
    QuietErrorMode quiet;
    if (GetFileAttributesA(item) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = GetLastError();
    const CString root = SourceRootOf(item);
    const bool rootAnswers = !root.IsEmpty() && GetFileAttributesA(root) != INVALID_FILE_ATTRIBUTES;
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    // Any other answer of a drive that is there (access denied...): the
    // walk says what it cannot list or store.
    if (rootAnswers && !missing)
        return true;
    m_context.FileStarted(item);
    CountFailed(item);
    LogPath(rootAnswers ? kMissingKeptLine : kUnreachableKeptLine,
            rootAnswers ? static_cast<const char*>(item) : static_cast<const char*>(root));
    return false;
}

void CBackupRun::ListSourceFolder(const char* pattern, std::vector<WalkEntry>& entries)
{
    ListingResult listing;
    const size_t first = entries.size();
    ListEntries(pattern, m_context.engineBusy, entries, &listing);
    for (const CString& link : listing.links)
        LogPath(kLinkNotFollowedLine, link);
    for (const CString& unnamed : listing.unnamed)
    {
        LogPath(kUnnamedLine, unnamed);
        m_context.FileFailed(unnamed);
    }
    // The folder listed: the pattern without "\*.*" (or the item itself).
    const int length = static_cast<int>(strlen(pattern));
    const bool folderPattern = length > 4 && strcmp(pattern + length - 4, "\\*.*") == 0;
    const CString folder = folderPattern ? CString(pattern, length - 3) : CString(pattern);
    if (listing.end == ListingResult::Failed)
    {
        CString line;
        line.Format(listing.brokeOff ? kBrokenListingLine : kUnlistedLine,
                    static_cast<const char*>(SystemErrorText(listing.error)),
                    static_cast<const char*>(ItemPathOf(folder)));
        m_context.WriteLog(line);
        m_context.FileFailed(folder);
    }
    if (!folderPattern || !listing.HoldsEverything())
        return;
    m_listed.AddFolder(folder);
    for (size_t i = first; i < entries.size(); ++i)
        m_listed.AddEntry(entries[i].ItemPath());
    for (const CString& link : listing.links)
        m_listed.AddEntry(link);
}

void CBackupRun::BackupEntry(const CString& path, bool folder, const WalkEntry* entry)
{
    PendingStore pending;
    bool store = false;
    try
    {
        m_context.ShowCurrentFile(path);
        store = DecideBackupFile(*m_services, m_cache, m_settings, path, folder, pending,
                                 &m_lookup, &m_copies, &m_forms);
        for (const CString& link : m_copies.TakeLinks())
            LogPath(kCopyBehindLinkLine, link);
        // An unchanged entry counts here; one to store once its store ended.
        if (!store)
            m_context.FileStarted(path);
    }
    catch (const CSqlException& e)
    {
        // The cache could not tell: the file is not stored in this run, and
        // says so.
        m_context.FileStarted(path);
        m_context.WriteDebugLog(e);
        CountFailed(path);
    }
    catch (...)
    {
        m_context.FileStarted(path);
        CountFailed(path);
    }
    if (store)
    {
        // The length its source has now: the stamp's low half (the file's
        // own record), the listing's high half.
        DWORD sizeLow = 0;
        if (!folder && entry != nullptr && ParseStampSizeLow(pending.stamp, sizeLow))
        {
            pending.size = (static_cast<uint64_t>(entry->sizeHigh) << 32) | sizeLow;
            pending.sizeKnown = true;
        }
        HoldStore(pending);
    }
    NoteServiceGone();
}

void CBackupRun::HoldStore(PendingStore& pending)
{
    try
    {
        WriteAheadForm(m_forms, pending);
    }
    catch (const CSqlException& e)
    {
        // Without its row written ahead no copy may be put in place: not
        // stored in this run, its earlier copy and row as they were.
        m_context.FileStarted(pending.path);
        m_context.WriteDebugLog(e);
        CountFailed(pending.path);
        return;
    }
    m_held.push_back(std::move(pending));
    ReleaseHeld(false);
}

void CBackupRun::ReleaseHeld(bool now)
{
    if (m_held.empty())
        return;
    // The workers are kept in files: a batch goes as soon as they run
    // short (at the run's start, or after a walk through unchanged files).
    if (!now && m_held.size() < kHeldBatch &&
        m_workers->Waiting() >= static_cast<size_t>(std::max(1, m_context.storeWorkers)))
        return;
    // A commit that fails ends the run: nothing of the batch is stored.
    if (m_rows != nullptr)
        m_rows->CommitWrittenAhead();
    std::vector<PendingStore> batch;
    batch.swap(m_held);
    for (PendingStore& pending : batch)
        m_workers->Submit(std::move(pending), m_finished);
}

void CBackupRun::CountFailed(const CString& path)
{
    m_context.WriteLog(LanguageLine(kErrorAtKey, kErrorAtText, path));
    m_context.FileFailed(path);
}

WorkOutcome CBackupRun::Store(PendingStore& file)
{
    file.begun = true;
    if (StorePendingFile(*m_services, m_settings, file))
        return WorkOutcome::Done;
    // A store the stop cut off is not handled: the next run stores it.
    return m_context.backupWorker.IsStopRequested() ? WorkOutcome::NotDone : WorkOutcome::Failed;
}

void CBackupRun::Finish(const FinishedWork<PendingStore>& done)
{
    const PendingStore& file = done.item;
    const bool stored = done.outcome == WorkOutcome::Done;
    if (!stored)
    {
        // What was written ahead is undone, unless the store may have put
        // its copy in place after all: that row stays in flight, for the
        // next run to look at the copy.
        if (!file.begun || !file.content.maybePlaced)
        {
            try
            {
                AbandonStoredForm(m_forms, file);
            }
            catch (const CSqlException& e)
            {
                m_context.WriteDebugLog(e);
            }
        }
        // Not begun, or cut off by the stop: not handled, so not counted.
        if (done.outcome == WorkOutcome::NotDone)
            return;
    }
    m_context.FileStarted(file.path);
    try
    {
        // The form first: the copy in place is in the run's form whatever
        // becomes of its cache row.
        if (stored)
            RecordStoredForm(m_forms, file);
    }
    catch (const CSqlException& e)
    {
        // The copy is in place with its row written ahead (a restore takes
        // it, unchecked, and the next run checks it); without its check
        // the cache must not trust it, and the run did not end well.
        m_context.WriteDebugLog(e);
        LogPath(kCheckNotRecordedLine, file.path);
        m_context.FileFailed(file.path);
        return;
    }
    try
    {
        RecordStoreOutcome(m_context, m_cache, file, stored);
    }
    catch (const CSqlException& e)
    {
        // A stored file without its cache row is stored again next run;
        // until then the cache does not know it, which is a failure of this
        // run. (A failed store was counted before the cache was touched.)
        m_context.WriteDebugLog(e);
        if (stored)
            CountFailed(file.path);
    }
    // Outside the file's own catch: a commit that fails ends the run.
    if (m_rows != nullptr)
        m_rows->CommitIfDue();
    NoteServiceGone();
}

bool CBackupRun::OpenDestination(const CString& destination)
{
    if (!m_destination.Open(destination))
    {
        const CRunDestination::Refusal refusal = m_destination.GetRefusal();
        CString line;
        line.Format(kSettingsRefusedLine, static_cast<const char*>(m_destination.RefusedFolder()),
                    refusal == CRunDestination::Refusal::Link ? "its path leads through a link"
                    : refusal == CRunDestination::Refusal::Owner
                        ? "it belongs to another user (its owner must be you, SYSTEM or the "
                          "Administrators)"
                    : refusal == CRunDestination::Refusal::Unprotected
                        ? "it cannot be made yours alone"
                        : static_cast<const char*>(SystemErrorText(m_destination.GetError())));
        m_context.WriteLog(line);
        return false;
    }
    if (!m_destination.KeepsPermissions())
        LogPath(kNoPermissionsLine, destination);
    // Each file of the Settings folder before it is used: one others had a
    // hand in is set aside and made anew. The databases SQLite opens by
    // name (the cache, the record, its copy) are weighed right before it
    // does, their journals with them (CRunDestination::ReadyForSqlite).
    bool refused = false;
    for (const char* name : {"Profile.prb", "FormsCopy.prb", "Profile.new.prb"})
    {
        CString setAside;
        refused = refused || m_destination.CheckSettingsFile(name, setAside) ==
                                 CRunDestination::FileVerdict::Refused;
    }
    LogWeighedFiles(destination);
    if (refused)
        return false;
    CString problem;
    if (!m_destination.WriteProfileCopy(m_context.profilePath, problem))
        LogPath(kProfileCopyFailedLine, problem);
    return true;
}

bool CBackupRun::OpenCache(const CString& destination)
{
    const CString cacheFile = GetCacheFilePath(destination);
    const bool ready =
        m_destination.ReadyForSqlite("Cache.prb") != CRunDestination::FileVerdict::Refused;
    LogWeighedFiles(destination);
    if (!ready)
        return false;
    try
    {
        const RunCacheOpening opening =
            OpenRunCache(m_cache, cacheFile, m_destination.HeldSettings());
        if (!opening.setAside.IsEmpty())
        {
            CString line;
            line.Format(kCacheSetAsideLine, static_cast<const char*>(cacheFile),
                        static_cast<const char*>(opening.damage),
                        static_cast<const char*>(opening.setAside));
            m_context.WriteLog(line);
        }
        // Its journal truncated at each commit, not deleted: the name stays
        // the user's file through the run. A new cache's went at SQLite's
        // first read: held again.
        if (m_destination.IsHeld())
        {
            m_cache.Execute("PRAGMA journal_mode=TRUNCATE;");
            if (m_destination.HoldJournal("Cache.prb") == CRunDestination::FileVerdict::Refused)
                throw CSqlException(CSQL_ERROR, "its journal cannot be held", false);
        }
        LogWeighedFiles(destination);
        return true;
    }
    catch (const CSqlException& e)
    {
        LogWeighedFiles(destination);
        m_context.WriteDebugLog(e);
        CString line;
        line.Format(kNoCacheLine, static_cast<const char*>(cacheFile), e.GetErrorMessage());
        m_context.WriteLog(line);
        return false;
    }
}

void CBackupRun::LogWeighedFiles(const CString& destination)
{
    for (const CRunDestination::WeighedFile& file : m_destination.TakeWeighed())
    {
        CString line;
        if (file.setAside.IsEmpty())
            line.Format(kSettingsRefusedLine,
                        static_cast<const char*>(destination + "Settings\\" + file.name),
                        "others may have changed it, and it cannot be set aside");
        else
            line.Format(kForeignSettingsFileLine, static_cast<const char*>(destination),
                        static_cast<const char*>(file.name),
                        static_cast<const char*>(file.setAside));
        m_context.WriteLog(line);
    }
}

void CBackupRun::OpenFormRecord(const CString& destination)
{
    CStoredForms::RunOpening opening;
    try
    {
        opening = m_formRecord.OpenForRun(destination, &m_destination);
    }
    catch (const CSqlException&)
    {
        LogWeighedFiles(destination);
        throw;
    }
    LogWeighedFiles(destination);
    CString line;
    if (!opening.setAside.IsEmpty())
        line.Format(opening.fromCopy ? kFormRecordRebuiltLine : kFormRecordSetAsideLine,
                    static_cast<const char*>(opening.setAside));
    else if (opening.fromCopy)
        line = kFormRecordMissingLine;
    m_context.WriteLog(line);
    m_forms.wanted = m_formRecord.FormFor(m_settings.compress, m_settings.encrypt,
                                          m_settings.password);
    RecoverCutOffRun(destination);
    m_formRecord.PrepareRecordedAs(m_forms.wanted);
    m_context.storedForms = &m_forms;
}

void CBackupRun::RecoverCutOffRun(const CString& destination)
{
    CSqlTransaction rows(m_formRecord.Database());
    const CutOffStores found = RecoverCutOffStores(m_formRecord, destination, m_settings.password,
                                                   [this] { return m_gate.GoOn(); });
    rows.Commit();
    if (found.rows == 0)
        return;
    CString line;
    line.Format(kCutOffStoresLine, found.rows, found.recorded, found.undone, found.unsure);
    m_context.WriteLog(line);
}

void CBackupRun::NoteServiceGone()
{
    if (m_pipe.HasGivenUp() && !m_serviceGoneLogged)
    {
        m_serviceGoneLogged = true;
        m_context.WriteLog(kServiceGoneLine);
    }
}

void CBackupRun::LogPath(const char* format, const char* path)
{
    CString line;
    line.Format(format, path);
    m_context.WriteLog(line);
}

void CBackupRun::DumpDatabase(const ProfileItem& item)
{
    if (m_context.databaseDump)
    {
        m_context.databaseDump->RunDatabaseBackups(item);
        return;
    }
    CountFailed(item.path);
}

CString CBackupRun::LanguageLine(const char* key, const char* text, const char* path)
{
    return m_context.GetLanguageText(key, text) + " " + path + "\r\n\r\n";
}

} // namespace

void PriorityForLevel(DWORD level, DWORD& priorityClass, int& threadPriority)
{
    priorityClass = level < 7 ? IDLE_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS;
    switch (level)
    {
    case 1:
        threadPriority = THREAD_PRIORITY_IDLE;
        break;
    case 2:
    case 7:
        threadPriority = THREAD_PRIORITY_LOWEST;
        break;
    case 3:
    case 8:
        threadPriority = THREAD_PRIORITY_BELOW_NORMAL;
        break;
    case 4:
    case 9:
        threadPriority = THREAD_PRIORITY_NORMAL;
        break;
    case 5:
    case 10:
        threadPriority = THREAD_PRIORITY_ABOVE_NORMAL;
        break;
    default:
        threadPriority = THREAD_PRIORITY_HIGHEST;
        break;
    }
}

void ApplyPriorityLevel(DWORD level)
{
    DWORD priorityClass;
    int threadPriority;
    PriorityForLevel(level, priorityClass, threadPriority);
    SetPriorityClass(GetCurrentProcess(), priorityClass);
    SetThreadPriority(GetCurrentThread(), threadPriority);
}

int ApplyPriorityLevel()
{
    DWORD level = setting::DefaultPriorityLevel;
    ReadSettingDword(setting::PriorityLevel, level);
    ApplyPriorityLevel(level);
    DWORD priorityClass;
    int threadPriority;
    PriorityForLevel(level, priorityClass, threadPriority);
    return threadPriority;
}

HANDLE StartProcess(const char* commandLine, WORD showState)
{
    // CreateProcessA may write into the command line: a copy of its own.
    std::vector<char> line(commandLine, commandLine + strlen(commandLine) + 1);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEOFFFEEDBACK | STARTF_USESTDHANDLES;
    startup.wShowWindow = showState;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

bool RunProcessAndWait(const char* commandLine, DWORD timeoutMs, WORD showState)
{
    HANDLE process = StartProcess(commandLine, showState);
    if (!process)
        return false;
    WaitForSingleObject(process, timeoutMs);
    CloseHandle(process);
    return true;
}

CString VolumeInfoCommand(char drive, const char* user, bool grant)
{
    CString line;
    if (grant)
        line.Format("cacls \"%c:\\System Volume Information\" /E /G \"%s\":F", drive, user);
    else
        line.Format("cacls \"%c:\\System Volume Information\" /E /R \"%s\"", drive, user);
    return line;
}

namespace
{
void RunVolumeInfoCommands(DWORD wanted, bool grant)
{
    const DWORD drives = wanted & GetLogicalDrives() & ~3u;
    if (!drives)
        return;
    char user[256] = {};
    DWORD size = sizeof(user);
    if (!GetUserNameA(user, &size))
        return;
    if (FAILED(CoInitialize(nullptr)))
        return;
    // The commands of all drives run side by side (each touches its own
    // drive) and are waited for together: starting a program costs about
    // 50 ms under Wine, one after the other a fixed share of every run.
    // The process's error mode, which the children inherit: no box asking
    // for a disk in an empty drive.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    std::vector<HANDLE> started;
    for (int bit = 2; bit < 26; ++bit)
    {
        if (!(drives & (1u << bit)))
            continue;
        HANDLE process =
            StartProcess(VolumeInfoCommand(static_cast<char>('A' + bit), user, grant), SW_HIDE);
        if (process)
            started.push_back(process);
    }
    SetErrorMode(previous);
    if (!started.empty())
        WaitForMultipleObjects(static_cast<DWORD>(started.size()), started.data(), TRUE,
                               kVolumeInfoWaitMs);
    for (HANDLE process : started)
        CloseHandle(process);
    CoUninitialize();
}
} // namespace

DWORD DrivesNeedingVolumeInfoAccess(const CArray<ProfileItem>& items)
{
    DWORD drives = 0;
    for (int i = 0; i < items.GetSize(); ++i)
    {
        const ProfileItem& item = items[i];
        if (!item.checked || item.type != PROFILE_ITEM_FILES || item.path.GetLength() < 2 ||
            item.path[1] != ':' || !IsDriveLetter(item.path[0]))
            continue;
        const char letter = static_cast<char>(item.path[0] & ~0x20); // upper case
        const CString folder = CString(letter, 1) + ":\\System Volume Information";
        const CString source = WithoutBackslash(item.path);
        if (IsSameOrInside(folder, source) || IsSameOrInside(source, folder))
            drives |= 1u << (letter - 'A');
    }
    return drives & ~3u;
}

void GrantVolumeInfoAccess(DWORD drives)
{
    RunVolumeInfoCommands(drives, true);
}

void RevokeVolumeInfoAccess(DWORD drives)
{
    RunVolumeInfoCommands(drives, false);
}

unsigned __stdcall BackupThreadProc(void* parameter)
{
    CRunContext& context = *static_cast<CRunContext*>(parameter);
    const int threadPriority = ApplyPriorityLevel();
    BackupOutcome outcome = kBackupFailed;
    try
    {
        CBackupRun run(context, threadPriority);
        outcome = run.Run();
    }
    catch (CException* e)
    {
        // Socket errors of the web-site dump are thrown as heap objects.
        delete e;
        context.WriteLog(kEndedEarlyLine);
    }
    catch (...)
    {
        context.WriteLog(kEndedEarlyLine);
    }
    context.scheduled.store(0);
    MessageBeep(static_cast<UINT>(-1));
    if (context.window)
        PostMessageA(context.window, WM_BACKUP_FINISHED, outcome, 0);
    return 0;
}
