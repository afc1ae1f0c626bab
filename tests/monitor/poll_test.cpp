// The monitor's start-up and poll loop over real files in an installation folder:
// the first start, the options lock, options and traffic rereads, a deleted traffic
// file, a reset between polls, and failed writes that must lose no counted traffic:
// the file holds the counts with the readings they were taken against.
#include "monitor_fixture.h"
#include "platform/core/core_internal.h"

#include <cstring>
#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PollTest : public MonitorTest {
public:
    void SetUp() override {
        MonitorTest::SetUp();
        dir = MakeTempDir("kelvo-install");
        ASSERT_FALSE(dir.empty());
        optionsPath = dir + "/options";
        trafficPath = dir + "/traffic.dat";
        markerPath = dir + "/kelvomon.started";
        SetDeviceTime(2007, 3, 10, 8, 0);
    }
    void TearDown() override {
        ReleaseHeld();
        MonitorTest::TearDown();
        RemoveTree(dir);
    }
    void Start() { InitMonitorIn(Wide(dir + "/").c_str()); }
    TrafficRecord File() {
        TrafficRecord t;
        memset(&t, 0xee, sizeof(t));
        EXPECT_TRUE(ReadTraffic(trafficPath, &t)) << "traffic file of " << FileSize(trafficPath) << " bytes";
        return t;
    }

    // Makes the write of the next poll fail while its read succeeds: a projection
    // query of slot 0 fails once, and during its wait a reader takes the traffic file.
    void FailNextWrite() {
        Fail("RasGetProjectionInfo", ERROR_PROTOCOL_NOT_CONFIGURED, 1);
        holdPath = Wide(trafficPath);
        sharedSleep = HoldTrafficOnWait;
    }
    static void HoldTrafficOnWait(DWORD) {
        if (held == INVALID_HANDLE_VALUE)
            held = CreateFileW(holdPath.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    }
    // A reader has the traffic file at the next poll's read and lets it go during
    // the read's wait, so that the poll's write would find it free.
    void HoldForTheNextRead() {
        holdPath = Wide(trafficPath);
        held = CreateFileW(holdPath.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        sharedSleep = [](DWORD) { ReleaseHeld(); };
    }
    static void ReleaseHeld() {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
        sharedSleep = Sleep;
    }
    // The viewer's reset: under the options lock, counters cleared but the lifetime total.
    void ViewerReset() {
        std::u16string o = Wide(optionsPath), t = Wide(trafficPath);
        HANDLE lock = AcquireOptionsLock(o.c_str(), OPTIONS_LOCK_READ, 5);
        ASSERT_NE(INVALID_HANDLE_VALUE, lock);
        TrafficRecord r;
        TrafficTail tail;
        ASSERT_TRUE(ReadTrafficFileWithTail(t.c_str(), &r, &tail, 5));
        InitTrafficRecord(&r);
        StartBillingPeriod(&r, 15);
        ClearDailyTotals(&tail);
        tail.lastMonthBytes = 0;
        EXPECT_TRUE(WriteTrafficFileWithTail(t.c_str(), &r, &tail, 5));
        ReleaseOptionsLock(lock);
    }

    std::string dir, optionsPath, trafficPath, markerPath;
    static HANDLE held;
    static std::u16string holdPath;
};
HANDLE PollTest::held = INVALID_HANDLE_VALUE;
std::u16string PollTest::holdPath;

// ---- Start -----------------------------------------------------------------------------
TEST_F(PollTest, FirstStartEmptiesTheFilesOnceOnly) {
    OptionsRecord old = Options(15, {u"Old"});
    WriteBytes(optionsPath, &old, sizeof(old));
    WriteBytes(trafficPath, "left over", 9);
    Start();
    EXPECT_EQ(0, FileSize(optionsPath));
    EXPECT_EQ(0, FileSize(trafficPath));
    EXPECT_TRUE(FileExists(markerPath));

    // Later starts, also after the options were written or deleted, create nothing.
    WriteOptions(optionsPath, old);
    PollOnce();
    ASSERT_EQ((long)TRAFFIC_FILE_BYTES, FileSize(trafficPath));
    std::vector<unsigned char> traffic = ReadBytes(trafficPath);
    Start();
    EXPECT_EQ((long)sizeof(OptionsRecord), FileSize(optionsPath));
    EXPECT_EQ(traffic, ReadBytes(trafficPath));
    unlink(optionsPath.c_str());
    Start();
    EXPECT_FALSE(FileExists(optionsPath));
}

TEST_F(PollTest, StartThatDiedBeforeItsMarkerIsMadeAgain) {
    // A first start cut off before its marker, at any of its steps: nothing was
    // counted yet, so the next start simply does the whole first start again.
    struct Case {
        bool options, traffic; // files the cut-off start had created
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        unlink(optionsPath.c_str());
        unlink(trafficPath.c_str());
        unlink(markerPath.c_str());
        if (c.options) WriteBytes(optionsPath, "", 0);
        if (c.traffic) WriteBytes(trafficPath, "", 0);
        Start();
        EXPECT_TRUE(FileExists(markerPath)) << c.options << c.traffic;
        EXPECT_EQ(0, FileSize(optionsPath)) << c.options << c.traffic;
        EXPECT_EQ(0, FileSize(trafficPath)) << c.options << c.traffic;
        PollOnce();
        EXPECT_EQ((long)TRAFFIC_FILE_BYTES, FileSize(trafficPath)) << c.options << c.traffic;
    }
}

// What cannot be told or made keeps the files: a marker that is not a regular
// file, and a folder where the marker cannot be created (read-only), at every start.
TEST_F(PollTest, StartThatCannotTellOrMarkKeepsTheFiles) {
    struct Case {
        const char* what;
        void (*make)(const std::string& marker);
        bool readOnly;
    } cases[] = {
        {"dangling link", [](const std::string& m) { ASSERT_EQ(0, symlink("nowhere", m.c_str())); }, false},
        {"link to a file", [](const std::string& m) { ASSERT_EQ(0, symlink("options", m.c_str())); }, false},
        {"FIFO", [](const std::string& m) { ASSERT_EQ(0, mkfifo(m.c_str(), 0600)); }, false},
        {"folder", [](const std::string& m) { ASSERT_EQ(0, mkdir(m.c_str(), 0700)); }, false},
        {"read-only folder", [](const std::string&) {}, true},
    };
    OptionsRecord options = Options(15, {u"GPRS"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(markerPath);
        WriteOptions(optionsPath, options);
        WriteBytes(trafficPath, "counted", 7);
        c.make(markerPath);
        std::vector<unsigned char> before = ReadBytes(optionsPath);
        // A read-only folder: nothing new can be created in it.
        static std::string folder;
        folder = dir;
        if (c.readOnly)
            platSys.open = [](const char* path, int flags, mode_t mode) {
                if ((flags & O_CREAT) && strncmp(path, folder.c_str(), folder.size()) == 0) {
                    errno = EROFS;
                    return -1;
                }
                return PlatSyscallsDefault.open(path, flags, mode);
            };
        for (int start = 0; start < 2; start++) {
            testing::internal::CaptureStderr();
            Start();
            std::string said = testing::internal::GetCapturedStderr();
            EXPECT_NE(std::string::npos, said.find("the data files are kept")) << said;
            EXPECT_EQ(before, ReadBytes(optionsPath));
            EXPECT_EQ(7, FileSize(trafficPath));
        }
        platSys = PlatSyscallsDefault;
        EXPECT_FALSE(FileExists(dir + "/nowhere"));
    }
}

TEST_F(PollTest, FirstStartCutOffAfterItsClaimIsFinishedWithoutEmptyingAgain) {
    // The claim is made, then the start died: the options it had emptied were
    // written since, the traffic file was never made.
    WriteBytes(markerPath, "The monitor is creating the data files here.\n", 45);
    OptionsRecord options = Options(15, {u"GPRS"});
    WriteOptions(optionsPath, options);
    Start();
    EXPECT_EQ((long)sizeof(OptionsRecord), FileSize(optionsPath));
    EXPECT_EQ(0, FileSize(trafficPath));
    // Finished: later starts leave even a missing file missing.
    unlink(trafficPath.c_str());
    Start();
    EXPECT_FALSE(FileExists(trafficPath));
}

// A FIFO, a folder or a link in place of a data file: the poll neither hangs nor
// writes through the link, and the file it points to is intact.
TEST_F(PollTest, DataFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    Start();
    OptionsRecord options = Options(15, {u"GPRS"});
    Dial("GPRS", "10.0.1.1");
    Traffic("GPRS", 1000);
    std::string aside = dir + "/aside";
    const char* kinds[] = {"FIFO", "folder", "link"};
    for (const std::string& victim : {optionsPath, trafficPath}) {
        for (const char* kind : kinds) {
            SCOPED_TRACE(victim + " as " + kind);
            RemoveTree(optionsPath);
            RemoveTree(trafficPath);
            WriteOptions(optionsPath, options);
            WriteBytes(aside, "not ours to write", 17);
            RemoveTree(victim);
            int made = !strcmp(kind, "FIFO")     ? mkfifo(victim.c_str(), 0600)
                       : !strcmp(kind, "folder") ? mkdir(victim.c_str(), 0700)
                                                 : symlink("aside", victim.c_str());
            ASSERT_EQ(0, made);
            PollOnce();
            EXPECT_EQ(17, FileSize(aside));
            OptionsRecord read;
            InitOptionsRecord(&read);
            EXPECT_FALSE(ReadOptionsFile(Wide(victim).c_str(), &read, 2));
            EXPECT_EQ(!strcmp(kind, "folder") ? (DWORD)ERROR_ACCESS_DENIED : (DWORD)ERROR_CANT_ACCESS_FILE,
                      GetLastError());
        }
    }
}

TEST_F(PollTest, FirstPollWritesTheWholeRecordWithNothingWatched) {
    Start();
    PollOnce();
    EXPECT_EQ((long)TRAFFIC_FILE_BYTES, FileSize(trafficPath));
    TrafficRecord t = File();
    EXPECT_EQ(4, t.nextBillingDate.wMonth); // billing day 0: a period was started
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) EXPECT_EQ((DWORD)CS_NOT_CONNECTED, t.connectionState[i]);
    EXPECT_EQ(0u, t.lifetimeBytes);
}

// ---- The options lock and the options ---------------------------------------------------------
TEST_F(PollTest, MissingOptionsKeepTheMonitorIdle) {
    Start();
    unlink(optionsPath.c_str());
    unlink(trafficPath.c_str());
    for (int i = 0; i < 3; i++) PollOnce();
    EXPECT_FALSE(FileExists(trafficPath));
    WriteBytes(optionsPath, "", 0);
    PollOnce();
    EXPECT_EQ((long)TRAFFIC_FILE_BYTES, FileSize(trafficPath));
}

TEST_F(PollTest, HeldOptionsSkipThePoll) {
    Start();
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    PollOnce(); // watched before it comes up
    Dial("GPRS", "10.0.1.1");
    Traffic("GPRS", 1000);
    {
        std::vector<unsigned char> before = ReadBytes(trafficPath);
        ChildHolder viewer(optionsPath);
        ASSERT_TRUE(viewer.Holding());
        PollOnce();
        EXPECT_EQ(before, ReadBytes(trafficPath)) << "nothing read, counted or written";
    }
    PollOnce();
    EXPECT_EQ(1000u, File().dailyBytes[9]);
}

TEST_F(PollTest, OptionsWrittenBetweenPollsArePickedUp) {
    Start();
    Dial("GPRS", "10.0.2.1");
    Traffic("GPRS", 1000);
    PollOnce();
    EXPECT_EQ(0u, File().lifetimeBytes) << "not watched yet";
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    PollOnce();
    EXPECT_EQ(0u, File().lifetimeBytes) << "first watched while up: counted from now on";
    Traffic("GPRS", 1000);
    PollOnce();
    EXPECT_EQ(1000u, File().lifetimeBytes);
    EXPECT_EQ((DWORD)CS_CONNECTED, File().connectionState[0]);
    EXPECT_EQ(15u, monitorState.options.billingDay);
    // Options changed in memory only: the file's time did not move, so no reread.
    monitorState.options.billingDay = 20;
    PollOnce();
    EXPECT_EQ(20u, monitorState.options.billingDay);
}

// ---- The traffic file ---------------------------------------------------------------------
TEST_F(PollTest, DeletedTrafficFileIsWrittenAgain) {
    Start();
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    PollOnce(); // watched before it comes up
    Dial("GPRS", "10.0.3.1");
    Traffic("GPRS", 1000);
    PollOnce();
    unlink(trafficPath.c_str());
    Traffic("GPRS", 24);
    PollOnce();
    TrafficRecord t = File();
    EXPECT_EQ(1024u, t.lifetimeBytes);
    EXPECT_EQ(1024u, t.dailyBytes[9]);
}

TEST_F(PollTest, ResetBetweenPollsIsCountedOn) {
    Start();
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    PollOnce(); // watched before it comes up
    Dial("GPRS", "10.0.4.1");
    Traffic("GPRS", 1000);
    PollOnce();
    ViewerReset();
    Traffic("GPRS", 200);
    PollOnce();
    TrafficRecord t = File();
    EXPECT_EQ(200u, t.dailyBytes[9]);
    EXPECT_EQ(1200u, t.lifetimeBytes);
}

// A reader has the traffic file at the poll's read and lets it go during the wait:
// the record in memory predates the reset, so writing it would undo the reset.
TEST_F(PollTest, ResetSurvivesAPollWhoseReadFoundTheFileHeld) {
    Start();
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    PollOnce(); // watched before it comes up
    Dial("GPRS", "10.0.4.2");
    Traffic("GPRS", 1000);
    PollOnce();
    ViewerReset();

    Traffic("GPRS", 200);
    HoldForTheNextRead();
    PollOnce();
    EXPECT_EQ(INVALID_HANDLE_VALUE, held) << "the read did wait for the reader";
    ReleaseHeld();
    EXPECT_EQ(0u, File().dailyBytes[9]) << "the reset is still in the file";

    Traffic("GPRS", 50);
    PollOnce();
    TrafficRecord t = File();
    EXPECT_EQ(250u, t.dailyBytes[9]);
    EXPECT_EQ(1250u, t.lifetimeBytes);
}

TEST_F(PollTest, CountersSurviveAFirstPollWhoseReadFoundTheFileHeld) {
    Start();
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    PollOnce(); // watched before it comes up
    Dial("GPRS", "10.0.4.3");
    Traffic("GPRS", 1000);
    PollOnce();
    ASSERT_EQ(1000u, File().lifetimeBytes);

    // The monitor starts again: its record is the defaults until it reads the file.
    ResetState();
    Start();
    Traffic("GPRS", 200);
    HoldForTheNextRead();
    PollOnce();
    ReleaseHeld();
    EXPECT_EQ(1000u, File().lifetimeBytes) << "the defaults were not written over the counters";
    PollOnce();
    TrafficRecord t = File();
    EXPECT_EQ(1200u, t.lifetimeBytes) << "a start counts what came since the saved reading, nothing twice";
    EXPECT_EQ(1200u, t.dailyBytes[9]);
}

TEST_F(PollTest, NewDayReachesTheFileAfterAPollWhoseReadFoundItHeld) {
    Start();
    PollOnce(); // nothing watched: only the new day makes it write
    auto writeTime = [this] {
        struct stat st;
        EXPECT_EQ(0, stat(trafficPath.c_str(), &st));
        return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    };
    // An old write time, so that any write shows whatever the file system's grain.
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, trafficPath.c_str(), old, 0));
    long long first = writeTime();
    SetDeviceTime(2007, 3, 11, 8, 0);
    HoldForTheNextRead();
    PollOnce();
    ReleaseHeld();
    EXPECT_EQ(first, writeTime()) << "nothing written over a file that may be newer";
    PollOnce();
    EXPECT_NE(first, writeTime()) << "the next poll writes the day's first record";
}

