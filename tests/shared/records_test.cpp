// The data records and their files: layout, defaults, the data directory, reads
// and writes with their retries (missing, held, short, long files, 0 attempts), the
// options lock, and text fields without a terminator.
#include "shared/records.h"
#include "shared/sim_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Gives each file test a fresh temp folder and the paths of an options and a traffic file in it,
// neither of which exists until a test creates it. A test usually puts raw bytes on disk with
// WriteBytes, calls the record routines, and compares the result with memcmp, so a single stray
// byte fails it. Tests that involve waiting put a SleepRecorder in front of the routines, and
// those that need a blocked file start a ChildHolder. The plain TEST cases touch no files of their
// own and do without the fixture.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("kelvo-records");
        // An empty name means the folder could not be made. Stopping here keeps the two paths from
        // becoming "/options" and "/traffic.dat" in the root folder.
        ASSERT_FALSE(dir.empty());
        optionsPath = dir + "/options";
        trafficPath = dir + "/traffic.dat";
        // The record routines take UTF-16 paths while the raw file helpers take UTF-8, so both
        // forms of the same path are kept.
        wOptions = Wide(optionsPath);
        wTraffic = Wide(trafficPath);
    }
    void TearDown() override { RemoveTree(dir); }

    std::string dir, optionsPath, trafficPath;
    std::u16string wOptions, wTraffic;
};

// Fills the whole record, padding included, with bytes that depend on position and seed: seed 3
// gives 3, 10, 17 and so on, modulo 256. Two different seeds below 256 differ at every offset, so
// a comparison shows exactly which bytes were replaced.
TrafficRecord PatternTraffic(DWORD seed) {
    TrafficRecord t;
    unsigned char* b = (unsigned char*)&t;
    for (size_t i = 0; i < sizeof(t); i++) b[i] = (unsigned char)(seed + i * 7);
    return t;
}

// ---- Defaults ----------------------------------------------------------------------
TEST(RecordDefaults, InitOptionsEmptiesNamesAndNumbers) {
    OptionsRecord o;
    // Junk in every byte first, so that a field the initialiser forgets cannot pass by happening
    // to be zero.
    memset(&o, 0x5a, sizeof(o));
    InitOptionsRecord(&o);
    // Only the first unit of each name is checked: a zero there already makes the text empty,
    // whatever follows it.
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) EXPECT_EQ(0, o.connectionNames[i][0]) << i;
    EXPECT_EQ(0u, o.billingDay);
    EXPECT_EQ(0u, o.monthlyInclusiveMB);
}

// The billing date is the one field that must survive the reset. The record starts out as a
// pattern, so the zeros expected below can only come from InitTrafficRecord.
TEST(RecordDefaults, InitTrafficKeepsNextBillingDate) {
    TrafficRecord t = PatternTraffic(3);
    // SYSTEMTIME has the day of the week between month and day, so this is 15 April 2007 with the
    // weekday left at 0.
    SYSTEMTIME date = {2007, 4, 0, 15, 0, 0, 0, 0};
    t.nextBillingDate = date;
    InitTrafficRecord(&t);
    EXPECT_EQ(0, memcmp(&date, &t.nextBillingDate, sizeof(date)));
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        EXPECT_EQ((DWORD)CS_NOT_CONNECTED, t.connectionState[i]) << i;
        EXPECT_EQ(0, t.connectionIp[i][0]) << i;
    }
    for (int d = 0; d < DAILY_COUNTERS; d++) EXPECT_EQ(0u, t.dailyBytes[d]) << d;
    EXPECT_EQ(0u, t.lastMonthBytes);
    EXPECT_EQ(0u, t.lifetimeBytes);
}

