// The record of stored forms: what it keeps and checks, and the backup and
// restore runs that decide by it, headless: the stores and restores done in
// this process by the transfers the service runs.
#include "engine/StoredForms.h"

#include "engine/BackupRun.h"
#include "engine/FileStoreService.h"
#include "engine/FileSystem.h"
#include "engine/LogFile.h"
#include "engine/PipeClient.h"
#include "engine/RestoreRun.h"
#include "engine/RunContext.h"
#include "engine/StoredFile.h"
#include "engine/StoredTree.h"
#include "BackupRunFixture.h"
#include "EngineTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace
{
TEST(StoredFormRecord, KeepsTheFormOfEachCopyAndChecksPasswords)
{
    TempFolder folder("forms-record");
    const CString destination = folder / "dest\\";
    CStoredForms record;
    record.OpenForRun(destination);
    EXPECT_TRUE(FileExists(GetFormsFilePath(destination)));

    const StoredForm plain = record.FormFor(0, 1, ""); // no password: no encryption
    EXPECT_FALSE(plain.compress);
    EXPECT_FALSE(plain.encrypt);
    EXPECT_EQ(plain.passwordId, 0);
    const StoredForm first = record.FormFor(1, 1, "one");
    EXPECT_TRUE(first.compress && first.encrypt);
    EXPECT_NE(first.passwordId, 0);
    EXPECT_EQ(record.FormFor(0, 1, "one").passwordId, first.passwordId);
    const StoredForm second = record.FormFor(0, 1, "two");
    EXPECT_NE(second.passwordId, first.passwordId);

    record.Record("Files\\C\\Data\\a.txt", first);
    record.Record("Files\\C\\Data\\b.txt", plain);
    // A later copy's form takes the earlier one's place.
    record.Record("Files\\C\\Data\\b.txt", second);
    record.Close();

    // Read anew, as a restore on another machine would.
    CStoredForms read;
    ASSERT_TRUE(read.OpenExisting(destination));
    StoredForm found;
    ASSERT_TRUE(read.Lookup("files\\c\\DATA\\A.TXT", found)); // names without regard to case
    EXPECT_EQ(found, first);
    ASSERT_TRUE(read.Lookup("Files\\C\\Data\\b.txt", found));
    EXPECT_EQ(found, second);
    EXPECT_FALSE(read.Lookup("Files\\C\\Data\\c.txt", found));
    EXPECT_EQ(found, second); // untouched

    // The run's question, answered from the keys of one form read at once:
    // the same folding of case, and a copy stored anew in another form
    // during the run is no longer in the old one.
    EXPECT_TRUE(read.IsRecordedAs("FILES\\c\\data\\a.TXT", first));
    EXPECT_FALSE(read.IsRecordedAs("Files\\C\\Data\\b.txt", first));
    read.Record("Files\\C\\Data\\b.txt", first);
    EXPECT_TRUE(read.IsRecordedAs("Files\\C\\Data\\B.txt", first));
    read.Record("Files\\C\\Data\\a.txt", plain);
    EXPECT_FALSE(read.IsRecordedAs("Files\\C\\Data\\a.txt", first));
    EXPECT_TRUE(read.IsRecordedAs("Files\\C\\Data\\a.txt", plain));
    read.Record("Files\\C\\Data\\a.txt", first); // as it was, for the checks below

    EXPECT_EQ(read.Check(first.passwordId, "one"), PasswordCheck::Matches);
    EXPECT_EQ(read.Check(first.passwordId, "two"), PasswordCheck::Differs);
    EXPECT_EQ(read.Check(first.passwordId, ""), PasswordCheck::Differs);
    EXPECT_EQ(read.Check(first.passwordId, "One"), PasswordCheck::Differs);
    EXPECT_EQ(read.Check(second.passwordId, "two"), PasswordCheck::Matches);
    EXPECT_EQ(read.Check(9999, "one"), PasswordCheck::Unknown);

    // Nothing in the file gives the passwords back.
    const std::string bytes = ReadBytes(GetFormsFilePath(destination));
    EXPECT_EQ(bytes.find("one"), std::string::npos);
    EXPECT_EQ(bytes.find("two"), std::string::npos);

    // A destination without a record is one written before forms were kept.
    CStoredForms none;
    EXPECT_FALSE(none.OpenExisting(folder / "other\\"));
}

// The run's set of keys: the column's folding (ASCII letters only), keys
// that are prefixes of one another, a copy stored anew in another form and
// back, and enough keys that the table grows several times.
TEST(StoredFormRecord, TheRunsKeySetComparesAsTheColumnAndGrows)
{
    CFoldedKeySet keys;
    EXPECT_FALSE(keys.Contains("Files\\C\\a"));
    keys.Add("Files\\C\\Data\\a.txt");
    keys.Add("Files\\C\\Data\\\xC9t\xE9.txt"); // "\xC9t\xE9": letters outside ASCII
    EXPECT_TRUE(keys.Contains("FILES\\c\\DATA\\A.TXT"));
    EXPECT_FALSE(keys.Contains("Files\\C\\Data\\a.txt2"));
    EXPECT_FALSE(keys.Contains("Files\\C\\Data\\a.tx"));
    EXPECT_FALSE(keys.Contains(""));
    EXPECT_TRUE(keys.Contains("files\\c\\data\\\xC9T\xE9.TXT"));
    EXPECT_FALSE(keys.Contains("Files\\C\\Data\\\xE9t\xE9.txt"));

    keys.Add("FILES\\C\\DATA\\A.TXT"); // the same key
    EXPECT_EQ(keys.Size(), 2u);
    keys.Remove("files\\c\\data\\a.txt");
    EXPECT_FALSE(keys.Contains("Files\\C\\Data\\a.txt"));
    EXPECT_EQ(keys.Size(), 1u);
    keys.Remove("Files\\C\\Data\\a.txt"); // not there: nothing changes
    EXPECT_EQ(keys.Size(), 1u);
    keys.Add("Files\\C\\Data\\a.txt");
    EXPECT_TRUE(keys.Contains("Files\\C\\Data\\A.txt"));

    for (int i = 0; i < 5000; ++i)
        keys.Add(("Files\\C\\many\\" + std::to_string(i)).c_str());
    for (int i = 0; i < 5000; i += 2)
        keys.Remove(("FILES\\C\\MANY\\" + std::to_string(i)).c_str());
    int found = 0;
    for (int i = 0; i < 5000; ++i)
    {
        const bool in = keys.Contains(("files\\c\\many\\" + std::to_string(i)).c_str());
        EXPECT_EQ(in, i % 2 == 1) << i;
        found += in ? 1 : 0;
    }
    EXPECT_EQ(found, 2500);
    EXPECT_EQ(keys.Size(), 2502u);
    EXPECT_FALSE(keys.Contains("Files\\C\\many\\5000"));
    keys.Clear();
    EXPECT_FALSE(keys.Contains("Files\\C\\Data\\a.txt"));
    EXPECT_EQ(keys.Size(), 0u);
}

// The keys read ahead on a thread of their own: a copy recorded in the
// run's transaction before the first question (which the reading's own
// connection cannot see) counts, and so does one recorded anew in another
// form; a reading never asked for ends with the record.
TEST(StoredFormRecord, KeysReadAheadAnswerAsTheRecordInTheRunsTransaction)
{
    TempFolder folder("forms-ahead");
    const CString destination = folder / "dest\\";
    const StoredForm plain;
    StoredForm packed;
    packed.compress = true;
    {
        CStoredForms record;
        record.OpenForRun(destination);
        record.Record("Files\\C\\a", plain);
        record.Record("Files\\C\\b", plain);
        record.PrepareRecordedAs(plain);
        {
            CSqlTransaction transaction(record.Database());
            record.Record("Files\\C\\c", plain);
            record.Record("Files\\C\\a", packed);
            EXPECT_TRUE(record.IsRecordedAs("files\\c\\C", plain));
            EXPECT_FALSE(record.IsRecordedAs("Files\\C\\a", plain));
            EXPECT_TRUE(record.IsRecordedAs("Files\\C\\b", plain));
            transaction.Commit();
        }
        EXPECT_TRUE(record.IsRecordedAs("Files\\C\\a", packed)); // another form: read again
        record.PrepareRecordedAs(plain);
        record.Close();
    }
    CStoredForms read;
    ASSERT_TRUE(read.OpenExisting(destination));
    read.PrepareRecordedAs(packed); // the object ends while it reads
}

TEST(StoredFormRecord, ADamagedRecordIsSetAsideAndANewOneMade)
{
    TempFolder folder("forms-damaged");
    const CString destination = folder / "dest\\";
    const CString file = GetFormsFilePath(destination);
    ASSERT_TRUE(CreateFolderPath(file));
    const std::string garbage(5000, 'x');
    ASSERT_TRUE(WriteBytes(file, garbage));

    CStoredForms unreadable;
    ThrownSql([&] { unreadable.OpenExisting(destination); });

    CStoredForms record;
    CString setAside;
    record.OpenForRun(destination, &setAside);
    ASSERT_FALSE(setAside.IsEmpty());
    EXPECT_EQ(ReadBytes(setAside), garbage); // kept, never deleted
    EXPECT_EQ(setAside.Find(CString(file) + ".damaged-"), 0);
    record.Record("Files\\C\\x", record.FormFor(1, 0, ""));
    StoredForm found;
    EXPECT_TRUE(record.Lookup("Files\\C\\x", found));
}

TEST(StoredFormRecord, ARestoreFindsTheTopMostDestination)
{
    TempFolder folder("forms-find");
    const CString outer = folder / "Backup\\";
    // A backup of another backup's destination holds that one's record as a
    // stored copy: the outer record describes it.
    const CString inner = outer + "Files\\C\\Old\\";
    for (const CString& destination : {outer, inner})
    {
        CStoredForms record;
        record.OpenForRun(destination);
    }
    CString destination = "untouched";
    CString key = "untouched";
    ASSERT_TRUE(FindStoredFormRecord(inner + "Files\\C\\a.txt", destination, key));
    EXPECT_STREQ(destination, outer);
    EXPECT_STREQ(key, "Files\\C\\Old\\Files\\C\\a.txt");
    ASSERT_TRUE(FindStoredFormRecord(outer + "Databases\\2026-01-02\\db.sql", destination, key));
    EXPECT_STREQ(key, "Databases\\2026-01-02\\db.sql");
    // The whole tree, or the destination itself, chosen for a restore.
    ASSERT_TRUE(FindStoredFormRecord(outer + "Files", destination, key));
    EXPECT_STREQ(key, "Files");
    ASSERT_TRUE(FindStoredFormRecord(outer, destination, key));
    EXPECT_STREQ(destination, outer);
    EXPECT_STREQ(key, "");
    // Nothing above the path has a record that holds it.
    destination = "untouched";
    EXPECT_FALSE(FindStoredFormRecord(folder / "elsewhere\\a.txt", destination, key));
    EXPECT_FALSE(FindStoredFormRecord(outer + "Settings\\Profile.prb", destination, key));
    EXPECT_STREQ(destination, "untouched");
}

// Restores in this process as the service would, and keeps the forms each
// file was asked in.
class CRecordingRestore : public IFileRestoreService
{
public:
    int RestoreFile(const CString& storedPath, const CString& targetRoot, BOOL compress,
                    BOOL encrypt, const CString& password, HANDLE, HANDLE, bool& sent) override
    {
        sent = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            asked.insert(std::string(storedPath) + (compress ? " bz2" : "") +
                         (encrypt ? " rc4:" + std::string(password) : ""));
        }
        CTransferSource opened;
        bool damaged = false;
        const bool restored =
            opened.Open(storedPath, CTransferSource::SourceOpen::ForReading) &&
            TransferFromSource(opened, StoredCopyPath(targetRoot, storedPath), compress, encrypt,
                               password, kTransferRestore, &damaged);
        return restored ? kPipeDone : damaged ? kPipeDamaged : kPipeFailed;
    }
    std::set<std::string> asked;

private:
    std::mutex m_mutex;
};

