#pragma once
// BarberPole: diagonal stripes that climb or descend while something is under
// way (user info and search results windows). A thread of its own advances
// the stripes every 25 ms and asks for a redraw; Draw paints them on the GUI
// thread. A stopped pole keeps its last picture and cannot be started again.

#include <OS.h>
#include <View.h>

#include <memory>

class BarberPole : public BView {
public:
    // direction 0: the stripes climb; any other value: they descend.
    BarberPole(BRect frame, const char* name, uint32 resizingMode, uint32 flags, int32 direction);
    ~BarberPole() override;
    BarberPole(const BarberPole&) = delete;
    BarberPole& operator=(const BarberPole&) = delete;

    void Start();
    // Call from the window's thread with the window locked.
    void Stop();
    bool IsRunning() const { return running; }

    void Draw(BRect updateRect) override;

    // The stripe pattern as it is now (rows top to bottom).
    pattern CurrentPattern() const;

    struct Stripes; // shared with the spinning thread

private:
    static int32 Spin(void* data);

    thread_id spinner = -1;
    bool running = false;
    bool resumed = false;
    int32 direction;
    std::shared_ptr<Stripes> fStripes;
    std::shared_ptr<Stripes>* fHandOver = nullptr; // the thread's copy until it runs
};
