#include "engine/PipeSenderLog.h"

#include <deque>
#include <string>

namespace
{
// The sender log, and the lines kept while there is none.
constexpr size_t kKeptLogLines = 16;
SRWLOCK g_logLock = SRWLOCK_INIT;
void (*g_senderLog)(const char*) = nullptr;
std::deque<std::string> g_keptLogLines;
} // namespace

void WritePipeSenderLog(const char* line)
{
    ::AcquireSRWLockExclusive(&g_logLock);
    void (*log)(const char*) = g_senderLog;
    if (log == nullptr)
    {
        try
        {
            if (g_keptLogLines.size() == kKeptLogLines)
                g_keptLogLines.pop_front();
            g_keptLogLines.emplace_back(line);
        }
        catch (...)
        {
            // A line that cannot be kept is lost, as a log line may be.
        }
    }
    ::ReleaseSRWLockExclusive(&g_logLock);
    if (log != nullptr)
        log(line);
}

void SetPipeSenderLog(void (*log)(const char* line))
{
    std::deque<std::string> kept;
    ::AcquireSRWLockExclusive(&g_logLock);
    g_senderLog = log;
    if (log != nullptr)
        kept.swap(g_keptLogLines);
    ::ReleaseSRWLockExclusive(&g_logLock);
    for (const std::string& line : kept)
        log(line.c_str());
}