// ---- Failed writes lose nothing ---------------------------------------------------------------
TEST_F(PollTest, ReaderHoldingTheFileThroughPollsLosesNothing) {
    Start();
    WriteOptions(optionsPath, Options(15, {u"GPRS"}));
    PollOnce(); // watched before it comes up
    Dial("GPRS", "10.0.5.1");
    Traffic("GPRS", 1000);
    PollOnce();
    {
        ChildHolder reader(trafficPath); // read and write of the next polls fail
        ASSERT_TRUE(reader.Holding());
        Traffic("GPRS", 200);
        PollOnce();
        Traffic("GPRS", 300);
        PollOnce();
    }
    PollOnce();
    TrafficRecord t = File();
    EXPECT_EQ(1500u, t.dailyBytes[9]);
    EXPECT_EQ(1500u, t.lifetimeBytes);
    PollOnce();
    EXPECT_EQ(1500u, File().lifetimeBytes) << "added back once only";
}

TEST_F(PollTest, FailedWriteIsAddedBackAfterTheNextRead) {
    struct Case {
        const char* what;
        bool resetBetween; // the viewer resets between the failed and the next poll
        DWORD today, lifetime;
    } cases[] = {
        {"plain", false, 1200, 1200},
        {"a reset in between still wins, but for the unsaved growth", true, 200, 1200},
    };
    for (const Case& c : cases) {
        RemoveTree(dir);
        dir = MakeTempDir("kelvo-install");
        optionsPath = dir + "/options";
        trafficPath = dir + "/traffic.dat";
        ResetState();
        Start();
        WriteOptions(optionsPath, Options(15, {u"Other", u"GPRS"}));
        PollOnce(); // watched before it comes up
        Dial("Other", "10.0.6.1");
        Dial("GPRS", "10.0.6.2");
        Traffic("GPRS", 1000);
        PollOnce();
        ASSERT_EQ(1000u, File().lifetimeBytes) << c.what;

        Traffic("GPRS", 200);
        FailNextWrite();
        PollOnce();
        ASSERT_NE(INVALID_HANDLE_VALUE, held) << c.what;
        ReleaseHeld();
        ASSERT_EQ(1000u, File().lifetimeBytes) << c.what << ": the write did fail";
        if (c.resetBetween) ViewerReset();

        PollOnce();
        TrafficRecord t = File();
        EXPECT_EQ(c.today, t.dailyBytes[9]) << c.what;
        EXPECT_EQ(c.lifetime, t.lifetimeBytes) << c.what;
        PollOnce();
        EXPECT_EQ(c.lifetime, File().lifetimeBytes) << c.what << ": added back once only";
        for (const std::string& name : dialled) Hangup(name);
        dialled.clear();
    }
}

