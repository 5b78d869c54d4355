// The vector outlines of the dot shapes: each encloses the share of its cell
// that the raster's level inks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cli/SpotOutlines.h"
#include "screens/SpotScreen.h"

namespace {

TEST(SpotOutlines, EachOutlineEnclosesItsShare) {
    struct Shape {
        DotShape shape;
        double ratio;
    };
    const Shape shapes[] = {{DotShape::Ellipse, 0.7}, {DotShape::Ellipse, 0.35}, {DotShape::Square, 1},
                            {DotShape::Diamond, 1},   {DotShape::Cross, 1}};
    std::vector<PathPoint> outline;
    for (const Shape& s : shapes) {
        SpotLevels levels{};
        ASSERT_TRUE(BuildSpotLevels(s.shape, s.ratio, &levels));
        for (int step = 1; step < 50; ++step) {
            const double share = step / 50.0;
            SpotCellOutline(s.shape, s.ratio, SpotLevelForShare(levels, share), &outline);
            ASSERT_FALSE(outline.empty());
            EXPECT_EQ(outline.front().step, PathStep::Move);
            EXPECT_NEAR(PathArea(outline), share, 2e-3) << DotShapeName(s.shape) << " " << s.ratio << " " << share;
            for (const PathPoint& p : outline) {
                EXPECT_LE(std::fabs(p.x), 0.5 + 1e-12);
                EXPECT_LE(std::fabs(p.y), 0.5 + 1e-12);
            }
        }
        SpotCellOutline(s.shape, s.ratio, SpotLevelForShare(levels, 0.0), &outline);
        EXPECT_TRUE(outline.empty());
        SpotCellOutline(s.shape, s.ratio, SpotLevelForShare(levels, 1.0), &outline);
        EXPECT_NEAR(PathArea(outline), 1.0, 1e-12);
        FreeSpotLevels(&levels);
    }
}

// A band steps between the widths of its cells and encloses their sum.
TEST(SpotOutlines, ALineBandIsOnePolygonOverItsCells) {
    const double widths[] = {0.1, 0.1, 0.25, 0.5, 0.05};
    std::vector<PathPoint> outline;
    SpotBandOutline(widths, 5, &outline);
    double sum = 0;
    for (double w : widths) sum += 2 * w;
    EXPECT_NEAR(PathArea(outline), sum, 1e-12);
    EXPECT_EQ(outline.size(), 16u);  // two corners for each width, and each run of equal cells as one edge
}

}  // namespace
