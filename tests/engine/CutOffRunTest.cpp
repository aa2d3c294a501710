// Every way a backup can end leaves every copy restorable: a run killed
// (the program, by a real end of a child process of this program, at the
// moment a copy is put in place; the service, by a store that put its copy
// in place and never answered), a record damaged, gone, older than its
// copies or another user's, a copy put back to its older version. The
// program also has a child mode, chosen by BW_ENGINE_CHILD while it starts:
//   killed-backup  a backup run of the profile BW_KILL_PROFILE into
//                  BW_KILL_DESTINATION, stored in this process, logging
//                  into the folder BW_KILL_LOG; the process is ended
//                  (TerminateProcess, exit code kKilledCode) the moment the
//                  BW_KILL_AFTER-th file's copy is in place, before the run
//                  hears of it, as a kill or a power cut would leave it.
//                  Ends with 0 when the run ended first.
#include "engine/BackupRun.h"
#include "engine/FileStamp.h"
#include "engine/FileStoreService.h"
#include "engine/FormRecordSearch.h"
#include "engine/FormsCopy.h"
#include "engine/LogFile.h"
#include "engine/RestoreRun.h"
#include "engine/RunContext.h"
#include "engine/StoredForms.h"
#include "StoredFormsRunFixture.h"
#include "foundation/Sync.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr DWORD kKilledCode = 9;

// Stores as the service does, until the `at`-th file's copy is in place:
// then the process is ended there (Kill), or the service is (Die: that
// store goes unanswered, and no later one reaches a service).
class CCutOffService : public IFileStoreService
{
public:
    enum class How
    {
        Kill,
        Die,
    };
    CCutOffService(int at, How how) : m_at(at), m_how(how) {}
    bool GetFileStamp(const char* path, CString& stamp) override
    {
        return m_direct.GetFileStamp(path, stamp);
    }
    bool StoreFile(const char* source, const char* treeRoot, int compress, int encrypt,
                   const char* password, StoredContent& content) override
    {
        if (m_gone.load())
            return false;
        const bool file = !(::GetFileAttributesA(source) & FILE_ATTRIBUTE_DIRECTORY);
        if (!m_direct.StoreFile(source, treeRoot, compress, encrypt, password, content))
            return false;
        if (!file || ++m_placed != m_at)
            return true;
        if (m_how == How::Kill)
            ::TerminateProcess(::GetCurrentProcess(), kKilledCode);
        m_gone.store(true);
        content = StoredContent();
        content.maybePlaced = true;
        return false;
    }
    void LetGo() override { m_direct.LetGo(); }

private:
    CDirectFileService m_direct;
    const int m_at;
    const How m_how;
    std::atomic<int> m_placed{0};
    std::atomic<bool> m_gone{false};
};

[[noreturn]] void RunKilledBackup()
{
    CLogFile log(GetEnvironmentText("BW_KILL_LOG"));
    CRunContext context;
    context.profilePath = GetEnvironmentText("BW_KILL_PROFILE");
    context.destination = GetEnvironmentText("BW_KILL_DESTINATION");
    context.log = &log;
    CCutOffService killing(atoi(GetEnvironmentText("BW_KILL_AFTER")), CCutOffService::How::Kill);
    const BackupFileServices services{killing, killing};
    context.services = &services;
    context.window =
        ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (context.StartBackup(false) != RunStart::Started)
        ::ExitProcess(2);
    const HANDLE thread = context.backupWorker.GetThreadHandle();
    if (thread != nullptr && ::WaitForSingleObject(thread, 120000) != WAIT_OBJECT_0)
        ::ExitProcess(3);
    ::ExitProcess(0);
}

int RunChildIfAsked()
{
    if (GetEnvironmentText("BW_ENGINE_CHILD") == "killed-backup")
        RunKilledBackup();
    return 0;
}

[[maybe_unused]] const int g_childMode = RunChildIfAsked();

