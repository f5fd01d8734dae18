// Random faces, morphing and the mouth outline: the pure arithmetic of the
// animation, checked against the screen proportions and the fixed order of
// random draws.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "quendrik.h"

namespace {

// How many values of the generator `fn` used after srand(seed): the values
// that follow it are found in the sequence the seed gives.
template <class Fn>
int DrawsOf(unsigned seed, Fn fn)
{
    // Six values in a row make a chance match unlikely. The sequence is longer than the search by
    // the same six, so the last offset, 63, still has a full run to compare.
    constexpr int kLook = 64, kMatch = 6;
    std::vector<int> seq(kLook + kMatch);
    srand(seed);
    for (int& v : seq)
        v = rand();
    // Seeding again puts fn at the start of the recorded sequence. If it takes 8 values, the next
    // six equal seq[8] to seq[13] and the result is 8.
    srand(seed);
    fn();
    int after[kMatch];
    for (int& v : after)
        v = rand();
    for (int k = 0; k < kLook; ++k)
        if (std::equal(after, after + kMatch, seq.begin() + k))
            return k;
    // No match: fn used more values than the search covers, or seeded the generator itself.
    return -1;
}

// The face code takes the screen size from these globals, so a test sets them before it calls
// InitFace or BuildMouthOutline.
void SetScreen(short w, short h)
{
    r = w;
    b = h;
}

// A tuple has the equality and ordering that RECT lacks, which std::set and the comparisons below
// need.
std::tuple<int, int, int, int> Box(const RECT& rc) { return {rc.left, rc.top, rc.right, rc.bottom}; }

struct ScreenCase {
    short w, h;
    short spread, eye;
    short noseTop, noseSide, kMax, bottomMin, bottomMax;
};

// The figures fit integer division: 600 / 16 is 37, so the nose runs from 300 - 37 = 263 to 300 +
// 37 = 337, and 800 / 16 = 50 possible half widths end at 49.
const ScreenCase kScreens[] = {
    {640, 480, 25, 160, 210, 270, 39, 255, 284},
    {800, 600, 32, 200, 263, 337, 49, 319, 356},
    {1024, 768, 40, 256, 336, 432, 63, 408, 455},
};

TEST(Face, ProportionsFollowTheScreen)
{
    for (const ScreenCase& sc : kScreens) {
        SCOPED_TRACE(testing::Message() << sc.w << "x" << sc.h);
        SetScreen(sc.w, sc.h);
        std::set<int> ks, bottoms;
        // Enough seeds for both ends of each range to turn up, which the checks after the loop
        // depend on. Seeding per face also lets a failing one be repeated.
        for (unsigned seed = 1; seed <= 3000; ++seed) {
            srand(seed);
            FACE f;
            std::memset(&f, 0x5A, sizeof f);   // InitFace must not read old content
            InitFace(&f);
            ASSERT_EQ(f.iMouthXSpread, sc.spread);
            ASSERT_EQ(f.iLEyeWidth, sc.eye);
            ASSERT_EQ(f.iLEyeHeight, sc.eye);
            ASSERT_EQ(f.iREyeWidth, sc.eye);
            ASSERT_EQ(f.iREyeHeight, sc.eye);
            ASSERT_EQ(f.aptNose[0].x, sc.w / 2);
            ASSERT_EQ(f.aptNose[0].y, sc.noseTop);
            ASSERT_EQ(f.aptNose[1].y, sc.noseSide);
            ASSERT_EQ(f.aptNose[3].y, sc.noseSide);
            // Half the width of the nose, measured from the centre line to its left corner.
            int k = sc.w / 2 - f.aptNose[1].x;
            ASSERT_EQ(f.aptNose[3].x - sc.w / 2, k) << "the nose is symmetric";
            ASSERT_GE(k, 0);
            ASSERT_LE(k, sc.kMax);
            ASSERT_EQ(f.aptNose[2].x, sc.w / 2);
            ASSERT_GE(f.aptNose[2].y, sc.bottomMin);
            ASSERT_LE(f.aptNose[2].y, sc.bottomMax);
            ks.insert(k);
            bottoms.insert(f.aptNose[2].y);
        }
        // Both ends of each range are reached: the bounds of the draws are right.
        EXPECT_EQ(*ks.begin(), 0);
        EXPECT_EQ(*ks.rbegin(), sc.kMax);
        EXPECT_EQ(*bottoms.begin(), sc.bottomMin);
        EXPECT_EQ(*bottoms.rbegin(), sc.bottomMax);
    }
}

TEST(Face, MouthValuesStayInTheirRanges)
{
    SetScreen(640, 480);
    std::set<int> heights;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        srand(seed);
        FACE f;
        InitFace(&f);
        ASSERT_TRUE(f.iToothInWidth == 0 || f.iToothInWidth == 1);
        ASSERT_GE(f.iNumTeeth, 0);
        ASSERT_LE(f.iNumTeeth, 5);
        // These two bounds must hold before the depth is used as an index below: 10 to 34 are the
        // 25 entries of kUnit.
        ASSERT_GE(f.iMouthHeight, 10);
        ASSERT_LE(f.iMouthHeight, 34);
        // The tooth unit follows the depth: 3 for 10..15, 4 for 16..21 ... 7 for 34.
        const short kUnit[] = {3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 7};
        ASSERT_EQ(f.iToothHeight, kUnit[f.iMouthHeight - 10]);
        ASSERT_GE(f.iMouthMod, 0);
        ASSERT_LE(f.iMouthMod, 40);
        // Modulus 0 means no teeth, and the phase is then 0 too.
        if (f.iMouthMod == 0) {
            ASSERT_EQ(f.iMouthModEq, 0);
        } else {
            // A remainder is smaller than its modulus, so a phase that reached the modulus would
            // match no column.
            ASSERT_LT(f.iMouthModEq, f.iMouthMod);
        }
        // Columns run from -10 to 10, so x + 10 stays within 0 to 20 and modulus 40 with phase 13
        // picks the single column 3.
        if (f.iMouthMod == 40) {
            ASSERT_EQ(f.iMouthModEq, 13);
        }
        heights.insert(f.iMouthHeight);
    }
    // 10 to 34 is 25 depths, and each must have occurred.
    EXPECT_EQ(heights.size(), 25u);
}

