/*
 * Lets a run go on unless stopped: the worker's events are waited on first, while paused, or after
 * 25 ms; the busy flag decides last.
 */
#include "engine/RunGate.h"

bool CBackupGate::GoOn()
{
    if (m_stopped)
        return false;
    const ULONGLONG now = GetTickCount64();
    if (!m_waited || m_worker.IsPaused() || now - m_lastWait >= kWaitEveryMs)
    {
        if (!m_worker.WaitToContinue())
        {
            m_stopped = true;
            return false;
        }
        m_waited = true;
        m_lastWait = GetTickCount64();
    }
    return m_running == nullptr || m_running->load() != 0;
}
