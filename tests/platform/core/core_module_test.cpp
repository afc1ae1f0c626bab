// Modules: the program's path as it was started (links kept, relative and PATH
// starts made absolute), loading a module by its device name, its entry on
// attach and detach, ordinals, its resource tables, GetModuleFileNameW's cut.
#include "core_test_util.h"

#include "core/core_internal.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks how the platform layer names the running program, cuts that name to a caller's buffer,
// and loads, shares and unloads a module. The path cases spawn the helper with a chosen argv[0],
// folder and PATH and read back the text it left, because a process gets those three at its start.
// The loading cases run inside the test process: a fixture links the test module into a fresh
// folder and names a log in the environment, and the module's entry appends to that log, so its
// text shows how often the module was attached and detached.
extern char** environ;

namespace {
// Runs the helper with a chosen argv[0], folder and PATH, as a shell would.
std::string PathSeenBy(const std::string& file, const std::string& argv0, const std::string& folder,
                       const std::string& pathVariable) {
    std::string out = MakeTempDir() + "/path";
    std::vector<std::string> env;
    // The inherited PATH is left out so that the child has just the one added below. The compare
    // includes the "=", so a variable whose name merely begins with PATH is kept.
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "PATH=", 5) != 0) env.push_back(*e);
    env.push_back("PATH=" + pathVariable);
    // These pointers reach into the strings of env, so they are taken only once env is complete: a
    // later push_back could move the strings.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string a0 = argv0, cmd = "path", o = out;
    char* argv[] = {&a0[0], &cmd[0], &o[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder changes in the child alone; the test process keeps its own working folder, which
    // later cases share.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid;
    // posix_spawn runs the file it is given without searching PATH or looking at argv[0], so the
    // two can disagree and the child has to work out its path from what it was told.
    int err = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err) return "spawn failed";
    int status;
    waitpid(pid, &status, 0);
    std::string text = ReadText(out);
    // The last character is dropped so that the answer compares with the expected path plus "
    // instance-ok".
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

TEST(ModulePath, IsThePathTheProgramWasStartedByLinksKept) {
    std::string install = MakeTempDir();
    std::string link = install + "/kelvomon";
    ASSERT_EQ(symlink(CORE_HELPER, link.c_str()), 0);
    // In the last case the folder is entered again through its parent. With install as
    // /tmp/kelvo-core-ab12cd, argv[0] is ../kelvo-core-ab12cd/kelvomon and the answer must be
    // /tmp/kelvo-core-ab12cd/../kelvo-core-ab12cd/kelvomon: the start folder is put in front and
    // nothing is shortened.
    struct Case {
        std::string argv0, folder, pathVariable, expected;
    } cases[] = {
        {link, "/", "/usr/bin", link},                      // absolute
        {"./kelvomon", install, "/usr/bin", link},          // relative to the start folder
        {"kelvomon", "/", "/nonexistent:" + install, link}, // found on PATH
        {"../" + install.substr(install.rfind('/') + 1) + "/kelvomon", install, "/usr/bin",
         install + "/../" + install.substr(install.rfind('/') + 1) + "/kelvomon"}, // ".." is not resolved
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathSeenBy(link, c.argv0, c.folder, c.pathVariable), c.expected + " instance-ok") << c.argv0;
}

TEST(ModulePath, FileNameIsCutLikeThePlatformDoes) {
    WCHAR full[MAX_PATH + 1];
    DWORD length = GetModuleFileNameW(nullptr, full, MAX_PATH + 1);
    // The path has to be longer than five units, or the call with size 5 below would have nothing
    // to cut.
    ASSERT_GT(length, 5u);
    EXPECT_EQ((DWORD)lstrlenW(full), length);
    EXPECT_EQ(full[0], u'/');
    // One unit more than the size passed below, so the sixth shows a write past the end.
    WCHAR small[6];
    for (WCHAR& c : small) c = u'#';
    SetLastError(0);
    // A cut result returns the size given, not the text's length: 5 here, for four characters and
    // the terminator. A path beginning "/home" therefore leaves "/hom".
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), std::u16string(full, 4));
    EXPECT_EQ(small[5], u'#'); // nothing past the size given
    EXPECT_EQ(GetModuleHandleW(nullptr), PlatMainModule());
    EXPECT_EQ(GetModuleHandleW(u"core_tests.exe"), PlatMainModule()); // the device's name for it
    EXPECT_EQ(GetModuleHandleW(u"nothing.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(PlatProgramName(), "core_tests");
}

// Members are initialised in the order they are declared, so dir must stay ahead of log and
// folder, which are built from it. Each test gets its own folder and so begins with an empty log.
struct ModuleTest : ::testing::Test {
    std::string dir = MakeTempDir();
    std::string log = dir + "/log";
    std::string folder = dir + "/install";
    void SetUp() override {
        mkdir(folder.c_str(), 0755);
        // The link ends in ".so" while the tests ask for ".dll", so a load succeeds only if the
        // name is mapped to the host's file.
        ASSERT_EQ(symlink(CORE_TEST_MODULE, (folder + "/core_test_module.so").c_str()), 0);
        setenv("CORE_TEST_MODULE_LOG", log.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("CORE_TEST_MODULE_LOG");
        // Set by one test only, but the environment belongs to the whole process, so it is cleared
        // here before a later test loads the module.
        unsetenv("CORE_TEST_MODULE_REFUSE");
    }
};

TEST_F(ModuleTest, LoadByDeviceNameAttachOnceOrdinalsAndDetachAtTheLastFree) {
    std::u16string name = U(folder + "/core_test_module.dll");
    HMODULE module = LoadLibraryW(name.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ReadText(log), "attach\n");
    // The same handle comes back, but this load counts as well: two loads need the two frees at
    // the end.
    EXPECT_EQ(LoadLibraryW(name.c_str()), module);
    EXPECT_EQ(ReadText(log), "attach\n"); // loaded again: no second attach
    EXPECT_EQ(GetModuleHandleW(u"core_test_module.dll"), module);
    EXPECT_EQ(GetModuleHandleW(u"CORE_TEST_MODULE.DLL"), module);

    typedef int (*AnswerProc)();
    // The ordinal travels in the pointer argument itself. 240 and, further down, 2 are the entries
    // of the module's export table; 241 is in neither place.
    AnswerProc answer = (AnswerProc)GetProcAddress(module, MAKEINTRESOURCE(240));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(241)), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(module, "NotExported"), nullptr); // hidden: only the table is public
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    // Its path is the one it was loaded by, through the folder of links.
    typedef const char* (*PathProc)();
    PathProc ownPath = (PathProc)GetProcAddress(module, MAKEINTRESOURCE(2));
    ASSERT_NE(ownPath, nullptr);
    EXPECT_EQ(std::string(ownPath()), folder + "/core_test_module.so");

    // Tables registered by its constructors, during the load, belong to it.
    EXPECT_NE(PlatModuleResourceTable(module, 0), nullptr);
    EXPECT_NE(PlatModuleResourceTable(module, 1), nullptr);
    // Two tables were registered, so indexes 0 and 1 differ and 2 is past the end; the call
    // without an index gives table 0.
    EXPECT_NE(PlatModuleResourceTable(module, 0), PlatModuleResourceTable(module, 1));
    EXPECT_EQ(PlatModuleResourceTable(module, 2), nullptr);
    EXPECT_EQ(PlatModuleResources(module), PlatModuleResourceTable(module, 0));
    EXPECT_EQ(PlatModuleResourceTable(nullptr, 0), nullptr); // the test program has none

    // This takes back the second load only, so the log must not change until the next free.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(ReadText(log), "attach\n");
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(ReadText(log), "attach\ndetach\n");
    EXPECT_EQ(GetModuleHandleW(u"core_test_module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    // After the last free the handle no longer stands for a module, and freeing it again fails.
    EXPECT_FALSE(FreeLibrary(module));
}

TEST_F(ModuleTest, MissingModulesAndRefusedAttachFailCleanly) {
    std::u16string missing = U(folder + "/nothere.dll");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(missing.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    // A file that is not a library.
    WriteText(folder + "/junk.so", "not a library");
    // The file is there under its mapped name but cannot be loaded, which gives the same error as
    // a file that is missing.
    std::u16string junk = U(folder + "/junk.dll");
    EXPECT_EQ(LoadLibraryW(junk.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);

    // The module's entry looks only at whether the variable is set, not at its value.
    setenv("CORE_TEST_MODULE_REFUSE", "1", 1);
    std::u16string name = U(folder + "/core_test_module.dll");
    EXPECT_EQ(LoadLibraryW(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DLL_INIT_FAILED);
    // A refused attach is still followed by one detach, and the module does not stay loaded.
    EXPECT_EQ(ReadText(log), "attach\ndetach\n");
    EXPECT_EQ(GetModuleHandleW(u"core_test_module.dll"), nullptr);
}
} // namespace
