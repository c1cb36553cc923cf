// Where the focus goes once "result" is open: every pair of who holds it
// now and who held it at the tick before; and the watch, tick by tick, fed
// made-up sequences of focus holders.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "desktop.h"

namespace {

// Gives the traces and PrintTo a readable word for a holder. The switch has no default, so a
// compiler that warns about unhandled enumerators can point here when FocusHolder grows.
const char* nameOf(FocusHolder h)
{
    switch (h) {
    case FocusHolder::nobody:
        return "nobody";
    case FocusHolder::corridor:
        return "corridor";
    case FocusHolder::result:
        return "result";
    case FocusHolder::other:
        return "other";
    }
    // Reached only by a value outside the four enumerators, such as one cast from an integer.
    return "?";
}

}  // namespace

// googletest finds this through argument-dependent lookup, which doesn't search an unnamed
// namespace nested in the type's own. That is why it stands between the two unnamed namespaces;
// inside one, a failed comparison would print a raw number instead of the word.
void PrintTo(FocusHolder h, std::ostream* out)
{
    *out << nameOf(h);
}

namespace {

TEST(FocusHandOver, ResultHandsItBackAndNobodyElseIsTouched)
{
    // The position in this list is the index into both dimensions of `wanted`, so a reordering
    // here must be repeated in its rows and columns.
    constexpr FocusHolder all[] = {FocusHolder::nobody, FocusHolder::corridor, FocusHolder::result, FocusHolder::other};
    constexpr FocusHolder leave = FocusHolder::nobody;
    constexpr FocusHolder toCorridor = FocusHolder::corridor;
    constexpr FocusHolder toOther = FocusHolder::other;
    // A row for each holder before, a column for each holder now, in the
    // order of `all`.
    constexpr FocusHolder wanted[4][4] = {
        {leave, leave, toCorridor, leave},
        {leave, leave, toCorridor, leave},
        {leave, leave, toCorridor, leave},
        {leave, leave, toOther, leave},
    };
    // b picks the row (before) and n the column (now). With b = 3 and n = 2, "other" held the
    // focus and "result" has it now, so toOther is expected; with b = 1 and n = 2 it is
    // toCorridor.
    for (int b = 0; b < 4; ++b) {
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(std::string("now ") + nameOf(all[n]) + ", before " + nameOf(all[b]));
            EXPECT_EQ(focusHandOver(all[n], all[b]), wanted[b][n]);
        }
    }
}

}  // namespace

