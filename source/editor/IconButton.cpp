/*
 * Draws a toggle button as a tinted rounded background plus a stroked icon. iconPath builds the
 * band-type, undo and redo shapes from fractions of an icon box. paintButton sizes that box from
 * the button's bounds and draws the power symbol directly. The icon takes the accent colour when
 * the button is on and a dimmed text colour when it is off.
 */
#include "editor/IconButton.h"

#include "look/Palette.h"

IconButton::IconButton (int iconKind, juce::Colour accentColour)
    : juce::Button ({}), colour (accentColour), kind (iconKind)
{
}

juce::Path IconButton::iconPath (int iconKind, float X, float Y, float W, float H)
{
    // R and B are the box's right and bottom edges and CX its centre; every point below is a
    // fraction of the box.
    const float R = X + W, B = Y + H, CX = X + 0.5f * W;
    juce::Path p;
    switch (iconKind)
    {
        case 1: // High Pass
            p.startNewSubPath (X, B);
            p.quadraticTo (X + 0.35f * W, B, CX, Y + 0.35f * H);
            p.lineTo (R, Y + 0.35f * H);
            break;
        case 2: // Low Shelf
            p.startNewSubPath (X, B - 0.1f * H);
            p.lineTo (X + 0.4f * W, B - 0.1f * H);
            p.quadraticTo (X + 0.6f * W, B - 0.1f * H, X + 0.7f * W, Y + 0.4f * H);
            p.lineTo (R, Y + 0.4f * H);
            break;
        case 3: // Bell
            p.startNewSubPath (X, B - 0.2f * H);
            p.quadraticTo (X + 0.35f * W, B - 0.2f * H, CX, Y);
            p.quadraticTo (R - 0.35f * W, B - 0.2f * H, R, B - 0.2f * H);
            break;
        case 4: // Notch
            p.startNewSubPath (X, Y + 0.3f * H);
            p.lineTo (X + 0.35f * W, Y + 0.3f * H);
            p.lineTo (CX, B);
            p.lineTo (R - 0.35f * W, Y + 0.3f * H);
            p.lineTo (R, Y + 0.3f * H);
            break;
        case 5: // Vowel
            p.startNewSubPath (X, B);
            p.quadraticTo (X + 0.12f * W, Y, X + 0.24f * W, B);
            p.quadraticTo (X + 0.42f * W, Y + 0.3f * H, X + 0.6f * W, B);
            p.quadraticTo (R - 0.14f * W, Y + 0.55f * H, R, B);
            break;
        case 6: // High Shelf
            p.startNewSubPath (X, Y + 0.4f * H);
            p.lineTo (X + 0.3f * W, Y + 0.4f * H);
            p.quadraticTo (CX, Y + 0.4f * H, X + 0.6f * W, B - 0.1f * H);
            p.lineTo (R, B - 0.1f * H);
            break;
        case 7: // Low Pass
            p.startNewSubPath (X, Y + 0.35f * H);
            p.lineTo (CX, Y + 0.35f * H);
            p.quadraticTo (X + 0.65f * W, B, R, B);
            break;
        case 8: // Undo: a hook back to the left with its arrowhead
        case 9: // Redo: the same, mirrored
        {
            const float top = Y + 0.2f * H;
            p.startNewSubPath (X + 0.3f * W, B);
            p.lineTo (X + 0.6f * W, B);
            // The control points reach 0.15 W past the right edge, which makes the hook round; it
            // runs from the bottom back to the top line.
            p.cubicTo (R + 0.15f * W, B, R + 0.15f * W, top, X + 0.6f * W, top);
            p.lineTo (X + 0.05f * W, top);
            // The arrowhead is a separate subpath: its tip sits at the top line's left end, with
            // arms 0.35 H above and below it.
            p.startNewSubPath (X + 0.3f * W, top - 0.35f * H);
            p.lineTo (X + 0.05f * W, top);
            p.lineTo (X + 0.3f * W, top + 0.35f * H);
            // Scaling x by -1 about CX maps each x to 2·CX − x, which mirrors the whole shape,
            // arrowhead included.
            if (iconKind == 9)
                p.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, CX, 0.0f));
            break;
        }
        // Any other kind yields an empty path.
        default:
            break;
    }
    return p;
}

void IconButton::paintButton (juce::Graphics& g, bool over, bool)
{
    const auto b = getLocalBounds().toFloat().reduced (2.0f);
    const bool on = getToggleState();

    // The on tint and the hover wash are separate layers, so a hovered button that is on draws
    // both.
    if (on)
    {
        g.setColour (colour.withAlpha (0.16f));
        g.fillRoundedRectangle (b, 5.0f);
    }
    if (over)
    {
        g.setColour (Palette::textColour.withAlpha (0.06f));
        g.fillRoundedRectangle (b, 5.0f);
    }
    // Kinds outside 0..9 draw only the background.
    if (kind < 0 || kind > 9)
        return;

    g.setColour (on ? colour : Palette::dimText.withAlpha (over ? 0.95f : 0.7f));
    // For a 40×40 button, b is 36×36 at (2, 2), so the box is X = 9.92, Y = 12.08, W = 20.16, H =
    // 15.84.
    const float X = b.getX() + 0.22f * b.getWidth();
    const float Y = b.getY() + 0.28f * b.getHeight();
    const float W = juce::jmax (0.0f, 0.56f * b.getWidth());
    const float H = juce::jmax (0.0f, 0.44f * b.getHeight());

    // The power ring is inset by 1; its stem starts 2 above the box and ends at the box's middle.
    if (kind == 0)
    {
        const float CX = X + 0.5f * W;
        g.drawEllipse (X + 1.0f, Y + 1.0f, juce::jmax (0.0f, W - 2.0f), juce::jmax (0.0f, H - 2.0f), 1.6f);
        g.drawLine (CX, Y - 2.0f, CX, Y + 0.5f * H, 1.6f);
        return;
    }
    g.strokePath (iconPath (kind, X, Y, W, H),
                  juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
