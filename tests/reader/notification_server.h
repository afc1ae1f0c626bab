// A session bus of the test's own and a notification server on it that records
// every Notify call, for the notifier's tests.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <systemd/sd-bus.h>
#include <thread>
#include <vector>

// Starts `dbus-daemon --session --fork`; its address and pid, or "" when it cannot.
std::string StartSessionBus(int* pid);

struct Notification {
    std::string app, summary, body;
    int urgency = -1;
};

// The notification server: owns org.freedesktop.Notifications on the bus.
struct NotificationServer {
    std::mutex lock;
    std::vector<Notification> received;
    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false};
    std::thread thread;
    uint32_t nextId = 1;

    static int OnNotify(sd_bus_message* m, void* self, sd_bus_error*);
    void Start(const std::string& address);
    std::vector<Notification> Take();
    // What arrives within `ms`, waiting the whole time.
    std::vector<Notification> Within(int ms);
    // The first arrivals, as soon as there are `count` of them (or `ms` passed), plus
    // anything else that comes within a short grace after.
    std::vector<Notification> Await(size_t count, int ms);
    ~NotificationServer();
};
