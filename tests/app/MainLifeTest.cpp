// The main program's life, messages and timers: the pure parts (folders,
// OS names, banner, elapsed clock, summary, end texts, grip, sound path),
// the constructor's start-up in a redirected per-user folder, and the
// window itself on the null display driver: Enter, Esc and WM_CLOSE, the
// ends of the runs per outcome, the grip, the console notifications and the
// USER pipe's hand-over.
#include "app/MainApplicationDialog.h"
#include "app/MainLayout.h"
#include "app/ProgramTexts.h"
#include "app/UserFolders.h"
#include "app/ProgramInfo.h"
#include "engine/IpcRecords.h"
#include "engine/LogFile.h"
#include "engine/PipeClient.h"
#include "engine/Settings.h"
#include "engine/SqlDB.h"
#include "foundation/Utility.h"
#include "resources/MainPages.h"
#include "resources/MainWindow.h"
#include "resources/TrayMenu.h"
#include "skin/FrameBar.h"
#include "skin/SkinFiles.h"
#include "tests/app/MainLifeTestSupport.h"
#include "tests/support/TestFiles.h"
#include "tests/support/FakePipeServer.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

#include "tests/app/LiveRunSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char kRule[] = "===================================================================";

// Builds a SYSTEMTIME through the shared test helper. The time fields default to midnight, so
// tests that only need a date pass three values.
SYSTEMTIME Date(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0)
{
    return testfiles::MakeSystemTime(year, month, day, hour, minute, second);
}

// Major version 6 and above share one name (6.1 and 10.0 both give the Vista+ text). Major 5
// splits on the minor version, with an unlisted minor such as 5.3 falling back to NT. Major 4
// gives 9X, so each branch is checked once.
TEST(MainLifeTest, OsNamesFollowTheVersion)
{
    EXPECT_STREQ(OsNameOf(6, 1), "Windows Vista+");
    EXPECT_STREQ(OsNameOf(10, 0), "Windows Vista+");
    EXPECT_STREQ(OsNameOf(5, 2), "Windows Server 2003");
    EXPECT_STREQ(OsNameOf(5, 1), "Windows XP");
    EXPECT_STREQ(OsNameOf(5, 0), "Windows 2000");
    EXPECT_STREQ(OsNameOf(4, 0), "Windows 9X");
    EXPECT_STREQ(OsNameOf(5, 3), "Windows NT");
}

// The minutes are never reduced modulo 60. 3900 s is 65 minutes and reads 65:00, 6000 s widens to
// three digits as 100:00, and a negative count clamps to 00:00.
TEST(MainLifeTest, TheElapsedClockNeverWrapsItsMinutes)
{
    EXPECT_STREQ(FormatElapsed(0), "00:00");
    EXPECT_STREQ(FormatElapsed(65), "01:05");
    EXPECT_STREQ(FormatElapsed(3900), "65:00");
    EXPECT_STREQ(FormatElapsed(6000), "100:00");
    EXPECT_STREQ(FormatElapsed(-3), "00:00");
}

// The arguments are the point's x and y, then the window's width and height. Together the points
// show the band reaches at least three pixels out from the grip square (378 and 277 keep) but not
// six (374 and 274 remove).
TEST(MainLifeTest, GripZonesOfTheFramelessWindow)
{
    // A 400 x 300 window: the grip is the square from (380, 280).
    EXPECT_EQ(mainlayout::ClassifyGripPoint(395, 295, 400, 300), mainlayout::GripZone::AddFrame);
    // The square's own top-left corner counts as inside the grip.
    EXPECT_EQ(mainlayout::ClassifyGripPoint(380, 280, 400, 300), mainlayout::GripZone::AddFrame);
    EXPECT_EQ(mainlayout::ClassifyGripPoint(10, 10, 400, 300), mainlayout::GripZone::RemoveFrame);
    EXPECT_EQ(mainlayout::ClassifyGripPoint(399, 274, 400, 300), mainlayout::GripZone::RemoveFrame);
    EXPECT_EQ(mainlayout::ClassifyGripPoint(374, 299, 400, 300), mainlayout::GripZone::RemoveFrame);
    // The band around the grip keeps the frame as it is.
    EXPECT_EQ(mainlayout::ClassifyGripPoint(378, 290, 400, 300), mainlayout::GripZone::Keep);
    EXPECT_EQ(mainlayout::ClassifyGripPoint(390, 277, 400, 300), mainlayout::GripZone::Keep);
    // The point at exactly width and height lies past the last pixel, yet it classifies as Keep,
    // not RemoveFrame.
    EXPECT_EQ(mainlayout::ClassifyGripPoint(400, 300, 400, 300), mainlayout::GripZone::Keep);
}

// Every folder but temp is lowered. In the first call the program-files and common-programs
// arguments are empty or null, so both are derived from the lowered Windows folder.
TEST(MainLifeTest, FoldersAreLoweredAndTheEmptyOnesFallBack)
{
    UserFolders folders = DeriveUserFolders("C:\\Users\\Ann\\Temp\\", "C:\\WINDOWS",
                                            "C:\\Users\\Ann\\AppData", "", nullptr);
    EXPECT_STREQ(folders.temp, "C:\\Users\\Ann\\Temp\\");
    // Unlike temp, the Windows folder is lowered.
    EXPECT_STREQ(folders.windows, "c:\\windows");
    EXPECT_STREQ(folders.appData, "c:\\users\\ann\\appdata");
    // The system drive is the first two characters of the lowered Windows folder.
    EXPECT_STREQ(folders.systemDrive, "c:");
    // An empty program-files argument falls back to "program files" on the system drive.
    EXPECT_STREQ(folders.programFiles, "c:\\program files");
    // A null common-programs argument falls back to a path under the Windows folder, not under the
    // system drive.
    EXPECT_STREQ(folders.commonPrograms, "c:\\windows\\all users\\start menu\\programs");

    // When program files and common programs are supplied, they are taken as given and only
    // lowered; the drive still follows the Windows folder.
    folders = DeriveUserFolders("", "D:\\Win", "", "D:\\Apps", "D:\\Menu\\Programs");
    EXPECT_STREQ(folders.programFiles, "d:\\apps");
    EXPECT_STREQ(folders.commonPrograms, "d:\\menu\\programs");
    EXPECT_STREQ(folders.systemDrive, "d:");
}

TEST(MainLifeTest, TheBannerOfAFixedDateByteForByte)
{
    CIni english; // no file: every text its English default
    // BuildStartBanner fills exactly six lines, and the test joins them for the byte-for-byte
    // comparison.
    CString lines[6];
    BuildStartBanner(english, "1.0", "Windows Vista+", Date(2024, 3, 5), lines);
    CString all;
    for (const CString& line : lines)
        all += line;
    // The banner is a blank line, the rule, four "= " lines, the log-file line, the rule and a
    // blank line. The tool, build and OS lines each end with a space before CRLF, and the OS line
    // gains " 64-bit".
    const std::string expected = std::string("\r\n") + kRule +
                                 "\r\n= Orvanel Brindlewox Startup\r\n"
                                 "= Brindlewox Tool \r\n"
                                 "= Build: 1.0 \r\n"
                                 "= OS: Windows Vista+ 64-bit \r\n"
                                 "= Log File: 2024-03-05.txt\r\n" +
                                 kRule + "\r\n\r\n";
    EXPECT_EQ(std::string(all), expected);
    // The log-file line is always the fifth entry, so callers can pick it out by index.
    EXPECT_STREQ(lines[4], "= Log File: 2024-03-05.txt\r\n");

    TempFolder folder("banner");
    const CString file = folder / "default.ini";
    // The language file overrides only the two keys it holds. The other lines keep their English
    // defaults.
    ASSERT_TRUE(WriteTextFile(file, "[Language]\r\nDL_N_101_195=Inicio\r\nDL_N_101_196=Registro:\r\n"));
    CIni language(file);
    // An empty build string still gets its spaces, giving "Build:" followed by two spaces. Month
    // and day are zero-padded: December 9 becomes 12-09.
    BuildStartBanner(language, "", "Windows XP", Date(2026, 12, 9), lines);
    EXPECT_EQ(std::string(lines[0]), std::string("\r\n") + kRule + "\r\n= Inicio\r\n");
    EXPECT_STREQ(lines[2], "= Build:  \r\n");
    EXPECT_STREQ(lines[4], "= Registro: 2026-12-09.txt\r\n");
}

