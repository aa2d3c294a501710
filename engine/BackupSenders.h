// The senders of the BACKUP pipe: a file's stamp, its store and its
// restore, each through the thread's kept connection when it has one
// (CKeptBackupConnection, PipeExchange.h).
#ifndef BRINDLEWOX_ENGINE_BACKUPSENDERS_H
#define BRINDLEWOX_ENGINE_BACKUPSENDERS_H

#include "foundation/Base.h"
#include "foundation/String.h"
#include "engine/ContentCheck.h"

// What the BACKUP senders return: 0 done, 1 the service reported a failure,
// kPipeNoAnswer when no reply came (no service, no free pipe in time, the
// exchange failed, timed out or was stopped, or a reply without
// IPC_STATUS_OK), kPipeDamaged when a restore's stored copy is damaged.
// Every result but 0 counts the file as failed.
constexpr int kPipeDone = 0;
constexpr int kPipeFailed = 1;
constexpr int kPipeNoAnswer = 2;
constexpr int kPipeDamaged = 3;
// A restore's stored copy, or a folder on its way, is another user's.
constexpr int kPipeForeign = 4;

// BACKUP 1: 1 when the service found the stamp (into `stamp`), 0 when it
// found none (or `path` is empty: nothing is sent), kPipeNoAnswer when it did
// not answer. `stamp` is untouched unless the result is 1. cancelEvent, when
// not null, ends every wait at once like the stop event, and the sender sets
// it itself when its request goes unanswered (not when the stop ended it),
// before it lets go of the pipe: the threads of a run that share it end
// their requests together, and none sends another into the instance the
// unanswered one leaves.
int PipeGetFileStamp(const CString& path, CString& stamp, HANDLE stopEvent = nullptr,
                     HANDLE cancelEvent = nullptr);
// BACKUP 2: stores `source` under `destinationRoot` in the form that
// compress and encrypt choose. kPipeDone, kPipeFailed (also for an empty
// source, or a source over 4,095 characters, a root or a password over 1,023:
// nothing is sent) or kPipeNoAnswer. cancelEvent as for PipeGetFileStamp.
// `content` (when given) receives, with kPipeDone, the length and checksum
// of the source's bytes the service stored; *contentKnown (when given) says
// whether the reply carried them.
int PipeStoreFile(const CString& source, const CString& destinationRoot, BOOL compress,
                  BOOL encrypt, const CString& password, HANDLE stopEvent = nullptr,
                  HANDLE cancelEvent = nullptr, ContentCheck* content = nullptr,
                  bool* contentKnown = nullptr);
// BACKUP 5: restores `storedPath` under `targetRoot`; results as PipeStoreFile,
// and kPipeDamaged when the service found the stored copy damaged (nothing
// written). With `expected` checks (count 1 or 2) the service puts the
// decoded file in place only when its length and checksum are one of them
// (kPipeDamaged otherwise); with none it restores unchecked.
// *sent (when given) tells whether the request may have reached the service:
// false when nothing of it was written (refused here, no instance came free,
// or the stop or the cancel event came first). cancelEvent as for
// PipeGetFileStamp (a run's restore workers share it). `ownersFrom`: how
// many characters of the stored path name its destination, at and below
// which the service reads nothing another user owns (kPipeForeign); 0:
// owners are not weighed.
int PipeRestoreFile(const CString& storedPath, const CString& targetRoot, BOOL compress,
                    BOOL encrypt, const CString& password, HANDLE stopEvent = nullptr,
                    bool* sent = nullptr, HANDLE cancelEvent = nullptr,
                    const ContentCheck* expected = nullptr, int expectedCount = 0,
                    int ownersFrom = 0);

#endif
