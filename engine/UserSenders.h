// The senders of the USER pipe: the second start's hand-over and the
// service's stop notice.
#ifndef BRINDLEWOX_ENGINE_USERSENDERS_H
#define BRINDLEWOX_ENGINE_USERSENDERS_H

#include "foundation/Base.h"

// USER 2: hands over to a main program that already runs. True when one
// of this user and session holds the USER pipe (whether or not the notice
// then went through); the caller then ends. False when no program holds it,
// and also when the pipe stays busy, cannot be opened, or is held by
// another user's or another session's process: then the caller runs on its
// own (without the USER server, whose name is taken), and why is logged.
// So another user's program can never make this one end.
bool PipeActivateRunningInstance();
// USER 4, sent by the service as it stops: the main program removes its tray
// icon and ends. True when a main program held the USER pipe.
bool PipeNotifyServiceStopping();

#endif
