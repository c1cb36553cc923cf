// Where the focus goes once "result" is open: every pair of who holds it
// now and who held it at the tick before.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "desktop.h"

namespace {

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
    return "?";
}

}  // namespace

void PrintTo(FocusHolder h, std::ostream* out)
{
    *out << nameOf(h);
}

namespace {

TEST(FocusHandOver, ResultHandsItBackAndNobodyElseIsTouched)
{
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
    for (int b = 0; b < 4; ++b) {
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(std::string("now ") + nameOf(all[n]) + ", before " + nameOf(all[b]));
            EXPECT_EQ(focusHandOver(all[n], all[b]), wanted[b][n]);
        }
    }
}

}  // namespace
