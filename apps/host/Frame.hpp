#ifndef ORLO_HOST_FRAME_HPP
#define ORLO_HOST_FRAME_HPP

#include <SFML/Graphics/Rect.hpp>

#include <string>

namespace Ombrix
{
class EntitySystem;
}

namespace sf
{
class RenderTarget;
}

namespace OrloHost
{
/// The part of the world that the target's view shows.
sf::FloatRect visibleRect(const sf::RenderTarget& target);

/// Draws one frame into `target`: clears it to black, then sends "Orlo.Core.Draw" globally with
/// the payload `Orlo::Event3<sf::RenderTarget*, sf::Rect<float>, float>` (the target, its
/// visible rectangle and `seconds`, the frame's length). Showing the frame is the caller's:
/// `display()` of the window or the texture.
void drawFrame(Ombrix::EntitySystem& entities, sf::RenderTarget& target, float seconds);

/// Why no X display can be opened, as a sentence for the user, or "" when one can. SFML ends the
/// process when it finds no display, so a host asks before it opens a window or a texture.
std::string displayProblem();
} // namespace OrloHost

#endif