TEST(MainLifeTest, TheRunSummaryAndTheEndTextOfEachOutcome)
{
    CIni english;
    // Files, errors and elapsed time go in as ready-made strings. The finish time is written as
    // yyyy/mm/dd, two spaces, then hh:mm:ss, so 2 January 03:04:05 reads 2026/01/02  03:04:05.
    const CString summary = BuildRunSummary(english, "12", "3", "01:05", Date(2026, 1, 2, 3, 4, 5));
    EXPECT_EQ(std::string(summary), std::string(kRule) +
                                        "\r\nFiles backuped: 12\r\nErrors found: 3\r\n"
                                        "Elapsed time: 01:05\r\n"
                                        "Backup finished at: 2026/01/02  03:04:05\r\n" +
                                        kRule + "\r\n");
    // A stopped run has an empty end text, which the window treats as no message at all.
    EXPECT_STREQ(RunEndText(english, kBackupCompleted), "Task sucessfully completed.");
    EXPECT_STREQ(RunEndText(english, kBackupFailed), "Task failed.");
    EXPECT_TRUE(RunEndText(english, kBackupStopped).IsEmpty());

    // A backup that ended with errors never says it succeeded.
    EXPECT_STREQ(BackupEndText(english, kBackupCompleted, 0), "Task sucessfully completed.");
    // A completed backup with a non-zero count swaps the success text for the error-count line.
    // The failed and stopped outcomes ignore the count.
    EXPECT_STREQ(BackupEndText(english, kBackupCompleted, 12), "Errors found: 12");
    EXPECT_STREQ(BackupEndText(english, kBackupFailed, 3), "Task failed.");
    EXPECT_TRUE(BackupEndText(english, kBackupStopped, 3).IsEmpty());
    TempFolder folder("endtext");
    // The language key replaces only the label. The count still follows after one space.
    ASSERT_TRUE(WriteTextFile(folder / "default.ini", "[Language]\r\nDL_N_101_33=Fehler:\r\n"));
    CIni language(folder / "default.ini");
    EXPECT_STREQ(BackupEndText(language, kBackupCompleted, 1), "Fehler: 1");
}

// The backup variant is the ordinary run summary with the stop sentence appended. The restore
// variant drops the files line, reads restoreFailed instead of errors, and says it ended rather
// than finished.
TEST(MainLifeTest, TheEntryOfARunTheServiceStopEnded)
{
    CIni english;
    RunDisplay display;
    display.processedFiles = 12;
    display.errors = 3;
    // restoreFailed differs from errors (5 against 3), so the expected text shows which counter
    // each variant reads.
    display.restoreFailed = 5;
    const SYSTEMTIME end = Date(2026, 1, 2, 3, 4, 5);
    const std::string stopped = "The Brindlewox service stopped: the run ended here, unfinished.\r\n";
    EXPECT_EQ(std::string(BuildStoppedRunEntry(english, StoppedRun::Backup, display, "01:05", end)),
              std::string(BuildRunSummary(english, "12", "3", "01:05", end)) + stopped);
    EXPECT_EQ(std::string(BuildStoppedRunEntry(english, StoppedRun::Restore, display, "00:07", end)),
              std::string(kRule) + "\r\nErrors found: 5\r\nElapsed time: 00:07\r\n"
                                   "Restore ended at: 2026/01/02  03:04:05\r\n" +
                  kRule + "\r\n" + stopped);
}

TEST(MainLifeTest, TheWarningSoundLiesBesideTheProgramOrIsSearchedByName)
{
    TempFolder folder("sound");
    // With no warning.wav in the folder, or with no folder at all, the result is the bare file
    // name.
    EXPECT_STREQ(WarningSoundPath(folder.Path()), "warning.wav");
    EXPECT_STREQ(WarningSoundPath(""), "warning.wav");
    ASSERT_TRUE(WriteTextFile(folder / "warning.wav", "RIFF"));
    // The file holds just four bytes of text, so its presence alone is enough to switch to the
    // full path in that folder.
    EXPECT_STREQ(WarningSoundPath(folder.Path()), folder / "warning.wav");
}

// ---- The constructor and the window, in a per-user folder of the test's own.

CString TodaysLogFile(const char* appData)
{
    // Takes today's date the same way the program does, converting UTC to local time, so the name
    // matches the file the window writes.
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    SYSTEMTIME local = utc;
    UtcToLocalTime(&utc, &local);
    return GetLogFileName(GetLogFolder(appData), local);
}

// INVALID_FILE_ATTRIBUTES has every bit set, including the directory bit, so it must be ruled out
// first.
bool IsFolder(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The API writes the names separated by NULs and ends the list with an empty string. The loop
// steps past each name and its terminator, and the zeroed buffer makes a missing file give no
// names.
std::vector<std::string> SectionNames(const char* file)
{
    char buffer[1024] = {};
    GetPrivateProfileSectionNamesA(buffer, sizeof(buffer), file);
    std::vector<std::string> names;
    for (const char* name = buffer; *name != 0; name += strlen(name) + 1)
        names.push_back(name);
    return names;
}

// The section comes back as NUL-separated key=value entries. The returned length includes the NUL
// after the last entry, so a single entry reads "Directory=Default|", where the trailing bar marks
// that NUL.
std::string SectionText(const char* file, const char* section)
{
    char buffer[1024] = {};
    const DWORD length = GetPrivateProfileSectionA(section, buffer, sizeof(buffer), file);
    std::string text(buffer, length);
    for (char& c : text)
        if (c == 0)
            c = '|';
    return text;
}

// Each test runs against a redirected per-user folder and program folder set up by the
// environment. SetUp fails the test when that environment could not be prepared.
class MainProgramStartTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_environment.Ready()); }

    MainTestEnvironment m_environment{"mainlife"};
    // These references are bound during member initialisation, so they must stay declared after
    // m_environment, which is constructed first.
    const CString& m_appData = m_environment.AppData();
    const CString& m_userFolder = m_environment.UserFolder();
    const CString& m_program = m_environment.Program();
};

// The window lowers its derived paths, so expected values built from appData are lowered the same
// way.
CString Lower(const char* text)
{
    CString lowered(text);
    lowered.MakeLower();
    return lowered;
}

