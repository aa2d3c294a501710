// The restore run: brings stored files back from a backup's stored-file tree
// through the service. The user picks a stored file or folder S and a target
// folder T; the run's thread walks S, S itself first, then breadth first,
// and hands every file and folder to the run's restore workers (four by
// default, CFileWorkers), which ask the service's BACKUP pipe to restore
// them, several at once, each worker over a connection it keeps. The
// service writes each to T followed by its stored path with the first ":"
// removed (making the folders above it):
// D:\Backup\Files\C\Data\a.txt restored to E:\Restore\ becomes
// E:\Restore\D\Backup\Files\C\Data\a.txt. Stored paths of network sources
// keep their marker name there; nothing is mapped back.
//
// What a restore writes it has checked. Each file's copy is decoded in the
// form its destination's record gives it (engine/StoredForms.h,
// FindStoredFormRecord), never the profile's while a readable record
// exists, and put in place only when the decoded bytes have the length and
// checksum recorded for it (the service checks them before the file goes in
// place; until then a file already at the target is untouched). The copy in
// place may also be the new copy of a store that was cut off (its form
// written ahead, its check never recorded): it is written when it decodes
// whole in that form (a compressed one by its stream's own block and stream
// checks, an uncompressed one when it has its source's length and does not
// carry the earlier copy's time), and the log says it was not checked
// (kRestoreNotCheckedLine). A copy that is the version before the last
// store (put back by a roll-back) is written, said (kRestoreOlderLine), and
// counted, so the restore does not end as completed. None of these: the
// copy is damaged, logged with its path (kRestoreDamagedLine), counted, and
// nothing of it is written; so is a copy no row of a readable record
// describes (kRestoreNoRowLine).
//
// Passwords are per file. An encrypted copy is decoded with the profile's
// password; a copy whose row names another password is counted with one
// line at the end (kRestoreOtherPasswordLine), and a restore with the other
// password gives it. A password that passes no check of the record at all,
// for a stored path that holds encrypted copies alone, restores nothing:
// nothing is sent and nothing written.
//
// A record that cannot be read (damaged, or gone) is not a destination
// without one: the restore takes the record's copy of the last run that
// ended well (kRestoreFormsFromCopyLine), and refuses what that copy cannot
// check (kRestoreUncheckedLine); without a copy it writes nothing
// (kRestoreFormsUnreadableLine). A record owned by another user of this
// machine is never read: nothing is written (kRestoreForeignLine). Nor is
// anything else of his at or below the destination (the record's; with no
// record, the profile's or the folder chosen): a destination he rebuilt in
// the user's place, a stored folder or a copy he put there is not read,
// and each entry refused so is logged (kRestoreOwnerLine) and counted.
// Only a
// destination with no record at all (written before records were kept) is
// decoded with the profile's settings, unchecked, as it always was; so is
// a row recorded before checks were kept, in its form.
//
// The destination itself chosen whole restores its Files and Databases
// trees and leaves its Settings folder (the record, the cache, the
// profile's copy: no stored copies) as it is. A stored folder that cannot
// be listed, or whose listing breaks off, is logged and counted as in a
// backup.
#ifndef BRINDLEWOX_ENGINE_RESTORERUN_H
#define BRINDLEWOX_ENGINE_RESTORERUN_H

#include "foundation/Base.h"
#include "foundation/String.h"
#include "engine/ContentCheck.h"
#include "engine/RunContext.h"
#include "engine/RunThreads.h"

// Restores single stored entries (CRunContext::restoreService); the restore
// run calls it from its restore workers, several threads at once.
class IFileRestoreService
{
public:
    virtual ~IFileRestoreService() = default;
    // As PipeRestoreFile: kPipeDone, kPipeFailed, kPipeDamaged or
    // kPipeNoAnswer, the stop event and the run's cancel event (null: none)
    // ending its waits, the cancel event set by a request that goes
    // unanswered, and `sent` whether any of the request reached the
    // service; with `expectedCount` checks (1 or 2) the file is put in place
    // only when its decoded bytes are one of them; `ownersFrom` and
    // kPipeForeign as for PipeRestoreFile.
    virtual int RestoreFile(const CString& storedPath, const CString& targetRoot, BOOL compress,
                            BOOL encrypt, const CString& password, HANDLE stopEvent,
                            HANDLE cancelEvent, bool& sent, const ContentCheck* expected,
                            int expectedCount, int ownersFrom) = 0;
};

