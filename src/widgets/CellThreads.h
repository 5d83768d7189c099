#pragma once
// Threads that help the interface's thread draw the texts of a grid's cells. Drawing a text (laying it out,
// shaping it, blending its glyphs) is most of the cost of painting a list never shown before, and each text is
// drawn on its own cell: several threads can draw at once on the same image, each on its own cells.
//
// The helpers are kept for the program's life, so that each keeps the fonts and glyphs it has made ready. A
// thread woken from sleep can take a good part of a millisecond to run, so a paint of many cells wakes the helpers
// as it begins: they wait a moment for the work, while the paint works out its cells.

#include <chrono>
#include <functional>

class QFont;

namespace CellThreads {

// How many helpers there are besides the calling thread (none on a machine of one processor).
int Helpers();

// Has each helper load the font and its glyphs of digits, Latin and Chinese letters, in the background: once, as
// the first grid is shown, so that the first list painted does not wait for it.
void Prepare(const QFont &font);

// A copy of a painter's font with data of its own, all of it as set, for a painter in another thread.
QFont FontOfItsOwn(const QFont &font);

// Has the helpers get ready for work that comes within a moment (a few milliseconds at most). The one who wakes
// them lets them go with Release when done.
void Wake();

// Runs the parts 0..parts-1 of a piece of work: part(worker, n) does part n, on the calling thread (worker 0) and
// on the helpers woken for it (workers 1..Helpers()); each part is done once, by whichever comes for it first. A
// helper calls done(worker) after its last part. Returns when every part is done and every helper that took part has
// called done. With no helper woken, the calling thread does every part.
void Run(int parts, const std::function<void(int worker, int part)> &part, const std::function<void(int worker)> &done);

// Lets the helpers woken so far stop waiting: no more work is coming.
void Release();

// For tests: how long woken helpers wait for work (zero: as usual), and whether the calling thread leaves every
// part of shared work to them; the parts the helpers have done so far.
void SetWaiting(std::chrono::microseconds wait, bool helpersOnly);
long long PartsDoneByHelpers();

} // namespace CellThreads
