// Several processes open, read and rewrite one file in a loop for a bounded
// time: never two holders at once, never a torn record, and no write lost
// (the record's sequence number ends equal to the number of completed cycles).
#include "core_test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {
TEST(ExclusiveOpenStress, ProcessesTakeTurnsWithoutOverlapOrTornRecords) {
    std::string dir = MakeTempDir(), file = dir + "/traffic.dat", counter = dir + "/holders";
    int fd = open(counter.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    close(fd);
    const int PROCESSES = 4;
    std::vector<HANDLE> helpers;
    for (int i = 0; i < PROCESSES; ++i) {
        HANDLE h = Start(CORE_HELPER, "stress " + file + " " + counter + " 2000 " + dir + "/out" + std::to_string(i));
        ASSERT_NE(h, nullptr);
        helpers.push_back(h);
    }
    for (HANDLE h : helpers) EXPECT_EQ(Finish(h, 60000), 0);
    long total = 0;
    for (int i = 0; i < PROCESSES; ++i) {
        std::istringstream line(ReadText(dir + "/out" + std::to_string(i)));
        long cycles = -1, overlaps = -1, torn = -1, conflicts = -1, errors = -1;
        line >> cycles >> overlaps >> torn >> conflicts >> errors;
        EXPECT_GT(cycles, 0) << "process " << i << " never got the file";
        EXPECT_EQ(overlaps, 0) << "process " << i;
        EXPECT_EQ(torn, 0) << "process " << i;
        EXPECT_EQ(errors, 0) << "process " << i;
        total += cycles;
    }
    // Each completed cycle added exactly one to every word of the record.
    std::string record = ReadText(file);
    ASSERT_EQ(record.size(), 207u * 4);
    const uint32_t* words = (const uint32_t*)record.data();
    for (int i = 0; i < 207; ++i) ASSERT_EQ(words[i], (uint32_t)total) << "word " << i;
}
} // namespace