class StoredFormsRunTest : public BackupRunFixture
{
protected:
    StoredFormsRunTest()
    {
        m_context.restoreService = &m_restore;
        AddSource(m_source);
        EXPECT_TRUE(MakeFolder(m_source));
        EXPECT_TRUE(MakeFolder(m_source + "\\sub"));
        // Compressible text beside random bytes, one past a block, one
        // empty.
        std::string text;
        while (text.size() < 100000)
            text += "the same line again and again, ";
        m_files = {{"text.txt", text}, {"sub\\random.bin", Content(7, 40000)}, {"empty.dat", ""}};
        for (const auto& file : m_files)
            EXPECT_TRUE(WriteBytes(m_source + "\\" + file.first.c_str(), file.second));
    }

    void Settings(int compress, int encrypt, const char* password)
    {
        SaveSettings(m_destination, compress, encrypt);
        CProfileDB(m_context.profilePath).SavePassword(password);
    }

    // A backup run to its end: the files it stored (folders are stored
    // too, and not counted).
    int Backup()
    {
        m_local.TakeStored();
        EXPECT_EQ(Run(), static_cast<int>(kBackupCompleted));
        int files = 0;
        for (const std::string& stored : m_local.TakeStored())
            files += (::GetFileAttributesA(stored.c_str()) & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
        return files;
    }

    // A restore of the source's stored folder (or of `what`) into a new
    // target: the outcome its end message carried.
    int Restore(const CString& target, const CString& what = CString(""))
    {
        m_restore.asked.clear();
        m_context.whatPath =
            what.IsEmpty() ? StoredCopyPath(m_destination + "Files\\", m_source) : what;
        m_context.wherePath = target;
        EXPECT_EQ(m_context.StartRestore(), RunStart::Started);
        const HANDLE thread = m_context.restoreWorker.GetThreadHandle();
        if (thread != nullptr)
            EXPECT_EQ(::WaitForSingleObject(thread, 120000), WAIT_OBJECT_0);
        m_context.restoreWorker.StopIfRunning();
        MSG message;
        if (!::PeekMessageA(&message, m_window, WM_RESTORE_FINISHED, WM_RESTORE_FINISHED,
                            PM_REMOVE))
            return -1;
        return static_cast<int>(message.wParam);
    }

    // Where the restore into `target` put a source file.
    CString Restored(const CString& target, const std::string& name) const
    {
        const CString stored = StoredCopyPath(m_destination + "Files\\", m_source);
        return StoredCopyPath(target + "\\", stored) + "\\" + name.c_str();
    }

    void ExpectRestoredEqual(const CString& target)
    {
        for (const auto& file : m_files)
            EXPECT_TRUE(ReadBytes(Restored(target, file.first)) == file.second) << file.first;
    }

    CRecordingRestore m_restore;
    std::vector<std::pair<std::string, std::string>> m_files;
};

// Every switch of Compress, Encrypt or the password stores every file
// again in the new form; a run with nothing changed stores nothing; and
// every restore, whatever the profile says now, gives back the sources.
TEST_F(StoredFormsRunTest, EachSwitchStoresAnewAndEveryRestoreGivesTheSourcesBack)
{
    const int files = static_cast<int>(m_files.size());
    Settings(1, 0, "");
    EXPECT_EQ(Backup(), files);
    EXPECT_EQ(Backup(), 0);

    // Compress off, nothing changed in the source: all stored again, plain.
    Settings(0, 0, "");
    EXPECT_EQ(Backup(), files);
    EXPECT_EQ(ReadBytes(m_destination + "Files\\" + StoredCopyPath("", m_source) + "\\text.txt"),
              m_files[0].second);
    EXPECT_EQ(Restore(m_folder / "r1"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "r1");

    // Encrypt on: all stored again, encrypted; a restore decodes them.
    Settings(0, 1, "first");
    EXPECT_EQ(Backup(), files);
    EXPECT_EQ(Backup(), 0);
    // The profile asks for compression now, but no run stored with it yet:
    // the restore follows the record, not the profile.
    Settings(1, 1, "first");
    EXPECT_EQ(Restore(m_folder / "r2"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "r2");
    const std::string text = std::string(StoredCopyPath(m_destination + "Files\\", m_source)) +
                             "\\text.txt";
    EXPECT_EQ(m_restore.asked.count(text + " rc4:first"), 1u);

    // Compressed and encrypted; then another password: stored again.
    EXPECT_EQ(Backup(), files);
    Settings(1, 1, "second");
    EXPECT_EQ(Backup(), files);
    EXPECT_EQ(Backup(), 0);
    EXPECT_EQ(Restore(m_folder / "r3"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "r3");
    EXPECT_EQ(m_restore.asked.count(text + " bz2 rc4:second"), 1u);
}

// A restore whose profile holds another password than the files were stored
// with (a typo, a profile loaded from the destination, whose copy holds
// none) restores none of them, writes nothing for them, logs one line and
// fails.
TEST_F(StoredFormsRunTest, AnotherPasswordRestoresNothingAndSaysWhy)
{
    Settings(1, 1, "right one");
    ASSERT_EQ(Backup(), static_cast<int>(m_files.size()));
    for (const char* password : {"wrong one", ""})
    {
        Settings(1, 1, password);
        const CString target = m_folder / (*password ? "wrong" : "empty");
        EXPECT_EQ(Restore(target), static_cast<int>(kBackupFailed)) << password;
        // Not a folder made, not a request sent.
        EXPECT_EQ(::GetFileAttributesA(target), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(m_restore.asked.empty()) << *m_restore.asked.begin();
        EXPECT_EQ(m_context.GetDisplay().restoreFailed, static_cast<LONG>(m_files.size()));
    }
    CString line;
    line.Format(kRestoreOtherPasswordLine, static_cast<long>(m_files.size()));
    const CString log = LogText();
    EXPECT_GE(log.Find(line), 0) << log;
    // One line a run, not one a file.
    EXPECT_LT(log.Find("Error at:"), 0) << log;
    // Chosen whole, the destination restores nothing either.
    EXPECT_EQ(Restore(m_folder / "whole", m_destination), static_cast<int>(kBackupFailed));
    EXPECT_EQ(::GetFileAttributesA(m_folder / "whole"), INVALID_FILE_ATTRIBUTES);

    Settings(1, 1, "right one");
    EXPECT_EQ(Restore(m_folder / "right"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "right");
}

// A destination written before forms were kept: its copies restore with
// the profile's settings, as they always did, and the first run after
// stores every file once and records its form.
TEST_F(StoredFormsRunTest, ADestinationWithoutARecordRestoresAsBeforeAndIsStoredAnewOnce)
{
    Settings(1, 1, "pw");
    ASSERT_EQ(Backup(), static_cast<int>(m_files.size()));
    ASSERT_TRUE(::DeleteFileA(GetFormsFilePath(m_destination)));

    EXPECT_EQ(Restore(m_folder / "legacy"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "legacy");
    // With other settings the profile's word is all there is: read without
    // the password, the encrypted streams are no streams, and the restore
    // fails rather than write them out.
    Settings(1, 0, "");
    EXPECT_EQ(Restore(m_folder / "legacy-plain"), static_cast<int>(kBackupFailed));

    Settings(1, 1, "pw");
    EXPECT_EQ(Backup(), static_cast<int>(m_files.size()));
    EXPECT_EQ(Backup(), 0);
    CStoredForms record;
    ASSERT_TRUE(record.OpenExisting(m_destination));
    StoredForm form;
    ASSERT_TRUE(record.Lookup(StoredFormKeyOfSource(m_source + "\\sub\\random.bin"), form));
    EXPECT_TRUE(form.compress && form.encrypt);
}
// A compressed copy that is no whole stream is damaged: the restore says so
// with its path, writes nothing of it, restores the others and fails.
TEST_F(StoredFormsRunTest, ADamagedCopyIsNamedAndNothingOfItWritten)
{
    Settings(1, 0, "");
    ASSERT_EQ(Backup(), static_cast<int>(m_files.size()));
    const CString tree = m_destination + "Files\\";
    const CString cut = StoredCopyPath(tree, m_source + "\\text.txt");
    const std::string whole = ReadBytes(cut);
    ASSERT_TRUE(WriteBytes(cut, whole.substr(0, whole.size() / 2)));
    const CString emptied = StoredCopyPath(tree, m_source + "\\sub\\random.bin");
    ASSERT_TRUE(WriteBytes(emptied, ""));

    const CString target = m_folder / "damaged";
    EXPECT_EQ(Restore(target), static_cast<int>(kBackupFailed));
    EXPECT_EQ(::GetFileAttributesA(Restored(target, "text.txt")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(::GetFileAttributesA(Restored(target, "sub\\random.bin")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadBytes(Restored(target, "empty.dat")), "");
    EXPECT_NE(::GetFileAttributesA(Restored(target, "empty.dat")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(m_context.GetDisplay().restoreFailed, 2);
    const CString log = LogText();
    for (const CString& damaged : {cut, emptied})
    {
        CString line;
        line.Format(kRestoreDamagedLine, static_cast<const char*>(damaged));
        EXPECT_GE(log.Find(line), 0) << log;
    }
}
} // namespace
