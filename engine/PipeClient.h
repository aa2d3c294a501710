// The client side of the three pipes: the primitives that carry one record
// to a pipe and the senders, one per request type.
//
// Every exchange opens its own handle (but the BACKUP requests of a thread
// that keeps a connection, see CKeptBackupConnection), not inheritable, with
// GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES (never
// FILE_CREATE_PIPE_INSTANCE, which a locked-down pipe does not grant its
// clients) and a security quality of service: impersonation level on the
// service's pipes (the service acts on files with the client's own rights),
// identification on the USER pipe (its server, any user's program, must not
// act as the service). Wine 8 accepts the quality of service but hands
// every server an impersonation-level token whatever was asked; Windows
// honours it. The I/O is overlapped and every wait has a limit:
// an exchange that does not end in time is cancelled and awaited before the
// sender returns, so no late reply lands in a buffer that is gone.
//
// Before a sender writes anything (a password, a path, a notice) it makes
// sure who serves the pipe, as its policy's PipeServerCheck says, on a
// handle opened at identification level (the impersonation level is asked
// for only on a second open, once the server passed): the
// service's pipes must be served by the service's own process, the USER
// pipe, for a second start, by a program of the same user and session. Any
// other server end gets nothing: a process that took a pipe's name while
// the service was away (a restart, a crash) would otherwise receive the
// encryption password and answer "stored" for files it threw away.
//
// How long each sender waits is its PipePolicy (see GetPipePolicy):
// - senders used from the user-interface thread or its timers (SETTINGS
//   requests, the single-instance probe) and the service's stop notice make
//   one short attempt, so a missing service costs nothing and a busy one
//   costs at most the short wait;
// - the backup and restore runs' own requests (BACKUP pipe) keep the full
//   loop of 20 waits of 20 s with a 1 s pause after each failed one, for a
//   service that is restarting; the stop event they are given (the worker's,
//   CWorkerThread::GetStopEvent) ends any of their waits at once.//
// Each area has its own file pair: who serves a pipe (PipeServerCheck.h),
// the exchange with its policies, waits and kept connections
// (PipeExchange.h), the sender log (PipeSenderLog.h) and the senders of
// each pipe (SettingsSenders.h, UserSenders.h, BackupSenders.h). This
// header brings them all.
#ifndef BRINDLEWOX_ENGINE_PIPECLIENT_H
#define BRINDLEWOX_ENGINE_PIPECLIENT_H

#include "engine/BackupSenders.h"
#include "engine/IpcRecords.h"
#include "engine/PipeExchange.h"
#include "engine/PipeSenderLog.h"
#include "engine/PipeServerCheck.h"
#include "engine/SettingsSenders.h"
#include "engine/UserSenders.h"

#endif
