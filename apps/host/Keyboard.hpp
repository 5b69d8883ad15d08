#ifndef ORLO_HOST_KEYBOARD_HPP
#define ORLO_HOST_KEYBOARD_HPP

#include <SFML/Window/Keyboard.hpp>

#include <optional>
#include <string_view>

namespace OrloHost
{
/// The key of SFML's enumeration whose name is `name` ("Left", "Space", "A", "Num1", "F5"),
/// compared exactly; nothing for a name SFML does not have.
std::optional<sf::Keyboard::Key> keyNamed(std::string_view name);
} // namespace OrloHost

#endif
