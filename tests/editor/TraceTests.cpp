// The traces on the pages as painted: the strips at x 296 and 774, rows 301 to 334.

#include "EditorFixture.h"

namespace
{
struct Traces
{
    Traces() { h.resize(980, 660); } // one window pixel per design pixel

    void set(const char* id, float value)
    {
        auto* parameter = h.processor.tree.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    // Rows of the strip at x..x + 170 where a curve in the accent colour lies well away
    // from the baseline, above (negative) or below it.
    std::vector<int> offBaselineRows(int page, int x, bool copper)
    {
        h.editor->showPage(page);
        const auto image = h.render();
        std::vector<int> rows;
        for (int y = 301; y < 334; ++y)
        {
            if (std::abs(y - 317) <= 2)
                continue;
            for (int i = 2; i < 169; ++i)
            {
                const auto c = image.getPixelAt(x + i, y);
                const bool accent = copper ? c.getRed() > c.getBlue() + 60
                                           : c.getBlue() > c.getRed() + 50 && c.getBlue() > 150;
                if (accent)
                {
                    rows.push_back(y - 317);
                    break;
                }
            }
        }
        return rows;
    }

    EditorHarness h;
};
} // namespace

TEST(PageTraces, WaveformIsFlatWithoutLayersAndDrawnWithThem)
{
    Traces t;
    EXPECT_FALSE(t.offBaselineRows(0, 296, true).empty()); // the default sound has every layer
    for (const char* id : {"foundation", "cloud", "halo"})
        t.set(id, 0.0f);
    EXPECT_TRUE(t.offBaselineRows(0, 296, true).empty());
}

TEST(PageTraces, FilterTraceStandsHighAndTheOrbitFollowsTheSweep)
{
    Traces t;
    const auto filter = t.offBaselineRows(0, 774, false);
    ASSERT_FALSE(filter.empty());
    EXPECT_LE(filter.front(), -12); // 0.9 above the baseline at 40 Hz

    t.set("sweep", 0.0f);
    EXPECT_TRUE(t.offBaselineRows(1, 774, false).empty());
    t.set("sweep", 3.0f);
    const auto up = t.offBaselineRows(1, 774, false);
    t.set("sweep", -3.0f);
    const auto down = t.offBaselineRows(1, 774, false);
    ASSERT_FALSE(up.empty());
    ASSERT_FALSE(down.empty());
    EXPECT_LE(up.front(), -12);
    EXPECT_GE(down.back(), 12);
}
