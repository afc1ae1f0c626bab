// devicectl's core commands, run as the real tool: init lays down a device that
// programs then run on; clock set / scale / get; bad arguments are refused.
#include "core_test_util.h"

#include "core/core_internal.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {
// Runs devicectl with the given words (quoted by the caller where needed); its exit code.
int Devicectl(const std::string& words, std::string* output = nullptr) {
    // Each run writes into a new folder, so no output of an earlier run can be taken for this
    // one's.
    std::string out = MakeTempDir() + "/out";
    std::string command = std::string("'") + DEVICECTL + "' " + words + " >'" + out + "' 2>&1";
    int status = system(command.c_str());
    if (output) *output = ReadText(out);
    // A tool ended by a signal gives -1, which no real exit code (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DevicectlInit, CreatesTheDeviceItsScreenClockAndPrivateFolder) {
    std::string dir = MakeTempDir() + "/phone";
    ASSERT_EQ(Devicectl("init '" + dir + "' --screen 240x320@96"), 0);
    EXPECT_EQ(ReadText(dir + "/screen"), "240 320 96\n");
    struct stat info;
    ASSERT_EQ(stat((dir + "/run").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: only the owner may enter the
    // folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    int64_t ms;
    double scale;
    ASSERT_TRUE(PlatClockRead(dir, &ms, &scale));
    EXPECT_EQ(scale, 1.0);

    std::string plain = MakeTempDir() + "/default";
    ASSERT_EQ(Devicectl("init '" + plain + "'"), 0);
    EXPECT_EQ(ReadText(plain + "/screen"), "480 640 192\n");
}

TEST(DevicectlInit, RefusesBadScreens) {
    // A missing or empty density, a zero width, a wrong separator, trailing text and a word that
    // is no size at all.
    for (const char* screen : {"240x320", "240x320@", "0x320@96", "240*320@96", "240x320@96x", "--"}) {
        std::string dir = MakeTempDir() + "/phone";
        EXPECT_EQ(Devicectl("init '" + dir + "' --screen '" + screen + "'"), 2) << screen;
    }
}

TEST(DevicectlClock, SetScaleAndGet) {
    std::string dir = MakeTempDir() + "/phone";
    ASSERT_EQ(Devicectl("init '" + dir + "'"), 0);
    ASSERT_EQ(Devicectl("clock '" + dir + "' set '2024-02-29 23:59:58'"), 0);
    std::string text;
    ASSERT_EQ(Devicectl("clock '" + dir + "' get", &text), 0);
    // The first 17 characters stop before the seconds, which may have moved on from 58 by the time
    // of the reading.
    EXPECT_EQ(text.substr(0, 17), "2024-02-29 23:59:");
    ASSERT_EQ(Devicectl("clock '" + dir + "' scale 1000"), 0);
    ASSERT_EQ(Devicectl("clock '" + dir + "' get", &text), 0);
    EXPECT_NE(text.find("scale 1000"), std::string::npos);
    int64_t ms;
    double scale;
    // At scale 1000 the two seconds left before midnight pass in 2 ms of real time, less than the
    // tool runs in between need.
    ASSERT_TRUE(PlatClockRead(dir, &ms, &scale));
    SYSTEMTIME t;
    PlatMsToSystemTime(ms, &t);
    EXPECT_EQ(t.wMonth, 3); // past midnight within moments at this pace
    // A program on that device sees that clock.
    std::string out = MakeTempDir() + "/time";
    std::string run = "SIM_DEVICE='" + dir + "' '" + CORE_HELPER + "' time '" + out + "'";
    ASSERT_EQ(system(run.c_str()), 0);
    // The clock keeps racing while the helper starts: 600000 device ms are 600 ms of real time at
    // this scale.
    EXPECT_NEAR((double)std::stoll(ReadText(out)), (double)ms, 600000.0);
}

TEST(DevicectlClock, RefusesBadDatesScalesAndNonDevices) {
    std::string dir = MakeTempDir() + "/phone";
    ASSERT_EQ(Devicectl("init '" + dir + "'"), 0);
    // The dates fail on the calendar (2023 is no leap year), on ranges or on form; the rest are a
    // zero, negative or non-numeric scale and an unknown verb.
    for (const char* words : {"set '2023-02-29 00:00:00'", "set '2024-13-01 00:00:00'", "set '2024-01-01 24:00:00'",
                              "set '2024-01-01'", "set 'tomorrow'", "scale 0", "scale -3", "scale fast", "speed 3"}) {
        EXPECT_EQ(Devicectl("clock '" + dir + "' " + words), 2) << words;
    }
    std::string notDevice = MakeTempDir();
    // The folder exists but was never set up by init. Just a failure is required here, not a
    // particular code.
    EXPECT_NE(Devicectl("clock '" + notDevice + "' get"), 0);
    std::string usage;
    EXPECT_EQ(Devicectl("", &usage), 2);
    EXPECT_NE(usage.find("clock DIR set"), std::string::npos);
    EXPECT_EQ(Devicectl("nosuchcommand"), 2);
}
} // namespace