// Growth that failed writes did not save is counted, once, by the next pass that
// writes: against the reading saved with the last written counts, on the day of
// that pass.
TEST_F(PollTest, FailedWritesAcrossABillingDayLoseNothing) {
    Start();
    WriteOptions(optionsPath, Options(15, {u"Other", u"GPRS"}));
    PollOnce(); // watched before it comes up
    Dial("Other", "10.0.7.1");
    Dial("GPRS", "10.0.7.2");
    SetDeviceTime(2007, 3, 14, 22, 0);
    Traffic("GPRS", 1000);
    PollOnce();
    ASSERT_EQ(1000u, File().dailyBytes[13]);

    // 14 March: 200 more, not saved.
    Traffic("GPRS", 200);
    FailNextWrite();
    PollOnce();
    ReleaseHeld();

    // 15 March, the billing day: 300 more, and this write fails too.
    SetDeviceTime(2007, 3, 15, 8, 0);
    Traffic("GPRS", 300);
    FailNextWrite();
    PollOnce();
    ReleaseHeld();
    TrafficRecord stale = File();
    ASSERT_EQ(1000u, stale.lifetimeBytes);
    ASSERT_EQ(15, stale.nextBillingDate.wDay);
    ASSERT_EQ(3, stale.nextBillingDate.wMonth);

    PollOnce();
    TrafficRecord t = File();
    EXPECT_EQ(1000u, t.lastMonthBytes) << "the period ends with what was saved in it";
    EXPECT_EQ(500u, t.dailyBytes[14]) << "the unsaved 500 on the day they were counted";
    EXPECT_EQ(0u, t.dailyBytes[13]);
    EXPECT_EQ(1500u, t.lifetimeBytes);
    EXPECT_EQ(4, t.nextBillingDate.wMonth);
    PollOnce();
    EXPECT_EQ(1500u, File().lifetimeBytes) << "counted once only";
}

} // namespace
