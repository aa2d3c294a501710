/*
 * Implements the synchronisation objects. CTurn takes a key's turn in two steps: it counts itself
 * in the key's entry under the map-wide SRW lock, drops that lock, then waits on the entry's own
 * lock, so threads of other keys never wait behind it. Its destructor undoes this in reverse, and
 * the last user erases the entry.
 */
#include "foundation/Sync.h"

CSyncObject::~CSyncObject()
{
    if (m_hObject != nullptr)
    {
        ::CloseHandle(m_hObject);
        m_hObject = nullptr;
    }
}

BOOL CSyncObject::Lock(DWORD timeout)
{
    return ::WaitForSingleObject(m_hObject, timeout) == WAIT_OBJECT_0;
}

void CSyncObject::Attach(HANDLE handle)
{
    // Attaching the handle already held must not close it, or the object would own a closed
    // handle.
    if (m_hObject != nullptr && m_hObject != handle)
        ::CloseHandle(m_hObject);
    m_hObject = handle;
}

HANDLE CSyncObject::Detach()
{
    HANDLE handle = m_hObject;
    m_hObject = nullptr;
    return handle;
}

CCriticalSection::CCriticalSection()
{
    ::InitializeCriticalSection(&m_section);
}

CCriticalSection::~CCriticalSection()
{
    ::DeleteCriticalSection(&m_section);
}

BOOL CCriticalSection::Lock(DWORD timeout)
{
    if (timeout == INFINITE)
        return Lock();
    // There is no timed enter: try, and yield the rest of the time slice
    // between tries, until the time is up.
    const ULONGLONG start = ::GetTickCount64();
    for (;;)
    {
        if (::TryEnterCriticalSection(&m_section))
            return TRUE;
        // A time-out of 0 returns FALSE after one failed try.
        if (::GetTickCount64() - start >= timeout)
            return FALSE;
        ::Sleep(1);
    }
}

BOOL CCriticalSection::Lock()
{
    ::EnterCriticalSection(&m_section);
    return TRUE;
}

BOOL CCriticalSection::Unlock()
{
    ::LeaveCriticalSection(&m_section);
    return TRUE;
}

CKeyedTurns::CTurn::CTurn(CKeyedTurns& turns, const std::wstring& key)
    : m_turns(turns), m_key(key)
{
    ::AcquireSRWLockExclusive(&m_turns.m_lock);
    // unordered_map keeps its elements where they are as it grows.
    m_entry = &m_turns.m_entries[m_key];
    // The count keeps the entry from being erased while this thread waits on it outside the map
    // lock.
    ++m_entry->users;
    ::ReleaseSRWLockExclusive(&m_turns.m_lock);
    ::AcquireSRWLockExclusive(&m_entry->lock);
}

CKeyedTurns::CTurn::~CTurn()
{
    ::ReleaseSRWLockExclusive(&m_entry->lock);
    ::AcquireSRWLockExclusive(&m_turns.m_lock);
    if (--m_entry->users == 0)
        m_turns.m_entries.erase(m_key);
    ::ReleaseSRWLockExclusive(&m_turns.m_lock);
}
