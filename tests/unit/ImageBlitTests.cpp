// Drawing an image at a whole-pixel offset, as the window does with its cached layers on every
// repaint, gives each pixel inside the clip the source blended over what was there, and leaves the
// pixels outside the clip alone, whether the clip is a list of rectangles or an arbitrary shape and
// whether the source's rows are opaque or not.
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
constexpr int size = 64;

juce::Image gradientImage (bool withTranslucentPixels)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const bool translucent = withTranslucentPixels && (x * 7 + y * 3) % 11 == 0;
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 4), (juce::uint8) (y * 4), (juce::uint8) (x ^ y),
                                                  (juce::uint8) (translucent ? 40 + x : 255)));
        }
    return image;
}

juce::Image background()
{
    juce::Image image (juce::Image::ARGB, size + 20, size + 20, false);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (200 - x), (juce::uint8) (x + y), 90, (juce::uint8) 255));
    return image;
}

juce::PixelARGB pixelOf (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
}

struct ClipCase
{
    const char* name;
    bool translucentSource;
    bool shapedClip; // a clip that is not made of rectangles
};

class ImageBlit : public ::testing::TestWithParam<ClipCase>
{
};

TEST_P (ImageBlit, BlendsTheSourceInsideTheClipAndLeavesTheRestAlone)
{
    const auto& c = GetParam();
    const auto source = gradientImage (c.translucentSource);
    const auto before = background();
    auto after = before.createCopy();
    const juce::Point<int> offset { 7, 5 };

    juce::RectangleList<int> rectangles;
    rectangles.add ({ 0, 0, 40, 30 });
    rectangles.add ({ 20, 40, 60, 20 });
    juce::Path shape;
    shape.addEllipse (10.0f, 8.0f, 50.0f, 44.0f);
    {
        juce::Graphics g (after);
        if (c.shapedClip)
            g.reduceClipRegion (shape);
        else
            g.reduceClipRegion (rectangles);
        g.drawImageAt (source, offset.x, offset.y);
    }

    // Where the shape's edge cuts a pixel the blend is partial and left unchecked; everywhere else
    // the result is exact.
    int exact = 0, blended = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
        {
            const auto got = pixelOf (after, x, y);
            auto expected = pixelOf (before, x, y);
            const bool onSource = juce::Rectangle<int> (offset.x, offset.y, size, size).contains (x, y);
            // For the shape (convex), a pixel is inside when a square a little larger than it lies
            // inside, outside when a larger one lies outside; the pixels between are skipped.
            const auto cornersInside = [&shape, x, y] (float margin) {
                int count = 0;
                for (const auto& corner : { juce::Point<float> (x - margin, y - margin), juce::Point<float> (x + 1 + margin, y - margin),
                                            juce::Point<float> (x - margin, y + 1 + margin), juce::Point<float> (x + 1 + margin, y + 1 + margin) })
                    count += shape.contains (corner) ? 1 : 0;
                return count;
            };
            const bool inside = c.shapedClip ? cornersInside (0.25f) == 4 : rectangles.containsPoint (x, y);
            if (c.shapedClip && onSource && ! inside && cornersInside (0.5f) > 0)
                continue;
            if (onSource && inside)
            {
                expected.blend (pixelOf (source, x - offset.x, y - offset.y));
                ++blended;
            }
            ASSERT_EQ (got.getNativeARGB(), expected.getNativeARGB())
                << c.name << ": pixel " << x << ", " << y << (onSource && inside ? " (blended)" : " (untouched)");
            ++exact;
        }
    EXPECT_GT (blended, 1000) << c.name;
    EXPECT_GT (exact - blended, 1000) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Cases, ImageBlit,
                          ::testing::Values (ClipCase { "opaque source, rectangles", false, false },
                                             ClipCase { "translucent pixels, rectangles", true, false },
                                             ClipCase { "opaque source, shaped clip", false, true },
                                             ClipCase { "translucent pixels, shaped clip", true, true }),
                          [] (const auto& info) { return std::to_string (info.index); });
} // namespace