TEST(Face, LeftPupilIsOneOfSevenAndTheRightOneMirrorsOrCopiesIt)
{
    using B = std::tuple<int, int, int, int>;
    // Boxes relative to an eye of 160 by 160, a quarter of the 640 width. The first three are the
    // full pupils, the other four come from the quarter styles.
    const std::set<B> kLeft = {{0, -20, 160, 140}, {0, 20, 160, 180}, {20, -20, 140, 140}, {0, 0, 80, 80},
                               {80, 0, 160, 80},   {0, 80, 160, 160}, {80, 80, 80, 160}};
    SetScreen(640, 480);
    std::set<B> seenLeft;
    int mirrored = 0, copied = 0;
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        srand(seed);
        FACE f;
        InitFace(&f);
        B left = Box(f.rLPupil), right = Box(f.rRPupil);
        ASSERT_TRUE(kLeft.count(left)) << "unexpected left pupil, seed " << seed;
        seenLeft.insert(left);
        // x becomes 160 - x, and left and right change places so that left stays the smaller one.
        B mirror{160 - f.rLPupil.right, f.rLPupil.top, 160 - f.rLPupil.left, f.rLPupil.bottom};
        ASSERT_TRUE(right == left || right == mirror) << "seed " << seed;
        // Five of the seven boxes are symmetric about x = 80 and equal their own mirror image, so
        // they count as copied whichever way was drawn. Just (0,0,80,80) and (80,0,160,80) can
        // count as mirrored.
        if (right != left)
            ++mirrored;
        else
            ++copied;
        // The quarter (0,0,80,80) mirrors into (80,0,160,80) and back.
        if (left == B{0, 0, 80, 80} && right != left) {
            ASSERT_EQ(right, (B{80, 0, 160, 80}));
        }
    }
    EXPECT_EQ(seenLeft, kLeft);
    EXPECT_GT(mirrored, 0);
    EXPECT_GT(copied, 0);
}

