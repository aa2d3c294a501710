// The record of stored forms: what it keeps and checks, and the backup and
// restore runs that decide by it, headless: the stores and restores done in
// this process by the transfers the service runs.
#include "engine/FormRecordSearch.h"
#include "engine/FormsCopy.h"
#include "engine/StoredForms.h"

#include "engine/BackupRun.h"
#include "engine/FileStoreService.h"
#include "engine/FileSystem.h"
#include "engine/FileWalk.h"
#include "engine/LogFile.h"
#include "engine/PipeClient.h"
#include "engine/RestoreRun.h"
#include "engine/RunContext.h"
#include "engine/RunDestination.h"
#include "engine/StoredFile.h"
#include "engine/StoredTree.h"
#include "StoredFormsRunFixture.h"
#include "EngineTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace
{
ContentCheck CheckOf(const std::string& bytes)
{
    return CheckOfBytes(bytes.data(), bytes.size());
}

// What the record keeps of each copy and gives a restore: the form, the
// check of the original, the row before the last store; names folded as
// the file system folds them; passwords by their checks alone; a copy
// forgotten with everything below it.
TEST(StoredFormRecord, KeepsEachCopysFormCheckAndTheOneBefore)
{
    TempFolder folder("forms-record");
    const CString destination = folder / "dest\\";
    CStoredForms record;
    record.OpenForRun(destination);
    EXPECT_TRUE(FileExists(GetFormsFilePath(destination)));

    const StoredForm plain = record.FormFor(0, 1, ""); // no password: no encryption
    EXPECT_FALSE(plain.compress || plain.encrypt);
    EXPECT_EQ(plain.passwordId, 0);
    const StoredForm first = record.FormFor(1, 1, "one");
    EXPECT_TRUE(first.compress && first.encrypt);
    EXPECT_NE(first.passwordId, 0);
    EXPECT_EQ(record.FormFor(0, 1, "one").passwordId, first.passwordId);
    const StoredForm second = record.FormFor(0, 1, "two");
    EXPECT_NE(second.passwordId, first.passwordId);

    const ContentCheck a = CheckOf("the first file");
    const ContentCheck b = CheckOf("another file");
    const ContentCheck b2 = CheckOf("another file, changed");
    record.Record("Files\\C\\Data\\a.txt", first, &a);
    record.Record("Files\\C\\Data\\\xE9t\xE9.txt", plain, &b);
    // A later copy takes the row; the one before stays as the earlier one.
    // "\xC9t\xE9" is the same name in another case: one file, one row.
    record.Record("Files\\C\\Data\\\xC9t\xE9.txt", second, &b2);
    record.Record("Files\\C\\Old\\x.txt", plain, nullptr);
    record.Record("Files\\C\\Old\\sub\\y.txt", plain, &a);
    record.Record("Files\\C\\Older\\z.txt", plain, &a);
    record.Forget("files\\c\\OLD"); // a folder deleted: its files' rows go
    record.Close();

    // Read anew, as a restore on another machine would.
    CStoredForms read;
    CString problem;
    ASSERT_EQ(read.OpenToRestore(destination, problem), RecordOpening::Record) << problem;
    StoredCopyRow row;
    ASSERT_TRUE(read.Lookup("files\\c\\DATA\\A.TXT", row));
    EXPECT_EQ(row.current.form, first);
    EXPECT_TRUE(row.current.checked);
    EXPECT_EQ(row.current.check, a);
    EXPECT_FALSE(row.hasEarlier);
    ASSERT_TRUE(read.Lookup("FILES\\C\\DATA\\\xE9T\xC9.TXT", row));
    EXPECT_STREQ(row.path, "Files\\C\\Data\\\xC9t\xE9.txt");
    EXPECT_EQ(row.current.form, second);
    EXPECT_EQ(row.current.check, b2);
    ASSERT_TRUE(row.hasEarlier);
    EXPECT_EQ(row.earlier.form, plain);
    EXPECT_EQ(row.earlier.check, b);
    EXPECT_FALSE(read.Lookup("Files\\C\\Old\\x.txt", row));
    EXPECT_FALSE(read.Lookup("Files\\C\\Old\\sub\\y.txt", row));
    ASSERT_TRUE(read.Lookup("Files\\C\\Older\\z.txt", row)); // not below "Old"
    EXPECT_STREQ(row.path, "Files\\C\\Older\\z.txt");         // untouched by the miss above

    // The run's question: only a copy recorded with a check, in the form.
    EXPECT_TRUE(read.IsRecordedAs("FILES\\c\\data\\a.TXT", first, ""));
    EXPECT_FALSE(read.IsRecordedAs("Files\\C\\Data\\a.txt", second, ""));
    EXPECT_TRUE(read.IsRecordedAs("Files\\C\\Data\\\xE9T\xE9.txt", second, ""));
    read.Record("Files\\C\\Data\\a.txt", first, nullptr);
    EXPECT_FALSE(read.IsRecordedAs("Files\\C\\Data\\a.txt", first, ""));

    EXPECT_EQ(read.Check(first.passwordId, "one"), PasswordCheck::Matches);
    EXPECT_EQ(read.Check(first.passwordId, "two"), PasswordCheck::Differs);
    EXPECT_EQ(read.Check(first.passwordId, ""), PasswordCheck::Differs);
    EXPECT_EQ(read.Check(first.passwordId, "One"), PasswordCheck::Differs);
    EXPECT_EQ(read.Check(9999, "one"), PasswordCheck::Unknown);
    EXPECT_TRUE(read.MayPassAnyCheck("two"));
    EXPECT_FALSE(read.MayPassAnyCheck("three"));
    EXPECT_TRUE(read.FailsSomeCheck("two"));
    const CStoredForms::CopyCounts counts = read.CountUnder("Files\\C\\Data");
    EXPECT_EQ(counts.encrypted, 2);
    EXPECT_EQ(counts.plain, 0);
    EXPECT_EQ(read.CountUnder("").Total(), 3);

    // Nothing in the file gives the passwords back.
    const std::string bytes = ReadBytes(GetFormsFilePath(destination));
    EXPECT_EQ(bytes.find("one"), std::string::npos);
    EXPECT_EQ(bytes.find("two"), std::string::npos);
}

// The run's set of keys: folded as the file system folds names (letters
// outside ASCII too), prefixes, a copy stored anew in another form and back,
// and enough keys that the table grows several times.
TEST(StoredFormRecord, TheRunsKeySetFoldsAsTheFileSystemAndGrows)
{
    CFoldedKeySet keys;
    EXPECT_FALSE(keys.Contains("Files\\C\\a"));
    keys.Add("Files\\C\\Data\\a.txt");
    keys.Add("Files\\C\\Data\\\xC9t\xE9.txt");
    EXPECT_TRUE(keys.Contains("FILES\\c\\DATA\\A.TXT"));
    EXPECT_FALSE(keys.Contains("Files\\C\\Data\\a.txt2"));
    EXPECT_FALSE(keys.Contains("Files\\C\\Data\\a.tx"));
    EXPECT_FALSE(keys.Contains(""));
    EXPECT_TRUE(keys.Contains("files\\c\\data\\\xE9t\xE9.TXT"));
    EXPECT_FALSE(keys.Contains("Files\\C\\Data\\\xE8t\xE9.txt"));
    keys.AddFolded(FoldedFormKey("Files\\C\\\xE0 part.txt"));
    EXPECT_TRUE(keys.Contains("files\\c\\\xC0 PART.txt"));

    keys.Add("FILES\\C\\DATA\\A.TXT"); // the same key
    EXPECT_EQ(keys.Size(), 3u);
    keys.Remove("files\\c\\data\\a.txt");
    EXPECT_FALSE(keys.Contains("Files\\C\\Data\\a.txt"));
    EXPECT_EQ(keys.Size(), 2u);
    keys.Remove("Files\\C\\Data\\a.txt"); // not there: nothing changes
    EXPECT_EQ(keys.Size(), 2u);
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
    EXPECT_EQ(keys.Size(), 2503u);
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
    const ContentCheck check = CheckOf("bytes");
    {
        CStoredForms record;
        record.OpenForRun(destination);
        record.Record("Files\\C\\a", plain, &check);
        record.Record("Files\\C\\b", plain, &check);
        record.PrepareRecordedAs(plain);
        {
            CSqlTransaction transaction(record.Database());
            record.Record("Files\\C\\c", plain, &check);
            record.Record("Files\\C\\a", packed, &check);
            EXPECT_TRUE(record.IsRecordedAs("files\\c\\C", plain, ""));
            EXPECT_FALSE(record.IsRecordedAs("Files\\C\\a", plain, ""));
            EXPECT_TRUE(record.IsRecordedAs("Files\\C\\b", plain, ""));
            transaction.Commit();
        }
        EXPECT_TRUE(record.IsRecordedAs("Files\\C\\a", packed, "")); // another form: read again
        record.PrepareRecordedAs(plain);
        record.Close();
    }
    CStoredForms read;
    read.OpenForRun(destination);
    read.PrepareRecordedAs(packed); // the object ends while it reads
}

// A record of the version before checks: a restore reads it as it is,
// leaving the file alone; a backup brings it over, its rows kept without
// checks (so every copy is stored again once), the later of two rows whose
// keys fold into one now taken.
TEST(StoredFormRecord, TakesOverTheRecordOfTheVersionBeforeChecks)
{
    TempFolder folder("forms-earlier");
    const CString destination = folder / "dest\\";
    const CString file = GetFormsFilePath(destination);
    ASSERT_TRUE(CreateFolderPath(file));
    {
        CSqlDB old;
        old.Open(file);
        old.Execute("CREATE TABLE stored_form (path TEXT PRIMARY KEY COLLATE NOCASE, compress "
                    "INTEGER, encrypt INTEGER, password_id INTEGER);");
        old.Execute("CREATE TABLE password_check (password_id INTEGER PRIMARY KEY, salt TEXT, "
                    "rounds INTEGER, derived TEXT);");
        old.Execute("INSERT INTO stored_form VALUES ('Files\\C\\\xE9t\xE9.txt', 0, 0, 0);");
        old.Execute("INSERT INTO stored_form VALUES ('Files\\C\\\xC9t\xE9.txt', 1, 0, 0);");
        old.Execute("INSERT INTO stored_form VALUES ('Files\\C\\b.txt', 1, 0, 0);");
    }
    const std::string before = ReadBytes(file);
    {
        CStoredForms restore;
        CString problem;
        ASSERT_EQ(restore.OpenToRestore(destination, problem), RecordOpening::Record) << problem;
        StoredCopyRow row;
        ASSERT_TRUE(restore.Lookup("Files\\C\\\xE9T\xC9.TXT", row));
        EXPECT_TRUE(row.current.form.compress);
        EXPECT_FALSE(row.current.checked);
    }
    EXPECT_EQ(ReadBytes(file), before);

    CStoredForms run;
    run.OpenForRun(destination);
    StoredCopyRow row;
    ASSERT_TRUE(run.Lookup("files\\c\\B.TXT", row));
    EXPECT_TRUE(row.current.form.compress);
    EXPECT_FALSE(row.current.checked);
    StoredForm packed;
    packed.compress = true;
    EXPECT_FALSE(run.IsRecordedAs("Files\\C\\b.txt", packed, ""));
    EXPECT_EQ(run.CountUnder("Files").Total(), 2);
}

// Only a damaged record is set aside (kept, never deleted) and made anew; one
// that cannot be opened is left as it is and the run fails. A check of
// another number of rounds is never tested, and a restore refuses the
// record that holds it.
TEST(StoredFormRecord, OnlyADamagedRecordIsSetAside)
{
    TempFolder folder("forms-damaged");
    const CString destination = folder / "dest\\";
    const CString file = GetFormsFilePath(destination);
    ASSERT_TRUE(CreateFolderPath(file));
    const std::string garbage(5000, 'x');
    ASSERT_TRUE(WriteBytes(file, garbage));

    CStoredForms record;
    const CString setAside = record.OpenForRun(destination).setAside;
    ASSERT_FALSE(setAside.IsEmpty());
    EXPECT_EQ(ReadBytes(setAside), garbage);
    EXPECT_EQ(setAside.Find(CString(file) + ".damaged-"), 0);
    const StoredForm form = record.FormFor(1, 1, "pw");
    const ContentCheck check = CheckOf("x");
    record.Record("Files\\C\\x", form, &check);
    record.Close();

    {
        // Held by another program: no damage, nothing set aside.
        HANDLE held = ::CreateFileA(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        CStoredForms locked;
        ThrownSql([&] { locked.OpenForRun(destination); });
        ::CloseHandle(held);
        StoredCopyRow row;
        CStoredForms again;
        again.OpenForRun(destination);
        EXPECT_TRUE(again.Lookup("Files\\C\\x", row));
    }

    {
        CSqlDB raw;
        raw.Open(file);
        raw.Execute("UPDATE password_check SET rounds=1;");
    }
    CStoredForms odd;
    CString problem;
    EXPECT_EQ(odd.OpenToRestore(destination, problem), RecordOpening::Unreadable);
    EXPECT_GE(CString(problem).Find("rounds"), 0) << problem;
    odd.OpenForRun(destination);
    EXPECT_EQ(odd.Check(form.passwordId, "pw"), PasswordCheck::Differs);
    EXPECT_NE(odd.FormFor(1, 1, "pw").passwordId, form.passwordId); // a new check
}

namespace
{
// Another user's hand in the next Settings file looked at named so (Wine
// keeps no owners of its own): once, as a file he put there once.
CString g_foreignName("");
bool ForeignOnce(const char* name, HANDLE, CRunDestination::FileFacts& facts)
{
    facts.ownerTrusted = g_foreignName != name;
    if (!facts.ownerTrusted)
        g_foreignName = "";
    return true;
}

// A hot journal of the record that plays its row `key` back: made as a run
// cut off leaves one (the journal of the row's deletion taken while its
// transaction is open; unsynced, so SQLite writes its header at once).
std::string JournalBringingBack(const CString& file, const char* key)
{
    CSqlDB raw;
    raw.Open(file);
    raw.Execute("PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; BEGIN;");
    raw.Execute(CString("DELETE FROM stored_copy WHERE key='") + FoldedFormKey(key) + "';");
    const std::string journal = ReadBytes(file + "-journal");
    raw.Execute("COMMIT;");
    return journal;
}
} // namespace

// A run opens its record through the held Settings folder: a journal
// beside it another user put there is set aside, never played back; the
// user's own (a run cut off) is; the journal's name stays the user's empty
// file. A damaged record is set aside through the folder too.
TEST(StoredFormRecord, AJournalOfAnotherUsersIsSetAsideAndTheUsersOwnPlayedBack)
{
    TempFolder folder("forms-journal");
    const CString destination = folder / "dest\\";
    const CString file = GetFormsFilePath(destination);
    CRunDestination held;
    ASSERT_TRUE(held.Open(destination));
    const ContentCheck check = CheckOf("x");
    {
        CStoredForms record;
        record.OpenForRun(destination, &held);
        record.Record("Files\\C\\kept", StoredForm(), &check);
        record.Record("Files\\C\\planted", StoredForm(), &check);
    }
    const std::string journal = JournalBringingBack(file, "Files\\C\\planted");
    ASSERT_GT(journal.size(), 512u);
    const auto openWith = [&](bool foreign)
    {
        EXPECT_TRUE(WriteBytes(file + "-journal", journal));
        g_foreignName = foreign ? "Forms.prb-journal" : "";
        CRunDestination::SetFileProbe(ForeignOnce);
        CStoredForms record;
        record.OpenForRun(destination, &held);
        CRunDestination::SetFileProbe(nullptr);
        StoredCopyRow row;
        EXPECT_TRUE(record.Lookup("Files\\C\\kept", row));
        const bool played = record.Lookup("Files\\C\\planted", row);
        record.Close();
        EXPECT_EQ(ReadBytes(file + "-journal"), std::string());
        EXPECT_TRUE(FileExists(file + "-journal"));
        return played;
    };
    EXPECT_FALSE(openWith(true));
    const std::vector<CRunDestination::WeighedFile> weighed = held.TakeWeighed();
    ASSERT_EQ(weighed.size(), 1u);
    EXPECT_EQ(weighed[0].name, "Forms.prb-journal");
    EXPECT_EQ(weighed[0].setAside.Find(file + "-journal.foreign-"), 0);
    EXPECT_EQ(ReadBytes(weighed[0].setAside), journal);
    EXPECT_TRUE(openWith(false));
    EXPECT_TRUE(held.TakeWeighed().empty());

    const std::string garbage(5000, 'x');
    ASSERT_TRUE(WriteBytes(file, garbage));
    CStoredForms damaged;
    const CString setAside = damaged.OpenForRun(destination, &held).setAside;
    EXPECT_EQ(setAside.Find(file + ".damaged-"), 0);
    EXPECT_EQ(ReadBytes(setAside), garbage);
}

// The copy follows the record by its bytes, never by times (another
// machine's clock may have written it "after" the record): a run that
// changed nothing leaves it as it is; a record that lost a row the copy
// holds for a copy still in the tree never replaces it.
TEST(StoredFormRecord, TheRecordsCopyFollowsTheRecordByItsBytesAndLosesNoRow)
{
    TempFolder folder("forms-copy-again");
    const CString destination = folder / "dest\\";
    const CString file = GetFormsFilePath(destination);
    const CString copy = GetFormsCopyPath(destination);
    const ContentCheck check = CheckOf("kept");
    const auto record = [&](const char* key)
    {
        CStoredForms forms;
        forms.OpenForRun(destination);
        if (key != nullptr)
            forms.Record(key, StoredForm(), &check);
    };
    record("Files\\C\\first.txt");
    ASSERT_EQ(KeepGoodFormsCopy(destination), CopyKeeping::Made);
    ASSERT_EQ(ReadBytes(copy), ReadBytes(file));
    record(nullptr);
    EXPECT_EQ(KeepGoodFormsCopy(destination), CopyKeeping::Kept);

    // A copy of the record's size, other bytes, dated far ahead.
    std::string stale = ReadBytes(file);
    stale[stale.size() / 2] ^= 0x5A;
    ASSERT_TRUE(WriteBytes(copy, stale));
    const HANDLE handle = ::CreateFileA(copy, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILETIME ahead = {};
    ahead.dwHighDateTime = 0x02000000;
    ASSERT_TRUE(::SetFileTime(handle, nullptr, nullptr, &ahead));
    ::CloseHandle(handle);
    EXPECT_EQ(KeepGoodFormsCopy(destination), CopyKeeping::Made);
    EXPECT_EQ(ReadBytes(copy), ReadBytes(file));

    // The record loses the row of a copy that is there: the copy stays.
    const CString there = destination + "Files\\C\\there.txt";
    ASSERT_TRUE(CreateFolderPath(there));
    ASSERT_TRUE(WriteBytes(there, "kept"));
    record("Files\\C\\there.txt");
    ASSERT_EQ(KeepGoodFormsCopy(destination), CopyKeeping::Made);
    const std::string holding = ReadBytes(copy);
    {
        CSqlDB raw;
        raw.Open(file);
        raw.Execute("DELETE FROM stored_copy;");
    }
    EXPECT_EQ(KeepGoodFormsCopy(destination), CopyKeeping::RecordLacksRows);
    EXPECT_EQ(ReadBytes(copy), holding);
    // Its copy gone (and first.txt never had one), the rows may go.
    ASSERT_TRUE(::DeleteFileA(there));
    EXPECT_EQ(KeepGoodFormsCopy(destination), CopyKeeping::Made);
    EXPECT_EQ(ReadBytes(copy), ReadBytes(file));
}

// The copy of the last good run serves a restore whose record is damaged
// or gone; with neither, the destination is one written before records.
TEST(StoredFormRecord, ARestoreTakesTheRecordsCopyWhenTheRecordCannotBeRead)
{
    TempFolder folder("forms-copy");
    const CString destination = folder / "dest\\";
    const ContentCheck check = CheckOf("kept");
    {
        CStoredForms record;
        record.OpenForRun(destination);
        record.Record("Files\\C\\kept.txt", StoredForm(), &check);
    }
    ASSERT_EQ(KeepGoodFormsCopy(destination), CopyKeeping::Made);
    const CString file = GetFormsFilePath(destination);
    const CString copy = GetFormsCopyPath(destination);
    const std::string good = ReadBytes(file);
    EXPECT_EQ(ReadBytes(copy), good);

    const auto opening = [&](CString* problem = nullptr)
    {
        CStoredForms record;
        CString why;
        const RecordOpening opened = record.OpenToRestore(destination, why);
        StoredCopyRow row;
        if (opened == RecordOpening::Record || opened == RecordOpening::Copy)
        {
            EXPECT_TRUE(record.Lookup("Files\\C\\kept.txt", row) && row.current.check == check);
        }
        if (problem)
            *problem = why;
        return opened;
    };
    EXPECT_EQ(opening(), RecordOpening::Record);
    ASSERT_TRUE(WriteBytes(file, good.substr(0, good.size() / 2) + std::string(4096, '\x55')));
    CString problem;
    EXPECT_EQ(opening(&problem), RecordOpening::Copy);
    EXPECT_FALSE(problem.IsEmpty());
    ASSERT_TRUE(::DeleteFileA(file));
    EXPECT_EQ(opening(), RecordOpening::Copy);
    ASSERT_TRUE(WriteBytes(copy, "not a record"));
    EXPECT_EQ(opening(), RecordOpening::Unreadable);
    ASSERT_TRUE(::DeleteFileA(copy));
    EXPECT_EQ(opening(), RecordOpening::None);
}

CString g_plantedRecord("");
bool ForeignRecord(const char* file)
{
    return g_plantedRecord.CompareNoCase(file) == 0;
}

// A stored path takes the record of the destination that stored it: the
// innermost, unless one above holds the path's own key (a backup of
// another backup's destination); never another user's record.
TEST(StoredFormRecord, ARestoreFindsTheDestinationThatStoredThePath)
{
    TempFolder folder("forms-find");
    const CString outer = folder / "Backup\\";
    const CString inner = outer + "Files\\C\\Old\\";
    const ContentCheck check = CheckOf("a");
    for (const CString& destination : {outer, inner})
    {
        CStoredForms record;
        record.OpenForRun(destination);
    }
    CString destination = "untouched";
    CString key = "untouched";
    // The outer record knows nothing of it: the inner destination stored it.
    ASSERT_EQ(RecordSearch::Found,
              FindStoredFormRecord(inner + "Files\\C\\a.txt", destination, key));
    EXPECT_STREQ(destination, inner);
    EXPECT_STREQ(key, "Files\\C\\a.txt");
    {
        CStoredForms record;
        record.OpenForRun(outer);
        record.Record("Files\\C\\Old\\Files\\C\\a.txt", StoredForm(), &check);
    }
    ASSERT_EQ(RecordSearch::Found,
              FindStoredFormRecord(inner + "Files\\C\\a.txt", destination, key));
    EXPECT_STREQ(destination, outer);
    EXPECT_STREQ(key, "Files\\C\\Old\\Files\\C\\a.txt");
    ASSERT_EQ(RecordSearch::Found,
              FindStoredFormRecord(outer + "Databases\\2026-01-02\\db.sql", destination, key));
    EXPECT_STREQ(key, "Databases\\2026-01-02\\db.sql");
    // The whole tree, or the destination itself, chosen for a restore.
    ASSERT_EQ(RecordSearch::Found, FindStoredFormRecord(outer + "Files", destination, key));
    EXPECT_STREQ(key, "Files");
    ASSERT_EQ(RecordSearch::Found, FindStoredFormRecord(outer, destination, key));
    EXPECT_STREQ(destination, outer);
    EXPECT_STREQ(key, "");

    // A record another user planted above a destination is never taken.
    const CString planted = folder / "planted\\";
    const CString mine = planted + "Files\\D\\Mine\\";
    for (const CString& where : {planted, mine})
    {
        CStoredForms record;
        record.OpenForRun(where);
        record.Record(where == planted ? "Files\\D\\Mine\\Files\\C\\a.txt" : "Files\\C\\a.txt",
                      StoredForm(), &check);
    }
    g_plantedRecord = GetFormsFilePath(planted);
    SetRecordOwnerProbe(ForeignRecord);
    const RecordSearch found = FindStoredFormRecord(mine + "Files\\C\\a.txt", destination, key);
    // The destination that stored the path is another user's: never read,
    // never passed over for a guess.
    const CString theirs = folder / "theirs\\";
    {
        CStoredForms record;
        record.OpenForRun(theirs);
    }
    g_plantedRecord = GetFormsFilePath(theirs);
    CString foreign;
    const RecordSearch refused = FindStoredFormRecord(theirs + "Files\\C\\a.txt", foreign, key);
    SetRecordOwnerProbe(nullptr);
    g_plantedRecord = "";
    ASSERT_EQ(found, RecordSearch::Found);
    EXPECT_STREQ(destination, mine);
    EXPECT_EQ(refused, RecordSearch::Foreign);
    EXPECT_STREQ(foreign, theirs);

    // Nothing above the path has a record that holds it.
    destination = "untouched";
    EXPECT_EQ(RecordSearch::None,
              FindStoredFormRecord(folder / "elsewhere\\a.txt", destination, key));
    EXPECT_EQ(RecordSearch::None,
              FindStoredFormRecord(outer + "Settings\\Profile.prb", destination, key));
    EXPECT_STREQ(destination, "untouched");
}

class StoredFormsRunTest : public StoredFormsRunFixture
{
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
    EXPECT_EQ(ReadBytes(Stored(m_source + "\\text.txt")), m_files[0].second);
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
    const std::string text = std::string(Stored(m_source)) + "\\text.txt";
    EXPECT_EQ(m_restore.asked.count(text + " rc4:first"), 1u);
    EXPECT_EQ(m_restore.asked.count(text + " bz2 rc4:first"), 0u); // the first form did

    // Compressed and encrypted; then another password: stored again.
    EXPECT_EQ(Backup(), files);
    Settings(1, 1, "second");
    EXPECT_EQ(Backup(), files);
    EXPECT_EQ(Backup(), 0);
    EXPECT_EQ(Restore(m_folder / "r3"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "r3");
    EXPECT_EQ(m_restore.asked.count(text + " bz2 rc4:second"), 1u);
}

// A restore whose profile holds a password that passes no check of the
// record (a typo, a profile loaded from a destination, whose copy holds
// none), for files all encrypted, sends nothing, writes nothing, logs one
// line and fails.
TEST_F(StoredFormsRunTest, AWrongPasswordRestoresNothingAndSaysWhy)
{
    Settings(1, 1, "right one");
    ASSERT_EQ(Backup(), static_cast<int>(m_files.size()));
    for (const char* password : {"wrong one", ""})
    {
        Settings(1, 1, password);
        const CString target = m_folder / (*password ? "wrong" : "empty");
        EXPECT_EQ(Restore(target), static_cast<int>(kBackupFailed)) << password;
        // Not a folder made, not a request sent.
        EXPECT_FALSE(IsThere(target));
        EXPECT_TRUE(m_restore.asked.empty()) << *m_restore.asked.begin();
        EXPECT_EQ(m_context.GetDisplay().restoreFailed, static_cast<LONG>(m_files.size()));
    }
    CString line;
    line.Format(kRestoreOtherPasswordLine, static_cast<long>(m_files.size()));
    const CString log = LogText();
    EXPECT_GE(log.Find(line), 0) << log;
    EXPECT_LT(log.Find("Error at:"), 0) << log; // one line a run, not one a file
    // Chosen whole, the destination restores nothing either.
    EXPECT_EQ(Restore(m_folder / "whole", m_destination), static_cast<int>(kBackupFailed));
    EXPECT_FALSE(IsThere(m_folder / "whole"));

    Settings(1, 1, "right one");
    EXPECT_EQ(Restore(m_folder / "right"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "right");
}

// A destination written before records (neither the record nor its copy):
// its copies restore with the profile's settings, unchecked, as they always
// did, and the first run after stores every file once and records it.
TEST_F(StoredFormsRunTest, ADestinationWithoutARecordRestoresAsBeforeAndIsStoredAnewOnce)
{
    Settings(1, 1, "pw");
    ASSERT_EQ(Backup(), static_cast<int>(m_files.size()));
    ASSERT_TRUE(::DeleteFileA(GetFormsFilePath(m_destination)));
    ASSERT_TRUE(::DeleteFileA(GetFormsCopyPath(m_destination)));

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
    CString problem;
    ASSERT_EQ(record.OpenToRestore(m_destination, problem), RecordOpening::Record);
    StoredCopyRow row;
    ASSERT_TRUE(record.Lookup(StoredFormKeyOfSource(m_source + "\\sub\\random.bin"), row));
    EXPECT_TRUE(row.current.form.compress && row.current.form.encrypt && row.current.checked);
    EXPECT_EQ(row.current.check, CheckOf(m_files[1].second));
}

// A file deleted while its copies were encrypted with one password: the
// clean-up deletes its copy and its row together, so after the password is
// changed and everything stored again, nothing of the old password is left
// to hold back the folder's restore.
TEST_F(StoredFormsRunTest, ACopyDeletedByTheCleanUpLeavesNoRowBehind)
{
    Settings(0, 1, "first");
    ASSERT_EQ(Backup(), static_cast<int>(m_files.size()));
    ASSERT_TRUE(::DeleteFileA(m_source + "\\empty.dat"));
    m_files.pop_back();
    Backup();
    EXPECT_FALSE(IsThere(Stored(m_source + "\\empty.dat")));
    {
        CStoredForms record;
        CString problem;
        ASSERT_EQ(record.OpenToRestore(m_destination, problem), RecordOpening::Record);
        StoredCopyRow row;
        EXPECT_FALSE(record.Lookup(StoredFormKeyOfSource(m_source + "\\empty.dat"), row));
    }
    Settings(0, 1, "second");
    EXPECT_EQ(Backup(), static_cast<int>(m_files.size()));
    EXPECT_EQ(Restore(m_folder / "r"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "r");
}

// A record that cannot be read is not a destination without one: the
// restore checks every file by the record's copy of the last good run;
// with neither, nothing is written. A wrong password writes nothing either.
TEST_F(StoredFormsRunTest, AnUnreadableRecordRestoresByItsCopyOrNotAtAll)
{
    Settings(1, 1, "pw");
    ASSERT_EQ(Backup(), static_cast<int>(m_files.size()));
    const CString file = GetFormsFilePath(m_destination);
    ASSERT_TRUE(WriteBytes(file, std::string(8192, 'z')));

    Settings(1, 1, "another");
    EXPECT_EQ(Restore(m_folder / "other"), static_cast<int>(kBackupFailed));
    EXPECT_FALSE(IsThere(m_folder / "other"));
    Settings(1, 1, "pw");
    EXPECT_EQ(Restore(m_folder / "by-copy"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "by-copy");
    EXPECT_GE(LogText().Find("are checked by its copy"), 0);
    ASSERT_TRUE(::DeleteFileA(file)); // gone, not merely damaged
    EXPECT_EQ(Restore(m_folder / "gone"), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(m_folder / "gone");

    ASSERT_TRUE(WriteBytes(GetFormsCopyPath(m_destination), "no record"));
    EXPECT_EQ(Restore(m_folder / "none"), static_cast<int>(kBackupFailed));
    EXPECT_FALSE(IsThere(m_folder / "none"));
    EXPECT_EQ(m_context.GetDisplay().restoreFailed, static_cast<LONG>(m_files.size()));
    EXPECT_GE(LogText().Find("and no good copy of it is kept"), 0);
}

// A name renamed in its case alone ("\xE9t\xE9" to "\xC9t\xE9", letters outside
// ASCII) names one file to the file system and one row to the record: the
// copy stored after Compress went on restores as the source.
TEST_F(StoredFormsRunTest, ARenameInCaseAloneKeepsOneRowForItsCopy)
{
    const std::string bytes = Content(9, 30000);
    ASSERT_TRUE(WriteBytes(m_source + "\\\xE9t\xE9.txt", bytes));
    Settings(0, 0, "");
    Backup();
    ASSERT_TRUE(::MoveFileA(m_source + "\\\xE9t\xE9.txt", m_source + "\\\xC9t\xE9.txt"));
    Settings(1, 0, "");
    Backup();
    const CString target = m_folder / "case";
    EXPECT_EQ(Restore(target), static_cast<int>(kBackupCompleted));
    EXPECT_TRUE(ReadBytes(Restored(target, "\xC9t\xE9.txt")) == bytes);
    ExpectRestoredEqual(target);
}

// A stored copy cut short or with one byte changed, in each of the forms:
// refused with its path, nothing of it written, a file already at the
// target untouched; the others come back.
TEST_F(StoredFormsRunTest, ADamagedCopyInAnyFormIsRefusedAndTheTargetsFileKept)
{
    struct Form
    {
        int compress;
        int encrypt;
    };
    for (const Form form : {Form{0, 0}, Form{0, 1}, Form{1, 0}, Form{1, 1}})
    {
        SCOPED_TRACE(form.compress * 2 + form.encrypt);
        Settings(form.compress, form.encrypt, "pw");
        Backup();
        const CString cut = Stored(m_source + "\\text.txt");
        const std::string whole = ReadBytes(cut);
        ASSERT_TRUE(WriteBytes(cut, whole.substr(0, whole.size() - 100)));
        const CString changed = Stored(m_source + "\\sub\\random.bin");
        std::string bytes = ReadBytes(changed);
        bytes[bytes.size() / 2] ^= 0x20;
        ASSERT_TRUE(WriteBytes(changed, bytes));

        CString target;
        target.Format("%s-%d%d", static_cast<const char*>(m_folder / "damaged"), form.compress,
                      form.encrypt);
        for (const char* name : {"text.txt", "sub\\random.bin"})
        {
            ASSERT_TRUE(CreateFolderPath(Restored(target, name)));
            ASSERT_TRUE(WriteBytes(Restored(target, name), "kept"));
        }
        EXPECT_EQ(Restore(target), static_cast<int>(kBackupFailed));
        EXPECT_EQ(ReadBytes(Restored(target, "text.txt")), "kept");
        EXPECT_EQ(ReadBytes(Restored(target, "sub\\random.bin")), "kept");
        EXPECT_TRUE(IsThere(Restored(target, "empty.dat")));
        EXPECT_EQ(m_context.GetDisplay().restoreFailed, 2);
        for (const CString& damaged : {cut, changed})
            EXPECT_GE(LogText().Find(Line(kRestoreDamagedLine, damaged)), 0) << damaged;
    }
}

// The destination chosen whole: its Files tree comes back, its Settings
// folder is left as it is, and the run completes.
TEST_F(StoredFormsRunTest, TheWholeDestinationRestoresItsFilesAndLeavesItsSettings)
{
    Settings(1, 1, "pw");
    Backup();
    const CString target = m_folder / "whole";
    EXPECT_EQ(Restore(target, m_destination), static_cast<int>(kBackupCompleted));
    const CString restored = StoredCopyPath(target + "\\", m_destination);
    EXPECT_FALSE(IsThere(restored + "Settings"));
    for (const auto& file : m_files)
        EXPECT_TRUE(ReadBytes(restored + "Files\\" + StoredCopyPath("", m_source) + "\\" +
                              file.first.c_str()) == file.second)
            << file.first;
}

// A store's temporary file that a killed service left beside the stored
// copies (a whole copy in the new form, never renamed) is no file of the
// user's: the restore leaves it out and says so; a source file of that
// very name, recorded, is restored as any other.
TEST_F(StoredFormsRunTest, ATemporaryFileLeftByAKilledStoreIsNotRestored)
{
    Settings(1, 1, "pw");
    ASSERT_TRUE(WriteBytes(m_source + "\\~bw00C0FFEE.tmp", "a user's file of that name"));
    m_files.push_back({"~bw00C0FFEE.tmp", "a user's file of that name"});
    Backup();
    const CString left = Stored(m_source + "\\sub\\~bw0B5E77A1.tmp");
    ASSERT_TRUE(WriteBytes(left, ReadBytes(Stored(m_source + "\\sub\\random.bin"))));
    const CString target = m_folder / "with-temporary";
    EXPECT_EQ(Restore(target), static_cast<int>(kBackupCompleted));
    ExpectRestoredEqual(target);
    EXPECT_FALSE(IsThere(Restored(target, "sub\\~bw0B5E77A1.tmp")));
    EXPECT_GE(LogText().Find(Line(kRestoreTemporaryLine, left)), 0) << LogText();
}

// A stored folder that cannot be listed during a restore is logged and
// counted, as in a backup, and the run fails.
void FailSubListing(const char* pattern, std::vector<WalkEntry>& entries, size_t first,
                    ListingResult& result)
{
    if (CString(pattern).Find("\\sub\\*.*") < 0)
        return;
    entries.resize(first);
    result.end = ListingResult::Failed;
    result.error = ERROR_ACCESS_DENIED;
}

TEST_F(StoredFormsRunTest, AStoredFolderThatCannotBeListedIsCountedAndLogged)
{
    Settings(0, 0, "");
    Backup();
    SetListingHook(FailSubListing);
    const int outcome = Restore(m_folder / "unlisted");
    SetListingHook(nullptr);
    EXPECT_EQ(outcome, static_cast<int>(kBackupFailed));
    EXPECT_EQ(m_context.GetDisplay().restoreFailed, 1);
    const CString log = LogText();
    EXPECT_GE(log.Find("the folder cannot be listed"), 0) << log;
    EXPECT_GE(log.Find(Stored(m_source + "\\sub")), 0) << log;
    EXPECT_TRUE(IsThere(Restored(m_folder / "unlisted", "text.txt")));
}
} // namespace
