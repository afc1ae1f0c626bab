// The checksums of the traffic file's tail are the common CRC-32 (reflected,
// 0xEDB88320): its check value, and the same result as the plain bytewise loop for
// every length and alignment, so that files written before stay valid.
#include "shared/records.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

DWORD BytewiseCrc32(const BYTE* p, size_t n) {
    DWORD crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

TEST(TailChecksum, IsTheCommonCrc32) {
    EXPECT_EQ(0xCBF43926u, Crc32("123456789", 9));
    EXPECT_EQ(0u, Crc32("", 0));
    std::vector<BYTE> bytes(TRAFFIC_FILE_BYTES + 16);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (BYTE)(i * 131 + 7);
    for (size_t start = 0; start < 8; start++) {
        for (size_t n :
             {(size_t)1, (size_t)7, (size_t)8, (size_t)9, (size_t)15, (size_t)16, (size_t)17, sizeof(TrafficRecord),
              (size_t)offsetof(TrafficTail, tailChecksum), (size_t)TRAFFIC_FILE_BYTES})
            EXPECT_EQ(BytewiseCrc32(&bytes[start], n), Crc32(&bytes[start], n)) << "at " << start << ", " << n;
    }
}

} // namespace