TEST_F(MainProgramStartTest, AFreshProfileGetsItsFoldersSettingsProfileAndBanner)
{
    {
        // The window lives in its own scope, so its destructor has run before the folders and
        // files are inspected.
        MainApplicationDialog window;
        EXPECT_STREQ(window.GetFolders().appData, Lower(m_appData));
        EXPECT_STREQ(window.GetRunContext().profilePath,
                     Lower(m_appData) + "\\ORVANEL Brindlewox\\Profile\\profile.prb");
        // The shield colours' defaults: no skin file here.
        EXPECT_EQ(window.GetShieldOnColor(), RGB(255, 173, 27));
        EXPECT_EQ(window.GetShieldOffColor(), RGB(255, 0, 0));
        EXPECT_STREQ(window.GetSettingsIni().GetPathName(),
                     Lower(m_appData) + "\\ORVANEL Brindlewox\\settings.ini");
        // The language and skin paths are built from the program folder as given and are not
        // lowered.
        EXPECT_STREQ(window.GetLanguageIni().GetPathName(),
                     m_program + "\\Languages\\English\\default.ini");
        EXPECT_STREQ(window.GetSkinIni().GetPathName(), m_program + "\\Skins\\Default\\default.ini");
    }
    // The constructor creates the user folder with its Log and Profile subfolders, and they
    // outlive the window.
    EXPECT_TRUE(IsFolder(m_userFolder));
    EXPECT_TRUE(IsFolder(m_userFolder + "\\Log"));
    EXPECT_TRUE(IsFolder(m_userFolder + "\\Profile"));

    // settings.ini: exactly the two keys.
    const CString settings = m_userFolder + "\\settings.ini";
    // A fresh settings file holds exactly two sections, in this order, each with a single
    // Directory entry.
    EXPECT_EQ(SectionNames(settings), (std::vector<std::string>{"Skin", "Language"}));
    EXPECT_EQ(SectionText(settings, "Skin"), "Directory=Default|");
    EXPECT_EQ(SectionText(settings, "Language"), "Directory=English|");

    // profile.prb: both tables and the one settings row.
    CSqlDB db;
    db.Open(m_userFolder + "\\Profile\\profile.prb");
    std::vector<std::string> tables;
    // Lists the user tables from sqlite_master by name, so the comparison does not depend on
    // creation order.
    for (CSqlQuery query = db.Query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;");
         !query.IsEof(); query.NextRow())
        tables.push_back(query.GetFieldText(0));
    EXPECT_EQ(tables, (std::vector<std::string>{"backup_settings", "backup_what"}));
    // A single query reads the settings row and, as extra columns, the row counts of both tables.
    CSqlQuery rows = db.Query("SELECT type_id, backup_where, compress, encrypt, encrypt_pwd, "
                              "(SELECT COUNT(*) FROM backup_settings), "
                              "(SELECT COUNT(*) FROM backup_what) FROM backup_settings;");
    ASSERT_FALSE(rows.IsEof());
    // A fresh profile has type 0, an empty destination, compression and encryption off, and an
    // empty password.
    EXPECT_EQ(rows.GetFieldInt(0, -1), 0);
    EXPECT_STREQ(rows.GetFieldText(1, "?"), "");
    EXPECT_EQ(rows.GetFieldInt(2, -1), 0);
    EXPECT_EQ(rows.GetFieldInt(3, -1), 0);
    EXPECT_STREQ(rows.GetFieldText(4, "?"), "");
    // There is exactly one settings row and no items.
    EXPECT_EQ(rows.GetFieldInt(5), 1);
    EXPECT_EQ(rows.GetFieldInt(6), 0);
    // The query is finalised before the database is closed.
    rows.Finalize();
    db.Close();

    // The banner, byte for byte, in today's file and nothing else.
    char module[MAX_PATH] = "";
    // The build line shows the version string of the running module, so the expectation reads it
    // from the same file.
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    SYSTEMTIME today = utc;
    UtcToLocalTime(&utc, &today);
    char date[32];
    // The file name uses the year as-is and zero-padded month and day, matching the banner's
    // log-file line.
    snprintf(date, sizeof(date), "%d-%02d-%02d.txt", today.wYear, today.wMonth, today.wDay);
    const std::string expected = std::string("\r\n") + kRule +
                                 "\r\n= Orvanel Brindlewox Startup\r\n= Brindlewox Tool \r\n"
                                 "= Build: " + std::string(GetFileVersionString(module)) +
                                 " \r\n= OS: Windows Vista+ 64-bit \r\n= Log File: " + date +
                                 "\r\n" + kRule + "\r\n\r\n";
    // On a fresh start the day's log holds the banner and nothing more.
    EXPECT_EQ(std::string(ReadTextFile(TodaysLogFile(m_appData))), expected);
}

TEST_F(MainProgramStartTest, ASkinEntryWithoutALanguageLeavesTheSettingsAlone)
{
    ASSERT_TRUE(MakeFolder(m_userFolder));
    const CString settings = m_userFolder + "\\settings.ini";
    // A settings file with a Skin section but no Language section. The test later checks that this
    // exact text is left untouched.
    const char content[] = "[Skin]\r\nDirectory=Deepsea\r\n";
    ASSERT_TRUE(WriteTextFile(settings, content));
    ASSERT_TRUE(MakeFolder(m_program + "\\Skins"));
    ASSERT_TRUE(MakeFolder(m_program + "\\Skins\\Deepsea"));
    // The skin sets only the red and green of shield-on and the blue of shield-off. Every other
    // component keeps its default.
    ASSERT_TRUE(WriteTextFile(m_program + "\\Skins\\Deepsea\\default.ini",
                              "[Color]\r\nCOLOR_SHIELD_ON_R=1\r\nCOLOR_SHIELD_ON_G=2\r\n"
                              "COLOR_SHIELD_OFF_B=3\r\n"));
    {
        MainApplicationDialog window;
        EXPECT_STREQ(window.GetSkinIni().GetPathName(), m_program + "\\Skins\\Deepsea\\default.ini");
        EXPECT_STREQ(window.GetLanguageIni().GetPathName(),
                     m_program + "\\Languages\\English\\default.ini");
        // Shield-on becomes (1, 2) with blue 27 kept from the default (255, 173, 27); shield-off
        // keeps 255 red and 0 green and takes 3 blue.
        EXPECT_EQ(window.GetShieldOnColor(), RGB(1, 2, 27));
        EXPECT_EQ(window.GetShieldOffColor(), RGB(255, 0, 3));
    }
    // No Language section was written back: the file is unchanged byte for byte.
    EXPECT_STREQ(ReadTextFile(settings), content);
}

TEST_F(MainProgramStartTest, AnExistingProfileIsKeptAndEachStartAddsOneBanner)
{
    {
        // The first start creates the profile database and writes the first banner.
        MainApplicationDialog first;
    }
    CSqlDB db;
    db.Open(m_userFolder + "\\Profile\\profile.prb");
    // Adds an item that only survives if the second start keeps the database as it is.
    db.Execute("INSERT INTO backup_what (type_id, value1, checked) VALUES (0, 'C:\\Data', 1);");
    db.Close();
    const CString firstLog = ReadTextFile(TodaysLogFile(m_appData));
    {
        MainApplicationDialog second;
    }
    db.Open(m_userFolder + "\\Profile\\profile.prb");
    CSqlQuery rows = db.Query("SELECT COUNT(*) FROM backup_what;");
    // The row is still there, so the second start did not recreate the profile.
    EXPECT_EQ(rows.GetFieldInt(0), 1);
    rows.Finalize();
    db.Close();
    const CString log = ReadTextFile(TodaysLogFile(m_appData));
    // The second banner has the same build and date, so the same length; a log of exactly double
    // length means one banner was appended. Both starts must fall on the same day for this to
    // hold.
    EXPECT_EQ(log.GetLength(), 2 * firstLog.GetLength());
}

