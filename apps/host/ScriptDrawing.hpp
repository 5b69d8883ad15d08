#ifndef ORLO_HOST_SCRIPTDRAWING_HPP
#define ORLO_HOST_SCRIPTDRAWING_HPP

#include <SFML/Graphics/CircleShape.hpp>
#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Graphics/Texture.hpp>

#include <memory>
#include <string>
#include <unordered_map>

namespace Orlo
{
class Engine;
}

namespace AngelScript
{
class asIScriptEngine;
}

namespace OrloHost
{
/// The font DrawText uses: Debian's fonts-dejavu-core.
inline constexpr const char* DefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// \brief What scripts draw with: the script types "Rect", "Color" and "Render", and the function
/// "bool IsKeyPressed(const string &in key)".
///
/// The constructor registers them on the engine's script engine, so it comes after
/// Engine::initialize and before the first script is loaded, in every mode (a run without a
/// window compiles the same scripts). "Render" is the render target of "Orlo.Core.Draw": a
/// handle without a reference count whose object is the `sf::RenderTarget` itself. The font and
/// each image are loaded at their first use and kept; the object must outlive every call a
/// script makes into them, and be destroyed before the engine.
///
/// \code
/// engine.initialize(argc, argv);
/// OrloHost::ScriptDrawing drawing(engine);
/// Orlo::ScriptComponents components(engine);  // binds Draw(Render@,Rect,float) from here on
/// \endcode
class ScriptDrawing
{
public:
    /// Registers the types and functions, once per script engine. Throws std::runtime_error
    /// when the engine has no script engine.
    explicit ScriptDrawing(Orlo::Engine& engine, std::string fontPath = DefaultFontPath);
    /// The script functions raise "Drawing is turned off" from here on.
    ~ScriptDrawing();
    ScriptDrawing(const ScriptDrawing&) = delete;
    ScriptDrawing& operator=(const ScriptDrawing&) = delete;

    /// The font of DrawText; throws std::runtime_error naming its file when it cannot be loaded.
    const sf::Font& font();
    /// The image at `path` on the virtual file system, loaded at the first call; throws
    /// std::runtime_error naming the file when it is missing or cannot be read as an image.
    const sf::Texture& image(const std::string& path);
    /// Whether a window of this run has the focus, as the engine was told.
    bool focused() const;

    sf::Text text;          ///< Reused by DrawText.
    sf::CircleShape circle; ///< Reused by FillCircle.

private:
    Orlo::Engine& mEngine;
    AngelScript::asIScriptEngine& mScripts;
    std::string mFontPath;
    std::unique_ptr<sf::Font> mFont;
    std::unordered_map<std::string, std::unique_ptr<sf::Texture>> mImages;
};
} // namespace OrloHost

#endif
