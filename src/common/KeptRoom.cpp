#include "KeptRoom.h"

#include <QCoreApplication>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <vector>

namespace {
struct KeptRooms {
    struct Room {
        void *spare = nullptr;
        void (*release)(void *) = nullptr;
    };
    std::vector<Room> rooms;
    int largeLists = 0;       // grids holding a large list
    bool handingBack = false; // a hand-back waits for the event loop
};

KeptRooms &keptRooms()
{
    static KeptRooms kept;
    return kept;
}
} // namespace

void RegisterKeptRoom(void *spare, void (*release)(void *spare))
{
    std::vector<KeptRooms::Room> &rooms = keptRooms().rooms;
    if (std::none_of(rooms.cbegin(), rooms.cend(), [spare](const KeptRooms::Room &r) { return r.spare == spare; }))
        rooms.push_back({spare, release});
}

// Lets every kept room go and hands the heap's free pages back to the system, now.
static void handBackListMemory()
{
    for (const KeptRooms::Room &r : keptRooms().rooms)
        r.release(r.spare);
    // The freed lists' pages inside the heap, not only those at its top.
    malloc_trim(0);
}

void NoteLargeList(bool holds)
{
    KeptRooms &kept = keptRooms();
    kept.largeLists = std::max(0, kept.largeLists + (holds ? 1 : -1));
    if (holds || kept.largeLists > 0 || kept.handingBack)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        handBackListMemory();
        return;
    }
    kept.handingBack = true;
    QTimer::singleShot(0, app, [] {
        KeptRooms &kept = keptRooms();
        kept.handingBack = false;
        if (kept.largeLists == 0)
            handBackListMemory();
    });
}
