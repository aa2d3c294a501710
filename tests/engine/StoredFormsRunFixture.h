// The fixture of the runs that store and restore through the record of
// stored forms (StoredFormsTest.cpp, CutOffRunTest.cpp): a source of a
// compressible text, random bytes past a block and an empty file, backed
// up and restored in this process by the transfers the service runs.
#ifndef BRINDLEWOX_TESTS_ENGINE_STOREDFORMSRUNFIXTURE_H
#define BRINDLEWOX_TESTS_ENGINE_STOREDFORMSRUNFIXTURE_H

#include "BackupRunFixture.h"

#include <string>
#include <utility>
#include <vector>

class StoredFormsRunFixture : public BackupRunFixture
{
protected:
    StoredFormsRunFixture()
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
        m_context.whatPath = what.IsEmpty() ? Stored(m_source) : what;
        m_context.wherePath = target;
        EXPECT_EQ(m_context.StartRestore(), RunStart::Started);
        const HANDLE thread = m_context.restoreWorker.GetThreadHandle();
        if (thread != nullptr)
        {
            EXPECT_EQ(::WaitForSingleObject(thread, 120000), WAIT_OBJECT_0);
        }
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
        return StoredCopyPath(target + "\\", Stored(m_source)) + "\\" + name.c_str();
    }
    bool IsThere(const CString& path) const
    {
        return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    }

    void ExpectRestoredEqual(const CString& target)
    {
        for (const auto& file : m_files)
            EXPECT_TRUE(ReadBytes(Restored(target, file.first)) == file.second) << file.first;
    }

    // The line of a format with one path, as the log holds it.
    static CString Line(const char* format, const char* path)
    {
        CString line;
        line.Format(format, path);
        return line;
    }

    CInProcessRestore m_restore;
    std::vector<std::pair<std::string, std::string>> m_files;
};

#endif