// The face costs 8 draws, plus one for mouth style 2, plus one or two for
// styles 3 to 5 (two when the drawn modulus is not 0), plus one for a
// quarter pupil (pupil styles 3 to 5).
TEST(Face, DrawCountsFollowTheMouthAndPupilStyles)
{
    const std::set<std::tuple<int, int, int, int>> kFullPupils = {
        {0, -20, 160, 140}, {0, 20, 160, 180}, {20, -20, 140, 140}};
    struct StyleCase { int style; int extra; };
    // Holds the draw that styles 2 to 5 add in any case; the second one of styles 3 to 5 depends
    // on the modulus and is added in the sum below.
    const StyleCase kStyles[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};

    SetScreen(640, 480);
    std::set<std::tuple<int, bool, bool>> covered;   // style, modulus 0, quarter pupil
    for (unsigned seed = 1; seed <= 4000; ++seed) {
        srand(seed);
        // Replays the first four draws that InitFace will make from this seed. DrawsOf seeds
        // again, so reading them here does not disturb the count.
        int first[4];
        for (int& v : first)
            v = rand();
        int style = first[3] % 6;     // the fourth draw picks the mouth style
        FACE f;
        int draws = DrawsOf(seed, [&] { InitFace(&f); });
        bool quarter = !kFullPupils.count(Box(f.rLPupil));
        bool noTeeth = f.iMouthMod == 0;
        // Style 4 with teeth and a quarter pupil gives 8 + 1 + 1 + 1 = 11; style 0 with a full
        // pupil gives 8.
        int expected = 8 + kStyles[style].extra + (style >= 3 && !noTeeth ? 1 : 0) + (quarter ? 1 : 0);
        ASSERT_EQ(draws, expected) << "seed " << seed << " style " << style;
        // The first draws land in their fields whatever the style.
        ASSERT_EQ(f.iNumTeeth, first[1] % 6);
        if (style != 2) {
            ASSERT_EQ(f.iMouthHeight, first[2] % 25 + 10);
        } else {
            // Style 2 replaces the drawn depth by a smaller one and fixes the tooth flag and the
            // modulus, so the drawn values cannot be compared here.
            ASSERT_TRUE(f.iMouthHeight <= 24 && f.iToothInWidth == 0 && f.iMouthMod == 2) << "seed " << seed;
        }
        if (style >= 3) {
            ASSERT_EQ(f.iToothInWidth, first[0] % 2 == 0 ? 1 : 0);
        }
        covered.insert({style, noTeeth, quarter});
    }
    // Every style with both pupil groups, and styles 3 to 5 also without teeth.
    for (int s = 0; s < 6; ++s)
        for (bool q : {false, true}) {
            EXPECT_TRUE(covered.count({s, false, q})) << "style " << s << " quarter " << q;
            if (s >= 3) {
                EXPECT_TRUE(covered.count({s, true, q})) << "style " << s << " without teeth, quarter " << q;
            }
        }
}

