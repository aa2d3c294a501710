// The backup run: one pass over every checked row of the profile, on the
// backup worker (CRunContext::StartBackup starts it).
//
//   1. the thread's priority from the setting "PriorityLevel";
//   2. the destination checked: the destination field's text D (where
//      "Settings" goes) and the profile's backup_where (where "Files\" goes)
//      must both be absolute folder paths, or the run is refused;
//   3. on each drive that a source walks from its root, "System Volume
//      Information" opened to the user (cacls), since the walk lists as
//      the user;
//   4. the profile copied to D + "Settings\Profile.prb" (missing folders
//      made), with its encryption password blanked in the copy (it must
//      never lie beside the encrypted files), and the cache
//      D + "Settings\Cache.prb" opened, created when missing; a cache that
//      cannot be used (damaged, no database, without its table) is set
//      aside beside itself and a new one made (OpenRunCache), so every file
//      is stored again, and the log says why; when no cache can be had the
//      run fails;
//   5. the profile's rows read whole and the profile closed, so it is not
//      held for the run; then for each checked row in the profile's order:
//      a file or folder is walked (BackupSourceFiles) inside one cache
//      transaction, a web-site database is dumped;
//   6. the clean-up of stored copies whose source this run found gone, in
//      the stored trees of the checked items and only where the run listed
//      the source folder whole (engine/StoredCleanup.h);
//   7. every stored folder of a walked source folder given that folder's
//      times and attributes again, now that nothing more is written into it
//      (CWalkedFolders, engine/StoredCopies.h), unless the worker was stopped;
//   8. the grants revoked, a beep, and WM_BACKUP_FINISHED posted with the
//      outcome, on every way out.
//
// A source is walked breadth first: its own entry first, then every entry
// of one depth in listing order before the next depth. The run's own
// folders (D + "Settings" and backup_where + "Files" and "Databases") are
// never walked, told by their identity whatever the path that reaches them
// (engine/OwnFolders.h), so a destination inside a source is not backed up
// into itself.
//
// Every file the run leaves out is logged and counted as an error: a
// checked item that is missing while its drive or share answers, or whose
// drive or share does not answer ("Error at:", and a line saying that its
// stored copies are kept), a folder that cannot be listed or whose listing
// breaks off (with the system's reason), a name that does not survive the
// ANSI code page. A link (junction, symbolic link, mount point) is not
// followed and the log names it, without counting it: a profile's
// compatibility junctions would fail every run. Other reparse points (a
// cloud file's placeholder, a deduplicated file) are stored as the files
// and folders they are.
//
// Per entry the run does only what it must: the stamp comes from the file's
// own record, read here without opening the file (no pipe round trip; never
// from the folder listing, whose sizes and times lag behind for a file held
// open by a writer), an unchanged file costs one cache lookup and one
// attribute query of its stored copy, and the stop and pause checks cost a
// kernel wait only while paused or every 25 ms. A local file that changed is
// stored by the service; a file on the network, or any file when the
// destination is on the network, by this program itself (the service never
// touches the network). The stores run on the run's store workers, four at
// a time by default (engine/FileWorkers.h), at the run's priority. Each
// store is written ahead in the record of stored forms (engine/
// StoredForms.h) before it is handed out: the files the walk decides are
// held and handed out in batches, each batch's rows committed once (at
// once when the workers run short of files). Each outcome is recorded on
// the run's own thread as the store ends, and the rows of finished stores
// are committed at least every 2 s, also while a long store runs, the
// record's before the cache's. Before it walks anything the run checks the
// copies a cut-off run left in flight (engine/CutOffStores.h). Once the
// service has not answered, the run asks it nothing more (each request
// would wait out its retries), the local files left count as failed, and
// the run ends as failed.
//
// A database error in one file's decision or its store written ahead is
// written to the log as a debug line, and the file is counted as failed
// ("Error at:"), never as stored; the walk goes on. A copy put in place
// whose check the record cannot take is counted and logged as such
// (kCheckNotRecordedLine), not as a file not stored. A database error
// anywhere else ends the run as failed, without the clean-up: the rows
// since the last commit are not committed, and every copy they concern
// keeps a row written ahead. Clearing the busy flag (the window's Stop) ends the source
// under way before its next entry and skips the rest of the run; a set stop
// event of the worker does the same at once.
#ifndef BRINDLEWOX_ENGINE_BACKUPRUN_H
#define BRINDLEWOX_ENGINE_BACKUPRUN_H

#include "foundation/Base.h"
#include "foundation/Array.h"
#include "foundation/String.h"
#include "engine/RunContext.h"
#include "engine/RunGate.h"
#include "engine/RunThreads.h"

// BackupThreadProc (engine/RunThreads.h): the thread procedure of the
// backup worker; the parameter is the CRunContext. Returns 0.

