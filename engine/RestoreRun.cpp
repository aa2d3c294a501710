#include "engine/RestoreRun.h"

#include "engine/BackupRun.h"
#include "engine/DestinationTree.h"
#include "engine/FileSystem.h"
#include "engine/FileWalk.h"
#include "engine/FileWorkers.h"
#include "engine/FormRecordSearch.h"
#include "engine/LogFile.h"
#include "engine/PipeClient.h"
#include "engine/RunGate.h"
#include "engine/Settings.h"
#include "engine/SqlDB.h"
#include "engine/StoredCopies.h"
#include "engine/StoredFile.h"
#include "engine/StoredForms.h"
#include "engine/StoredTree.h"
#include "foundation/Exception.h"
#include "foundation/Sync.h"

#include <atomic>
#include <cstring>
#include <optional>

const char* const kRestoreOtherPasswordLine =
    "Files not restored: %ld. The password of the profile is not the one they were stored "
    "with.\r\n\r\n";
const char* const kRestoreDamagedLine = "Stored copy damaged, not restored: %s\r\n\r\n";
const char* const kRestoreDamagedOrOtherPasswordLine =
    "Stored copy not restored, it is damaged or stored with another password than the "
    "profile's: %s\r\n\r\n";
const char* const kRestoreUndecodableLine =
    "Stored copy not restored, it cannot be decoded with the profile's settings (damaged, or "
    "stored with other settings): %s\r\n\r\n";
const char* const kRestoreFormsFromCopyLine =
    "The record of stored forms %s cannot be read (%s): the files are checked by its copy of "
    "the last backup that ended well, and those it does not check are not restored.\r\n\r\n";
const char* const kRestoreUncheckedLine =
    "Stored copy not restored, no readable record checks it: %s\r\n\r\n";
const char* const kRestoreFormsUnreadableLine =
    "The record of stored forms %s cannot be read (%s) and no good copy of it is kept: nothing "
    "is restored, as nothing could be checked. Files not restored: %ld.\r\n\r\n";
const char* const kRestoreNoRowLine =
    "Stored copy not restored, the record of its destination does not describe it: "
    "%s\r\n\r\n";
const char* const kRestoreCutOffLine =
    "Stored copy not restored, its store was cut off and what is there is not whole: "
    "%s\r\n\r\n";
const char* const kRestoreNotCheckedLine =
    "Restored without a check, its store was cut off before its check was recorded (it is "
    "whole in the form its record names): %s\r\n\r\n";
const char* const kRestoreOlderLine =
    "Restored an older version: the stored copy is the one before its last store, whose copy "
    "is gone (the next backup stores the file again): %s\r\n\r\n";
const char* const kRestoreForeignLine =
    "The record of stored forms %s belongs to another user of this machine: nothing is "
    "restored, as nothing could be checked. Files not restored: %ld.\r\n\r\n";
const char* const kRestoreOwnerLine =
    "Not restored, it or a folder on its way belongs to another user of this machine: "
    "%s\r\n\r\n";
const char* const kRestoreNoUserLine =
    "The user's account cannot be read: nothing is restored, as no owner could be "
    "weighed.\r\n\r\n";
const char* const kRestoreTemporaryLine =
    "Not restored, a temporary file of an interrupted store: %s\r\n\r\n";
const char* const kRestoreServiceGoneLine = "The Brindlewox service does not answer: the restore "
                                            "asks it nothing more. Entries not restored: %ld.\r\n\r\n";