// A run stand-in: waits on its worker's stop event while it reads the
// window's log through the context, as a run would, and then says it ended.
struct HeldRun
{
    // The window's run context, whose worker stop event the thread waits on.
    CRunContext* run = nullptr;
    // Set as the thread's very last step, so it is true only once the thread has finished with the
    // context.
    std::atomic<bool> ended{false};
    // Records whether the context still had its log when the stop arrived. True shows that the
    // stop came before the log was released.
    std::atomic<bool> logAlive{false};
};

// Waits up to 30 s for the stop event, then writes through the context. The test requires delete
// to take under 20 s, so an end that only came through the timeout fails the time check.
unsigned __stdcall HoldUntilStopped(void* parameter)
{
    auto* held = static_cast<HeldRun*>(parameter);
    WaitForSingleObject(held->run->backupWorker.GetStopEvent(), 30000);
    held->logAlive = held->run->log != nullptr;
    held->run->WriteLog("\r\nthe run's last line\r\n");
    held->ended = true;
    return 0;
}

TEST_F(MainProgramStartTest, TheDestructorStopsARunBeforeAnyMemberGoes)
{
    HeldRun held;
    // On the heap, so the test can time the delete itself.
    auto* window = new MainApplicationDialog;
    held.run = &window->GetRunContext();
    ASSERT_TRUE(held.run->backupWorker.Start(HoldUntilStopped, &held));
    // Gives the thread time to reach its wait. Seeing ended still false shows the run is actually
    // held.
    Sleep(100);
    EXPECT_FALSE(held.ended.load());
    const ULONGLONG start = GetTickCount64();
    // For ended to be true right after delete, the destructor must signal the stop event and wait
    // for the worker before any member goes.
    delete window;
    EXPECT_LT(GetTickCount64() - start, 20000u);
    EXPECT_TRUE(held.ended.load());
    EXPECT_TRUE(held.logAlive.load());
    const std::string log(ReadTextFile(TodaysLogFile(m_appData)));
    // The run's last line reached the log file, so the log stayed open through the worker's final
    // write.
    EXPECT_NE(log.find("the run's last line"), std::string::npos);
}

// ---- The window on the null display driver.

// A message the tests post to run a step inside the window's own loop.
constexpr UINT kScriptMessage = WM_APP + 77;
// A test's watchdog ends the window with kGaveUp.
constexpr UINT kGiveUpMessage = WM_APP + 78;
// The result DoModal returns when a watchdog ends the window. It differs from the result the tests
// expect, so a give-up fails the result check.
constexpr int kGaveUp = 99;

class TestWindow : public MainApplicationDialog
{
public:
    // The hooks record sounds and run-end messages in static vectors that tests read after the
    // calls. The vectors are cleared here because statics keep their contents across tests and
    // loop iterations.
    TestWindow()
    {
        MainWindowHooks hooks;
        hooks.playSound = [](const char* path) { s_sounds.push_back(path); };
        hooks.showRunEndMessage = [](MainApplicationDialog& window, const char* text) {
            s_messages.push_back(text);
            // Records visibility at the moment of each message, which lets a test show that the
            // window left the tray before the message appeared.
            s_visibleAtMessage.push_back(IsWindowVisible(window.GetSafeHwnd()) != FALSE);
        };
        SetTestHooks(hooks);
        s_sounds.clear();
        s_messages.clear();
        s_visibleAtMessage.clear();
    }

    // Each WM_NCCALCSIZE counts as one frame change. A script message runs the first remaining
    // step and removes it, so steps run in push order inside the window's own loop; with no steps
    // left, the message falls through to the base.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NCCALCSIZE)
            ++frameChanges;
        if (message == kGiveUpMessage)
        {
            EndDialog(kGaveUp);
            return 0;
        }
        if (message == kScriptMessage && !script.empty())
        {
            auto step = script.front();
            script.erase(script.begin());
            step(*this);
            return 0;
        }
        return MainApplicationDialog::WindowProc(message, wParam, lParam);
    }

    // Posts one script message per step once the window exists.
    void OnAfterInitDialog() override
    {
        // The base runs first so the window is fully set up. Each step gets one posted message,
        // queued behind anything the initialisation already posted.
        MainApplicationDialog::OnAfterInitDialog();
        for (size_t i = 0; i < script.size(); ++i)
            PostMessageA(m_hWnd, kScriptMessage, 0, 0);
    }

    LRESULT OnCommand(UINT code, UINT id, HWND control) override
    {
        // Records every command id before the base handles it. The schedule test compares this
        // list to see which page the timer opened.
        commands.push_back(id);
        return MainApplicationDialog::OnCommand(code, id, control);
    }

    std::vector<std::function<void(TestWindow&)>> script;
    std::vector<UINT> commands;
    int frameChanges = 0;

    static std::vector<std::string> s_sounds;
    static std::vector<std::string> s_messages;
    static std::vector<bool> s_visibleAtMessage;
};
std::vector<std::string> TestWindow::s_sounds;
std::vector<std::string> TestWindow::s_messages;
std::vector<bool> TestWindow::s_visibleAtMessage;

class MainWindowLifeTest : public MainProgramStartTest
{
protected:
    void SetUp() override
    {
        MainProgramStartTest::SetUp();
        // A user who has run the program before: the window would go to
        // the tray; the tests that need it visible show it.
        WriteSettingDword(setting::FirstRun, 1);
    }

    // The log's text written after `before`.
    CString LogAfter(const CString& before)
    {
        // Assumes the log only grows: it drops the first `before`-length characters and returns
        // the rest.
        const CString all = ReadTextFile(TodaysLogFile(m_appData));
        return all.Mid(before.GetLength());
    }
};

TEST_F(MainWindowLifeTest, EnterEscAndCloseLeaveTheWindowOpenAndStopARun)
{
    TestWindow window;
    std::vector<LONG> busyAfter;
    // The key messages are posted to the focused edit, so they pass through the dialog's own
    // message handling as real typing would.
    window.script.push_back([](TestWindow& w) {
        // An edit of a page: Enter there is the dialog's IDOK.
        HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10,
                                    80, 20, w.GetSafeHwnd(), reinterpret_cast<HMENU>(822),
                                    nullptr, nullptr);
        SetFocus(edit);
        PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
        PostMessageA(edit, WM_CHAR, '\r', 0);
        PostMessageA(edit, WM_KEYUP, VK_RETURN, 0);
    });
    window.script.push_back([&busyAfter](TestWindow& w) {
        // The window must survive IDOK. Then engineBusy is set, so IDCANCEL and WM_CLOSE each find
        // a run to stop, and the value read right after each shows whether it was stopped.
        SendMessageA(w.GetSafeHwnd(), WM_COMMAND, IDOK, 0);
        w.GetRunContext().engineBusy = 1;
        SendMessageA(w.GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
        busyAfter.push_back(w.GetRunContext().engineBusy.load());
        w.GetRunContext().engineBusy = 1;
        SendMessageA(w.GetSafeHwnd(), WM_CLOSE, 0, 0);
        busyAfter.push_back(w.GetRunContext().engineBusy.load());
    });
    // Only this step ends the window, with 7. Any earlier end would have made DoModal return some
    // other value.
    window.script.push_back([](TestWindow& w) { w.EndDialog(7); });
    EXPECT_EQ(window.DoModal(IDD_MAIN_WINDOW), 7);
    // Esc and WM_CLOSE both cleared the busy flag.
    EXPECT_EQ(busyAfter, (std::vector<LONG>{0, 0}));
}

