// The accounting of one pass, on the device clock and the simulated connections:
// a slot's life (first reading, growth, none, re-dials, counters past 2^32, errors),
// readings that follow the name, empty slots, and the billing-period cases as one table.
#include "monitor_fixture.h"

#include <cstring>

namespace {

// Every test here sets the simulated clock and connections, fills the options and records in
// monitorState, runs AccountTraffic, and compares what the pass left behind. Results are checked
// in two places: the 32-bit head in monitorState.traffic and the exact 64-bit totals in
// monitorState.tail. Most scenarios are tables of steps whose counters, readings and connection
// states carry over from one step to the next, so reordering or removing a step changes what later
// ones must expect. The billing table is the exception, since it resets the state for each row.
// Daily counters are indexed by day of the month minus one, so 10 March is element 9.
class AccountingTest : public MonitorTest {};

TEST_F(AccountingTest, FirstPassOfTheDayMarksTheRecordChanged) {
    SetDeviceTime(2007, 3, 10, 8, 0);
    AccountTraffic(); // nothing watched
    EXPECT_TRUE(monitorState.trafficDirty);
    EXPECT_EQ(10, monitorState.lastPollDate.wDay);
    SYSTEMTIME started = monitorState.traffic.nextBillingDate;
    EXPECT_NE(0, started.wYear) << "a period was started";

    // The flag is cleared by hand before a pass, so that what is read afterwards was set by that
    // pass alone.
    monitorState.trafficDirty = FALSE;
    AccountTraffic();
    EXPECT_FALSE(monitorState.trafficDirty) << "same day, nothing watched";
    EXPECT_EQ(0, memcmp(&started, &monitorState.traffic.nextBillingDate, sizeof(started)));

    // One second past midnight is enough: the change of date marks the record, not the time
    // elapsed.
    SetDeviceTime(2007, 3, 11, 0, 0, 1);
    AccountTraffic();
    EXPECT_TRUE(monitorState.trafficDirty) << "a new day";
}

// One slot through its states; each step names what the device does before the pass.
TEST_F(AccountingTest, SlotThroughItsStates) {
    SetDeviceTime(2007, 3, 10, 8, 0);
    monitorState.options = Options(15, {u"GPRS"});
    // This pass takes the day's first marking out of the way, so that the dirty column below
    // reflects the slot only. It also lets GPRS be seen while it is down, which is why the first
    // dial then counts its 1000 bytes in full.
    AccountTraffic();
    monitorState.trafficDirty = FALSE;

    struct Step {
        const char* what;
        void (*act)(AccountingTest*);
        DWORD state;
        // A failed connection lookup leaves the address empty, while unreadable counters on a
        // connection that was found keep it.
        const char16_t* ip;
        ULONG64 growth; // added to today and to the lifetime total
        // Connected steps expect true even with no growth. A slot that stays down or stays in
        // error expects false; only the change into that state marks the record.
        bool dirty;
    } steps[] = {
        {"not dialled", [](AccountingTest*) {}, CS_NOT_CONNECTED, u"", 0, false},
        {"dialled with 1000 bytes: all since the dial",
         [](AccountingTest* t) {
             t->Dial("GPRS", "10.0.0.1");
             t->Traffic("GPRS", 1000);
         },
         CS_CONNECTED, u"10.0.0.1", 1000, true},
        {"500 more", [](AccountingTest* t) { t->Traffic("GPRS", 500); }, CS_CONNECTED, u"10.0.0.1", 500, true},
        {"no growth", [](AccountingTest*) {}, CS_CONNECTED, u"10.0.0.1", 0, true},
        {"hung up", [](AccountingTest* t) { t->Hangup("GPRS"); }, CS_NOT_CONNECTED, u"", 0, true},
        {"still down", [](AccountingTest*) {}, CS_NOT_CONNECTED, u"", 0, false},
        {"dialled again: a new interface, counted from 0",
         [](AccountingTest* t) {
             // The previous interface had reached 1500 bytes. A difference against that reading
             // would be negative for the new 300, so the new interface has to start from 0.
             t->Dial("GPRS", "10.0.0.2");
             t->Traffic("GPRS", 300);
         },
         CS_CONNECTED, u"10.0.0.2", 300, true},
        {"re-dialled within a poll: the new interface's 700 in full, though more than the 300 read",
         [](AccountingTest* t) {
             // Both the hang-up and the new dial fall between two passes and the address stays the
             // same, so neither the state nor the address shows the change. Subtracting the old
             // reading would give 700 - 300 = 400 instead of 700.
             t->Hangup("GPRS");
             t->Dial("GPRS", "10.0.0.2");
             t->Traffic("GPRS", 700);
         },
         CS_CONNECTED, u"10.0.0.2", 700, true},
        {"close to 2^32", [](AccountingTest* t) { t->Traffic("GPRS", 4294967000ull); }, CS_CONNECTED, u"10.0.0.2",
         4294967000ull, true},
        {"past 2^32: exact", [](AccountingTest* t) { t->Traffic("GPRS", 1000); }, CS_CONNECTED, u"10.0.0.2", 1000,
         true},
        {"many times 2^32 in one poll", [](AccountingTest* t) { t->Traffic("GPRS", 5ull << 32 | 7); }, CS_CONNECTED,
         u"10.0.0.2", 5ull << 32 | 7, true},
        {"lookup fails", [](AccountingTest* t) { t->Fail("RasEnumConnections", 31, 1); }, CS_ERROR, u"", 0, true},
        {"fails again while 250 go over the link",
         [](AccountingTest* t) {
             // The failure is armed for one call, so each failing step arms its own. The last good
             // reading has to survive both failures: the 250 bytes sent meanwhile are expected in
             // the next good pass, and only once.
             t->Fail("RasEnumConnections", 31, 1);
             t->Traffic("GPRS", 250);
         },
         CS_ERROR, u"", 0, false},
        {"back: the 250, nothing twice", [](AccountingTest*) {}, CS_CONNECTED, u"10.0.0.2", 250, true},
        {"counters unreadable", [](AccountingTest* t) { t->Fail("GetIfEntry", ERROR_NOT_FOUND, 1); }, CS_ERROR,
         u"10.0.0.2", 0, true},
        {"readable again", [](AccountingTest* t) { t->Traffic("GPRS", 40); }, CS_CONNECTED, u"10.0.0.2", 40, true},
    };
    ULONG64 today = 0, lifetime = 0;
    for (const Step& s : steps) {
        s.act(this);
        monitorState.trafficDirty = FALSE;
        AccountTraffic();
        // The expected totals accumulate, so bytes lost or counted twice in one step also fail the
        // steps after it.
        today += s.growth;
        lifetime += s.growth;
        EXPECT_EQ(s.state, monitorState.traffic.connectionState[0]) << s.what;
        EXPECT_EQ(std::u16string(s.ip), std::u16string(monitorState.traffic.connectionIp[0])) << s.what;
        EXPECT_EQ(today, monitorState.tail.dailyBytes[9]) << s.what;
        EXPECT_EQ(lifetime, monitorState.tail.lifetimeBytes) << s.what;
        // After the step that adds 4294967000, today's total is 4294969500; the tail holds that
        // number and the head 4294969500 - 4294967296 = 2204.
        EXPECT_EQ((DWORD)today, monitorState.traffic.dailyBytes[9]) << s.what << ": the head is the low 32 bits";
        EXPECT_EQ((DWORD)lifetime, monitorState.traffic.lifetimeBytes) << s.what;
        EXPECT_EQ(s.dirty, (bool)monitorState.trafficDirty) << s.what;
        for (int i = 1; i < MAX_MONITORED_CONNECTIONS; i++)
            EXPECT_EQ((DWORD)CS_NOT_CONNECTED, monitorState.traffic.connectionState[i]) << s.what;
    }
}

// Readings belong to the entry name: a slot that moves or a name ticked again
// counts nothing twice, and a connection first watched while up counts from then.
TEST_F(AccountingTest, ReadingsFollowTheName) {
    SetDeviceTime(2007, 3, 10, 8, 0);
    Dial("Home", "10.1.0.9");
    Traffic("Home", 123456); // history from before anyone watched it
    struct Step {
        const char* what;
        // The order of the names is the order of the slots. Swapping them moves GPRS to slot 1,
        // where a reading kept by slot would measure it against Home's much larger counter.
        std::vector<std::u16string> watched;
        void (*act)(AccountingTest*);
        ULONG64 growth;
    } steps[] = {
        {"GPRS watched, not dialled yet", {u"GPRS"}, [](AccountingTest*) {}, 0},
        {"GPRS dialled with 1000",
         {u"GPRS"},
         [](AccountingTest* t) {
             t->Dial("GPRS", "10.1.0.1");
             t->Traffic("GPRS", 1000);
         },
         1000},
        {"Home ticked while up: from now on", {u"GPRS", u"Home"}, [](AccountingTest*) {}, 0},
        {"GPRS moves to slot 1", {u"Home", u"GPRS"}, [](AccountingTest* t) { t->Traffic("GPRS", 100); }, 100},
        {"both grow",
         {u"Home", u"GPRS"},
         [](AccountingTest* t) {
             t->Traffic("GPRS", 10);
             t->Traffic("Home", 5);
         },
         15},
        {"GPRS unticked: its traffic is not counted", {u"Home"}, [](AccountingTest* t) { t->Traffic("GPRS", 300); }, 0},
        {"GPRS ticked again: from now on", {u"GPRS", u"Home"}, [](AccountingTest* t) { t->Traffic("GPRS", 20); }, 0},
        {"and on", {u"GPRS", u"Home"}, [](AccountingTest* t) { t->Traffic("GPRS", 70); }, 70},
    };
    ULONG64 lifetime = 0;
    for (const Step& s : steps) {
        monitorState.options = Options(15, s.watched);
        s.act(this);
        AccountTraffic();
        // The total ends at 1000 + 100 + 15 + 70 = 1185. Neither the 300 bytes sent while GPRS was
        // unticked nor the 20 sent before the pass that sees it again are in it.
        lifetime += s.growth;
        EXPECT_EQ(lifetime, monitorState.tail.lifetimeBytes) << s.what;
        EXPECT_EQ(lifetime, monitorState.tail.dailyBytes[9]) << s.what;
    }
}

TEST_F(AccountingTest, EmptySlotsAreNeverProbed) {
    SetDeviceTime(2007, 3, 10, 8, 0);
    // A state and address are planted in a slot without a name, and a connection with that very
    // address is up. The pass must leave both fields as they are, neither refreshing nor clearing
    // them.
    monitorState.traffic.connectionState[2] = CS_CONNECTED;
    lstrcpynW(monitorState.traffic.connectionIp[2], u"10.2.0.1", CONNECTION_IP_UNITS);
    Dial("GPRS", "10.2.0.1");
    Fail("RasEnumConnections", 31, 1);
    AccountTraffic(); // no name in any slot
    EXPECT_EQ((DWORD)CS_CONNECTED, monitorState.traffic.connectionState[2]);
    EXPECT_EQ(std::u16string(u"10.2.0.1"), std::u16string(monitorState.traffic.connectionIp[2]));
    // The armed failure is still waiting: nobody asked the service.
    RASCONN c[4];
    // The service reads the structure size from the first element, so it has to be set before the
    // call.
    c[0].dwSize = sizeof(RASCONN);
    DWORD bytes = sizeof(c), count = 0;
    EXPECT_EQ(31u, RasEnumConnections(c, &bytes, &count));
}

TEST_F(AccountingTest, NamesWithoutATerminatorStayInTheirSlot) {
    SetDeviceTime(2007, 3, 10, 8, 0);
    // This name is the first 20 letters of the 21 put into slot 0. If the slot's name were cut to
    // 20 units it would match this connection, and slot 0 would wrongly show as connected.
    Dial("ABCDEFGHIJKLMNOPQRST", "10.3.0.1");
    Dial("GPRS", "10.3.0.2");
    Traffic("GPRS", 640);
    // Slot 0 is 21 units without a terminator, running straight into slot 1's name.
    monitorState.options = Options(15, {u"", u"GPRS"});
    // GPRS is already up before the only pass, and a name first met while up counts from then on.
    // Without this line the 640 bytes would not be counted.
    WatchedWhileDown(u"GPRS");
    for (int u = 0; u < CONNECTION_NAME_UNITS; u++) monitorState.options.connectionNames[0][u] = (WCHAR)(u'A' + u);
    AccountTraffic();
    EXPECT_EQ((DWORD)CS_NOT_CONNECTED, monitorState.traffic.connectionState[0]);
    EXPECT_EQ((DWORD)CS_CONNECTED, monitorState.traffic.connectionState[1]);
    EXPECT_EQ(640u, monitorState.traffic.dailyBytes[9]);
}

// ---- Billing periods ----------------------------------------------------------------------
struct PeriodCase {
    const char* what;
    // A day beyond the month's end falls on its last day: 31 gives 28 February 2007, and 45 gives
    // 30 April.
    DWORD billingDay;
    SYSTEMTIME stored;    // nextBillingDate in the record before the pass
    WORD y, m, d, hh, mm; // the device's clock
    bool ends;            // the pass ends the period
    // True only in the rows where the clock stands on the stored billing day. After a missed month
    // or a clock set back, the daily sum does not stand for the month just ended, and 0 is
    // expected.
    bool carried;         // lastMonthBytes becomes the old daily sum (else 0)
    SYSTEMTIME next;      // nextBillingDate after the pass
};

TEST_F(AccountingTest, BillingPeriods) {
    SYSTEMTIME zero;
    memset(&zero, 0, sizeof(zero));
    // Apart from the year every field is out of range: month 77, weekday 9, day 99, 30:70:70 and
    // 5000 milliseconds.
    SYSTEMTIME damaged = {2007, 77, 9, 99, 30, 70, 70, 5000};
    const PeriodCase cases[] = {
        {"billing day reached", 15, Day(2007, 3, 15), 2007, 3, 15, 8, 0, true, true, Day(2007, 4, 15)},
        {"the first instant of the billing day", 15, Day(2007, 3, 15), 2007, 3, 15, 0, 0, true, true, Day(2007, 4, 15)},
        {"the day before", 15, Day(2007, 3, 15), 2007, 3, 14, 23, 59, false, false, Day(2007, 3, 15)},
        {"inside the period", 15, Day(2007, 4, 15), 2007, 3, 20, 8, 0, false, false, Day(2007, 4, 15)},
        {"December into January", 15, Day(2006, 12, 15), 2006, 12, 15, 8, 0, true, true, Day(2007, 1, 15)},
        {"a month missed", 15, Day(2006, 12, 15), 2007, 1, 20, 8, 0, true, false, Day(2007, 2, 15)},
        {"clock set back", 15, Day(2007, 4, 15), 2007, 3, 10, 8, 0, true, false, Day(2007, 3, 15)},
        {"day 31 in a common February", 31, Day(2007, 2, 28), 2007, 2, 28, 10, 0, true, true, Day(2007, 3, 31)},
        {"never started", 15, zero, 2007, 3, 10, 8, 0, true, false, Day(2007, 3, 15)},
        {"damaged stored date", 15, damaged, 2007, 3, 10, 8, 0, true, false, Day(2007, 3, 15)},
        {"billing day 0", 0, zero, 2007, 3, 10, 8, 0, true, false, Day(2007, 4, 0)},
        {"damaged billing day 45", 45, zero, 2007, 4, 10, 8, 0, true, false, Day(2007, 4, 30)},
    };
    for (const PeriodCase& c : cases) {
        ResetState();
        Dial("GPRS", "10.4.0.1");
        SetDeviceTime(c.y, c.m, c.d, c.hh, c.mm, 0);
        monitorState.options = Options(c.billingDay, {u"GPRS"});
        monitorState.traffic.nextBillingDate = c.stored;
        DWORD sum = 0;
        // Each day gets a different value, so a counter that is cleared, moved or credited to the
        // wrong day shows up.
        for (int d = 0; d < DAILY_COUNTERS; d++) sum += (monitorState.traffic.dailyBytes[d] = 1000 * (d + 1));
        // A marker that must survive any pass that does not end the period.
        monitorState.traffic.lastMonthBytes = 7777;
        monitorState.traffic.lifetimeBytes = 5;
        SetHead();
        WatchedWhileDown(u"GPRS");
        Traffic("GPRS", 250);

        AccountTraffic();
        const TrafficRecord& t = monitorState.traffic;
        EXPECT_EQ(c.next.wYear, t.nextBillingDate.wYear) << c.what;
        EXPECT_EQ(c.next.wMonth, t.nextBillingDate.wMonth) << c.what;
        EXPECT_EQ(c.next.wDay, t.nextBillingDate.wDay) << c.what;
        EXPECT_EQ(c.ends ? (c.carried ? sum : 0u) : 7777u, t.lastMonthBytes) << c.what;
        for (int d = 0; d < DAILY_COUNTERS; d++) {
            // On the day before billing, 14 March, element 13 becomes 14000 + 250 = 14250. On the
            // 15th the counters are cleared first, and element 14 holds just 250.
            DWORD expected = c.ends ? 0 : 1000 * (d + 1);
            if (d == c.d - 1) expected += 250; // today's traffic, in the new period when one began
            EXPECT_EQ(expected, t.dailyBytes[d]) << c.what << ", day " << d + 1;
        }
        // The lifetime total ignores period ends: 5 + 250 in every row.
        EXPECT_EQ(255u, t.lifetimeBytes) << c.what;
        EXPECT_TRUE(monitorState.trafficDirty) << c.what;

        // A second pass at the same time ends nothing.
        Traffic("GPRS", 50);
        SYSTEMTIME before = t.nextBillingDate;
        DWORD lastMonth = t.lastMonthBytes;
        AccountTraffic();
        EXPECT_EQ(0, memcmp(&before, &t.nextBillingDate, sizeof(before))) << c.what;
        EXPECT_EQ(lastMonth, t.lastMonthBytes) << c.what;
        // For 20 March inside the period this is 20000 + 300; after a period end it is 250 + 50.
        EXPECT_EQ((c.ends ? 0 : 1000u * c.d) + 300u, t.dailyBytes[c.d - 1]) << c.what;
        Hangup("GPRS");
        dialled.clear();
    }
}

TEST_F(AccountingTest, TwoDaysNumbered28InOnePeriod) {
    // Billing day 31 in 2007: the period from 28 February to 30 March holds two
    // days numbered 28, both in element 27, and ends on 31 March with their sum.
    Dial("GPRS", "10.5.0.1");
    monitorState.options = Options(31, {u"GPRS"});
    WatchedWhileDown(u"GPRS");
    struct Step {
        WORD m, d;
        unsigned long long traffic;
    } steps[] = {{2, 27, 10}, {2, 28, 100}, {3, 1, 1}, {3, 28, 1000}, {3, 30, 7}};
    // The pass on 27 February starts a period ending on the 28th. The next pass ends it, carrying
    // the 10 bytes over, and counts its own 100 in the new period.
    for (const Step& s : steps) {
        SetDeviceTime(2007, s.m, s.d, 12, 0);
        Traffic("GPRS", s.traffic);
        AccountTraffic();
    }
    EXPECT_EQ(1100u, monitorState.traffic.dailyBytes[27]);
    EXPECT_EQ(1u, monitorState.traffic.dailyBytes[0]);
    EXPECT_EQ(7u, monitorState.traffic.dailyBytes[29]);
    EXPECT_EQ(31, monitorState.traffic.nextBillingDate.wDay);
    EXPECT_EQ(3, monitorState.traffic.nextBillingDate.wMonth);

    SetDeviceTime(2007, 3, 31, 0, 0, 1);
    AccountTraffic();
    // The sum is 1100 + 1 + 7.
    EXPECT_EQ(1108u, monitorState.traffic.lastMonthBytes);
    EXPECT_EQ(4, monitorState.traffic.nextBillingDate.wMonth);
    EXPECT_EQ(30, monitorState.traffic.nextBillingDate.wDay);
    // The lifetime total also keeps the 10 bytes of 27 February, from the period before: 1108 +
    // 10.
    EXPECT_EQ(1118u, monitorState.traffic.lifetimeBytes);
}

} // namespace
