// The budget of one store or restore of the BACKUP server: the watch of its
// transfer (ITransferWatch, engine/StoredFile.h), told of every block read
// from its source and written to its destination, ends it as failed (its
// destination untouched) once its time is spent, or once the service's stop
// cancelled the requests under way (AreRequestsCancelled,
// service/ServerThreads.h). Every move is passed on to the watch it was put
// over (the client's notes), unless it ended the transfer.
//
// The rule. Each open and read of a source is bounded already (CIoStep): a
// request cannot stall. What it can do is move bytes fast for a long time:
// a store of a sparse file claiming terabytes reads zeros at memory speed,
// a restore of a bzip2 stream of a few KiB can decode terabytes of zeros.
// A budget that grew with the bytes moved would never end those, as they
// move faster than any pace an honest slow disk needs. So the budget grows
// with what the source holds on its volume instead (its allocation, which
// a sparse file or a small bomb does not have): kRequestBudgetMs for any
// request, plus the allocation at kRequestBudgetPace. An hour lets a
// restore of hundreds of GiB of zeros from a few KiB end (bzip2 decodes
// such data at a few hundred MB/s); a store of a file of hundreds of GiB
// gets hours more, at a pace an old disk with bzip2 on an old processor
// keeps. One user can thus hold an instance for an hour with a file he
// made (four of them, every instance), no longer, where before it was
// without end. A file whose data its file system keeps elsewhere (a
// deduplicated file reports little allocation) has the hour alone.
#ifndef BRINDLEWOX_SERVICE_REQUESTBUDGET_H
#define BRINDLEWOX_SERVICE_REQUESTBUDGET_H

#include "foundation/Base.h"
#include "engine/StoredFile.h"

constexpr DWORD kRequestBudgetMs = 60 * 60 * 1000;
// Bytes of the source's allocation per second of budget.
constexpr ULONGLONG kRequestBudgetPace = 2u << 20;
// Tests shorten them; set them before any request.
void SetRequestBudget(DWORD budgetMs, ULONGLONG pace);

class CRequestBudget : public ITransferWatch
{
public:
    // Begins the budget now, over the calling thread's watch (if any). Put
    // it on the thread with a CTransferWatchScope.
    CRequestBudget();

    // The source opened: its allocation adds to the budget.
    void AllowFor(ULONGLONG allocatedBytes);
    bool Moved(DWORD bytes) override;
    // Not after the stop's cancel; else as the watch it was put over says.
    bool MayPutInPlace() override;

    enum class End
    {
        None,      // not ended by the budget
        Spent,     // past its budget
        Cancelled, // by the service's stop
    };
    // Why the transfer was ended here.
    End GetEnd() const { return m_end; }
    ULONGLONG GetBudgetMs() const { return m_budgetMs; }

private:
    ITransferWatch* m_next;
    ULONGLONG m_start;
    ULONGLONG m_budgetMs;
    End m_end = End::None;
};

#endif