TEST_F(MainWindowLifeTest, TheEndOfABackupPerOutcome)
{
    struct Case
    {
        BackupOutcome outcome;
        LONG failed;
        const char* message;
    };
    for (const Case& c : {Case{kBackupCompleted, 1, "Errors found: 1"},
                          Case{kBackupCompleted, 0, "Task sucessfully completed."},
                          Case{kBackupFailed, 1, "Task failed."}, Case{kBackupStopped, 1, nullptr}})
    {
        // The trace value keeps apart the two completed cases, which share an outcome and differ
        // only in the failure count.
        SCOPED_TRACE(static_cast<int>(c.outcome) * 10 + c.failed);
        TestWindow window;
        // The window is modeless, so the test can send messages directly and check the state after
        // each one.
        ASSERT_TRUE(window.Create(nullptr, IDD_MAIN_WINDOW));
        HWND hwnd = window.GetSafeHwnd();
        // The run: three files, the last one failed or not, the window in
        // the tray and the page buttons as the start left them.
        CRunContext& run = window.GetRunContext();
        // Three files, with the third failed in the cases that ask for it. These counts are what
        // the finish writes to the settings and to the log.
        run.FileStarted("C:\\a");
        run.FileStarted("C:\\b");
        run.FileStarted("C:\\c");
        if (c.failed != 0)
            run.FileFailed("C:\\c");
        run.engineBusy = 1;
        window.StartElapsedClock();
        // Simulates the state a run's start leaves the buttons in. The finish re-enables Restore
        // and Help but leaves Blank disabled.
        EnableWindow(GetDlgItem(hwnd, IDC_PAGE_BLANK), FALSE);
        EnableWindow(GetDlgItem(hwnd, IDC_PAGE_RESTORE), FALSE);
        EnableWindow(GetDlgItem(hwnd, IDC_TITLE_HELP), FALSE);
        MinimiseToTray(hwnd);
        ASSERT_FALSE(IsWindowVisible(hwnd));
        // Both status values are set to 99, so the finish must overwrite them.
        WriteSettingDword(setting::StatusTotalErrors, 99);
        WriteSettingDword(setting::StatusFilesInBackup, 99);
        const CString before = ReadTextFile(TodaysLogFile(m_appData));

        // The outcome travels in wParam.
        SendMessageA(hwnd, WM_BACKUP_FINISHED, c.outcome, 0);

        if (c.message != nullptr)
        {
            EXPECT_EQ(TestWindow::s_messages, (std::vector<std::string>{c.message}));
            // The window is already visible when the message is shown, not restored only
            // afterwards.
            EXPECT_EQ(TestWindow::s_visibleAtMessage, (std::vector<bool>{true}));
        }
        else
        {
            EXPECT_TRUE(TestWindow::s_messages.empty());
        }
        EXPECT_TRUE(IsWindowVisible(hwnd));
        // Every outcome, stopped included, plays the sound once, using the bare name because no
        // warning.wav lies beside this program.
        EXPECT_EQ(TestWindow::s_sounds, (std::vector<std::string>{"warning.wav"}));
        DWORD errors = 0;
        DWORD files = 0;
        EXPECT_TRUE(ReadSettingDword(setting::StatusTotalErrors, errors));
        EXPECT_TRUE(ReadSettingDword(setting::StatusFilesInBackup, files));
        // The stored error count equals the failed count, and the file count is 3, regardless of
        // outcome.
        EXPECT_EQ(errors, static_cast<DWORD>(c.failed));
        EXPECT_EQ(files, 3u);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDC_PAGE_BLANK)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, IDC_PAGE_RESTORE)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, IDC_TITLE_HELP)));
        EXPECT_EQ(run.engineBusy.load(), 0);

        const std::string summary(LogAfter(before));
        const std::string head = std::string(kRule) + "\r\nFiles backuped: 3\r\nErrors found: " +
                                 std::to_string(c.failed) +
                                 "\r\nElapsed time: 00:00\r\nBackup finished at: ";
        ASSERT_GE(summary.size(), head.size());
        EXPECT_EQ(summary.substr(0, head.size()), head);
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        char tail[128] = "";
        // The final conversion reads everything up to a '$', which never occurs, so it takes the
        // rest of the text. A count of 7 means the date, the time and a non-empty tail were all
        // found.
        EXPECT_EQ(sscanf(summary.c_str() + head.size(), "%d/%d/%d  %d:%d:%d%127[^$]", &year, &month,
                         &day, &hour, &minute, &second, tail),
                  7);
        EXPECT_EQ(std::string(tail), std::string("\r\n") + kRule + "\r\n");
        // The finish time is the current clock, so only a lower bound on the year can be checked.
        EXPECT_GE(year, 2024);
    }
}

// The backup page of the window, as its initialisation made it.
class BackupPage
{
public:
    explicit BackupPage(MainApplicationDialog& window) : m_window(window)
    {
        HWND bar = window.FindControl(IDC_BACKUP_PROGRESS);
        // The control found by id is cast with dynamic_cast, so a control that is not a progress
        // bar gives null instead of a wrong pointer.
        progress = bar != nullptr ? dynamic_cast<CProgressBar*>(CWindow::FromHandle(bar)) : nullptr;
    }
    CString Text(UINT id) const
    {
        // Reads at most 255 characters, which is enough for every text these tests check.
        char text[256] = "";
        GetWindowTextA(m_window.FindControl(id), text, sizeof(text));
        return CString(text);
    }
    bool Enabled(UINT id) const { return IsWindowEnabled(m_window.FindControl(id)) != 0; }
    void Enable(UINT id, bool enable) const { EnableWindow(m_window.FindControl(id), enable); }

    CProgressBar* progress = nullptr;

private:
    MainApplicationDialog& m_window;
};

TEST_F(MainWindowLifeTest, TheElapsedClockTickShowsWhatTheRunShows)
{
    TestWindow window;
    ASSERT_TRUE(window.Create(nullptr, IDD_MAIN_WINDOW));
    BackupPage page(window);
    ASSERT_NE(page.progress, nullptr);
    CRunContext& run = window.GetRunContext();
    run.FileStarted("C:\\Data\\one.txt");
    run.FileStarted("C:\\Data\\two.txt");
    run.FileFailed("C:\\Data\\two.txt");
    // Range and position pass through the run context. The tick then copies them to the page's
    // progress bar.
    run.SetProgressRange(8);
    run.SetProgressPosition(3);
    window.StartElapsedClock();
    // Sends the timer message directly instead of waiting on the real timer.
    SendMessageA(window.GetSafeHwnd(), WM_TIMER, kElapsedClockTimer, 0);
    EXPECT_STREQ(page.Text(IDC_BACKUP_FILES), "2");
    EXPECT_STREQ(page.Text(IDC_BACKUP_ERRORS), "1");
    EXPECT_STREQ(page.Text(IDC_BACKUP_CURRENT_FILE), "C:\\Data\\two.txt");
    EXPECT_STREQ(page.Text(IDC_BACKUP_ELAPSED), "00:00");
    EXPECT_EQ(page.progress->GetUpper(), 8);
    EXPECT_EQ(page.progress->GetPos(), 3);

    // The end: the run-status line reads nothing, Start is back and both
    // run buttons can be pressed again; the clock keeps its last text.
    page.Enable(IDC_BACKUP_START, false);
    page.Enable(IDC_BACKUP_PAUSE, false);
    page.Enable(IDC_BACKUP_ADD, false);
    // The label is set to Stop, so the finish has to put Start back.
    SetWindowTextA(window.FindControl(IDC_BACKUP_START), "Stop");
    SendMessageA(window.GetSafeHwnd(), WM_BACKUP_FINISHED, kBackupStopped, 0);
    EXPECT_STREQ(page.Text(IDC_BACKUP_START), "Start");
    EXPECT_STREQ(page.Text(IDC_BACKUP_CURRENT_FILE), "");
    // The clock's text stays at its last value after the run ends.
    EXPECT_STREQ(page.Text(IDC_BACKUP_ELAPSED), "00:00");
    EXPECT_TRUE(page.Enabled(IDC_BACKUP_START));
    EXPECT_TRUE(page.Enabled(IDC_BACKUP_PAUSE));
    EXPECT_TRUE(page.Enabled(IDC_BACKUP_ADD));
}

