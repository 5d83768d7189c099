#pragma once
// Room kept from one list to the next: a list of a million rows would otherwise fault in fresh pages at every
// refill. Lists are filled on the interface thread alone.

#include <utility>

// The room kept in `spare`, emptied, for a new list; `spare` is left with none.
template <typename Container>
Container TakeKeptRoom(Container &spare)
{
    Container room = std::exchange(spare, Container());
    room.clear();
    return room;
}

// Keeps the room of a list that goes in `spare`, when it is larger than the room kept there.
template <typename Container>
void KeepRoom(Container &room, Container &spare)
{
    if (room.capacity() > spare.capacity())
        spare = std::move(room);
}