// The priority of a "PriorityLevel": the process class is
// IDLE_PRIORITY_CLASS below 7, else NORMAL_PRIORITY_CLASS; the thread
// priority 1: idle, 2 and 7: lowest, 3 and 8: below normal, 4 and 9:
// normal, 5 and 10: above normal, any other: highest. The default 9 is a
// normal process with a normal thread.
void PriorityForLevel(DWORD level, DWORD& priorityClass, int& threadPriority);
// Sets the process's class and the calling thread's priority for the level;
// the class is not set back after the run.
void ApplyPriorityLevel(DWORD level);
// The level of the setting "PriorityLevel" (9 when absent), applied; the
// thread priority it gave, for the run's store workers.
int ApplyPriorityLevel();

// Starts a program in its own console, handles inherited, no standard
// handles, its first window in `showState`: SW_HIDE for the run's own tools
// (cacls), SW_SHOWNORMAL for what the user must see and answer (an
// uninstaller started hidden would wait for input nobody can give). The
// process handle, which the caller closes, or null when it did not start.
HANDLE StartProcess(const char* commandLine, WORD showState);
// StartProcess, then waits at most `timeoutMs` for the program's end; a
// program still running then is left to run. True when it started.
bool RunProcessAndWait(const char* commandLine, DWORD timeoutMs = INFINITE,
                       WORD showState = SW_HIDE);

// The cacls command line that grants the user full access to the drive's
// "System Volume Information" folder, or with grant false revokes the
// user's entries there:
//   cacls "D:\System Volume Information" /E /G "ann":F
//   cacls "D:\System Volume Information" /E /R "ann"
// The user name is quoted, so a name with blanks stays one argument.
CString VolumeInfoCommand(char drive, const char* user, bool grant);
// The drives whose "System Volume Information" a run walks into, as a mask
// of GetLogicalDrives bits: those of the checked file-or-folder sources that
// hold the folder (a drive root) or lie inside it. Only there does the walk,
// which lists as the user, need the grant; every other drive is left as it
// is (a revocation removes all of the user's own entries on the folder,
// older ones included). A: and B: never count.
DWORD DrivesNeedingVolumeInfoAccess(const CArray<ProfileItem>& items);
// Runs the grant, or the revocation, on the drives of the mask that exist;
// the drives' commands run side by side and are waited for at most 60 s
// together. Results are ignored (a file system without access lists
// refuses quietly).
void GrantVolumeInfoAccess(DWORD drives);
void RevokeVolumeInfoAccess(DWORD drives);

// The log lines of the run's own refusals and endings.
extern const char* const kRefusedDestinationLine; // format: the path
// The destination or its Settings folder refused (a link on its path,
// another user's folder); format: the folder, why.
extern const char* const kSettingsRefusedLine;
// The destination field names another folder than the profile; format:
// the field, the profile's.
extern const char* const kDestinationsDifferLine;
// A destination on a volume without permissions; format: the destination.
extern const char* const kNoPermissionsLine;
// A Settings file set aside; format: the destination, the file's name, its
// new path.
extern const char* const kForeignSettingsFileLine;
// format: why.
extern const char* const kProfileCopyFailedLine;
extern const char* const kEndedEarlyLine;
extern const char* const kServiceGoneLine;
extern const char* const kOwnFolderSkippedLine; // format: the path
extern const char* const kFormRecordSetAsideLine; // format: the new name of the old record
// The record made again from its copy: set aside first (format: its new
// name), or missing.
extern const char* const kFormRecordRebuiltLine;
extern const char* const kFormRecordMissingLine;
extern const char* const kFormsCopyFailedLine;
// The record's copy not replaced: the record lacks rows the copy holds.
extern const char* const kFormsCopyHeldLine;
// A copy put in place whose check the record did not take; format: the path.
extern const char* const kCheckNotRecordedLine;
// The stores a cut-off run left in flight; format: how many, then how many
// were recorded, undone and left (%ld each).
extern const char* const kCutOffStoresLine;
// What the walk leaves out: a link (not counted), a name, a folder that
// cannot be listed or whose listing broke off (the system's reason, the
// folder).
extern const char* const kLinkNotFollowedLine; // format: the path
extern const char* const kUnnamedLine;         // format: the path, "?" for what cannot be written
extern const char* const kUnlistedLine;        // format: the reason, the folder
extern const char* const kBrokenListingLine;   // format: the reason, the folder
// A checked item that is missing, or on a drive or share that does not
// answer: its stored copies are kept.
extern const char* const kMissingKeptLine;     // format: the item
extern const char* const kUnreachableKeptLine; // format: the drive's or share's root
// A cache set aside (its path, why, its new name), and no cache at all (its
// path, why).
extern const char* const kCacheSetAsideLine;
extern const char* const kNoCacheLine;

#endif