namespace
{
bool EndsWithBackslash(const CString& path)
{
    return !path.IsEmpty() && path[path.GetLength() - 1] == '\\';
}

// See CRestoreForms::OwnersLength, for a stored path no record describes.
int UnrecordedOwnersLength(const CString& storedPath, const CString& profileDestination)
{
    const CString destination = WithoutBackslash(profileDestination);
    if (IsSameOrInside(storedPath, destination))
        return destination.GetLength();
    if (IsFolderOrMissing(storedPath))
        return WithoutBackslash(storedPath).GetLength();
    return WithoutBackslash(FolderPartOf(storedPath)).GetLength();
}

// The stored form and the password of the profile's settings row; without a
// readable row they stay "plain, no password".
ProfileSettings ReadStoredForm(CRunContext& context)
{
    ProfileSettings settings;
    try
    {
        CProfileDB(context.profilePath).LoadSettings(settings);
    }
    catch (const CSqlException& e)
    {
        context.WriteDebugLog(e);
    }
    return settings;
}

// What a way of decoding a copy stands for.
enum class TryKind
{
    Checked,   // a recorded copy, put in place only when it gives its check
    Unchecked, // a row recorded before checks were kept: its form, unchecked
    CutOff,    // a store written ahead whose check never came: whole in its form
    Earlier,   // the copy before the last store, by its check: an older version
    Profile,   // no record at all: the profile's settings, as always
};

// One way of decoding a copy, and what its bytes must be.
struct RestoreTry
{
    BOOL compress = FALSE;
    BOOL encrypt = FALSE;
    TryKind kind = TryKind::Profile;
    // The check the decoded file must match; none: unchecked.
    ContentCheck expected[TransferCheck::kMostExpected];
    int expectedCount = 0;
};

// One entry to restore: its ways of decoding, tried in turn, each with the
// profile's password, until one gives a whole file.
struct RestoreEntry
{
    CString path{""};
    static constexpr int kMostTries = 3;
    RestoreTry tries[kMostTries];
    int tryCount = 0;
    int used = -1;                // the try that gave the file, once restored
    bool recorded = false;        // a row of the record describes it
    bool passwordDiffers = false; // a form of its row is under another password
    bool foreign = false;         // it, or a folder on its way, is another user's