// A window narrower than 16 pixels or without height leaves the nose draws
// without a bound: they give 0 and use no value of the generator.
TEST(Face, DrawsWithoutBoundGiveZeroAndUseNoValue)
{
    struct Case { short w, h; int skipped; };
    // The width bound is w / 16, so 15 gives 0 and loses its draw while 16 gives 1 and keeps it.
    // The height loses its draw at 0 alone: height 1 still has a bound, so {16, 1} skips none and
    // {0, 0} skips both.
    const Case kCases[] = {{15, 480, 1}, {640, 0, 1}, {0, 0, 2}, {10, 5, 1}, {16, 1, 0}, {1, 1, 1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        for (unsigned seed = 1; seed <= 200; ++seed) {
            FACE big, small;
            SetScreen(640, 480);
            int full = DrawsOf(seed, [&] { InitFace(&big); });
            SetScreen(c.w, c.h);
            int fewer = DrawsOf(seed, [&] { InitFace(&small); });
            // The difference can be the same for all seeds only if the draws that decide the mouth
            // and pupil styles come before the nose draws. Otherwise a skipped value would shift
            // them and change the count.
            ASSERT_EQ(full - fewer, c.skipped) << "seed " << seed;
            if (c.w < 16) {
                ASSERT_EQ(small.aptNose[1].x, c.w / 2) << "no nose width";
            }
            if (c.h == 0) {
                ASSERT_EQ(small.aptNose[2].y, 0);
            }
        }
    }
}

// ---- morphing -------------------------------------------------------------

constexpr int kFaceValues = 27;
// The helpers below treat a face as a plain array of shorts, which needs a structure without
// padding or wider fields. A new field changes the count here.
static_assert(sizeof(FACE) == kFaceValues * sizeof(short), "the face is 27 16-bit values");

// Copying out and back with memcpy reaches a field by position without breaking the aliasing
// rules. idx must be 0 to 26.
void SetValue(FACE& f, int idx, short v)
{
    short vals[kFaceValues];
    std::memcpy(vals, &f, sizeof vals);
    vals[idx] = v;
    std::memcpy(&f, vals, sizeof vals);
}

short GetValue(const FACE& f, int idx)
{
    short vals[kFaceValues];
    std::memcpy(vals, &f, sizeof vals);
    return vals[idx];
}

TEST(Morph, WorkedValues)
{
    struct Case { short from, to, step, expected; };
    // The result is from + (to - from) * step / 10, multiplied before it is divided: for 6 to 40
    // at step 3, 34 * 3 = 102 gives 10 and so 16, whereas dividing first would give 15.
    const Case kCases[] = {
        {30, 23, 3, 28},       // -21 / 10 is -2, not -3
        {10, 40, 9, 37},
        {10, 40, 0, 10},
        {-20, 20, 5, 0},
        {20, -20, 1, 16},
        {7, 7, 6, 7},
        {0, 1, 9, 0}, {0, 1, 5, 0}, {1, 0, 9, 1}, {1, 0, 1, 1},   // a flag changes only at the swap
        {6, 40, 0, 6}, {6, 40, 1, 9}, {6, 40, 2, 12}, {6, 40, 3, 16}, {6, 40, 4, 19},
        {6, 40, 5, 23}, {6, 40, 6, 26}, {6, 40, 7, 29}, {6, 40, 8, 33}, {6, 40, 9, 36},
    };
    for (int idx = 0; idx < kFaceValues; ++idx) {
        for (const Case& c : kCases) {
            // The other 26 values are zero in both faces, so nothing from the previous case can
            // leak into the result.
            std::memset(&oldF, 0, sizeof oldF);
            std::memset(&newF, 0, sizeof newF);
            SetValue(oldF, idx, c.from);
            SetValue(newF, idx, c.to);
            // InitMouth takes no arguments: it reads oldF, newF and the step in iCurFace, and
            // leaves the result in curF.
            iCurFace = c.step;
            InitMouth();
            ASSERT_EQ(GetValue(curF, idx), c.expected)
                << "value " << idx << ": " << c.from << " -> " << c.to << " step " << c.step;
        }
    }
}

TEST(Morph, EveryValueMovesOnItsOwn)
{
    // Distinct values in every position catch a value morphed from the wrong field.
    for (int idx = 0; idx < kFaceValues; ++idx) {
        SetValue(oldF, idx, (short)(idx * 3));
        // The distance is a multiple of 10, so each step is exact and adds idx + 1: value 4 goes
        // from 12 to 62 and is 27 at step 3.
        SetValue(newF, idx, (short)(idx * 3 + 10 * (idx + 1)));
    }
    // The steps run from 0 to 9, so the target itself is never reached by morphing; it becomes the
    // start face at the swap.
    for (short step = 0; step < 10; ++step) {
        iCurFace = step;
        InitMouth();
        for (int idx = 0; idx < kFaceValues; ++idx)
            ASSERT_EQ(GetValue(curF, idx), idx * 3 + step * (idx + 1)) << "value " << idx << " step " << step;
    }
}

TEST(Morph, StepZeroCopiesTheStartFaceAndScreenValuesStayFixed)
{
    SetScreen(800, 600);
    srand(77);
    InitFace(&oldF);
    // Not seeded again, so the second face goes on in the same random sequence instead of
    // repeating the first.
    InitFace(&newF);
    iCurFace = 0;
    InitMouth();
    EXPECT_EQ(std::memcmp(&curF, &oldF, sizeof curF), 0);
    for (short step = 1; step < 10; ++step) {
        iCurFace = step;
        InitMouth();
        // These values depend on the screen alone, so both faces hold the same number and the
        // morph adds 0 at each step.
        EXPECT_EQ(curF.iMouthXSpread, 32);
        EXPECT_EQ(curF.iLEyeWidth, 200);
        EXPECT_EQ(curF.iREyeHeight, 200);
        EXPECT_EQ(curF.aptNose[0].y, 263);
    }
}

// ---- the mouth outline ----------------------------------------------------

struct OutlineCase {
    const char* name;
    // Copied in this order into mouth height, tooth height, modulus, phase and the flat-tooth flag
    // of the face.
    short H, T, M, E, flat;
    int count;
    std::vector<std::tuple<int, int, int>> points;   // index, x, y
};

TEST(MouthOutline, Cases)
{
    // Column x lies at 320 + 25x, the upper lip at 320 - x * x and, for depth 20, the lower lip at
    // 420 - 2 * x * x. The upper tooth in column 3 hangs by 4 * (10 - |x|): 316 + 32 = 348 at
    // column 2 and 304 + 24 = 328 at column 4. A flat tooth puts two points in place of one, so
    // one tooth makes 43 from 42. A pointed tooth just moves its point. With depth 10 both lips
    // follow 320 - x * x, which is the closed mouth.
    const OutlineCase kCases[] = {
        {"one flat upper tooth", 20, 4, 40, 13, 1, 43,
         {{0, 70, 220}, {1, 95, 239}, {2, 120, 256}, {12, 370, 316}, {13, 370, 348}, {14, 420, 328},
          {15, 420, 304}, {21, 570, 220}, {22, 570, 220}, {23, 545, 258}, {41, 95, 258}, {42, 70, 220}}},
        {"pointed teeth in even columns", 20, 4, 2, 0, 0, 42,
         {{0, 70, 220}, {2, 120, 264}, {10, 320, 360}, {11, 345, 319}, {31, 320, 372}, {41, 70, 220}}},
        {"flat teeth everywhere", 20, 4, 1, 0, 1, 76, {{0, 70, 220}, {1, 95, 239}, {2, 95, 239 + 1 * 4}, {75, 70, 220}}},
        {"no teeth", 20, 4, 0, 0, 1, 42, {{10, 320, 320}, {31, 320, 420}}},
        {"phase outside the modulus", 20, 4, 5, 5, 1, 42, {{10, 320, 320}, {31, 320, 420}}},
        {"closed mouth", 10, 3, 0, 0, 0, 42, {{10, 320, 320}, {31, 320, 320}}},
    };
    SetScreen(640, 480);
    for (const OutlineCase& c : kCases) {
        SCOPED_TRACE(c.name);
        FACE f{};
        f.iMouthXSpread = 25;
        f.iMouthHeight = c.H;
        f.iToothHeight = c.T;
        f.iMouthMod = c.M;
        f.iMouthModEq = c.E;
        f.iToothInWidth = c.flat;
        POINT apts[MOUTH_POINTS];
        // Coordinates are 16 bits wide, so an untouched one reads 0x7F7F, as the check after the
        // points expects.
        std::memset(apts, 0x7F, sizeof apts);
        short n = BuildMouthOutline(&f, apts);
        // ASSERT because the count is used as an index further down.
        ASSERT_EQ(n, c.count);
        for (auto [i, x, y] : c.points) {
            EXPECT_EQ(apts[i].x, x) << "point " << i;
            EXPECT_EQ(apts[i].y, y) << "point " << i;
        }
        // Nothing is written past the points counted.
        EXPECT_EQ(apts[n].x, 0x7F7F);
        // Both lips meet at the corners, at c - 100.
        EXPECT_EQ(apts[0].y, 220);
        // The outline goes left to right along the upper lip and back along the lower one, so it
        // ends where it began: 320 - 10 * 25 = 70.
        EXPECT_EQ(apts[n - 1].x, 70);
        EXPECT_EQ(apts[n - 1].y, 220);
    }
}

// Columns -10, -9, 9 and 10 are never teeth, whatever the modulus says.
TEST(MouthOutline, OuterColumnsAreNeverTeeth)
{
    SetScreen(640, 480);
    FACE f{};
    f.iMouthXSpread = 25;
    f.iMouthHeight = 20;
    f.iToothHeight = 4;
    f.iToothInWidth = 0;
    struct Case { short M, E; };
    // Upper column x is a tooth for (x + 10) % M == E; these pick the outer columns.
    const Case kCases[] = {{20, 0}, {20, 1}, {20, 19}, {40, 19}, {40, 20}, {40, 0}};
    for (const Case& c : kCases) {
        f.iMouthMod = c.M;
        f.iMouthModEq = c.E;
        POINT apts[MOUTH_POINTS];
        short n = BuildMouthOutline(&f, apts);
        // 42 is 21 columns for each lip. The teeth here are pointed and add no points, so the
        // count alone would not reveal one; the heights below do.
        ASSERT_EQ(n, 42);
        for (int x : {-10, -9, 9, 10}) {
            // Upper column x is point x + 10. The lower lip starts at point 21 with column 10 and
            // runs backwards, so its column x is point 31 - x: column 9 is point 22, at height 420
            // - 162 = 258.
            EXPECT_EQ(apts[x + 10].y, 320 - x * x) << "upper column " << x;
            EXPECT_EQ(apts[31 - x].y, 420 - (20 * x * x) / 10) << "lower column " << x;
        }
    }
}

TEST(MouthOutline, RandomFacesFitTheArray)
{
    SetScreen(1024, 768);
    for (unsigned seed = 1; seed <= 500; ++seed) {
        srand(seed);
        InitFace(&oldF);
        InitFace(&newF);
        // The steps between are tested too, since a morph yields moduli that neither face has:
        // from 2 to 40, step 5 gives 21.
        for (short step = 0; step < 10; ++step) {
            iCurFace = step;
            InitMouth();
            POINT apts[MOUTH_POINTS];
            short n = BuildMouthOutline(&curF, apts);
            ASSERT_GE(n, 42);
            // The most points come from flat teeth in columns -8 to 8 of both lips: 42 + 2 * 17 =
            // 76.
            ASSERT_LE(n, 76);
        }
    }
}

}  // namespace