// ---- The data directory --------------------------------------------------------------
TEST(DataDirectoryTest, CutsAfterTheLastSeparator) {
    struct Case {
        const char16_t* path;
        const char16_t* directory;
    } cases[] = {
        {u"\\Storage\\App\\kelvo.exe", u"\\Storage\\App\\"},
        {u"/opt/kelvo/kelvomon", u"/opt/kelvo/"},
        {u"/home/a.b/kelvo/kelvoplugin_ppc.so", u"/home/a.b/kelvo/"},
        {u"C:\\x/y\\z.exe", u"C:\\x/y\\"},
        {u"/kelvomon", u"/"},
        {u"kelvomon", u""},
    };
    for (const Case& c : cases) {
        WCHAR path[MODULE_PATH_UNITS];
        // The cut happens in place, so each case works on a writable copy of its literal.
        lstrcpynW(path, c.path, MODULE_PATH_UNITS);
        CutToDirectory(path);
        EXPECT_EQ(std::u16string(c.directory), std::u16string(path)) << Utf8(c.path);
    }
}

TEST(DataDirectoryTest, DataFilesLieInTheModulesDirectory) {
    WCHAR options[DATA_PATH_UNITS], traffic[DATA_PATH_UNITS];
    EXPECT_TRUE(BuildDataFilePath(u"\\Storage\\App\\", OPTIONS_FILE_NAME, options, DATA_PATH_UNITS));
    EXPECT_TRUE(BuildDataFilePath(u"\\Storage\\App\\", TRAFFIC_FILE_NAME, traffic, DATA_PATH_UNITS));
    EXPECT_EQ(std::u16string(u"\\Storage\\App\\options"), std::u16string(options));
    EXPECT_EQ(std::u16string(u"\\Storage\\App\\traffic.dat"), std::u16string(traffic));

    // The longest module path still gets both file names.
    std::u16string longest(MODULE_PATH_UNITS - 2, u'd');
    longest = u"/" + longest;
    WCHAR directory[MODULE_PATH_UNITS];
    lstrcpynW(directory, longest.c_str(), MODULE_PATH_UNITS);
    CutToDirectory(directory);
    EXPECT_TRUE(BuildDataFilePath(directory, TRAFFIC_FILE_NAME, traffic, DATA_PATH_UNITS));

    // Too small a buffer: FALSE and an empty path, never a cut one.
    WCHAR small[10];
    // The full path has 22 characters and needs 23 units with its terminator, against the 10
    // offered.
    EXPECT_FALSE(BuildDataFilePath(u"/opt/kelvo/", TRAFFIC_FILE_NAME, small, 10));
    EXPECT_EQ(0, small[0]);
}

// A NULL module stands for the running program, as it does for GetModuleFileNameW, so the test can
// work out the expected directory on its own and compare.
TEST(DataDirectoryTest, OwnExecutablesDirectory) {
    WCHAR options[DATA_PATH_UNITS], traffic[DATA_PATH_UNITS];
    ASSERT_TRUE(BuildDataPaths(NULL, options, traffic));
    WCHAR module[MODULE_PATH_UNITS];
    ASSERT_GT(GetModuleFileNameW(NULL, module, MODULE_PATH_UNITS), 0u);
    std::u16string program(module);
    // Adding 1 keeps the slash. Without any slash rfind returns npos, the sum wraps to 0 and the
    // directory is empty, the same result CutToDirectory gives for a bare name.
    std::u16string directory = program.substr(0, program.rfind(u'/') + 1);
    EXPECT_EQ(directory + u"options", std::u16string(options));
    EXPECT_EQ(directory + u"traffic.dat", std::u16string(traffic));
}

// ---- Reading and writing ---------------------------------------------------------------
TEST_F(RecordsTest, MissingFileFailsAtOnce) {
    SleepRecorder sleeps;
    OptionsRecord o;
    TrafficRecord t;
    EXPECT_FALSE(ReadOptionsFile(wOptions.c_str(), &o, 5));
    EXPECT_FALSE(ReadTrafficFile(wTraffic.c_str(), &t, 5));
    EXPECT_TRUE(sleeps.waits.empty());
    EXPECT_FALSE(FileExists(optionsPath));
}

