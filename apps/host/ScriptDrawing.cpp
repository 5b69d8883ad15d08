// The script types and functions of drawing: "Rect", "Color", "Render" and IsKeyPressed.
#include "ScriptDrawing.hpp"

#include "Keyboard.hpp"

#include <orlo/Engine.hpp>
#include <orlo/File.hpp>
#include <orlo/ScriptEngine.hpp>

#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Sprite.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/System/Err.hpp>

#include <angelscript.h>

#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>

using namespace AngelScript;

namespace OrloHost
{
namespace
{
// The user-data key under which the script engine keeps its ScriptDrawing.
constexpr asPWORD DrawingData = 0x4F726C6F44726177;
// Beyond this, one glyph alone would need a texture larger than many drivers allow.
constexpr unsigned int MaxTextSize = 1000;

// Runs a script function's work; a failure becomes the calling script's exception with its text.
template <class Result, class Work>
Result guarded(Work&& work)
{
    asIScriptContext* context = asGetActiveContext();
    try {
        auto* drawing = context ? static_cast<ScriptDrawing*>(context->GetEngine()->GetUserData(DrawingData)) : nullptr;
        if (!drawing)
            throw std::runtime_error("Drawing is turned off");
        return work(*drawing);
    } catch (const std::exception& error) {
        if (!context)
            throw;
        context->SetException(error.what());
        return Result();
    }
}

void constructRect(void* memory)
{
    new (memory) sf::FloatRect();
}

void constructRectFrom(void* memory, float left, float top, float width, float height)
{
    new (memory) sf::FloatRect(left, top, width, height);
}

void constructColor(void* memory)
{
    new (memory) sf::Color();
}

void constructColorFrom(void* memory, sf::Uint8 r, sf::Uint8 g, sf::Uint8 b, sf::Uint8 a)
{
    new (memory) sf::Color(r, g, b, a);
}

void fillRect(sf::RenderTarget* target, const sf::FloatRect& rect, const sf::Color& color)
{
    const float right = rect.left + rect.width;
    const float bottom = rect.top + rect.height;
    const sf::Vertex quad[] = {{{rect.left, rect.top}, color},
                               {{right, rect.top}, color},
                               {{right, bottom}, color},
                               {{rect.left, bottom}, color}};
    target->draw(quad, 4, sf::Quads);
}

void fillCircle(sf::RenderTarget* target, float x, float y, float radius, const sf::Color& color)
{
    guarded<int>([&](ScriptDrawing& drawing) {
        sf::CircleShape& circle = drawing.circle;
        circle.setRadius(radius);
        circle.setOrigin(radius, radius);
        circle.setPosition(x, y);
        circle.setFillColor(color);
        target->draw(circle);
        return 0;
    });
}

void drawLine(sf::RenderTarget* target, float x1, float y1, float x2, float y2, const sf::Color& color)
{
    const sf::Vertex line[] = {{{x1, y1}, color}, {{x2, y2}, color}};
    target->draw(line, 2, sf::Lines);
}

void drawText(sf::RenderTarget* target, const std::string& string, float x, float y, unsigned int size,
              const sf::Color& color)
{
    guarded<int>([&](ScriptDrawing& drawing) {
        if (size == 0 || size > MaxTextSize)
            throw std::runtime_error("A text size is 1 to " + std::to_string(MaxTextSize) + ", not "
                                     + std::to_string(size));
        sf::Text& text = drawing.text;
        text.setFont(drawing.font());
        text.setString(sf::String::fromUtf8(string.begin(), string.end()));
        text.setCharacterSize(size);
        text.setFillColor(color);
        text.setPosition(x, y);
        target->draw(text);
        return 0;
    });
}

void drawImage(sf::RenderTarget* target, const std::string& path, float x, float y)
{
    guarded<int>([&](ScriptDrawing& drawing) {
        sf::Sprite sprite(drawing.image(path));
        sprite.setPosition(x, y);
        target->draw(sprite);
        return 0;
    });
}

// Runs an SFML load with its error stream caught: the reason SFML gave when it failed, after
// "Reason: " where it says so; SFML's own stream stays quiet either way.
template <class Load>
bool loadQuietly(Load&& load, std::string& reason)
{
    std::ostringstream caught;
    std::streambuf* const err = sf::err().rdbuf(caught.rdbuf());
    const bool loaded = load();
    sf::err().rdbuf(err);
    reason = caught.str();
    const std::size_t at = reason.find("Reason: ");
    reason = at == std::string::npos ? std::string() : reason.substr(at + 8);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return loaded;
}

bool isKeyPressed(const std::string& name)
{
    return guarded<bool>([&](ScriptDrawing& drawing) {
        const std::optional<sf::Keyboard::Key> key = keyNamed(name);
        if (!key)
            throw std::runtime_error("There is no key named '" + name + "'");
        // SFML reads the keyboard of the whole display, whichever window has it.
        return drawing.focused() && sf::Keyboard::isKeyPressed(*key);
    });
}

void registerRect(Orlo::ScriptEngine& scripts)
{
    // Four floats, trivially copied: script values of it are copied byte for byte.
    auto rect = scripts.registerObject<sf::FloatRect>(
        "Rect", asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_C | asOBJ_APP_CLASS_ALLFLOATS);
    rect.registerBehaviour(&constructRect, asBEHAVE_CONSTRUCT, "void f()", asCALL_CDECL_OBJLAST);
    rect.registerBehaviour(&constructRectFrom, asBEHAVE_CONSTRUCT,
                           "void f(float left, float top, float width, float height)", asCALL_CDECL_OBJFIRST);
    rect.registerProperty(&sf::FloatRect::left, "Left");
    rect.registerProperty(&sf::FloatRect::top, "Top");
    rect.registerProperty(&sf::FloatRect::width, "Width");
    rect.registerProperty(&sf::FloatRect::height, "Height");
    rect.registerMethod(static_cast<bool (sf::FloatRect::*)(float, float) const>(&sf::FloatRect::contains),
                        "Contains", "bool Contains(float x, float y) const");
    rect.registerMethod(
        static_cast<bool (sf::FloatRect::*)(const sf::FloatRect&) const>(&sf::FloatRect::intersects),
        "Intersects", "bool Intersects(const Rect &in) const");
}

void registerColor(Orlo::ScriptEngine& scripts)
{
    auto color = scripts.registerObject<sf::Color>(
        "Color", asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_C | asOBJ_APP_CLASS_ALLINTS);
    color.registerBehaviour(&constructColor, asBEHAVE_CONSTRUCT, "void f()", asCALL_CDECL_OBJLAST);
    color.registerBehaviour(&constructColorFrom, asBEHAVE_CONSTRUCT,
                            "void f(uint8 r, uint8 g, uint8 b, uint8 a = 255)", asCALL_CDECL_OBJFIRST);
    color.registerProperty(&sf::Color::r, "R");
    color.registerProperty(&sf::Color::g, "G");
    color.registerProperty(&sf::Color::b, "B");
    color.registerProperty(&sf::Color::a, "A");
}

void registerRender(Orlo::ScriptEngine& scripts)
{
    // The draw message hands the target itself to scripts, so the handle counts nothing.
    auto render = scripts.registerObject<sf::RenderTarget>("Render", asOBJ_REF | asOBJ_NOCOUNT);
    render.registerMethod(&fillRect, "FillRect", "void FillRect(const Rect &in, const Color &in)",
                          asCALL_CDECL_OBJFIRST);
    render.registerMethod(&fillCircle, "FillCircle",
                          "void FillCircle(float x, float y, float radius, const Color &in)", asCALL_CDECL_OBJFIRST);
    render.registerMethod(&drawLine, "DrawLine",
                          "void DrawLine(float x1, float y1, float x2, float y2, const Color &in)",
                          asCALL_CDECL_OBJFIRST);
    render.registerMethod(&drawText, "DrawText",
                          "void DrawText(const string &in text, float x, float y, uint size, const Color &in)",
                          asCALL_CDECL_OBJFIRST);
    render.registerMethod(&drawImage, "DrawImage", "void DrawImage(const string &in path, float x, float y)",
                          asCALL_CDECL_OBJFIRST);
}
} // namespace

ScriptDrawing::ScriptDrawing(Orlo::Engine& engine, std::string fontPath)
    : mEngine(engine), mScripts([&engine]() -> asIScriptEngine& {
          Orlo::ScriptEngine* scripts = engine.get<Orlo::ScriptEngine>();
          if (!scripts)
              throw std::runtime_error("Drawing needs an initialized engine with a script engine");
          return scripts->getEngine();
      }()),
      mFontPath(std::move(fontPath))
{
    Orlo::ScriptEngine& scripts = *engine.get<Orlo::ScriptEngine>();
    if (!mScripts.GetTypeInfoByName("Render")) {
        registerRect(scripts);
        registerColor(scripts);
        registerRender(scripts);
        scripts.registerGlobalFunction(&isKeyPressed, "IsKeyPressed", "bool IsKeyPressed(const string &in key)");
    }
    mScripts.SetUserData(this, DrawingData);
}

ScriptDrawing::~ScriptDrawing()
{
    if (mScripts.GetUserData(DrawingData) == this)
        mScripts.SetUserData(nullptr, DrawingData);
}

const sf::Font& ScriptDrawing::font()
{
    if (!mFont) {
        auto font = std::make_unique<sf::Font>();
        std::string reason;
        if (!loadQuietly([&] { return font->loadFromFile(mFontPath); }, reason))
            throw std::runtime_error("Unable to load the font " + mFontPath + " (Debian's fonts-dejavu-core)");
        mFont = std::move(font);
    }
    return *mFont;
}

const sf::Texture& ScriptDrawing::image(const std::string& path)
{
    const auto found = mImages.find(path);
    if (found != mImages.end())
        return *found->second;
    // A missing file is looked for again at the next call: it may yet be written.
    Orlo::File file(path, Orlo::File::Read, true);
    if (!file.valid())
        throw std::runtime_error("Unable to open image file " + path);
    auto texture = std::make_unique<sf::Texture>();
    std::string reason;
    if (!loadQuietly([&] { return texture->loadFromStream(file); }, reason))
        throw std::runtime_error("Unable to read image file " + path + (reason.empty() ? "" : ": " + reason));
    return *mImages.emplace(path, std::move(texture)).first->second;
}

bool ScriptDrawing::focused() const
{
    return mEngine.isFocused();
}
} // namespace OrloHost
