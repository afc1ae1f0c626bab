/*
 * Gives a test its own D-Bus session bus and a notification service that keeps the Notify calls it
 * gets. Start, given the bus address, runs the connection on a thread of its own, and OnNotify is
 * called there and appends to received. The test's thread empties that list through Take, Within
 * or Await, so the list is guarded by lock. The destructor ends the thread but not the bus daemon,
 * whose pid goes to the caller.
 */
#include "reader/notification_server.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string StartSessionBus(int* pid) {
    // With --fork the started process ends while the daemon lives on, so pclose returns. The
    // address is printed first, then the pid.
    FILE* p = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    char line[512] = "", pidText[64] = "";
    if (p) {
        if (!fgets(line, sizeof line, p)) line[0] = 0;
        if (!fgets(pidText, sizeof pidText, p)) pidText[0] = 0;
        pclose(p);
    }
    line[strcspn(line, "\n")] = 0;
    *pid = atoi(pidText);
    // Without a daemon pidText stays empty and atoi gives 0, which leads to the empty result.
    return *pid > 0 ? std::string(line) : std::string();
}

int NotificationServer::OnNotify(sd_bus_message* m, void* self, sd_bus_error*) {
    NotificationServer* s = (NotificationServer*)self;
    const char *app, *icon, *summary, *body;
    uint32_t replaces;
    // Arguments are read in the order of the signature. The strings belong to the message, and
    // Notification copies them.
    if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) < 0) return -EINVAL;
    // Urgency stays -1 when the call has no such hint.
    Notification n{app, summary, body, -1};
    sd_bus_message_skip(m, "as");
    if (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key;
            sd_bus_message_read(m, "s", &key);
            uint8_t urgency;
            // The value is read or skipped either way, because a container can be left only at its
            // end.
            if (strcmp(key, "urgency") == 0 && sd_bus_message_read(m, "v", "y", &urgency) > 0)
                n.urgency = urgency;
            else
                sd_bus_message_skip(m, "v");
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
    }
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->received.push_back(n);
    }
    // nextId needs no lock, as it is used on the server's thread alone.
    return sd_bus_reply_method_return(m, "u", s->nextId++);
}

void NotificationServer::Start(const std::string& address) {
    thread = std::thread([this, address] {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return;
        sd_bus_set_address(bus, address.c_str());
        sd_bus_set_bus_client(bus, 1);
        static const sd_bus_vtable VTABLE[] = {
            SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", OnNotify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        if (sd_bus_start(bus) >= 0 &&
            sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                     VTABLE, this) >= 0 &&
            sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) >= 0) {
            // Set once the name is owned, so calls made after a successful Start find the service.
            ready = true;
            while (!stop) {
                int r = sd_bus_process(bus, nullptr);
                if (r < 0) break;
                // Waits at most 50 ms (the unit is microseconds), which bounds how long a stop
                // goes unnoticed.
                if (r == 0) sd_bus_wait(bus, 50000);
            }
        }
        sd_bus_flush_close_unref(bus);
    });
    // Gives up after 200 × 10 ms = 2 s without reporting it; ready then is still false.
    for (int i = 0; i < 200 && !ready; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
std::vector<Notification> NotificationServer::Take() {
    std::lock_guard<std::mutex> g(lock);
    // Copying and clearing under one lock keeps an arrival in between from being lost.
    std::vector<Notification> r = received;
    received.clear();
    return r;
}
std::vector<Notification> NotificationServer::Within(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return Take();
}
std::vector<Notification> NotificationServer::Await(size_t count, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        {
            std::lock_guard<std::mutex> g(lock);
            if (received.size() >= count) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Also slept after a timeout, so a call can take ms + 500. It lets a surplus notification show
    // up in the result.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return Take();
}

NotificationServer::~NotificationServer() {
    stop = true;
    // The thread uses this object, so it must end before the members go.
    if (thread.joinable()) thread.join();
}