class FixedClock : public IScheduleClock
{
public:
    // Returns whatever time the test has set. Each test moves the monotonic count forward itself.
    bool GetLocalNow(SYSTEMTIME& now) override
    {
        now = time;
        return true;
    }
    ULONGLONG GetMonotonicMs() override { return monotonic; }
    SYSTEMTIME time = {};
    ULONGLONG monotonic = 1000000;
};

TEST_F(MainWindowLifeTest, TheScheduleTimerShowsTheBackupPageAtTheSlotOnce)
{
    TestWindow window;
    ASSERT_TRUE(window.Create(nullptr, IDD_MAIN_WINDOW));
    FixedClock clock;
    MainWindowHooks hooks = window.GetTestHooks();
    hooks.scheduleClock = &clock;
    window.SetTestHooks(hooks);
    HWND hwnd = window.GetSafeHwnd();
    // One tick of timer 5 on a Monday of December 2026 (the 7th, 14th ...),
    // a second after the previous one; true when it went to the Backup page
    // to start the scheduled run.
    auto tick = [&](WORD day, WORD hour, WORD minute, WORD second) {
        // The day of week is set to Monday explicitly on every tick, whatever the date.
        clock.time = Date(2026, 12, day, hour, minute, second);
        clock.time.wDayOfWeek = 1;
        // Moves the monotonic count forward one second per tick, in step with the wall-clock
        // seconds.
        clock.monotonic += 1000;
        window.commands.clear();
        SendMessageA(hwnd, WM_TIMER, kScheduleTimer, 0);
        // True only when the tick issued exactly one command, and that command opened the backup
        // page.
        return window.commands == std::vector<UINT>{IDC_PAGE_BACKUP};
    };
    // Without the values: never.
    EXPECT_FALSE(tick(7, 14, 0, 0));
    // The slot is Mondays at hour 14.
    WriteSettingDword(setting::SheduleEnable, 1);
    WriteSettingDword(setting::SheduleHour, 14);
    WriteSettingDword("SheduleDay1", 1);
    // A run active at the slot uses it up: nothing follows it.
    window.GetRunContext().engineBusy = 1;
    EXPECT_FALSE(tick(7, 14, 0, 0));
    window.GetRunContext().engineBusy = 0;
    // The next second of the same slot starts nothing once the busy run has used the slot up.
    EXPECT_FALSE(tick(7, 14, 0, 1));
    // A week later: the slot's first tick, and only that one.
    clock.monotonic += 7ULL * 24 * 3600 * 1000;
    EXPECT_FALSE(tick(14, 13, 59, 59));
    // The first tick inside the slot opens the backup page; the one a second before did not.
    EXPECT_TRUE(tick(14, 14, 0, 0));
    EXPECT_FALSE(tick(14, 14, 0, 1));
}

// A web-site dump that notes how the run called it, and counts its row as
// the window's own dump does (failed when told so).
class RecordingDump : public IDatabaseDump
{
public:
    explicit RecordingDump(CRunContext& context) : m_context(context) {}
    // Counts the row as one file, failed when asked to. It reads the scheduled mark while the run
    // is under way, and counts only items whose database name is "shop", the name in the row the
    // test inserts.
    void RunDatabaseBackups(const ProfileItem& item) override
    {
        m_context.FileStarted(item.path);
        if (fail)
            m_context.FileFailed(item.path);
        scheduled = m_context.scheduled.load();
        if (item.dbName == "shop")
            ++calls;
    }
    // These fields are atomic because the run calls the dump on its worker thread while the test
    // reads them on the window thread.
    std::atomic<bool> fail{false};
    std::atomic<int> calls{0};
    // Starts at -1, so a dump that was never called cannot pass for an unscheduled run that reads
    // 0.
    std::atomic<LONG> scheduled{-1};

private:
    CRunContext& m_context;
};

TEST_F(MainWindowLifeTest, EveryStartHandsTheRunTheDumpAndOnlyTheScheduleMarksIt)
{
    TestWindow window;
    CRunContext& run = window.GetRunContext();
    // A web-site row and a destination, before the window loads them.
    const CString destination = m_environment.Folder() / "dest\\";
    {
        CSqlDB db;
        db.Open(run.profilePath);
        // The destination is written before Create, so the window loads it together with the row.
        db.Execute(CString("UPDATE backup_settings SET backup_where='") + destination + "';");
        db.Execute("INSERT INTO backup_what (type_id, extra_id, value1, value2, value3, value4, "
                   "value5, value6, value7, value8, checked) VALUES ('1', '0', "
                   "'http://127.0.0.1', '127.0.0.1:', '', '', '127.0.0.1', 'shop', '', '', '1');");
        db.Close();
    }
    ASSERT_TRUE(window.Create(nullptr, IDD_MAIN_WINDOW));
    HWND hwnd = window.GetSafeHwnd();
    // Runs what starts a run and waits for the run-end message.
    auto runToEnd = [&](const std::function<void()>& start) {
        TestWindow::s_messages.clear();
        start();
        PumpUntil(120000, [] { return !TestWindow::s_messages.empty(); });
        return TestWindow::s_messages.empty() ? std::string("(none)") : TestWindow::s_messages[0];
    };
    // Builds a sender for a BN_CLICKED command carrying the control's handle, in the form a click
    // produces.
    auto press = [hwnd, &window](UINT id) {
        return [hwnd, &window, id] {
            SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(window.FindControl(id)));
        };
    };

    // The window's own dump: here without its script beside the program,
    // so the row is an error, and the run must not say it succeeded.
    const CString before = ReadTextFile(TodaysLogFile(m_appData));
    EXPECT_EQ(runToEnd(press(IDC_BACKUP_START)), "Errors found: 1");
    // With no hook installed, the run used the window's own web-database dump.
    EXPECT_NE(dynamic_cast<CWebDatabaseDump*>(run.databaseDump), nullptr);
    const std::string log(LogAfter(before));
    EXPECT_NE(log.find("Error at: http://127.0.0.1\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Files backuped: 1\r\nErrors found: 1\r\n"), std::string::npos) << log;

    RecordingDump dump(run);
    MainWindowHooks hooks = window.GetTestHooks();
    hooks.databaseDump = &dump;
    window.SetTestHooks(hooks);
    EXPECT_EQ(runToEnd(press(IDC_BACKUP_START)), "Task sucessfully completed.");
    EXPECT_EQ(dump.calls.load(), 1);
    // A run started from the Start button is not marked as scheduled.
    EXPECT_EQ(dump.scheduled.load(), 0);
    dump.fail = true;
    // The optimise page's backup-now also hands the run the dump; a failed row turns the end text
    // into the error count.
    EXPECT_EQ(runToEnd(press(IDC_OPTIMIZE_BACKUP_NOW)), "Errors found: 1");
    EXPECT_EQ(dump.calls.load(), 2);
    EXPECT_EQ(dump.scheduled.load(), 0);

    // The schedule's slot starts a run marked as scheduled; the run clears
    // the mark at its end.
    dump.fail = false;
    FixedClock clock;
    hooks.scheduleClock = &clock;
    window.SetTestHooks(hooks);
    WriteSettingDword(setting::SheduleEnable, 1);
    WriteSettingDword(setting::SheduleHour, 14);
    WriteSettingDword("SheduleDay1", 1);
    clock.time = Date(2026, 12, 7, 14, 0, 0);
    clock.time.wDayOfWeek = 1;
    // The schedule's first tick in the slot starts the run itself, through the backup page.
    EXPECT_EQ(runToEnd([hwnd] { SendMessageA(hwnd, WM_TIMER, kScheduleTimer, 0); }),
              "Task sucessfully completed.");
    EXPECT_EQ(dump.calls.load(), 3);
    EXPECT_EQ(dump.scheduled.load(), 1);
    // The mark is cleared again once the run has ended.
    EXPECT_EQ(run.scheduled.load(), 0);
    // The dump and the clock are locals destroyed before the window, so the hooks are reset to
    // keep the window from holding pointers to them.
    window.SetTestHooks(MainWindowHooks());
}

