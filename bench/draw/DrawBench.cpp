// One off-screen frame of orlo-run (clear, "Orlo.Core.Draw" to N script components that each fill
// one rectangle, display) against plain SFML filling the same N rectangles from C++ in a loop.
// Every frame ends with glFinish, so the rendering itself is inside the time. Needs an X display
// (Xvfb will do).
#include "Frame.hpp"
#include "ScriptDrawing.hpp"

#include <ombrix/Ombrix.hpp>
#include <orlo/Orlo.hpp>

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/OpenGL.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
constexpr unsigned Width = 800;
constexpr unsigned Height = 600;
constexpr float Side = 8;

// The rectangle and colour of the i-th shape, the same in the script and in C++.
sf::FloatRect rectOf(int i)
{
    return sf::FloatRect(static_cast<float>((i * 37) % 792), static_cast<float>((i * 53) % 592), Side, Side);
}

sf::Color colorOf(int i)
{
    return sf::Color(static_cast<sf::Uint8>(i % 256), static_cast<sf::Uint8>((i * 7) % 256), 200);
}

const char* const Script = R"(
class Box : IComponent {
    Entity@ mEntity;
    Rect rect;
    Color color;
    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ e) { @mEntity = e; }
    void Draw(Render@ render, Rect visible, float dt) { if (fill) render.FillRect(rect, color); }
}
void main() {
    RegisterEntity(Box(), array<string>());
    for (int i = 0; i < count; i++) {
        Box@ box = cast<Box>(GetComponent(CreateEntity("Script.Box"), "Script.Box"));
        box.rect = Rect((i * 37) % 792, (i * 53) % 592, 8, 8);
        box.color = Color(i % 256, (i * 7) % 256, 200);
    }
}
)";

sf::RenderTexture& target()
{
    static sf::RenderTexture texture;
    static const bool created = texture.create(Width, Height);
    if (!created) {
        std::fprintf(stderr, "bench-draw: cannot make an off-screen image\n");
        std::exit(1);
    }
    return texture;
}

/// orlo-run's world: an engine, the drawing types, script components and `count` boxes, which
/// fill their rectangles when `fill` is set.
struct World
{
    World(int count, bool fill)
    {
        folder = std::filesystem::temp_directory_path() / ("bench-draw-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "scripts");
        std::ofstream(folder / "scripts/boxes.as") << "const int count = " << count << ";\nconst bool fill = " << (fill ? "true" : "false")
                                                 << ";\n" << Script;
        char program[] = "bench-draw";
        char* argv[] = {program, nullptr};
        engine = std::make_unique<Orlo::Engine>(entities, 0);
        engine->initialize(1, argv);
        if (!Orlo::FileSystem::mount(folder.string(), "", true))
            std::abort();
        drawing = std::make_unique<OrloHost::ScriptDrawing>(*engine);
        components = std::make_unique<Orlo::ScriptComponents>(*engine);
        scripts = std::make_unique<Orlo::ScriptManager>(*engine->get<Orlo::ScriptEngine>());
        scripts->createScriptObject().loadFromFile("scripts/boxes.as");
        scripts->update();
        engine->storeRT(target());
    }
    ~World()
    {
        scripts.reset();
        components.reset();
        drawing.reset();
        engine.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    Ombrix::EntitySystem entities;
    std::unique_ptr<Orlo::Engine> engine;
    std::unique_ptr<OrloHost::ScriptDrawing> drawing;
    std::unique_ptr<Orlo::ScriptComponents> components;
    std::unique_ptr<Orlo::ScriptManager> scripts;
};

// Frames per second, beside the time per frame.
void countFrames(benchmark::State& state)
{
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void finish(sf::RenderTexture& texture)
{
    texture.display();
    glFinish();
}

void runFrames(benchmark::State& state, bool fill)
{
    World world(static_cast<int>(state.range(0)), fill);
    sf::RenderTexture& texture = target();
    for (auto _ : state) {
        OrloHost::drawFrame(world.entities, texture, 1.0f / 60.0f);
        finish(texture);
    }
    countFrames(state);
}

// orlo-run's frame: what --screenshot does once per frame.
void OrloRunFrame(benchmark::State& state)
{
    runFrames(state, true);
}

// The same frame with Draw methods that return at once: the clear, the message and the calls
// into the scripts, without drawing.
void OrloRunFrameDrawingNothing(benchmark::State& state)
{
    runFrames(state, false);
}

// The floor: the same rectangles as the same four-vertex quads that FillRect draws, from C++.
void SfmlQuads(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    sf::RenderTexture& texture = target();
    for (auto _ : state) {
        texture.clear(sf::Color::Black);
        for (int i = 0; i < count; ++i) {
            const sf::FloatRect r = rectOf(i);
            const sf::Color c = colorOf(i);
            const sf::Vertex quad[] = {{{r.left, r.top}, c},
                                       {{r.left + r.width, r.top}, c},
                                       {{r.left + r.width, r.top + r.height}, c},
                                       {{r.left, r.top + r.height}, c}};
            texture.draw(quad, 4, sf::Quads);
        }
        finish(texture);
    }
    countFrames(state);
}

// What a C++ programmer would write first: one sf::RectangleShape per rectangle, kept.
void SfmlRectangleShapes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<sf::RectangleShape> shapes;
    for (int i = 0; i < count; ++i) {
        const sf::FloatRect r = rectOf(i);
        shapes.emplace_back(sf::Vector2f(r.width, r.height));
        shapes.back().setPosition(r.left, r.top);
        shapes.back().setFillColor(colorOf(i));
    }
    sf::RenderTexture& texture = target();
    for (auto _ : state) {
        texture.clear(sf::Color::Black);
        for (const sf::RectangleShape& shape : shapes)
            texture.draw(shape);
        finish(texture);
    }
    countFrames(state);
}

BENCHMARK(OrloRunFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(OrloRunFrameDrawingNothing)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SfmlQuads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SfmlRectangleShapes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // SFML ends the process when it finds no display; say why first.
    const std::string problem = OrloHost::displayProblem();
    if (!problem.empty()) {
        std::fprintf(stderr, "bench-draw needs an X display, but %s\n", problem.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
