/*
 * Holds the process-wide budget and pace, and ends one request's transfer from inside its watch
 * chain: each Moved tests the cancel flag, then the elapsed time against the budget, records why
 * it ended, and otherwise passes the move on.
 */
#include "service/RequestBudget.h"

#include "service/ServerThreads.h"

#include <atomic>

namespace
{
std::atomic<DWORD> g_budgetMs{kRequestBudgetMs};
std::atomic<ULONGLONG> g_pace{kRequestBudgetPace};
} // namespace

void SetRequestBudget(DWORD budgetMs, ULONGLONG pace)
{
    g_budgetMs.store(budgetMs);
    // A pace of zero becomes 1, so AllowFor never divides by zero.
    g_pace.store(pace != 0 ? pace : 1);
}

CRequestBudget::CRequestBudget()
    : m_next(GetThreadTransferWatch()), m_start(::GetTickCount64()), m_budgetMs(g_budgetMs.load())
{
}

void CRequestBudget::AllowFor(ULONGLONG allocatedBytes)
{
    // For example, 3 MiB at the default 2 MiB pace adds 1000 + 1048576*1000/2097152 = 1500 ms.
    const ULONGLONG pace = g_pace.load();
    // Whole seconds first: bytes times a thousand could overflow.
    m_budgetMs += allocatedBytes / pace * 1000 + allocatedBytes % pace * 1000 / pace;
}

bool CRequestBudget::Moved(DWORD bytes)
{
    if (AreRequestsCancelled())
        m_end = End::Cancelled;
    else if (::GetTickCount64() - m_start > m_budgetMs)
        m_end = End::Spent;
    if (m_end != End::None)
        return false;
    return m_next == nullptr || m_next->Moved(bytes);
}

bool CRequestBudget::MayPutInPlace()
{
    if (AreRequestsCancelled())
    {
        m_end = End::Cancelled;
        return false;
    }
    return m_next == nullptr || m_next->MayPutInPlace();
}