    void AddTry(BOOL compress, BOOL encrypt, const CString& password, TryKind kind,
                const ContentCheck* expected = nullptr)
    {
        // Encryption counts only with a password: a try without one is the
        // unencrypted form.
        const BOOL encrypting = encrypt && !password.IsEmpty() ? TRUE : FALSE;
        if (tryCount == kMostTries)
            return;
        RestoreTry& added = tries[tryCount++];
        added.compress = compress ? TRUE : FALSE;
        added.encrypt = encrypting;
        added.kind = kind;
        if (expected != nullptr)
            added.expected[added.expectedCount++] = *expected;
    }
};

// Who weighs the owners below a restore's destination: the user (a SID),
// and how many characters of a stored path name the folder weighed from
// (0: none).
struct RestoreOwners
{
    PSID user = nullptr;
    int length = 0;
};

// The restore of one entry in one form: shows the path, then the service
// restores it, or this program for the network. `sent` and `cancel` as for
// PipeRestoreFile (`sent` always true for the network).
int RequestRestore(CRunContext& context, const RestoreEntry& entry, const RestoreTry& form,
                   const CString& targetRoot, const CString& password, HANDLE cancel, bool& sent,
                   const RestoreOwners& owners)
{
    // A copy no check may vouch for is still decoded to its end: a
    // compressed one only whole (its stream's own checks), nothing of it
    // written otherwise.
    context.ShowCurrentFile(entry.path);
    sent = true;
    if (IsNetworkLocation(entry.path) || IsNetworkLocation(targetRoot))
    {
        // The service never touches the network: a stored tree or a target
        // there is this program's to read and write, with the user's logon.
        // The network is the user's own share, read and written by name; a
        // side on a drive is walked by handles as the service walks it: the
        // stored copy read through a tree that follows no link and weighs
        // owners, the target's folders made through one.
        CTransferSource opened;
        bool damaged = false;
        TransferCheck check;
        for (int i = 0; i < form.expectedCount; ++i)
            check.Expect(form.expected[i]);
        bool isOpen = false;
        if (IsNetworkLocation(entry.path))
            isOpen = opened.Open(entry.path);
        else
        {
            CDestinationTree stored("", nullptr);
            stored.SetMakesMissing(false);
            stored.WeighOwnersFrom(entry.path.Left(owners.length), owners.user);
            isOpen = opened.OpenThrough(stored, entry.path);
            if (!isOpen && stored.LastRefusal() == CDestinationTree::Refusal::Owner)
                return kPipeForeign;
        }
        if (!isOpen)
            return kPipeFailed;
        CDestinationTree target("", nullptr);
        std::optional<CDestinationScope> throughTarget;
        if (!IsNetworkLocation(targetRoot))
            throughTarget.emplace(target);
        if (TransferFromSource(opened, StoredCopyPath(targetRoot, entry.path), form.compress,
                               form.encrypt, password, kTransferRestore, &damaged, &check))
            return kPipeDone;
        return damaged ? kPipeDamaged : kPipeFailed;
    }
    const HANDLE stop = context.restoreWorker.GetStopEvent();
    if (context.restoreService != nullptr)
        return context.restoreService->RestoreFile(entry.path, targetRoot, form.compress,
                                                   form.encrypt, password, stop, cancel, sent,
                                                   form.expected, form.expectedCount,
                                                   owners.length);
    return PipeRestoreFile(entry.path, targetRoot, form.compress, form.encrypt, password, stop,
                           &sent, cancel, form.expected, form.expectedCount, owners.length);
}

// Why an entry is not sent at all.
enum class Refusal
{
    None,
    OtherPassword, // its row names another password, and nothing else may decode it
    Unchecked,     // the record is read from its copy, which does not check this copy
    NoRow,         // a readable record does not describe it
    CutOff,        // its store was cut off, and what is there cannot be whole
};

// The line of an entry refused (but for another password's); format: the
// stored path.
const char* RefusalLine(Refusal refusal)
{
    switch (refusal)
    {
    case Refusal::Unchecked:
        return kRestoreUncheckedLine;
    case Refusal::NoRow:
        return kRestoreNoRowLine;
    default:
        return kRestoreCutOffLine;
    }
}

// The record a run's stored copies are decoded and checked by (see
// RestoreRun.h).
class CRestoreForms
{
public:
    CRestoreForms(CRunContext& context, const CString& storedPath, const ProfileSettings& profile)
        : m_context(context), m_profile(profile)
    {
        CString destination;
        CString key;
        const RecordSearch search = FindStoredFormRecord(storedPath, destination, key);
        m_ownersLength = UnrecordedOwnersLength(storedPath, profile.destination);
        if (search == RecordSearch::Found || search == RecordSearch::Foreign)
            m_ownersLength = WithoutBackslash(destination).GetLength();
        if (search == RecordSearch::Foreign)
        {
            // Never read, never guessed around: nothing is restored.
            m_wholeDestination = key.IsEmpty();
            m_recordFile = GetFormsFilePath(destination);
            m_foreign = true;
            return;
        }
        if (search == RecordSearch::None)
        {
            // No record: a destination chosen whole is told by its cache.
            CString folder = storedPath;
            if (!EndsWithBackslash(folder))
                folder += '\\';
            m_wholeDestination = FileExists(folder + "Settings\\Cache.prb");
            return;
        }
        m_wholeDestination = key.IsEmpty();
        m_key = key;
        CString problem;
        try
        {
            m_opening = m_record.OpenToRestore(destination, problem);
        }
        catch (const CSqlException& e)
        {
            m_opening = RecordOpening::Unreadable;
            problem = e.GetErrorMessage();
        }
        m_destinationLength = destination.GetLength();
        m_recordFile = GetFormsFilePath(destination);
        m_problem = problem;
        if (m_opening == RecordOpening::Copy)
        {
            CString line;
            line.Format(kRestoreFormsFromCopyLine, static_cast<const char*>(m_recordFile),
                        static_cast<const char*>(problem));
            m_context.WriteLog(line);
        }
    }

