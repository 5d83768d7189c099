#pragma once
// Room kept from one list to the next: a list of a million rows would otherwise fault in fresh pages at every
// refill. Lists are filled on the interface thread alone.
//
// The rooms are kept while a grid shows a large list. Once the last large list goes (its grid emptied or its window
// closed), the kept rooms are let go and the heap's free pages handed back to the system, so that the process comes
// back to about the size it had before the list was shown.

#include <utility>

// Registers the room `spare` (a room kept for the life of the process) to be let go with the lists' memory by
// `release`; a room registered already is not registered again.
void RegisterKeptRoom(void *spare, void (*release)(void *spare));

// The room kept in `spare`, emptied, for a new list; `spare` is left with none.
template <typename Container>
Container TakeKeptRoom(Container &spare)
{
    Container room = std::exchange(spare, Container());
    room.clear();
    return room;
}

// Keeps the room of a list that goes in `spare` (a room kept for the life of the process), when it is larger than
// the room kept there.
template <typename Container>
void KeepRoom(Container &room, Container &spare)
{
    if (room.capacity() > spare.capacity()) {
        spare = std::move(room);
        RegisterKeptRoom(&spare, [](void *kept) { *static_cast<Container *>(kept) = Container(); });
    }
}

// A grid begins (true) or stops (false) holding a large list. When no grid holds one any more, the kept rooms are let
// go and the heap trimmed as soon as the event loop runs again, if by then no grid holds a large list again (a
// refill that empties its list before filling it keeps them); at once where there is no event loop.
void NoteLargeList(bool holds);