TEST_F(MainWindowLifeTest, ExitAfterRunEndsTheProgramWithTheSummaryButNoMessage)
{
    TestWindow window;
    window.script.push_back([](TestWindow& w) {
        w.GetRunContext().FileStarted("C:\\a");
        // The tray's Close while a backup runs.
        w.GetRunContext().activeRun = 1;
        w.GetRunContext().engineBusy = 1;
        SendMessageA(w.GetSafeHwnd(), WM_COMMAND, ID_TRAY_CLOSE, 0);
        EXPECT_TRUE(w.ExitsAfterRun());
        // Posted rather than sent, so the finish is handled after this step returns, inside the
        // modal loop.
        PostMessageA(w.GetSafeHwnd(), WM_BACKUP_FINISHED, kBackupCompleted, 0);
    });
    const CString before = ReadTextFile(TodaysLogFile(m_appData));
    // Set to 99, so the finish must overwrite it even though the program then exits.
    WriteSettingDword(setting::StatusFilesInBackup, 99);
    EXPECT_EQ(window.DoModal(IDD_MAIN_WINDOW), 1);
    EXPECT_TRUE(TestWindow::s_messages.empty());
    // Neither the message nor the sound comes when the program exits after the run.
    EXPECT_TRUE(TestWindow::s_sounds.empty());
    DWORD files = 0;
    EXPECT_TRUE(ReadSettingDword(setting::StatusFilesInBackup, files));
    EXPECT_EQ(files, 1u);
    const std::string after(ReadTextFile(TodaysLogFile(m_appData)).Mid(before.GetLength()));
    EXPECT_NE(after.find("Files backuped: 1\r\n"), std::string::npos);
}

TEST_F(MainWindowLifeTest, TrayCloseDuringAPauseEndsTheProgramOnceTheRunHasEnded)
{
    TempFolder folder("closepaused");
    CGatedStore store;
    TestWindow window;
    bool held = false;
    // Atomic because the watchdog thread reads it.
    std::atomic<HWND> hwnd{nullptr};
    window.script.push_back([&](TestWindow& w) {
        hwnd = w.GetSafeHwnd();
        // Prepared inside a step because the run needs the window to exist first. Start and pause
        // both happen while the gate still holds every store.
        ASSERT_TRUE(PrepareLiveRun(w, folder, store));
        SendMessageA(w.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_BACKUP_START, 1), 0);
        SendMessageA(w.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_BACKUP_PAUSE, 1), 0);
        held = w.GetRunContext().IsBackupPaused();
    });
    window.script.push_back([&](TestWindow& w) {
        // Closes from the tray while paused, then opens the gate. The program has to release the
        // pause for the run to end and the window to close with 1.
        SendMessageA(w.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(ID_TRAY_CLOSE, 0), 0);
        store.Open();
    });
    // A run left waiting on its pause would keep the window for ever: after
    // a generous bound the test ends it with a result of its own.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread watchdog([&] {
        if (WaitForSingleObject(done, 90000) == WAIT_TIMEOUT)
            PostMessageA(hwnd.load(), kGiveUpMessage, 0, 0);
    });
    const int result = window.DoModal(IDD_MAIN_WINDOW);
    // Releases the watchdog at once so join does not wait out its bound.
    SetEvent(done);
    watchdog.join();
    CloseHandle(done);
    EXPECT_TRUE(held);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(TestWindow::s_messages.empty());
    // The close cleared the pause.
    EXPECT_FALSE(window.GetRunContext().IsBackupPaused());
}

TEST_F(MainWindowLifeTest, TheEndOfARestorePerOutcome)
{
    for (BackupOutcome outcome : {kBackupCompleted, kBackupFailed, kBackupStopped})
    {
        SCOPED_TRACE(static_cast<int>(outcome));
        TestWindow window;
        ASSERT_TRUE(window.Create(nullptr, IDD_MAIN_WINDOW));
        HWND hwnd = window.GetSafeHwnd();
        // Disables the three buttons so the test can show the restore's end enables them all
        // again.
        for (int id : {IDC_PAGE_BACKUP, IDC_PAGE_BLANK, IDC_TITLE_ABOUT})
            EnableWindow(GetDlgItem(hwnd, id), FALSE);
        // The outcome goes in wParam, as for a backup's end.
        SendMessageA(hwnd, WM_RESTORE_FINISHED, outcome, 0);
        const char* expected = outcome == kBackupCompleted ? "Task sucessfully completed."
                               : outcome == kBackupFailed  ? "Task failed."
                                                           : nullptr;
        EXPECT_EQ(TestWindow::s_messages, expected != nullptr ? std::vector<std::string>{expected}
                                                              : std::vector<std::string>{});
        // Every outcome plays the sound once.
        EXPECT_EQ(TestWindow::s_sounds.size(), 1u);
        for (int id : {IDC_PAGE_BACKUP, IDC_PAGE_BLANK, IDC_TITLE_ABOUT})
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, id))) << id;
    }
}