    // Whether nothing under the stored path may be sent at all: the record
    // cannot be read, or every copy there is encrypted and the profile's
    // password passes no check of the record (a typo; a profile loaded
    // from a destination, whose copy holds none). A restore then writes
    // nothing, rather than a tree of empty folders.
    bool RefusesEverything()
    {
        if (m_opening == RecordOpening::Unreadable || m_foreign)
            return true;
        if (!m_record.IsOpen())
            return false;
        try
        {
            const CStoredForms::CopyCounts counts = m_record.CountUnder(m_key);
            return counts.encrypted > 0 && counts.plain == 0 && counts.encryptedUnchecked == 0 &&
                   !m_record.MayPassAnyCheck(m_profile.password);
        }
        catch (const CSqlException& e)
        {
            // Each file is weighed as it comes instead.
            m_context.WriteDebugLog(e);
        }
        return false;
    }
    bool Unreadable() const { return m_opening == RecordOpening::Unreadable; }
    // The record belongs to another user of this machine.
    bool Foreign() const { return m_foreign; }
    // Whether the record knows a password the profile's is not: a copy that
    // no form gives back may have been stored with it (a re-store under
    // that password cut off) rather than be damaged.
    bool KnowsOtherPassword()
    {
        if (m_otherPasswordKnown < 0)
        {
            m_otherPasswordKnown = 0;
            try
            {
                m_otherPasswordKnown = m_record.IsOpen() &&
                                               m_record.FailsSomeCheck(m_profile.password)
                                           ? 1
                                           : 0;
            }
            catch (const CSqlException& e)
            {
                m_context.WriteDebugLog(e);
            }
        }
        return m_otherPasswordKnown == 1;
    }
    // The stored path chosen is a destination: its Settings folder is left.
    bool IsWholeDestination() const { return m_wholeDestination; }
    // How many characters at the start of the stored path name the folder at
    // and below which owners are weighed: the destination (the record's; with
    // no record, the profile's when the path lies in it, else the folder
    // chosen, or a file's own folder). What another user owns there (the
    // destination itself rebuilt by him, a folder or a copy he put in it)
    // is never read as the user's.
    int OwnersLength() const { return m_ownersLength; }
    const CString& RecordFile() const { return m_recordFile; }
    const CString& Problem() const { return m_problem; }

    // The entry's plan: its tries and checks, or why it is not sent.
    // `listed`: the stored copy as its folder's listing gave it (null: not
    // known).
    Refusal Plan(const CString& storedPath, RestoreEntry& entry, const WalkEntry* listed)
    {
        entry.path = storedPath;
        const CString& password = m_profile.password;
        StoredCopyRow row;
        if (!Lookup(storedPath, row))
        {
            if (m_opening == RecordOpening::Copy)
                return Refusal::Unchecked;
            // A readable record describes every copy its backups wrote
            // (each form is written ahead): one it does not is no copy of
            // theirs to guess at.
            if (m_opening == RecordOpening::Record)
                return Refusal::NoRow;
            // Written with no record at all.
            entry.AddTry(m_profile.compress, m_profile.encrypt, password, TryKind::Profile);
            return Refusal::None;
        }
        entry.recorded = true;
        // The record's copy vouches for checks alone: it may be older than
        // the copies it describes.
        const bool checksOnly = m_opening == RecordOpening::Copy;
        const auto add = [&](const StoredForm& form, TryKind kind, const ContentCheck* check)
        {
            // The one before the last store is an older version: another
            // password there does not make this copy another password's.
            if (PasswordDiffers(form))
                entry.passwordDiffers = entry.passwordDiffers || kind != TryKind::Earlier;
            else if (!checksOnly || check != nullptr)
                entry.AddTry(form.compress, form.encrypt, password, kind, check);
        };
        // The copy in place is the current one, or a cut-off store's new
        // one, or (a roll-back) the one before.
        if (row.hasCurrent)
            add(row.current.form, row.current.checked ? TryKind::Checked : TryKind::Unchecked,
                row.current.checked ? &row.current.check : nullptr);
        const bool cutOff = row.inFlight && MayBeWholeCutOffCopy(row, listed);
        if (cutOff)
            add(row.ahead.form, TryKind::CutOff, nullptr);
        if (row.hasEarlier && row.earlier.checked)
            add(row.earlier.form, TryKind::Earlier, &row.earlier.check);
        if (entry.tryCount > 0)
            return Refusal::None;
        if (entry.passwordDiffers)
            return Refusal::OtherPassword;
        if (checksOnly)
            return Refusal::Unchecked;
        return Refusal::CutOff;
    }

private:
    // Whether the copy of a store cut off may be its new copy, whole: a
    // compressed one tells by its stream's own checks as it is decoded; an
    // uncompressed one holds any bytes, so it must have the length its
    // source had and not carry the time of the earlier copy of its form.
    static bool MayBeWholeCutOffCopy(const StoredCopyRow& row, const WalkEntry* listed)
    {
        if (row.ahead.form.compress)
            return true;
        if (listed == nullptr || !row.ahead.sizeKnown || listed->Size() != row.ahead.size)
            return false;
        return row.current.form != row.ahead.form ||
               !CarriesEarlierCopysTime(row, listed->lastWrite);
    }