// Both files are blocked by child processes for the whole loop, so every attempt fails. A wait
// follows each failed attempt, the last one included: 5 attempts give 5 waits and 1 attempt gives
// 1.
TEST_F(RecordsTest, HeldFileFailsAfterEveryAttemptAndItsWait) {
    TrafficRecord t = PatternTraffic(1);
    // The files have to exist before the holders start, because a holder opens only an existing
    // file.
    WriteBytes(trafficPath, &t, sizeof(t));
    WriteBytes(optionsPath, "", 0);
    ChildHolder traffic(trafficPath);
    ChildHolder options(optionsPath);
    ASSERT_TRUE(traffic.Holding());
    ASSERT_TRUE(options.Holding());

    struct Case {
        int attempts;
        int op; // 0 read options, 1 read traffic, 2 write traffic
    } cases[] = {{5, 0}, {1, 0}, {5, 1}, {1, 1}, {5, 2}, {1, 2}};
    for (const Case& c : cases) {
        // Made anew for each case, so the list of waits starts empty and counts this call alone.
        SleepRecorder sleeps;
        OptionsRecord o;
        // Seed 9 differs from the file's seed 1 in every byte, so a write that got through would
        // show in the comparison after the loop.
        TrafficRecord r = PatternTraffic(9);
        BOOL ok = c.op == 0   ? ReadOptionsFile(wOptions.c_str(), &o, c.attempts)
                  : c.op == 1 ? ReadTrafficFile(wTraffic.c_str(), &r, c.attempts)
                              : WriteTrafficFile(wTraffic.c_str(), &r, c.attempts);
        EXPECT_FALSE(ok) << "op " << c.op << " attempts " << c.attempts;
        EXPECT_EQ(std::vector<DWORD>(c.attempts, FILE_RETRY_DELAY_MS), sleeps.waits)
            << "op " << c.op << " attempts " << c.attempts;
    }
    // The held file was not changed by the failed writes.
    traffic.Release();
    std::vector<unsigned char> bytes = ReadBytes(trafficPath);
    ASSERT_EQ(sizeof(t), bytes.size());
    EXPECT_EQ(0, memcmp(bytes.data(), &t, sizeof(t)));
}

// The holder's destructor runs at the end of the inner block and waits for the child to exit. That
// is why a single attempt has to be enough afterwards.
TEST_F(RecordsTest, HeldFileIsReadOnceItIsFree) {
    TrafficRecord t = PatternTraffic(4);
    WriteBytes(trafficPath, &t, sizeof(t));
    {
        ChildHolder holder(trafficPath);
        ASSERT_TRUE(holder.Holding());
    }
    TrafficRecord r = PatternTraffic(0);
    EXPECT_TRUE(ReadTrafficFile(wTraffic.c_str(), &r, 1));
    EXPECT_EQ(0, memcmp(&r, &t, sizeof(t)));
}

// A short file counts as a successful read: the bytes it has go over the start of the record and
// the rest stays as the caller left it. Callers therefore have to fill the record with usable
// values before they read.
TEST_F(RecordsTest, ShortFilesKeepTheReadersValues) {
    // 0 bytes of options: every field keeps what the reader held.
    WriteBytes(optionsPath, "", 0);
    OptionsRecord o;
    InitOptionsRecord(&o);
    o.billingDay = 15;
    lstrcpynW(o.connectionNames[2], u"GPRS", CONNECTION_NAME_UNITS);
    OptionsRecord before = o;
    // The comparison covers the whole record, so a reader that cleared it first would be caught by
    // the name and the billing day set above.
    EXPECT_TRUE(ReadOptionsFile(wOptions.c_str(), &o, 5));
    EXPECT_EQ(0, memcmp(&before, &o, sizeof(o)));

    // Traffic files of several lengths replace exactly their leading bytes.
    for (size_t length : {(size_t)0, (size_t)1, (size_t)400, (size_t)680, (size_t)827}) {
        TrafficRecord file = PatternTraffic(100);
        WriteBytes(trafficPath, &file, length);
        // Seeds 100 and 7 give different bytes at every offset, so one byte too many or too few is
        // noticed. With a length of 400, bytes 0 to 399 must come from the file and those from 400
        // on from this record.
        TrafficRecord held = PatternTraffic(7);
        TrafficRecord r = held;
        EXPECT_TRUE(ReadTrafficFile(wTraffic.c_str(), &r, 1)) << length;
        EXPECT_EQ(0, memcmp(&r, &file, length)) << length;
        EXPECT_EQ(0, memcmp((char*)&r + length, (char*)&held + length, sizeof(r) - length)) << length;
    }
}

