// The thread procedures of the two runs, which CRunContext starts on its
// workers; what each does is said where it is defined (engine/BackupRun.h,
// engine/RestoreRun.h). Declared apart, so that the run context, which
// both runs use, need not include the runs.
#ifndef BRINDLEWOX_ENGINE_RUNTHREADS_H
#define BRINDLEWOX_ENGINE_RUNTHREADS_H

#include "foundation/Base.h"

unsigned __stdcall BackupThreadProc(void* context);
unsigned __stdcall RestoreThread(void* context);

#endif