TEST_F(MainWindowLifeTest, TheGripAddsTheSizingFrameAndChangesItOnlyWhenItDiffers)
{
    TestWindow window;
    ASSERT_TRUE(window.Create(nullptr, IDD_MAIN_WINDOW));
    HWND hwnd = window.GetSafeHwnd();
    // The moves below use offsets from the window's own width and height, so they fall in the
    // grip, the band or elsewhere whatever its size.
    const CRect bounds = window.GetWindowBounds();
    const int w = bounds.Width();
    const int h = bounds.Height();
    auto move = [hwnd](int x, int y) { SendMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); };
    auto thick = [hwnd]() { return (GetWindowLongA(hwnd, GWL_STYLE) & WS_THICKFRAME) != 0; };

    EXPECT_FALSE(thick());
    window.frameChanges = 0;
    move(10, 10);
    // The window starts without the sizing frame, so a far point changes nothing and sends no
    // frame recalculation.
    EXPECT_EQ(window.frameChanges, 0) << "no frame change without a change of style";
    move(w - 5, h - 5);
    EXPECT_TRUE(thick());
    const int afterAdd = window.frameChanges;
    EXPECT_GT(afterAdd, 0);
    // A second point inside the grip changes no style, so the count stays where it was.
    move(w - 6, h - 6);
    EXPECT_EQ(window.frameChanges, afterAdd);
    // Just left of the grip square, like 378 in the classifier test.
    move(w - 22, h - 10); // the band keeps it
    EXPECT_TRUE(thick());
    move(10, 10);
    EXPECT_FALSE(thick());
    EXPECT_GT(window.frameChanges, afterAdd);
    // Back in the grip, then leaving the non-client area removes the frame again.
    SendMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(w - 5, h - 5));
    SendMessageA(hwnd, WM_NCMOUSELEAVE, 0, 0);
    EXPECT_FALSE(thick());
}

// The service's stop notice to the window's USER server, whose end of the
// process only counts here: true once the server has reached that end.
std::atomic<int> g_processEnds{0};

// Stands in for the server's end of the process, so the test process keeps running.
void WINAPI CountProcessEnd(UINT)
{
    ++g_processEnds;
}

// The client sends the notice from its own thread while this thread pumps messages, so the window
// can serve it. Returns whether the counter rose within the step bound. The client is joined
// before the hook is reset.
bool NotifyServiceStopping()
{
    const int before = g_processEnds.load();
    SetUserPipeProcessEnd(CountProcessEnd);
    std::thread client([]() { PipeNotifyServiceStopping(); });
    const bool ended =
        PumpUntil(wait_bound::kStepMs, [before]() { return g_processEnds.load() > before; });
    client.join();
    SetUserPipeProcessEnd(nullptr);
    return ended;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The same sentence that closes a stopped-run entry, preceded by the CRLF that ends the summary's
// closing rule.
const char kStoppedEnd[] = "\r\nThe Brindlewox service stopped: the run ended here, unfinished.\r\n";

TEST_F(MainWindowLifeTest, TheServiceStopEndsTheLogOfABackupUnderWayAndOfNoRunWritesNothing)
{
    TempFolder folder("stopbackup");
    CGatedStore store;
    TestWindow window;
    // Opened before the window goes, however the test ends: a run held past
    // the destructor's bound would end the process with 0, a failure too.
    struct OpenAtEnd
    {
        CGatedStore& store;
        // Declared after the window, so it is destroyed first, and the gate opens before the
        // window's destructor waits on the run.
        ~OpenAtEnd() { store.Open(); }
    } openAtEnd{store};
    ASSERT_TRUE(window.Create(nullptr, IDD_MAIN_WINDOW));
    CRunContext& run = window.GetRunContext();
    ASSERT_TRUE(PrepareLiveRun(window, folder, store, 4));
    const CString before = ReadTextFile(TodaysLogFile(m_appData));
    // With no run under way, the notice writes nothing yet still reaches the process end.
    ASSERT_TRUE(NotifyServiceStopping());
    EXPECT_STREQ(LogAfter(before), "") << "no run";
    SendMessageA(window.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_BACKUP_START, BN_CLICKED), 0);
    // Every file held in its store; two entries handled meanwhile, one failed.
    ASSERT_TRUE(PumpUntil(wait_bound::kStepMs, [&store]() { return store.StoresBegun() == 4; }));
    // These entries are added by hand while the stores are held. The counts in the log are theirs:
    // 2 files, 1 error.
    run.FileStarted("C:\\kept.txt");
    run.FileStarted("C:\\failed.txt");
    run.FileFailed("C:\\failed.txt");
    ASSERT_TRUE(NotifyServiceStopping());

    const std::string log(LogAfter(before));
    const size_t counts = log.find("\r\nFiles backuped: 2\r\nErrors found: 1\r\nElapsed time: ");
    EXPECT_NE(counts, std::string::npos) << log;
    // The run's start line comes before the summary counts.
    EXPECT_LT(log.find("Backup started at: "), counts) << log;
    EXPECT_NE(log.find("\r\nBackup finished at: "), std::string::npos) << log;
    // The log ends with the closing rule followed by the stop sentence.
    EXPECT_TRUE(EndsWith(log, std::string(kRule) + kStoppedEnd)) << log;
    // The run goes on to its end and its summary: the log ends as it was.
    store.Open();
    // Waits for the released run to end by itself.
    EXPECT_TRUE(PumpUntil(wait_bound::kTaskMs, [&run]() { return run.activeRun.load() == 0; }));
    // The run's own end added nothing after the stop entry.
    EXPECT_EQ(std::string(LogAfter(before)), log);
}

// True when a client finds a USER server on the test's pipe (it then sends
// the bring-to-front notice).
bool ServerAnswers()
{
    std::atomic<bool> answered{false};
    std::atomic<bool> done{false};
    // The pipe call runs on its own thread because this thread must pump messages for the window's
    // server to answer.
    std::thread client([&]() {
        answered = PipeActivateRunningInstance();
        done = true;
    });
    PumpUntil(wait_bound::kStepMs, [&]() { return done.load(); });
    client.join();
    return answered;
}

TEST_F(MainWindowLifeTest, ASecondStartBringsTheTrayWindowBackAndTheConsoleStopsTheServer)
{
    TestWindow window;
    ASSERT_TRUE(window.Create(nullptr, IDD_MAIN_WINDOW));
    HWND hwnd = window.GetSafeHwnd();
    // FirstRun was set: the window went to the tray at once.
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_TRUE(ServerAnswers());
    // The bring-to-front notice is handled through the message loop, so the test pumps until the
    // window shows.
    PumpUntil(wait_bound::kStepMs, [hwnd]() { return IsWindowVisible(hwnd) != FALSE; });
    EXPECT_TRUE(IsWindowVisible(hwnd));

    // After a console disconnect the server no longer answers; a reconnect makes it answer again.
    SendMessageA(hwnd, WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, 0);
    EXPECT_FALSE(window.IsConsoleConnected());
    EXPECT_FALSE(ServerAnswers());
    SendMessageA(hwnd, WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, 0);
    EXPECT_TRUE(window.IsConsoleConnected());
    EXPECT_TRUE(ServerAnswers());
}

TEST_F(MainWindowLifeTest, AFirstStartStaysVisibleAndMarksTheUser)
{
    HKEY key = nullptr;
    // Removes the FirstRun value that SetUp wrote, so this start is treated as the user's first.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKeyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS)
    {
        RegDeleteValueA(key, setting::FirstRun);
        RegCloseKey(key);
    }
    TestWindow window;
    ASSERT_TRUE(window.Create(nullptr, IDD_MAIN_WINDOW));
    EXPECT_TRUE(IsWindowVisible(window.GetSafeHwnd()));
    char title[64] = "";
    GetWindowTextA(window.GetSafeHwnd(), title, sizeof(title));
    EXPECT_STREQ(title, "Orvanel Brindlewox");
    DWORD firstRun = 0;
    // The first start writes FirstRun as 1, so later starts go to the tray.
    EXPECT_TRUE(ReadSettingDword(setting::FirstRun, firstRun));
    EXPECT_EQ(firstRun, 1u);
}

} // namespace
