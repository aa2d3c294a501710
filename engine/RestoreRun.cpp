#include "engine/RestoreRun.h"

#include "engine/FileSystem.h"
#include "engine/FileWalk.h"
#include "engine/FileWorkers.h"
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

const char* const kRestoreOtherPasswordLine =
    "Files not restored: %ld. The password of the profile is not the one they were stored "
    "with.\r\n\r\n";
const char* const kRestoreDamagedLine = "Stored copy damaged, not restored: %s\r\n\r\n";
const char* const kRestoreUndecodableLine =
    "Stored copy not restored, it cannot be decoded with the profile's settings (damaged, or "
    "stored with other settings): %s\r\n\r\n";
const char* const kRestoreFormsUnreadableLine =
    "The record of stored forms %s cannot be read: the files are restored with the profile's "
    "settings.\r\n\r\n";
const char* const kRestoreServiceGoneLine = "The Brindlewox service does not answer: the restore "
                                            "asks it nothing more. Entries not restored: %ld.\r\n\r\n";

namespace
{
bool EndsWithBackslash(const CString& path)
{
    return !path.IsEmpty() && path[path.GetLength() - 1] == '\\';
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

// The restore of one entry without its record: shows the path, then the
// service restores it, or this program for the network. `sent` and
// `cancel` as for PipeRestoreFile (`sent` always true for the network).
int RequestRestore(CRunContext& context, const CString& storedPath, const CString& targetRoot,
                   BOOL compress, BOOL encrypt, const CString& password, HANDLE cancel,
                   bool& sent)
{
    context.ShowCurrentFile(storedPath);
    sent = true;
    if (IsNetworkLocation(storedPath) || IsNetworkLocation(targetRoot))
    {
        // The service never touches the network: a stored tree or a target
        // there is this program's to read and write, with the user's logon.
        CTransferSource opened;
        bool damaged = false;
        if (opened.Open(storedPath, CTransferSource::SourceOpen::ForReading) &&
            TransferFromSource(opened, StoredCopyPath(targetRoot, storedPath), compress, encrypt,
                               password, kTransferRestore, &damaged))
            return kPipeDone;
        return damaged ? kPipeDamaged : kPipeFailed;
    }
    const HANDLE stop = context.restoreWorker.GetStopEvent();
    if (context.restoreService != nullptr)
        return context.restoreService->RestoreFile(storedPath, targetRoot, compress, encrypt,
                                                   password, stop, cancel, sent);
    return PipeRestoreFile(storedPath, targetRoot, compress, encrypt, password, stop, &sent,
                           cancel);
}

// One entry to restore and the form to decode it with.
struct RestoreEntry
{
    CString path{""};
    bool recorded = false; // its form from the destination's record
    BOOL compress = FALSE;
    BOOL encrypt = FALSE;
    CString password{""};
};

// The forms of a run's stored copies: each copy is decoded in the form the
// destination's record gives it (engine/StoredForms.h), an encrypted one
// only with a password that passes its check; a copy without a record, or a
// destination without one, with the profile's settings, as they were
// stored before forms were recorded.
class CRestoreForms
{
public:
    CRestoreForms(CRunContext& context, const CString& storedPath, const ProfileSettings& profile)
        : m_context(context), m_profile(profile)
    {
        CString destination;
        CString key;
        if (!FindStoredFormRecord(storedPath, destination, key))
            return;
        try
        {
            if (m_record.OpenExisting(destination))
                m_destinationLength = destination.GetLength();
        }
        catch (const CSqlException& e)
        {
            m_context.WriteDebugLog(e);
            CString line;
            line.Format(kRestoreFormsUnreadableLine,
                        static_cast<const char*>(GetFormsFilePath(destination)));
            m_context.WriteLog(line);
        }
    }

    // Whether a copy recorded at or below the stored path is encrypted with
    // another password than the profile's: the restore then restores
    // nothing at all, rather than a tree with holes the user would have to
    // find.
    bool RefusesPasswordUnder(const CString& storedPath)
    {
        // The destination itself, chosen whole, is the empty key.
        CString path = storedPath;
        if (!EndsWithBackslash(path))
            path += '\\';
        if (!m_record.IsOpen() || path.GetLength() < m_destinationLength)
            return false;
        CString key = path.Mid(m_destinationLength);
        if (EndsWithBackslash(key))
            key = key.Left(key.GetLength() - 1);
        try
        {
            for (LONGLONG id : m_record.PasswordsUnder(key))
                if (m_record.Check(id, m_profile.password) == PasswordCheck::Differs)
                    return true;
        }
        catch (const CSqlException& e)
        {
            // Each file is weighed as it comes instead.
            m_context.WriteDebugLog(e);
        }
        return false;
    }

    // The entry's form; false when it must not be restored: its copy is
    // encrypted with another password than the profile's.
    bool FormOf(const CString& storedPath, RestoreEntry& entry)
    {
        entry.path = storedPath;
        StoredForm form;
        if (!Lookup(storedPath, form))
        {
            entry.compress = m_profile.compress;
            entry.encrypt = m_profile.encrypt;
            entry.password = m_profile.password;
            return true;
        }
        entry.recorded = true;
        entry.compress = form.compress;
        entry.encrypt = form.encrypt;
        entry.password = form.encrypt ? m_profile.password : CString("");
        if (!form.encrypt || form.passwordId == 0)
            return true;
        try
        {
            return m_record.Check(form.passwordId, m_profile.password) != PasswordCheck::Differs;
        }
        catch (const CSqlException& e)
        {
            // The check cannot be read: the copy is decoded with the
            // profile's password, as without a record.
            m_context.WriteDebugLog(e);
            return true;
        }
    }

private:
    bool Lookup(const CString& storedPath, StoredForm& form)
    {
        if (!m_record.IsOpen() || storedPath.GetLength() <= m_destinationLength)
            return false;
        try
        {
            return m_record.Lookup(storedPath.Mid(m_destinationLength), form);
        }
        catch (const CSqlException& e)
        {
            m_context.WriteDebugLog(e);
            return false;
        }
    }

    CRunContext& m_context;
    const ProfileSettings& m_profile;
    CStoredForms m_record;
    int m_destinationLength = 0;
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
        : m_context(context), m_target(target), m_settings(settings),
          m_forms(context, stored, m_settings),
          m_workers([this](const RestoreEntry& entry) { return Restore(entry); },
                    context.restoreWorker, nullptr),
          m_finished([this](const FinishedWork<RestoreEntry>& done) { Finish(done); })
    {
        // Without the event the give-up still keeps further requests from
        // being sent; only those under way then wait out their own limits.
        m_cancel.Attach(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        m_workers.Start(context.restoreWorkers, ::GetThreadPriority(::GetCurrentThread()));
        m_refusedAll = m_forms.RefusesPasswordUnder(stored);
    }

    // One entry of the walk; a folder's listed path loses its backslash.
    // After the give-up an entry is only counted; so is a file stored with
    // another password than the profile's, which is never sent. When the
    // stored path holds any such file, nothing is sent at all: every file
    // is counted, and no folder made.
    void Submit(const WalkEntry& entry)
    {
        const CString path = entry.ItemPath();
        if (m_refusedAll)
        {
            RestoreEntry refused;
            if (!entry.IsFolder() && !m_forms.FormOf(path, refused))
                ++m_otherPassword;
            if (!entry.IsFolder())
                NotRestored();
            return;
        }
        if (entry.IsFolder())
            m_folders.Add(path, StoredCopyPath(m_target, path));
        // A folder has no record: it goes with the profile's settings.
        RestoreEntry restore;
        if (!m_forms.FormOf(path, restore))
        {
            ++m_otherPassword;
            NotRestored();
            return;
        }
        if (m_givenUp.load())
        {
            NotRestored();
            return;
        }
        m_workers.Submit(restore, m_finished);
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
    // On a restore worker.
    WorkOutcome Restore(const RestoreEntry& entry)
    {
        if (m_givenUp.load())
            return WorkOutcome::GivenUp;
        bool sent = true;
        const int result = RequestRestore(m_context, entry.path, m_target, entry.compress,
                                          entry.encrypt, entry.password, m_cancel.GetHandle(),
                                          sent);
        if (result == kPipeDone)
            return WorkOutcome::Done;
        if (result == kPipeDamaged)
            return WorkOutcome::Damaged;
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
        if (done.outcome == WorkOutcome::Failed)
            RecordFailure(m_context, done.item.path);
        else if (done.outcome == WorkOutcome::Damaged)
        {
            // Without a record the form is the profile's guess: a copy it
            // cannot decode may be whole, stored with other settings.
            CString line;
            line.Format(done.item.recorded ? kRestoreDamagedLine : kRestoreUndecodableLine,
                        static_cast<const char*>(done.item.path));
            m_context.WriteLog(line);
            NotRestored();
        }
        else if (done.outcome == WorkOutcome::GivenUp)
            NotRestored();
    }

    void NotRestored() { m_context.RestoreFailed(); }

    CRunContext& m_context;
    const CString m_target;
    const ProfileSettings m_settings;
    CRestoreForms m_forms;    // the run's thread only
    CWalkedFolders m_folders; // the run's thread only
    long m_otherPassword = 0; // files not sent: stored with another password
    bool m_refusedAll = false; // the stored path holds such files: nothing is sent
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
        [&run](size_t, const WalkEntry& entry)
        {
            run.Submit(entry);
            return true;
        });
    run.Drain();
    context.ShowCurrentFile(context.GetLanguageText(kNotActiveKey, kNotActiveText));
    return 1;
}

int RestoreOneFile(CRunContext& context, const CString& storedPath, const CString& targetRoot,
                   BOOL compress, BOOL encrypt, const CString& password)
{
    bool sent = true;
    const int result = RequestRestore(context, storedPath, targetRoot, compress, encrypt, password,
                                      nullptr, sent);
    if (result != kPipeDone)
        RecordFailure(context, storedPath);
    return result;
}

BOOL LoadRestorePaths(CString& whatPath, CString& wherePath)
{
    const BOOL what = ReadSettingString("WhatRestorePath", whatPath);
    const BOOL where = ReadSettingString("WhereRestorePath", wherePath);
    return what && where;
}
