#pragma once
// The editor's timer: a host calls onTimer of every registered client at each tick (every 25 ms)
// on the GUI thread. The preset library and the layout containers are clients; the view manager
// is the host.
class AM_TimerClient {
public:
    virtual ~AM_TimerClient() = default;
    // The answer is the client's own (callers ignore it).
    virtual bool onTimer() = 0;
};

class AM_TimerHost {
public:
    virtual ~AM_TimerHost() = default;
    // Appends the client unless it is registered already.
    virtual void registerClient(AM_TimerClient* client) = 0;
    // Removes the client; nothing happens for one that is not registered.
    virtual void unregisterClient(AM_TimerClient* client) = 0;
};