// Stores as the service does, but one file's store is held until the test
// lets it go (at most a minute).
class CHoldingService : public IFileStoreService
{
public:
    explicit CHoldingService(const char* held) : m_held(held)
    {
        m_release.Attach(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    }
    bool GetFileStamp(const char* path, CString& stamp) override
    {
        return m_direct.GetFileStamp(path, stamp);
    }
    bool StoreFile(const char* source, const char* treeRoot, int compress, int encrypt,
                   const char* password, StoredContent& content) override
    {
        if (m_held.CompareNoCase(source) == 0)
        {
            holding.store(true);
            ::WaitForSingleObject(m_release.GetHandle(), 60000);
        }
        return m_direct.StoreFile(source, treeRoot, compress, encrypt, password, content);
    }
    void LetGo() override { m_direct.LetGo(); }
    void Release() { ::SetEvent(m_release.GetHandle()); }
    std::atomic<bool> holding{false};

private:
    CDirectFileService m_direct;
    const CString m_held;
    CEvent m_release;
};

class CutOffRunTest : public StoredFormsRunFixture
{
protected:
    CutOffRunTest()
    {
        // More files, so that a kill lands among them: small texts in two
        // folders, each one of its own length.
        EXPECT_TRUE(MakeFolder(m_source + "\\docs"));
        EXPECT_TRUE(MakeFolder(m_source + "\\docs\\old"));
        for (int i = 0; i < 24; ++i)
        {
            CString name;
            name.Format(i % 2 ? "docs\\note %02d.txt" : "docs\\old\\page %02d.txt", i);
            std::string text;
            for (int line = 0; line < 40 + i * 13; ++line)
                text += "line " + std::to_string(line * (i + 3)) + " of a note\r\n";
            m_files.emplace_back(std::string(name), text);
            EXPECT_TRUE(WriteBytes(m_source + "\\" + name, text));
        }
    }

    // A backup run in a child process, ended the moment its `after`-th copy
    // is in place (or at its own end).
    void KilledBackup(int after)
    {
        DWORD code = 0;
        const std::string count = std::to_string(after);
        ASSERT_TRUE(RunThisProgram({{"BW_ENGINE_CHILD", "killed-backup"},
                                    {"BW_KILL_PROFILE", m_context.profilePath},
                                    {"BW_KILL_DESTINATION", m_destination},
                                    {"BW_KILL_AFTER", count.c_str()},
                                    {"BW_KILL_LOG", m_folder.Path()}},
                                   120000, &code));
        ASSERT_EQ(code, kKilledCode);
    }

    // Every stored file has a row that names the form it is in (bzip2 or
    // not: the forms here are not encrypted), as its last store or as the
    // store written ahead; returns the rows in flight whose copy is there.
    std::vector<StoredCopyRow> ExpectEveryCopyNamed()
    {
        CStoredForms record;
        CString problem;
        EXPECT_EQ(record.OpenToRestore(m_destination, problem), RecordOpening::Record) << problem;
        std::vector<StoredCopyRow> inFlight;
        for (const auto& file : m_files)
        {
            const CString copy = Stored(m_source + "\\" + file.first.c_str());
            if (!IsThere(copy))
                continue;
            const bool packed = ReadBytes(copy).compare(0, 3, "BZh") == 0;
            StoredCopyRow row;
            const CString key = StoredFormKeyOfSource(m_source + "\\" + file.first.c_str());
            if (!record.Lookup(key, row))
            {
                ADD_FAILURE() << "no row for the copy of " << file.first;
                continue;
            }
            EXPECT_TRUE((row.hasCurrent && row.current.form.compress == packed) ||
                        (row.inFlight && row.ahead.form.compress == packed))
                << file.first;
            if (row.inFlight)
                inFlight.push_back(row);
        }
        return inFlight;
    }

    // Every restored file is its source's bytes (or, given, `older`'s); the
    // number of files restored.
    int
    ExpectRestoredAsSources(const CString& target,
                            const std::vector<std::pair<std::string, std::string>>* older = nullptr)
    {
        int restored = 0;
        for (size_t i = 0; i < m_files.size(); ++i)
        {
            const CString path = Restored(target, m_files[i].first);
            if (!IsThere(path))
                continue;
            ++restored;
            const std::string bytes = ReadBytes(path);
            EXPECT_TRUE(bytes == m_files[i].second ||
                        (older != nullptr && bytes == (*older)[i].second))
                << m_files[i].first;
        }
        return restored;
    }

