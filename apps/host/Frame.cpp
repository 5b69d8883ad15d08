#include "Frame.hpp"

#include <ombrix/EntitySystem.hpp>
#include <orlo/ScriptEntity.hpp>

#include <SFML/Graphics/RenderTarget.hpp>

#include <boost/any.hpp>

namespace OrloHost
{
sf::FloatRect visibleRect(const sf::RenderTarget& target)
{
    const sf::View& view = target.getView();
    return sf::FloatRect(view.getCenter() - view.getSize() / 2.0f, view.getSize());
}

void drawFrame(Ombrix::EntitySystem& entities, sf::RenderTarget& target, float seconds)
{
    target.clear(sf::Color::Black);
    using DrawEvent = Orlo::Event3<sf::RenderTarget*, sf::Rect<float>, float>;
    entities.sendGlobalMessage("Orlo.Core.Draw", boost::any(DrawEvent{&target, visibleRect(target), seconds}));
}
} // namespace OrloHost