// A file larger than the record is no error. The read takes just the leading bytes, and the write
// overwrites them in place without truncating, so the file keeps its 900 bytes and its old tail.
TEST_F(RecordsTest, LongerFilesReadTheirStartAndKeepTheirTailOnWrite) {
    unsigned char file[900];
    for (size_t i = 0; i < sizeof(file); i++) file[i] = (unsigned char)(i * 13 + 1);
    WriteBytes(trafficPath, file, sizeof(file));

    TrafficRecord r = PatternTraffic(0);
    EXPECT_TRUE(ReadTrafficFile(wTraffic.c_str(), &r, 1));
    EXPECT_EQ(0, memcmp(&r, file, sizeof(r)));

    TrafficRecord w = PatternTraffic(55);
    EXPECT_TRUE(WriteTrafficFile(wTraffic.c_str(), &w, 5));
    std::vector<unsigned char> bytes = ReadBytes(trafficPath);
    ASSERT_EQ(sizeof(file), bytes.size());
    EXPECT_EQ(0, memcmp(bytes.data(), &w, sizeof(w)));
    EXPECT_EQ(0, memcmp(bytes.data() + sizeof(w), file + sizeof(w), sizeof(file) - sizeof(w)));
}

// One attempt is enough to create the file and write it whole. The size check shows that exactly
// one record was written, with nothing before or after it.
TEST_F(RecordsTest, WriteCreatesAMissingFileAndRoundTrips) {
    TrafficRecord w = PatternTraffic(21);
    EXPECT_TRUE(WriteTrafficFile(wTraffic.c_str(), &w, 1));
    EXPECT_EQ((long)sizeof(w), FileSize(trafficPath));
    TrafficRecord r = PatternTraffic(0);
    EXPECT_TRUE(ReadTrafficFile(wTraffic.c_str(), &r, 1));
    EXPECT_EQ(0, memcmp(&r, &w, sizeof(w)));
}

// With 0 attempts the result is failure without touching file, record or clock. It is tried first
// on a missing file and then on files that could be read.
TEST_F(RecordsTest, NoAttemptsNeverOpens) {
    SleepRecorder sleeps;
    TrafficRecord t = PatternTraffic(2);
    EXPECT_FALSE(WriteTrafficFile(wTraffic.c_str(), &t, 0));
    EXPECT_FALSE(FileExists(trafficPath)); // open-always would have created it

    // From here on both files exist and nobody holds them, so only the attempt count can make the
    // reads fail. Had they been read, the pattern and the "abc" would have changed the records.
    WriteBytes(trafficPath, &t, sizeof(t));
    WriteBytes(optionsPath, "abc", 3);
    TrafficRecord r = PatternTraffic(8), before = r;
    OptionsRecord o, obefore;
    InitOptionsRecord(&o);
    obefore = o;
    EXPECT_FALSE(ReadTrafficFile(wTraffic.c_str(), &r, 0));
    EXPECT_FALSE(ReadOptionsFile(wOptions.c_str(), &o, 0));
    EXPECT_EQ(0, memcmp(&r, &before, sizeof(r)));
    EXPECT_EQ(0, memcmp(&o, &obefore, sizeof(o)));
    EXPECT_TRUE(sleeps.waits.empty());
}

