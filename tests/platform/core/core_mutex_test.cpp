// Named mutexes: the second creator gets a handle and ERROR_ALREADY_EXISTS, in
// this process or another; the name goes with its last holder, also when that
// holder is killed; of creators racing for a new name exactly one finds it new.
#include "core_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Checks who finds a mutex name new and how long the name lasts, with creators in this process, in
// helper processes and under changed environments. A new and an existing name both give a valid
// handle, so the checks read GetLastError straight after CreateMutexW, before another call can
// replace it. Helpers report "ok" and a code in a file, and a test waits for that text before it
// relies on the helper holding the name. Names carry the process id to keep runs at the same time
// apart; the tests outside a device use fixed names in fresh folders.
std::string UniqueName(const char* base) { return std::string(base) + "-" + std::to_string(getpid()); }

TEST(NamedMutex, SecondCreatorInThisProcessGetsAHandleAndAlreadyExists) {
    std::u16string name = U(UniqueName("MorlaApp"));
    HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_NE(first, second);
    // The name lives while any handle does.
    EXPECT_TRUE(CloseHandle(first));
    // The first handle is closed but the second is still open, so the name still exists. Only
    // after the second and third are closed does the next creation find it new.
    HANDLE third = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    CloseHandle(third);
    CloseHandle(second);
    HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    CloseHandle(again);
    // Names are told apart exactly, also ones with characters a file name cannot hold.
    std::u16string odd = U(UniqueName("Kelvo/App\\x")), other = U(UniqueName("Kelvo_App_x"));
    HANDLE a = CreateMutexW(nullptr, FALSE, odd.c_str());
    // Both handles are open here. If "/" and "\" were simply replaced by "_", the two names would
    // become the same and this creation would report an existing one.
    HANDLE b = CreateMutexW(nullptr, FALSE, other.c_str());
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(NamedMutex, NameIsReleasedWhenItsHolderIsKilled) {
    std::string name = UniqueName("KelvoApp"), out = MakeTempDir() + "/mutex";
    HANDLE holder = Start(CORE_HELPER, "mutex " + name + " " + out + " 600000");
    ASSERT_NE(holder, nullptr);
    // Start returns before the helper has made its mutex; without this wait the creation below
    // could come first and find the name new.
    ASSERT_EQ(WaitForText(out, 10000), "ok 0\n");
    std::u16string wide = U(name);
    HANDLE mine = CreateMutexW(nullptr, FALSE, wide.c_str());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    // This handle has to go before the kill, or this process would itself keep the name alive and
    // the last check would fail.
    CloseHandle(mine);
    ASSERT_TRUE(TerminateProcess(holder, 1)); // SIGKILL: no chance to clean up
    // Waits until the holder has really ended before the name is tried again; 1 is the code passed
    // to TerminateProcess.
    EXPECT_EQ(Finish(holder), 1);
    mine = CreateMutexW(nullptr, FALSE, wide.c_str());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    CloseHandle(mine);
}

TEST(NamedMutex, OfSimultaneousCreatorsExactlyOneFindsTheNameNew) {
    std::string dir = MakeTempDir();
    for (int round = 0; round < 3; ++round) {
        // The round is part of both the name and the result files, so no round meets a name or
        // reads an answer of the one before.
        std::string name = UniqueName("race") + "-" + std::to_string(round);
        std::vector<HANDLE> helpers;
        for (int i = 0; i < 6; ++i)
            helpers.push_back(Start(CORE_HELPER, "mutex " + name + " " + dir + "/r" + std::to_string(round) + "-" +
                                                     std::to_string(i) + " 1500"));
        // A single new name is found only if the name stays held without a gap from the first
        // creation to the last. 183 is ERROR_ALREADY_EXISTS. Any other text adds to neither count,
        // so 1 and 5 together also show that all six helpers answered.
        int fresh = 0, existing = 0;
        for (int i = 0; i < 6; ++i) {
            std::string text = WaitForText(dir + "/r" + std::to_string(round) + "-" + std::to_string(i), 10000);
            fresh += text == "ok 0\n";
            existing += text == "ok 183\n";
        }
        for (HANDLE h : helpers) EXPECT_EQ(Finish(h), 0);
        EXPECT_EQ(fresh, 1) << "round " << round;
        EXPECT_EQ(existing, 5) << "round " << round;
    }
}

TEST(NamedMutex, OnTheRealMachineNamesLiveInAPrivateRuntimeFolder) {
    std::string xdg = MakeTempDir(), cache = MakeTempDir(), home = MakeTempDir(), out = MakeTempDir() + "/out";
    // The cases walk down the order of choice: XDG_RUNTIME_DIR, then XDG_CACHE_HOME, then .cache
    // under HOME. An entry without "=" removes that variable from the child's environment, and a
    // relative path counts as if it were not set.
    struct Case {
        std::vector<std::string> variables;
        std::string folder;
    } cases[] = {
        {{"XDG_RUNTIME_DIR=" + xdg, "XDG_CACHE_HOME=" + cache, "HOME=" + home}, xdg + "/kelvo-platform"},
        {{"XDG_RUNTIME_DIR", "XDG_CACHE_HOME=" + cache, "HOME=" + home}, cache + "/kelvo-platform"},
        {{"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME=" + home}, home + "/.cache/kelvo-platform"},
        {{"XDG_RUNTIME_DIR=relative", "XDG_CACHE_HOME=relative", "HOME=" + home}, home + "/.cache/kelvo-platform"},
    };
    for (const Case& c : cases) {
        // Removes the text of the case before, which would otherwise pass for this one's answer.
        remove(out.c_str());
        ASSERT_EQ(RunOnRealMachine("mutex RealMachineName " + out + " 0", c.variables), 0);
        EXPECT_EQ(ReadText(out), "ok 0\n");
        struct stat info;
        ASSERT_EQ(stat(c.folder.c_str(), &info), 0) << c.folder;
        // The mask takes off the file type bits, leaving the permissions: the owner alone may
        // enter.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.folder;
        // The helper has already ended at this point, so the file made for a name outlives its
        // holder.
        EXPECT_EQ(stat((c.folder + "/mutex-RealMachineName").c_str(), &info), 0) << c.folder;
    }
}

// A runtime folder that is not the user's alone is never used: the program stops
// with a message and leaves nothing in it. (Another owner: see the second-user tests.)
TEST(NamedMutex, RuntimeFolderThatIsNotPrivateIsRefused) {
    std::string out = MakeTempDir() + "/out";
    struct Case {
        const char* what;
        mode_t mode;
        bool link;
    } cases[] = {{"open to others", 0755, false}, {"open to the group", 0730, false}, {"a link", 0700, true}};
    for (const Case& c : cases) {
        // The link's target is a fresh folder with mode 0700, so in that case the link itself is
        // the only ground for refusal.
        std::string xdg = MakeTempDir(), mine = MakeTempDir(), folder = xdg + "/kelvo-platform";
        if (c.link) {
            ASSERT_EQ(symlink(mine.c_str(), folder.c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            // mkdir's mode is reduced by the umask, chmod's is not: with umask 022, asking mkdir
            // for 0730 would give 0710.
            ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        }
        remove(out.c_str());
        EXPECT_EQ(RunOnRealMachine("mutex RefusedFolder " + out + " 0", {"XDG_RUNTIME_DIR=" + xdg}), 1) << c.what;
        struct stat info;
        EXPECT_NE(stat(out.c_str(), &info), 0) << c.what;
        // For the link case this path leads through the link, so it also shows that nothing was
        // put into the folder behind it.
        EXPECT_NE(stat((folder + "/mutex-RefusedFolder").c_str(), &info), 0) << c.what;
        EXPECT_NE(stat((folder + "/mutex.guard").c_str(), &info), 0) << c.what;
    }
    // One that cannot be made at all stops the program just as plainly.
    remove(out.c_str());
    // The folder would have to be made inside /proc, where mkdir fails.
    EXPECT_EQ(RunOnRealMachine("mutex RefusedFolder " + out + " 0", {"XDG_RUNTIME_DIR=/proc/self"}), 1);
}

// Without a name there is nothing to share: the second creation reports success, not an existing
// mutex, and gives a handle of its own.
TEST(NamedMutex, UnnamedMutexesAreIndependent) {
    HANDLE a = CreateMutexW(nullptr, FALSE, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    HANDLE b = CreateMutexW(nullptr, FALSE, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
}
} // namespace