    int Occurrences(const char* text)
    {
        const CString log = LogText();
        int count = 0;
        for (int at = log.Find(text); at >= 0; at = log.Find(text, at + 1))
            ++count;
        return count;
    }

    void PutTime(const CString& path, const FILETIME& time)
    {
        const HANDLE handle = ::CreateFileA(path, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(::SetFileTime(handle, nullptr, nullptr, &time));
        ::CloseHandle(handle);
    }
    FILETIME TimeOf(const CString& path)
    {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        EXPECT_TRUE(::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) << path;
        return data.ftLastWriteTime;
    }
};

// Item 1. A first backup with Compress on, the program killed when its
// 1st, 9th or 20th copy is in place, or the service when its 6th is: every
// copy in the tree has a row that names it a bzip2 stream, so a restore
// with Compress off (a fresh profile) writes each one equal to its source,
// the ones whose check never came said so; the next backup checks those
// and records them.
TEST_F(CutOffRunTest, AFirstBackupKilledAnywhereRestoresEveryCopyInItsOwnForm)
{
    const CString destination = m_destination;
    for (const int after : {1, 9, 20, -6})
    {
        m_destination = destination + std::to_string(after).c_str() + "\\";
        m_context.destination = m_destination;
        Settings(1, 0, "");
        if (after > 0)
        {
            KilledBackup(after);
        }
        else
        {
            CCutOffService dying(-after, CCutOffService::How::Die);
            const BackupFileServices services{dying, dying};
            m_context.services = &services;
            Run();
            m_context.services = &m_services;
        }
        const std::vector<StoredCopyRow> inFlight = ExpectEveryCopyNamed();
        ASSERT_FALSE(inFlight.empty()) << "the last copy put in place waits for its check";

        Settings(0, 0, "");
        const CString target = m_folder / ("fresh " + std::to_string(after)).c_str();
        EXPECT_EQ(Restore(target), static_cast<int>(kBackupCompleted)) << after;
        EXPECT_GE(ExpectRestoredAsSources(target), std::abs(after));
        EXPECT_GE(Occurrences("Restored without a check"), 1);

        Settings(1, 0, "");
        const int logged = Occurrences("Restored without a check");
        const int cutOff = Occurrences("The last backup was cut off");
        Backup();
        EXPECT_EQ(Occurrences("The last backup was cut off"), cutOff + 1);
        const CString again = m_folder / ("again " + std::to_string(after)).c_str();
        EXPECT_EQ(Restore(again), static_cast<int>(kBackupCompleted));
        ExpectRestoredEqual(again);
        EXPECT_EQ(Occurrences("Restored without a check"), logged);
    }
}

// Item 1. A plain copy cut in half whose store was cut off has nothing to
// be checked by but its source's length: it is refused, said so, and the
// rest is restored.
TEST_F(CutOffRunTest, ACutOffPlainCopyCutInHalfIsRefused)
{
    Settings(0, 0, "");
    KilledBackup(10);
    std::vector<StoredCopyRow> inFlight = ExpectEveryCopyNamed();
    ASSERT_FALSE(inFlight.empty());
    const CString cut = m_destination + inFlight.front().path;
    const std::string whole = ReadBytes(cut);
    ASSERT_GT(whole.size(), 2u);
    ASSERT_TRUE(WriteBytes(cut, whole.substr(0, whole.size() / 2)));

    const CString target = m_folder / "cut";
    EXPECT_EQ(Restore(target), static_cast<int>(kBackupFailed));
    EXPECT_EQ(m_context.GetDisplay().restoreFailed, 1);
    EXPECT_GE(LogText().Find(Line(kRestoreCutOffLine, cut)), 0);
    // The kill came with the 10th copy in place; other stores may have put
    // theirs in place meanwhile.
    EXPECT_GE(ExpectRestoredAsSources(target), 9);
}

// Item 3. A backup of changed files killed halfway, and a service killed
// right after it put a copy in place: every copy restores, each file as its
// new or its old bytes, none refused; the next backup records what the
// cut-off stores left, and the restore after it gives the new bytes alone.
TEST_F(CutOffRunTest, ABackupOfChangedFilesCutOffRestoresEveryIntactCopy)
{
    Settings(0, 0, "");
    ASSERT_EQ(Backup(), static_cast<int>(m_files.size()));
    const auto older = m_files;
    const auto change = [this](int round)
    {
        for (size_t i = 0; i < m_files.size(); ++i)
        {
            m_files[i].second += "changed " + std::to_string(round) + "\r\n";
            ASSERT_TRUE(WriteBytes(m_source + "\\" + m_files[i].first.c_str(), m_files[i].second));
        }
    };
    change(1);
    KilledBackup(12);
    ExpectEveryCopyNamed();
    EXPECT_EQ(Restore(m_folder / "killed"), static_cast<int>(kBackupCompleted));
    EXPECT_EQ(ExpectRestoredAsSources(m_folder / "killed", &older),
              static_cast<int>(m_files.size()));
    EXPECT_EQ(m_context.GetDisplay().restoreFailed, 0);

    // The service: its 5th store puts the copy in place and never answers.
    Backup();
    const int unchecked = Occurrences("Restored without a check");
    const auto before = m_files;
    change(2);
    CCutOffService dying(5, CCutOffService::How::Die);
    const BackupFileServices services{dying, dying};
    m_context.services = &services;
    EXPECT_EQ(Run(), static_cast<int>(kBackupCompleted));
    m_context.services = &m_services;
    EXPECT_EQ(ExpectEveryCopyNamed().size(), 1u);
    EXPECT_EQ(Restore(m_folder / "service"), static_cast<int>(kBackupCompleted));
    EXPECT_EQ(ExpectRestoredAsSources(m_folder / "service", &before),
              static_cast<int>(m_files.size()));
    EXPECT_EQ(Occurrences("Restored without a check"), unchecked + 1);

    Backup();
    EXPECT_TRUE(ExpectEveryCopyNamed().empty());
    EXPECT_EQ(Restore(m_folder / "after"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "after");
}

// Item 2. A record damaged or deleted is made again from its copy of the
// last run that ended well: an item stored compressed, then unchecked, with
// Compress off since, keeps rows that name its copies' form, and restores
// equal; a record another user of this machine owns is never read, and
// the restore says so and writes nothing.
TEST_F(CutOffRunTest, ARecordLostIsMadeAgainFromItsCopyAndAnotherUsersIsNeverRead)
{
    const CString other = m_folder / "other";
    ASSERT_TRUE(MakeFolder(other));
    const std::string otherText(30000, 'o');
    ASSERT_TRUE(WriteBytes(other + "\\kept.txt", otherText));
    AddSource(other);
    Settings(1, 0, "");
    Backup();
    Uncheck(other);
    Settings(0, 0, "");
    const CString record = GetFormsFilePath(m_destination);
    for (const bool damaged : {true, false})
    {
        if (damaged)
            ASSERT_TRUE(WriteBytes(record, std::string(9000, 'z')));
        else
            ASSERT_TRUE(::DeleteFileA(record));
        Backup();
        EXPECT_GE(Occurrences(damaged ? "set aside as" : "was not there"), 1);
        const CString target = m_folder / (damaged ? "after damage" : "after loss");
        EXPECT_EQ(Restore(target, Stored(other)), static_cast<int>(kBackupCompleted));
        EXPECT_TRUE(ReadBytes(StoredCopyPath(target + "\\", Stored(other)) + "\\kept.txt") ==
                    otherText);
        EXPECT_EQ(Restore(target), static_cast<int>(kBackupCompleted));
        ExpectRestoredEqual(target);
    }

    static CString s_foreign;
    s_foreign = record;
    SetRecordOwnerProbe([](const char* file) { return s_foreign.CompareNoCase(file) == 0; });
    const int outcome = Restore(m_folder / "foreign");
    SetRecordOwnerProbe(nullptr);
    EXPECT_EQ(outcome, static_cast<int>(kBackupFailed));
    EXPECT_FALSE(IsThere(m_folder / "foreign"));
    EXPECT_EQ(m_context.GetDisplay().restoreFailed, static_cast<LONG>(m_files.size()));
    EXPECT_EQ(Occurrences("belongs to another user of this machine"), 1);
}

// Item 4. A copy put back to its version before the last store (a rename a
// power cut undid, a sync tool's roll-back) restores as that version, said
// so, and the restore does not end as completed; the next backup sees the
// copy is not the one its stamp stored and stores it again.
TEST_F(CutOffRunTest, ACopyRolledBackIsSaidAndStoredAgain)
{
    Settings(1, 0, "");
    Backup();
    const CString source = m_source + "\\sub\\random.bin";
    const CString copy = Stored(source);
    const std::string older = ReadBytes(copy);
    const FILETIME olderTime = TimeOf(copy);
    m_files[1].second = Content(8, 50000);
    ASSERT_TRUE(WriteBytes(source, m_files[1].second));
    // A day after the copy's older version.
    FILETIME newer = olderTime;
    newer.dwHighDateTime += 0x100;
    PutTime(source, newer);
    ASSERT_EQ(Backup(), 1);
    ASSERT_TRUE(WriteBytes(copy, older));
    PutTime(copy, olderTime);

    const CString target = m_folder / "rolled back";
    EXPECT_EQ(Restore(target), static_cast<int>(kBackupFailed));
    EXPECT_EQ(ReadBytes(Restored(target, "sub\\random.bin")), Content(7, 40000));
    EXPECT_GE(LogText().Find(Line(kRestoreOlderLine, copy)), 0);

    EXPECT_EQ(Backup(), 1);
    EXPECT_EQ(Restore(m_folder / "newer"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "newer");
}

// Item 5. A record put back from before its copies were stored again (the
// Settings folder restored from an older copy) refuses those copies, never
// writes them wrong, and only until the next backup, which stores them
// again: its rows and the cache disagree.
TEST_F(CutOffRunTest, ARecordOlderThanItsCopiesGetsThemStoredAgain)
{
    Settings(0, 0, "");
    Backup();
    const CString record = GetFormsFilePath(m_destination);
    const std::string old = ReadBytes(record);
    m_files[0].second += "a later line\r\n";
    ASSERT_TRUE(WriteBytes(m_source + "\\text.txt", m_files[0].second));
    ASSERT_EQ(Backup(), 1);
    ASSERT_TRUE(WriteBytes(record, old));

    const CString target = m_folder / "old record";
    EXPECT_EQ(Restore(target), static_cast<int>(kBackupFailed));
    EXPECT_FALSE(IsThere(Restored(target, "text.txt")));
    EXPECT_EQ(m_context.GetDisplay().restoreFailed, 1);
    EXPECT_EQ(Backup(), 1);
    EXPECT_EQ(Restore(m_folder / "stored again"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "stored again");
}
// Item 1. A long store holds back no other row: while one file's store
// goes on, the checks of every other file's copy are committed (a kill
// then would leave them all checked).
TEST_F(CutOffRunTest, ALongStoreHoldsBackNoOtherRow)
{
    Settings(1, 0, "");
    CHoldingService holding(m_source + "\\text.txt");
    const BackupFileServices services{holding, holding};
    m_context.services = &services;
    ASSERT_EQ(m_context.StartBackup(false), RunStart::Started);
    const auto checkedRows = [this]
    {
        try
        {
            CSqlDB record;
            record.Open(GetFormsFilePath(m_destination));
            CSqlQuery rows =
                record.Query("SELECT count(*) FROM stored_copy WHERE checksum IS NOT NULL;");
            return rows.IsEof() ? 0 : rows.GetFieldInt(0);
        }
        catch (const CSqlException&)
        {
            return 0;
        }
    };
    const int others = static_cast<int>(m_files.size()) - 1;
    const bool committed = WaitUntil([&] { return checkedRows() == others; });
    const bool stillHeld = holding.holding.load() && m_context.engineBusy.load() == 1;
    holding.Release();
    EXPECT_EQ(::WaitForSingleObject(m_context.backupWorker.GetThreadHandle(), 120000),
              WAIT_OBJECT_0);
    EXPECT_EQ(Collect(), static_cast<int>(kBackupCompleted));
    m_context.services = &m_services;
    EXPECT_TRUE(committed) << checkedRows() << " of " << others;
    EXPECT_TRUE(stillHeld);
    EXPECT_EQ(checkedRows(), others + 1);
}
} // namespace