// ---- The options lock -------------------------------------------------------------------
TEST_F(RecordsTest, OptionsLockKeepsOthersOutUntilReleased) {
    SleepRecorder sleeps;
    // The read lock needs an existing file, while the write lock below creates it. This has to
    // come first, before the writer makes the file.
    EXPECT_EQ(INVALID_HANDLE_VALUE, TryOptionsLock(wOptions.c_str(), OPTIONS_LOCK_READ)); // missing
    HANDLE writer = AcquireOptionsLock(wOptions.c_str(), OPTIONS_LOCK_WRITE, 5);          // creates it
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    EXPECT_TRUE(sleeps.waits.empty());

    OptionsRecord o;
    InitOptionsRecord(&o);
    lstrcpynW(o.connectionNames[0], u"GPRS", CONNECTION_NAME_UNITS);
    o.billingDay = 15;
    o.monthlyInclusiveMB = 500;
    // The record goes through the handle that holds the lock, since a separate open of the file
    // would be refused at this point.
    EXPECT_TRUE(WriteOptionsThroughLock(writer, &o));

    // While it is held: readers and other lockers fail, after their waits.
    OptionsRecord r;
    EXPECT_FALSE(ReadOptionsFile(wOptions.c_str(), &r, 2));
    EXPECT_EQ(INVALID_HANDLE_VALUE, AcquireOptionsLock(wOptions.c_str(), OPTIONS_LOCK_READ, 3));
    // The two failed calls share this recorder: 2 attempts to read plus 3 to lock make 5 waits.
    EXPECT_EQ(std::vector<DWORD>(5, FILE_RETRY_DELAY_MS), sleeps.waits);
    ReleaseOptionsLock(writer);

    EXPECT_EQ((long)sizeof(OptionsRecord), FileSize(optionsPath));
    HANDLE reader = TryOptionsLock(wOptions.c_str(), OPTIONS_LOCK_READ);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    // A zero time matches no real write, so the first query reports a change and stores the time
    // it saw. The second query compares with that stored time and finds nothing new.
    FILETIME seen = {0, 0};
    EXPECT_TRUE(OptionsFileChanged(reader, &seen));
    EXPECT_FALSE(OptionsFileChanged(reader, &seen));
    // Short reads keep the caller's values, so the record gets defined contents before it is read.
    InitOptionsRecord(&r);
    EXPECT_TRUE(ReadOptionsThroughLock(reader, &r));
    EXPECT_EQ(0, memcmp(&r, &o, sizeof(o)));
    ReleaseOptionsLock(reader);

    // A later write moves the last-write time.
    writer = TryOptionsLock(wOptions.c_str(), OPTIONS_LOCK_WRITE);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    // The record is the same as before, so a comparison of contents would find no difference. Only
    // the last-write time can reveal this write.
    EXPECT_TRUE(WriteOptionsThroughLock(writer, &o));
    ReleaseOptionsLock(writer);
    reader = TryOptionsLock(wOptions.c_str(), OPTIONS_LOCK_READ);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    EXPECT_TRUE(OptionsFileChanged(reader, &seen));
    ReleaseOptionsLock(reader);
}