    bool Lookup(const CString& storedPath, StoredCopyRow& row)
    {
        if (!m_record.IsOpen() || storedPath.GetLength() <= m_destinationLength)
            return false;
        try
        {
            return m_record.Lookup(storedPath.Mid(m_destinationLength), row);
        }
        catch (const CSqlException& e)
        {
            m_context.WriteDebugLog(e);
            return false;
        }
    }

    bool PasswordDiffers(const StoredForm& form)
    {
        try
        {
            return m_record.PasswordDiffers(form, m_profile.password);
        }
        catch (const CSqlException& e)
        {
            // The check cannot be read: the bytes' own check decides.
            m_context.WriteDebugLog(e);
            return false;
        }
    }

    CRunContext& m_context;
    const ProfileSettings& m_profile;
    CStoredForms m_record;
    RecordOpening m_opening = RecordOpening::None;
    CString m_key{""};
    CString m_recordFile{""};
    CString m_problem{""};
    int m_destinationLength = 0;
    int m_ownersLength = 0;
    bool m_wholeDestination = false;
    int m_otherPasswordKnown = -1; // not asked yet
    bool m_foreign = false;
};

// A failed entry: one log line and one count.
void RecordFailure(CRunContext& context, const CString& storedPath)
{
    context.WriteLog(context.GetLanguageText(kErrorAtKey, kErrorAtText) + " " + storedPath +
                     "\r\n\r\n");
    context.RestoreFailed();
}


// The entries of one run, restored on the run's restore workers (several
// requests to the service at once, each worker over a connection it keeps)
// and recorded on the run's own thread as they end.
//
// The give-up, as the backup's (CPipeFileService): the first request the
// service leaves unanswered (no service, no free instance in all of the
// sender's waits, no reply in time, a server that is not the service) sets
// the run's cancel event before it lets go of its pipe, which ends the
// requests under way on the other workers at once; from then on no request
// is sent. That first entry is logged as any failure; every other entry
// left is counted as not restored without a line of its own, and one line
// at the end says why and how many failed. A request the stop event ended
// is not unanswered: the run is ending, the service may be fine.
class CRestoreRun
{
public:
    CRestoreRun(CRunContext& context, const CString& stored, const CString& target,
                const ProfileSettings& settings)
        : m_context(context), m_stored(stored), m_target(target), m_settings(settings),
          m_forms(context, stored, m_settings),
          m_workers([this](RestoreEntry& entry) { return Restore(entry); },
                    context.restoreWorker, nullptr),
          m_finished([this](const FinishedWork<RestoreEntry>& done) { Finish(done); })
    {
        // Without the event the give-up still keeps further requests from
        // being sent; only those under way then wait out their own limits.
        m_cancel.Attach(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        m_workers.Start(context.restoreWorkers, ::GetThreadPriority(::GetCurrentThread()));
        m_refusedAll = m_forms.RefusesEverything();
        m_tree.SetMakesMissing(false);
        m_tree.SetListsLevels(true);
        // Without the user's SID no owner could be weighed for him: nothing
        // is read then.
        if (!ReadProcessUser(m_user))
        {
            m_context.WriteLog(kRestoreNoUserLine);
            m_refusedAll = true;
        }
        m_owners.user = m_user.empty() ? nullptr : m_user.data();
        m_owners.length = m_forms.OwnersLength();
        m_tree.WeighOwnersFrom(m_stored.Left(m_owners.length), m_owners.user);
    }

    // One entry of the walk; a folder's listed path loses its backslash.
    // False for a folder not to walk into (a destination's Settings).
    // After the give-up an entry is only counted; so is a file no form of
    // which may be tried. When the stored path may have nothing sent at
    // all, every file is counted, and no folder made.
    bool Submit(const WalkEntry& entry)
    {
        const CString path = entry.ItemPath();
        if (entry.IsFolder() && IsDestinationSettings(path))
            return false;
        if (m_refusedAll)
        {
            if (entry.IsFolder())
                return true;
            RestoreEntry refused;
            if (!m_forms.Unreadable())
            {
                m_forms.Plan(path, refused, &entry);
                if (refused.passwordDiffers)
                    ++m_otherPassword;
            }
            NotRestored();
            return true;
        }
        RestoreEntry restore;
        if (!entry.IsFolder() && IsLeftTemporaryFile(path))
        {
            // A store's temporary file that a killed process left: no
            // copy of anything the user had (the next backup removes it).
            LogPath(kRestoreTemporaryLine, path);
            return true;
        }
        if (entry.IsFolder())
        {
            m_folders.Add(path, StoredCopyPath(m_target, path));
            // A folder has no form: made as it is, asked with the profile's.
            restore.path = path;
            restore.AddTry(m_settings.compress, m_settings.encrypt, m_settings.password,
                           TryKind::Profile);
        }
        else
        {
            const Refusal refusal = m_forms.Plan(path, restore, &entry);
            if (refusal != Refusal::None)
            {
                // Another password's files are counted with one line at
                // the end; every other refusal has a line of its own.
                if (refusal == Refusal::OtherPassword)
                    ++m_otherPassword;
                else
                    LogPath(RefusalLine(refusal), path);
                NotRestored();
                return true;
            }
        }
        if (m_givenUp.load())
        {
            NotRestored();
            return true;
        }
        m_workers.Submit(restore, m_finished);
        return true;
    }

    // Lists a stored folder for the walk, as a backup lists its sources:
    // what the listing left out is logged and counted, a link is named and
    // never followed. On a drive the folder is walked to from the drive's
    // root by handles and listed through its held handle, so a link in the
    // place of a stored folder, or on the way to one, is never listed
    // through.
    void List(const char* pattern, std::vector<WalkEntry>& entries)
    {
        ListingResult listing;
        const size_t length = strlen(pattern);
        const bool folder = length > 4 && strcmp(pattern + length - 4, "\\*.*") == 0;
        // A single file chosen is its own listing; the service opens it as
        // it opens any stored copy.
        if (IsNetworkLocation(pattern) || !folder)
            ListEntries(pattern, m_context.engineBusy, entries, &listing);
        else
            ListHeldFolder(m_tree, CString(pattern, static_cast<int>(length) - 3),
                           m_context.engineBusy, entries, &listing);
        // A link in a stored tree is none of the backup's (it stores no
        // link): what it leads to is not restored, and counted.
        for (const CString& link : listing.links)
        {
            LogPath(kLinkNotFollowedLine, link);
            NotRestored();
        }
        for (const CString& unnamed : listing.unnamed)
        {
            LogPath(kUnnamedLine, unnamed);
            NotRestored();
        }
        // A folder reached through a link is named and counted above; one
        // of another user's (or on the way through one) by its own entry,
        // whose restore the same weighing refuses.
        if (listing.end != ListingResult::Failed || listing.error == ERROR_CANT_ACCESS_FILE ||
            (folder && m_tree.LastRefusal() == CDestinationTree::Refusal::Owner))
            return;
        CString line;
        line.Format(listing.brokeOff ? kBrokenListingLine : kUnlistedLine,
                    static_cast<const char*>(SystemErrorText(listing.error)),
                    static_cast<const char*>(folder ? CString(pattern, static_cast<int>(length) - 4)
                                                    : CString(pattern)));
        m_context.WriteLog(line);
        NotRestored();
    }

    // Until every entry handed out has ended and is recorded; then, unless
    // the worker was stopped, each restored folder gets its stored folder's
    // times and attributes, after everything written into it. The give-up's
    // line last.
    void Drain()
    {
        m_workers.Drain(m_finished);
        CBackupGate gate(m_context.restoreWorker, nullptr);
        m_folders.Apply([&gate] { return gate.GoOn(); });
        if (m_refusedAll && m_forms.Foreign())
        {
            CString line;
            line.Format(kRestoreForeignLine, static_cast<const char*>(m_forms.RecordFile()),
                        m_context.GetDisplay().restoreFailed);
            m_context.WriteLog(line);
        }
        if (m_refusedAll && m_forms.Unreadable())
        {
            CString line;
            line.Format(kRestoreFormsUnreadableLine, static_cast<const char*>(m_forms.RecordFile()),
                        static_cast<const char*>(m_forms.Problem()),
                        m_context.GetDisplay().restoreFailed);
            m_context.WriteLog(line);
        }
        if (m_otherPassword > 0)
        {
            CString line;
            line.Format(kRestoreOtherPasswordLine, m_otherPassword);
            m_context.WriteLog(line);
        }
        if (m_givenUp.load())
        {
            CString line;
            line.Format(kRestoreServiceGoneLine, m_context.GetDisplay().restoreFailed);
            m_context.WriteLog(line);
        }
    }

private:
    // A temporary file of this program's that no row of the record
    // describes (a source of that very name has one).
    bool IsLeftTemporaryFile(const CString& path)
    {
        const int slash = path.ReverseFind('\\');
        if (!IsTemporaryFileName(static_cast<const char*>(path) + slash + 1))
            return false;
        RestoreEntry probe;
        const Refusal refusal = m_forms.Plan(path, probe, nullptr);
        return refusal == Refusal::Unchecked || !probe.recorded;
    }

    // The Settings folder of a destination chosen whole.
    bool IsDestinationSettings(const CString& path) const
    {
        if (!m_forms.IsWholeDestination())
            return false;
        CString settings = m_stored;
        if (!EndsWithBackslash(settings))
            settings += '\\';
        return path.CompareNoCase(settings + "Settings") == 0;
    }

    void LogPath(const char* format, const char* path)
    {
        CString line;
        line.Format(format, path);
        m_context.WriteLog(line);
    }

    // On a restore worker: the entry's forms in turn, until one gives the
    // recorded bytes; a failure other than a damaged copy ends the tries.
    WorkOutcome Restore(RestoreEntry& entry)
    {
        if (m_givenUp.load())
            return WorkOutcome::GivenUp;
        int result = kPipeDamaged;
        bool sent = false;
        for (int i = 0; i < entry.tryCount && result == kPipeDamaged; ++i)
        {
            bool sentNow = true;
            result = RequestRestore(m_context, entry, entry.tries[i], m_target,
                                    m_settings.password, m_cancel.GetHandle(), sentNow, m_owners);
            sent = sent || sentNow;
            entry.used = i;
        }
        if (result == kPipeDone)
            return WorkOutcome::Done;
        if (result == kPipeDamaged)
            return WorkOutcome::Damaged;
        if (result == kPipeForeign)
        {
            entry.foreign = true;
            return WorkOutcome::Failed;
        }
        const bool stopped = m_context.restoreWorker.IsStopRequested();
        // The stop came while the worker waited for the service: nothing of
        // it reached the service, so it is not begun, as an entry still
        // waiting for a worker. One that did and was cut off may or may not
        // have been restored: it counts as not restored.
        if (!sent && stopped)
            return WorkOutcome::NotDone;
        if (result != kPipeNoAnswer || stopped)
            return WorkOutcome::Failed;
        // Unanswered. The first to come back is the one logged: normally the
        // request that found no service, as it raised the event before it
        // returned; one it ended may rarely come back a moment sooner and
        // take its place. Either way each entry is counted once.
        if (m_cancel.GetHandle() != nullptr)
            ::SetEvent(m_cancel.GetHandle());
        return m_givenUp.exchange(true) ? WorkOutcome::GivenUp : WorkOutcome::Failed;
    }

    void Finish(const FinishedWork<RestoreEntry>& done)
    {
        if (done.outcome == WorkOutcome::Done && done.item.used >= 0)
        {
            const TryKind kind = done.item.tries[done.item.used].kind;
            if (kind == TryKind::CutOff)
            {
                LogPath(kRestoreNotCheckedLine, done.item.path);
            }
            else if (kind == TryKind::Earlier)
            {
                // Written, as it is the file's latest that is whole; not
                // the one the record says was stored last.
                LogPath(kRestoreOlderLine, done.item.path);
                NotRestored();
            }
        }
        else if (done.outcome == WorkOutcome::Failed && done.item.foreign)
        {
            LogPath(kRestoreOwnerLine, done.item.path);
            NotRestored();
        }
        else if (done.outcome == WorkOutcome::Failed)
            RecordFailure(m_context, done.item.path);
        else if (done.outcome == WorkOutcome::Damaged)
        {
            if (done.item.passwordDiffers)
            {
                // Stored with another password, and no other form gave its
                // bytes: the other password's restore gives it.
                ++m_otherPassword;
            }
            else
            {
                // Without a record the form is the profile's guess: a copy
                // it cannot decode may be whole, stored with other settings.
                LogPath(!done.item.recorded           ? kRestoreUndecodableLine
                        : m_forms.KnowsOtherPassword() ? kRestoreDamagedOrOtherPasswordLine
                                                       : kRestoreDamagedLine,
                        done.item.path);
            }
            NotRestored();
        }
        else if (done.outcome == WorkOutcome::GivenUp)
            NotRestored();
    }

    void NotRestored() { m_context.RestoreFailed(); }

    CRunContext& m_context;
    const CString m_stored;
    const CString m_target;
    const ProfileSettings m_settings;
    CRestoreForms m_forms;    // the run's thread only
    CWalkedFolders m_folders; // the run's thread only
    CDestinationTree m_tree{"", nullptr}; // the listings', the run's thread only
    std::vector<BYTE> m_user;             // the user's SID
    RestoreOwners m_owners;
    long m_otherPassword = 0; // files of another password not restored
    bool m_refusedAll = false; // nothing under the stored path is sent
    CEvent m_cancel;
    std::atomic<bool> m_givenUp{false};
    // Declared after everything its workers use, so it ends first.
    CFileWorkers<RestoreEntry> m_workers;
    const CFileWorkers<RestoreEntry>::Finished m_finished;
};
} // namespace

unsigned __stdcall RestoreThread(void* parameter)
{
    CRunContext& context = *static_cast<CRunContext*>(parameter);
    BackupOutcome outcome = kBackupFailed;
    {
        CLockGuard lock(context.restoreLock);
        try
        {
            const int ran = RestoreFiles(context);
            const HANDLE stop = context.restoreWorker.GetStopEvent();
            if ((stop != nullptr && ::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) ||
                context.engineBusy.load() == 0)
                outcome = kBackupStopped;
            else if (ran && context.GetDisplay().restoreFailed == 0)
                outcome = kBackupCompleted;
        }
        catch (CException* e)
        {
            delete e;
        }
        catch (...)
        {
            // Nothing may leave the thread; the end message still goes out,
            // as a failed restore.
        }
        context.RestoreEnded();
    }
    if (context.window)
        ::PostMessageA(context.window, WM_RESTORE_FINISHED, outcome, 0);
    return 0;
}

int RestoreFiles(CRunContext& context)
{
    const CString stored = context.whatPath;
    CString target = context.wherePath;
    if (stored.IsEmpty() || target.IsEmpty())
        return 0;
    // The service joins the target and the stored path as they are: without
    // the backslash, E:\R and D\Backup\... would give E:\RD\Backup\..., a
    // folder beside the chosen one.
    if (!EndsWithBackslash(target))
        target += '\\';

    CRestoreRun run(context, stored, target, ReadStoredForm(context));
    CString pattern = stored;
    if (IsFolderOrMissing(stored))
    {
        // The folder itself first: that makes the target folder, even when
        // it is empty. (Its entries need not wait for it: each restore makes
        // the folders above its file.)
        WalkEntry folder;
        folder.path = stored;
        folder.attributes = FILE_ATTRIBUTE_DIRECTORY;
        run.Submit(folder);
        if (!EndsWithBackslash(pattern))
            pattern += '\\';
        pattern += "*.*";
    }

    // Level by level, breadth first: every entry of a level in listing
    // order, then the next level from the folders among them, until a level
    // is empty or the worker is stopped. The listing is this thread's; the
    // restores are the workers', each behind its own stop and pause point.
    CBackupGate gate(context.restoreWorker, nullptr);
    WalkBreadthFirst(
        pattern, context.engineBusy, [&gate] { return gate.GoOn(); }, [](size_t) {},
        [&run](size_t, const WalkEntry& entry) { return run.Submit(entry); },
        [&run](const char* folderPattern, std::vector<WalkEntry>& entries)
        { run.List(folderPattern, entries); });
    run.Drain();
    context.ShowCurrentFile(context.GetLanguageText(kNotActiveKey, kNotActiveText));
    return 1;
}

BOOL LoadRestorePaths(CString& whatPath, CString& wherePath)
{
    const BOOL what = ReadSettingString("WhatRestorePath", whatPath);
    const BOOL where = ReadSettingString("WhereRestorePath", wherePath);
    return what && where;
}