// The thread procedure of the restore worker, started by
// CRunContext::StartRestore (which set the busy flag); the parameter is the
// CRunContext. Holds the context's restore lock for the run, runs
// RestoreFiles (an exception ends the run as failed), frees the engine
// (CRunContext::RestoreEnded), unlocks and posts WM_RESTORE_FINISHED with
// the outcome: stopped when the worker's stop event or a cleared busy flag
// ended it, failed when any entry was not restored or there was nothing to
// restore, else completed. Returns 0. Declared in engine/RunThreads.h.

// The run itself, on the restore worker: 1 when it ran, 0 when the stored
// path or the target was empty (nothing restored). A target without a
// trailing backslash gets one, so the files land inside the chosen folder.
// Every entry is restored once, and each one that is not is logged and
// counted once, on this thread, as its restore ends; the run returns once
// every restore it handed out has ended. Then every restored folder is
// given its stored folder's times and attributes, deepest first, now that
// nothing more is written into it (CWalkedFolders, engine/StoredCopies.h).
//
// The first request the service does not answer ends the requests under
// way and no other is sent: that entry is logged ("Error at:"), the rest
// (those under way, those waiting, and those the walk lists after it) are
// counted as not restored without a line each, and kRestoreServiceGoneLine
// ends the log of the run. The give-up itself takes the sender's waits
// (about 19 s with no service at all); the rest of the run takes the
// listing of what is left.
//
// The restore worker's pause holds the walk and every restore worker
// between two entries (an entry under way still ends). Its stop event ends
// the run at once: the walk and the workers stop before their next entry,
// a request under way (or waiting for the service) is cut off, and the
// folders' times are left; a cut-off request counts as not restored unless
// nothing of it had reached the service yet, and entries not begun are not
// counted. Clearing the busy flag only cuts the listing under way short:
// what was listed is restored.
int RestoreFiles(CRunContext& context);

// The line of a restore that met files stored with another password than
// the profile's: they are not restored; format: how many (%ld).
extern const char* const kRestoreOtherPasswordLine;
// The line of a file whose stored copy is not what its record says (no form
// it may be in gives the recorded bytes: cut short, damaged), and of one
// without a record that the profile's settings cannot decode; format: the
// stored path. Either is counted and nothing of it is written.
extern const char* const kRestoreDamagedLine;
extern const char* const kRestoreUndecodableLine;
// A recorded copy that no form gives back when the record knows a password
// other than the profile's; format: the stored path.
extern const char* const kRestoreDamagedOrOtherPasswordLine;
// The lines of a destination whose record cannot be read: restored by the
// record's copy (format: the record's path, why), a file that copy cannot
// check (format: the stored path), and no copy either (format: the
// record's path, why; the number of files not restored).
extern const char* const kRestoreFormsFromCopyLine;
extern const char* const kRestoreUncheckedLine;
extern const char* const kRestoreFormsUnreadableLine;

// A temporary file a killed store left in the stored tree, which no row of
// the record describes: not restored, not counted; format: its path.
extern const char* const kRestoreTemporaryLine;
// A copy a readable record does not describe, and one whose store was cut
// off and cannot be whole: not restored, counted; format: the stored path.
extern const char* const kRestoreNoRowLine;
extern const char* const kRestoreCutOffLine;
// A cut-off store's copy, whole in its form but never checked: restored;
// format: the stored path.
extern const char* const kRestoreNotCheckedLine;
// The copy before the last store, by its check: written, and the restore
// does not end as completed; format: the stored path.
extern const char* const kRestoreOlderLine;
// The record belongs to another user of this machine: nothing restored;
// format: the record's path, the number of files not restored (%ld).
extern const char* const kRestoreForeignLine;
// A stored copy, or a folder on its way at or below the destination, that
// belongs to another user of this machine: not read, counted; format: the
// stored path. The user's account could not be read, so nothing is.
extern const char* const kRestoreOwnerLine;
extern const char* const kRestoreNoUserLine;

// The line that ends the log of a restore that gave up on the service;
// format: the number of entries the run did not restore (%ld).
extern const char* const kRestoreServiceGoneLine;

// The last restore page's fields from the per-user settings, the string
// values "WhatRestorePath" and "WhereRestorePath". Each output is set only
// when its value was read; TRUE when both were.
BOOL LoadRestorePaths(CString& whatPath, CString& wherePath);

#endif