// The watch fed made-up sequences of focus holders, one look a tick.
namespace {

// Made-up window ids. They need only differ from one another and from None, since no window is
// opened under them here.
constexpr Window corridorId = 0x400002;
constexpr Window resultId = 0x600006;
constexpr Window terminalId = 0x200010;
constexpr Window otherId = 0x800003;

// One tick of the watch: the look it is given and the holder it must answer with, where nobody
// means the focus is left alone.
struct WatchStep {
    FocusLook look;
    FocusHolder wanted;
};

// "result" found and viewable, the focus with `focus`.
FocusLook shownWith(Window focus, FocusHolder holder)
{
    return FocusLook{true, focus, holder, true};
}
// "result" found but not mapped yet (a window manager slow to map it).
FocusLook unmappedWith(Window focus, FocusHolder holder)
{
    return FocusLook{true, focus, holder, false};
}
const FocusLook notFound{};
const FocusLook resultFocused = shownWith(resultId, FocusHolder::result);
const FocusLook corridorFocused = shownWith(corridorId, FocusHolder::corridor);

// Each step built here expects nobody, so this suits only stretches in which the watch must not
// act; the tick that hands over is appended with operator+. The count must not be negative, as the
// cast would turn it into a huge size.
std::vector<WatchStep> repeated(const FocusLook& look, int ticks)
{
    return std::vector<WatchStep>(static_cast<std::size_t>(ticks), WatchStep{look, FocusHolder::nobody});
}

struct WatchCase {
    const char* name;
    // The focus from before the opening. Where it equals focusAtOpening, as in the terminal rows,
    // the user hasn't moved and the corridor gets the focus although the holder is "other".
    Window startFocus;
    // Who held the focus as "result" opened.
    Window focusAtOpening;
    FocusHolder holderAtOpening;
    std::vector<WatchStep> steps;
};

std::vector<WatchStep> operator+(std::vector<WatchStep> a, const std::vector<WatchStep>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FocusWatch, HandsTheFocusBackOnceAndOnlyWhileTheWindowManagerMayStillGiveIt)
{
    constexpr FocusHolder leave = FocusHolder::nobody;
    constexpr FocusHolder toCorridor = FocusHolder::corridor;
    constexpr FocusHolder toOther = FocusHolder::other;
    // The slow case spends 39 ticks of 50 ms, 1.95 s, unmapped and expects the hand-over on the
    // fortieth, so the watch must still be running then. The last two rows pin the other limit
    // from both sides: resultShownWatchTicks looks without the focus end the watch, one fewer
    // doesn't.
    const WatchCase cases[] = {
        {"given the focus on showing: handed back once, a later click on it is the user's",
         None,
         corridorId,
         FocusHolder::corridor,
         {{resultFocused, toCorridor}, {corridorFocused, leave}, {resultFocused, leave}}},
        {"the user moved to another program before it showed: the focus goes back there",
         None,
         otherId,
         FocusHolder::other,
         {{resultFocused, toOther}}},
        {"the user moved to another program while it was found but unmapped",
         None,
         corridorId,
         FocusHolder::corridor,
         {{unmappedWith(corridorId, FocusHolder::corridor), leave},
          {unmappedWith(otherId, FocusHolder::other), leave},
          {resultFocused, toOther}}},
        {"the terminal it was started from still has the focus: no move of the user's",
         terminalId,
         terminalId,
         FocusHolder::other,
         {{unmappedWith(terminalId, FocusHolder::other), leave}, {resultFocused, toCorridor}}},
        {"the terminal still has it, and the window manager gives it at once",
         terminalId,
         terminalId,
         FocusHolder::other,
         {{resultFocused, toCorridor}}},
        {"a window manager that takes 1.95 s to map it and give it the focus: still handed back", None, corridorId,
         FocusHolder::corridor,
         repeated(unmappedWith(corridorId, FocusHolder::corridor), 39) +
             std::vector<WatchStep>{{resultFocused, toCorridor}}},
        {"slow to find: not before the watch has ended", None, corridorId, FocusHolder::corridor,
         repeated(notFound, resultFocusWatchTicks) + std::vector<WatchStep>{{resultFocused, leave}}},
        {"up without the focus for a while: a click on it later is the user's", None, corridorId, FocusHolder::corridor,
         repeated(corridorFocused, resultShownWatchTicks) + std::vector<WatchStep>{{resultFocused, leave}}},
        {"up without the focus for less than that: the window manager's late focus goes back", None, corridorId,
         FocusHolder::corridor,
         repeated(corridorFocused, resultShownWatchTicks - 1) + std::vector<WatchStep>{{resultFocused, toCorridor}}},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new watch for each row, because it carries state from tick to tick and a finished one
        // would spoil the next row.
        FocusWatch watch;
        // Set before focusWatchStart, so that the watch knows the earlier focus by the time it is
        // told the one at opening.
        watch.startFocus = c.startFocus;
        focusWatchStart(watch, c.focusAtOpening, c.holderAtOpening);
        for (std::size_t tick = 0; tick < c.steps.size(); ++tick) {
            SCOPED_TRACE("tick " + std::to_string(tick + 1));
            const FocusHolder to = focusWatchTick(watch, c.steps[tick].look);
            EXPECT_EQ(to, c.steps[tick].wanted);
            // lastOther matters only when the answer is "other". Each row expecting that answer
            // has otherId as the window the user moved to, so one fixed id is enough.
            if (to == FocusHolder::other) {
                EXPECT_EQ(watch.lastOther, otherId);
            }
        }
    }
}

}  // namespace
