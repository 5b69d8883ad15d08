#include "Keyboard.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace OrloHost
{
namespace
{
using Key = sf::Keyboard::Key;

// Written as the enumerators are spelt, so a script names a key as SFML's documentation does;
// SFML 2.5's deprecated spellings stay, since they are names of its enumeration too.
constexpr std::pair<std::string_view, Key> Keys[] = {
    {"A", Key::A}, {"B", Key::B}, {"C", Key::C}, {"D", Key::D}, {"E", Key::E}, {"F", Key::F}, {"G", Key::G},
    {"H", Key::H}, {"I", Key::I}, {"J", Key::J}, {"K", Key::K}, {"L", Key::L}, {"M", Key::M}, {"N", Key::N},
    {"O", Key::O}, {"P", Key::P}, {"Q", Key::Q}, {"R", Key::R}, {"S", Key::S}, {"T", Key::T}, {"U", Key::U},
    {"V", Key::V}, {"W", Key::W}, {"X", Key::X}, {"Y", Key::Y}, {"Z", Key::Z},
    {"Num0", Key::Num0}, {"Num1", Key::Num1}, {"Num2", Key::Num2}, {"Num3", Key::Num3}, {"Num4", Key::Num4},
    {"Num5", Key::Num5}, {"Num6", Key::Num6}, {"Num7", Key::Num7}, {"Num8", Key::Num8}, {"Num9", Key::Num9},
    {"Escape", Key::Escape}, {"LControl", Key::LControl}, {"LShift", Key::LShift}, {"LAlt", Key::LAlt},
    {"LSystem", Key::LSystem}, {"RControl", Key::RControl}, {"RShift", Key::RShift}, {"RAlt", Key::RAlt},
    {"RSystem", Key::RSystem}, {"Menu", Key::Menu}, {"LBracket", Key::LBracket}, {"RBracket", Key::RBracket},
    {"Semicolon", Key::Semicolon}, {"Comma", Key::Comma}, {"Period", Key::Period}, {"Quote", Key::Quote},
    {"Slash", Key::Slash}, {"Backslash", Key::Backslash}, {"Tilde", Key::Tilde}, {"Equal", Key::Equal},
    {"Hyphen", Key::Hyphen}, {"Space", Key::Space}, {"Enter", Key::Enter}, {"Backspace", Key::Backspace},
    {"Tab", Key::Tab}, {"PageUp", Key::PageUp}, {"PageDown", Key::PageDown}, {"End", Key::End},
    {"Home", Key::Home}, {"Insert", Key::Insert}, {"Delete", Key::Delete}, {"Add", Key::Add},
    {"Subtract", Key::Subtract}, {"Multiply", Key::Multiply}, {"Divide", Key::Divide}, {"Left", Key::Left},
    {"Right", Key::Right}, {"Up", Key::Up}, {"Down", Key::Down}, {"Numpad0", Key::Numpad0},
    {"Numpad1", Key::Numpad1}, {"Numpad2", Key::Numpad2}, {"Numpad3", Key::Numpad3}, {"Numpad4", Key::Numpad4},
    {"Numpad5", Key::Numpad5}, {"Numpad6", Key::Numpad6}, {"Numpad7", Key::Numpad7}, {"Numpad8", Key::Numpad8},
    {"Numpad9", Key::Numpad9}, {"F1", Key::F1}, {"F2", Key::F2}, {"F3", Key::F3}, {"F4", Key::F4},
    {"F5", Key::F5}, {"F6", Key::F6}, {"F7", Key::F7}, {"F8", Key::F8}, {"F9", Key::F9}, {"F10", Key::F10},
    {"F11", Key::F11}, {"F12", Key::F12}, {"F13", Key::F13}, {"F14", Key::F14}, {"F15", Key::F15},
    {"Pause", Key::Pause},
    {"Dash", Key::Dash}, {"BackSpace", Key::BackSpace}, {"BackSlash", Key::BackSlash},
    {"SemiColon", Key::SemiColon}, {"Return", Key::Return},
};
} // namespace

std::optional<sf::Keyboard::Key> keyNamed(std::string_view name)
{
    const auto found = std::find_if(std::begin(Keys), std::end(Keys), [name](const auto& key) { return key.first == name; });
    if (found == std::end(Keys))
        return std::nullopt;
    return found->second;
}
} // namespace OrloHost
