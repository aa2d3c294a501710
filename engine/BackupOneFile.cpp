/*
 * Decides, stores and records the backup of one walked path in separate steps so a run can spread
 * them over threads. DecideBackupFile stamps the path and skips it only when the cache, the stored
 * copy's presence and time, and the form record all agree; otherwise it fills a PendingStore.
 * StorePendingFile stores that entry through the service the decision chose, and
 * RecordStoreOutcome then rewrites the entry's cache rows. The form functions bracket a store in a
 * run that tracks forms, and BackupOneFile chains decide, store and record on one thread.
 */
#include "engine/BackupOneFile.h"

#include "engine/BackupCache.h"
#include "engine/FileStamp.h"
#include "engine/FileSystem.h"
#include "engine/StoredCopies.h"
#include "engine/StoredTree.h"
#include "foundation/Exception.h"
#include "foundation/Utility.h"

bool DecideBackupFile(const BackupFileServices& services, CSqlDB& cache,
                      const BackupStoreSettings& settings, const char* path, bool folder,
                      PendingStore& pending, CCacheLookup* lookup, CStoredCopies* copies,
                      FormDecision* forms)
{
    // Starts empty and GetFileStamp leaves it untouched on failure, so an unstampable path keeps
    // an empty stamp and is never skipped.
    CString stamp("");
    (IsNetworkPath(path) ? services.network : services.local).GetFileStamp(path, stamp);

    // Made before the check so that the pending entry reuses the same key.
    const CString key = CachePathEscape(path);
    // Unchanged only with a real stamp that the cache holds and a stored copy
    // that is still there to be restored.
    if (!stamp.IsEmpty() &&
        (lookup != nullptr ? lookup->Holds(key, stamp) : CacheHoldsStamp(cache, key, stamp)))
    {
        const CString stored = StoredCopyPath(settings.treeRoot, path);
        FILETIME copyTime = {};
        // Fills copyTime with the copy's last-write time, which StampTimeMatches compares with the
        // stamp's.
        const bool there = copies != nullptr ? copies->Exists(stored, &copyTime)
                                             : ReadLastWriteTime(stored, copyTime);
        // A stored folder gets its times at the run's end.
        if (there && (folder || StampTimeMatches(stamp, copyTime)) &&
            (folder || forms == nullptr ||
             forms->forms.IsRecordedAs(StoredFormKeyOfSource(path), forms->wanted, stamp)))
            return false;
    }

    pending.path = path;
    pending.folder = folder;
    pending.key = key;
    pending.stamp = stamp;
    // The service never reaches the network: a file there, or any file when
    // the stored-file tree is there, is this program's to store.
    pending.network = IsNetworkLocation(path) || IsNetworkLocation(settings.treeRoot);
    return true;
}

bool StorePendingFile(const BackupFileServices& services, const BackupStoreSettings& settings,
                      PendingStore& pending)
{
    IFileStoreService& service = pending.network ? services.network : services.local;
    try
    {
        // Reset first: a service that knows nothing leaves content as it was, so an earlier check
        // would otherwise survive into this store's record.
        pending.content = StoredContent();
        return service.StoreFile(pending.path, settings.treeRoot, settings.compress,
                                 settings.encrypt, settings.password, pending.content);
    }
    catch (CException* e)
    {
        // CException is thrown by pointer and the catcher owns it; every exception ends as a
        // failed store.
        delete e;
    }
    catch (...)
    {
    }
    return false;
}

int RecordStoreOutcome(IBackupFileReport& report, CSqlDB& cache, const PendingStore& pending,
                       bool stored)
{
    if (!stored)
    {
        report.WriteLog(report.GetLanguageText(kErrorAtKey, kErrorAtText) + " " + pending.path +
                        "\r\n\r\n");
        report.FileFailed(pending.path);
    }
    // Runs on both outcomes, so a failed store also drops the old row and the file is stored again
    // next run.
    ForgetCachedPath(cache, pending.key);
    if (!stored)
        return kBackupFileFailed;
    // No row for an empty stamp, so the path stays unskippable.
    if (!pending.stamp.IsEmpty())
        RecordCachedStamp(cache, pending.key, pending.stamp);
    return kBackupFileDone;
}

void WriteAheadForm(FormDecision& forms, const PendingStore& pending)
{
    if (!pending.folder)
        forms.forms.WriteAhead(StoredFormKeyOfSource(pending.path), forms.wanted,
                               pending.sizeKnown ? &pending.size : nullptr, pending.stamp);
}

void RecordStoredForm(FormDecision& forms, const PendingStore& stored)
{
    if (!stored.folder)
        forms.forms.Record(StoredFormKeyOfSource(stored.path), forms.wanted,
                           stored.content.known ? &stored.content.check : nullptr, stored.stamp);
}

void AbandonStoredForm(FormDecision& forms, const PendingStore& pending)
{
    if (!pending.folder)
        forms.forms.Abandon(StoredFormKeyOfSource(pending.path));
}

int BackupOneFile(IBackupFileReport& report, const BackupFileServices& services, CSqlDB& cache,
                  const BackupStoreSettings& settings, const char* path)
{
    report.FileStarted(path);
    PendingStore pending;
    // No lookup, copy cache or forms are passed: each check asks the cache and file system
    // directly.
    if (!DecideBackupFile(services, cache, settings, path, IsFolderOrMissing(path) == FILE_ATTRIBUTE_DIRECTORY,
                          pending))
        return kBackupFileDone;
    return RecordStoreOutcome(report, cache, pending,
                              StorePendingFile(services, settings, pending));
}
