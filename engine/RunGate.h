// The stop and pause point of a run: the backup run and its clean-up ask it
// before every entry, the restore run's walk too.
#ifndef BRINDLEWOX_ENGINE_RUNGATE_H
#define BRINDLEWOX_ENGINE_RUNGATE_H

#include "foundation/Base.h"
#include "foundation/Thread.h"

#include <atomic>

// The worker's wait pair is waited on whenever the run is paused, and
// otherwise once every 25 ms: under Wine each wait is a round trip to the
// server, which per file would cost more than the rest of the work on an
// unchanged file.
class CBackupGate
{
public:
    // The worker's events, and the run's busy flag; `running` null: no busy
    // flag is looked at.
    CBackupGate(const CWorkerThread& worker, const std::atomic<LONG>* running)
        : m_worker(worker), m_running(running)
    {
    }

    // False when the run must end: the worker's stop event is set (Stopped()
    // is then true), or the busy flag is clear.
    bool GoOn();
    bool Stopped() const { return m_stopped; }

private:
    static constexpr ULONGLONG kWaitEveryMs = 25;

    const CWorkerThread& m_worker;
    const std::atomic<LONG>* m_running;
    ULONGLONG m_lastWait = 0;
    bool m_waited = false;
    bool m_stopped = false;
};

#endif