// ---- Text fields without a terminator --------------------------------------------------------
TEST(FieldText, UnterminatedFieldsEndAtTheFieldsEnd) {
    // The field is the last thing before an unreadable page: reading one unit past
    // it would crash the test.
    const int units = CONNECTION_NAME_UNITS;
    WCHAR* field = (WCHAR*)GuardedBytes(units * sizeof(WCHAR));
    ASSERT_NE(field, nullptr);
    for (int i = 0; i < units; i++) field[i] = (WCHAR)(u'A' + i);

    EXPECT_EQ(units, FieldTextLength(field, units));
    EXPECT_FALSE(FieldTextIsEmpty(field, units));

    // One unit more than the field, because the copy adds the terminator the field lacks.
    WCHAR copy[units + 1];
    CopyFieldText(copy, units + 1, field, units);
    EXPECT_EQ(std::u16string(u"ABCDEFGHIJKLMNOPQRSTU"), std::u16string(copy));
    // Six units hold five characters and the terminator, so the copy is cut to fit but still ends
    // properly.
    WCHAR small[6];
    CopyFieldText(small, 6, field, units);
    EXPECT_EQ(std::u16string(u"ABCDE"), std::u16string(small));

    struct Compare {
        const char16_t* text;
        int textUnits;
        bool equal;
    } compares[] = {
        {u"ABCDEFGHIJKLMNOPQRSTU", 22, true},
        {u"ABCDEFGHIJKLMNOPQRST", 21, false},   // one unit shorter
        {u"ABCDEFGHIJKLMNOPQRSTUV", 23, false}, // one unit longer
        {u"abcdefghijklmnopqrstu", 22, false},  // case counts
    };
    // The counts in the table include the literal's terminator: 21 letters make 22 units. Each
    // pair is compared both ways round, so the unterminated field is tried as either argument.
    for (const Compare& c : compares) {
        EXPECT_EQ(c.equal, (bool)FieldTextEquals(field, units, c.text, c.textUnits)) << Utf8(c.text);
        EXPECT_EQ(c.equal, (bool)FieldTextEquals(c.text, c.textUnits, field, units)) << Utf8(c.text);
    }
    // Two unterminated fields of the same text.
    EXPECT_TRUE(FieldTextEquals(field, units, field, units));
    // The size must be the one given to GuardedBytes, because the start of the mapping is worked
    // out from it.
    FreeGuarded(field, units * sizeof(WCHAR));

    // A terminated field ignores what follows its terminator.
    WCHAR terminated[CONNECTION_IP_UNITS];
    // The nines leave digits behind the terminator that the next line writes, so a length that ran
    // on would come out larger than 8.
    for (int i = 0; i < CONNECTION_IP_UNITS; i++) terminated[i] = u'9';
    lstrcpynW(terminated, u"10.0.0.1", CONNECTION_IP_UNITS);
    EXPECT_EQ(8, FieldTextLength(terminated, CONNECTION_IP_UNITS));
    EXPECT_TRUE(FieldTextEquals(terminated, CONNECTION_IP_UNITS, u"10.0.0.1", 9));
    EXPECT_TRUE(FieldTextIsEmpty(u"", 1));
}

// Takes the unterminated fields through a real write and read. The reads succeed because nothing
// validates the contents, so code that uses the fields must limit itself to their size instead of
// looking for a terminator.
TEST_F(RecordsTest, FieldsOfADamagedFileStayInsideTheirRecord) {
    // A traffic file whose address texts and an options file whose names carry no
    // terminator at all.
    TrafficRecord t;
    memset(&t, 0, sizeof(t));
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++)
        for (int u = 0; u < CONNECTION_IP_UNITS; u++) t.connectionIp[i][u] = u'7';
    OptionsRecord o;
    // Each slot gets its own letter, all a in the first and all b in the second, so a name that
    // ran into its neighbour would show a foreign letter.
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++)
        for (int u = 0; u < CONNECTION_NAME_UNITS; u++) o.connectionNames[i][u] = (WCHAR)(u'a' + i);
    o.billingDay = 0xFFFFFFFF;
    o.monthlyInclusiveMB = 0xFFFFFFFF;
    WriteBytes(trafficPath, &t, sizeof(t));
    WriteBytes(optionsPath, &o, sizeof(o));

    TrafficRecord rt;
    OptionsRecord ro;
    InitOptionsRecord(&ro);
    InitTrafficRecord(&rt);
    ASSERT_TRUE(ReadTrafficFile(wTraffic.c_str(), &rt, 1));
    ASSERT_TRUE(ReadOptionsFile(wOptions.c_str(), &ro, 1));
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        EXPECT_EQ(CONNECTION_IP_UNITS, FieldTextLength(rt.connectionIp[i], CONNECTION_IP_UNITS));
        // Each name is its own 21 units, not run on into the next slot.
        EXPECT_EQ(CONNECTION_NAME_UNITS, FieldTextLength(ro.connectionNames[i], CONNECTION_NAME_UNITS));
        // A full field has 21 characters, so the copy needs a 22nd unit for its terminator.
        WCHAR name[CONNECTION_NAME_UNITS + 1];
        CopyFieldText(name, CONNECTION_NAME_UNITS + 1, ro.connectionNames[i], CONNECTION_NAME_UNITS);
        EXPECT_EQ(std::u16string(CONNECTION_NAME_UNITS, (char16_t)(u'a' + i)), std::u16string(name));
    }
}

} // namespace
