// orlo-run drawing for real, under an Xvfb server of the test's own: the frames it wrote, read
// back pixel by pixel, and its window as a user plays with it.
#include "Process.hpp"
#include "TempDir.hpp"
#include "XServer.hpp"

#include <SFML/Graphics/Image.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
using ::testing::HasSubstr;
using ::testing::Not;
using OrloTest::Process;
using OrloTest::component;
using OrloTest::mainMaking;

constexpr auto WindowTimeout = std::chrono::seconds(30);

std::string describe(const sf::Color& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", "
           + std::to_string(c.a) + ")";
}

class Drawing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<OrloTest::XServer>();
        if (!server->started())
            GTEST_SKIP() << "no X server for the drawing tests: " << server->problem();
    }

    std::unique_ptr<Process> start(const std::vector<std::string>& args) const
    {
        return std::make_unique<Process>(args, "", OrloTest::environmentWith("DISPLAY", server->display().c_str()));
    }

    // Runs orlo-run off-screen on the data folder; the frame it wrote is read into `frame`.
    void screenshot(const std::vector<std::string>& extra, sf::Image& frame)
    {
        std::vector<std::string> args{"--data", data.path(), "--screenshot", data / "frame.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::unique_ptr<Process> p = start(args);
        status = p->wait();
        out = p->out();
        err = p->err();
        ASSERT_EQ(status, 0) << err << out;
        ASSERT_TRUE(frame.loadFromFile(data / "frame.png")) << out;
    }

    // Fails unless every pixel of the rectangle [x0, x1) x [y0, y1) of `frame` is `color`.
    static void expectArea(const sf::Image& frame, unsigned x0, unsigned y0, unsigned x1, unsigned y1,
                           const sf::Color& color, const char* what)
    {
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x)
                if (frame.getPixel(x, y) != color) {
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << describe(frame.getPixel(x, y))
                                  << ", not " << describe(color);
                    return;
                }
    }

    std::unique_ptr<OrloTest::XServer> server;
    OrloTest::TempDir data;
    int status = -1;
    std::string out;
    std::string err;
};

const sf::Color Black(0, 0, 0);

TEST_F(Drawing, ScreenshotHoldsWhatTheDrawMethodsFilled)
{
    // A two-by-two picture of four colours, made here: its corners show it is not flipped.
    sf::Image picture;
    picture.create(2, 2);
    picture.setPixel(0, 0, sf::Color(255, 0, 0));
    picture.setPixel(1, 0, sf::Color(0, 255, 0));
    picture.setPixel(0, 1, sf::Color(0, 0, 255));
    picture.setPixel(1, 1, sf::Color(255, 255, 0));
    data.write("images/.keep", "");
    ASSERT_TRUE(picture.saveToFile(data / "images/four.png"));
    data.write("scripts/main.as", component("Boxes", R"(
    void Draw(Render@ r, Rect visible, float dt) {
        r.FillRect(Rect(10, 20, 30, 40), Color(200, 30, 40));
        r.FillRect(Rect(60, 20, 20, 10), Color(0, 0, 255, 255));
        print("visible " + visible.Left + " " + visible.Top + " " + visible.Width + " " + visible.Height + ", " + dt + " s");
    }
)") + component("Shapes", R"(
    void Draw(Render@ r, Rect, float) {
        r.FillCircle(150, 50, 20, Color(10, 220, 30));
        r.DrawLine(0, 95.5f, 200, 95.5f, Color(250, 250, 250));
        r.DrawImage("images/four.png", 180, 10);
        r.DrawText("MMMM", 100, 100, 20, Color(255, 255, 255));
    }
)") + mainMaking({"Boxes", "Shapes"}));
    sf::Image frame;
    ASSERT_NO_FATAL_FAILURE(screenshot({"--size", "200x130", "--frames", "3", "--fps", "50"}, frame));
    ASSERT_EQ(frame.getSize(), sf::Vector2u(200, 130));
    EXPECT_THAT(out, HasSubstr("\nvisible 0 0 200 130, 0.02 s\n"));
    EXPECT_THAT(out, HasSubstr("orlo-run: wrote the last frame to " + data / "frame.png"));

    // Rectangles cover exactly their pixels, and nothing beside them.
    expectArea(frame, 10, 20, 40, 60, sf::Color(200, 30, 40), "the first rectangle");
    expectArea(frame, 60, 20, 80, 30, sf::Color(0, 0, 255), "the second rectangle");
    expectArea(frame, 0, 0, 170, 20, Black, "above the rectangles");
    expectArea(frame, 9, 20, 10, 60, Black, "left of the first rectangle");
    expectArea(frame, 40, 20, 60, 60, Black, "between the rectangles");
    expectArea(frame, 10, 60, 40, 90, Black, "below the first rectangle");
    // A circle: its middle and the pixels well inside its radius, not those past it.
    expectArea(frame, 140, 40, 160, 60, sf::Color(10, 220, 30), "the circle's middle");
    expectArea(frame, 150, 34, 151, 35, sf::Color(10, 220, 30), "the circle's top");
    EXPECT_EQ(frame.getPixel(150, 27), Black);
    EXPECT_EQ(frame.getPixel(174, 50), Black);
    EXPECT_EQ(frame.getPixel(134, 34), Black); // the corner of its bounding square
    expectArea(frame, 0, 95, 200, 96, sf::Color(250, 250, 250), "the line");
    expectArea(frame, 0, 96, 100, 100, Black, "below the line");
    // The image, pixel for pixel, where it was put.
    EXPECT_EQ(frame.getPixel(180, 10), sf::Color(255, 0, 0));
    EXPECT_EQ(frame.getPixel(181, 10), sf::Color(0, 255, 0));
    EXPECT_EQ(frame.getPixel(180, 11), sf::Color(0, 0, 255));
    EXPECT_EQ(frame.getPixel(181, 11), sf::Color(255, 255, 0));
    expectArea(frame, 182, 10, 200, 12, Black, "right of the image");
    // The text: lit pixels inside its box (four wide letters of 20 pixels), none left of it.
    int lit = 0;
    for (unsigned y = 100; y < 125; ++y)
        for (unsigned x = 100; x < 170; ++x)
            lit += frame.getPixel(x, y).r > 128;
    EXPECT_GT(lit, 100);
    expectArea(frame, 0, 100, 99, 130, Black, "left of the text");
}

TEST_F(Drawing, FrameShowsTheWorldAfterItsFixedSteps)
{
    data.write("scripts/main.as", component("Mover", R"(
    float x = 0;
    int steps = 0;
    void Update(float dt) { x += 10; steps++; }
    void Draw(Render@ r, Rect, float) {
        r.FillRect(Rect(x, 10, 10, 10), Color(255, 128, 0));
        print("drawn after " + steps + " steps");
    }
)") + mainMaking({"Mover"}));
    // Ten frames of 1/30 s are 333,330 us of game time: ten fixed steps of 30,303 us. The first
    // frame's step comes before main has made the mover, which sees the other nine.
    sf::Image frame;
    ASSERT_NO_FATAL_FAILURE(screenshot({"--size", "160x40", "--frames", "10", "--fps", "30"}, frame));
    EXPECT_THAT(out, HasSubstr("\ndrawn after 0 steps\ndrawn after 1 steps\n"));
    EXPECT_THAT(out, HasSubstr("drawn after 9 steps\norlo-run: wrote the last frame"));
    EXPECT_THAT(out, HasSubstr("orlo-run: 10 frames in "));
    EXPECT_THAT(out, HasSubstr(", 10 fixed steps of 1/33 s"));
    expectArea(frame, 90, 10, 100, 20, sf::Color(255, 128, 0), "the mover after nine steps");
    // Each frame starts from black: the places it was at before are gone.
    expectArea(frame, 0, 0, 90, 40, Black, "where the mover was");
    expectArea(frame, 100, 0, 160, 40, Black, "ahead of the mover");

    // The same run by seconds of game time gives the same frame.
    sf::Image again;
    ASSERT_NO_FATAL_FAILURE(screenshot({"--size", "160x40", "--seconds", "0.3333", "--fps", "30"}, again));
    EXPECT_THAT(out, HasSubstr("drawn after 9 steps\norlo-run: wrote the last frame"));
    EXPECT_EQ(std::vector<sf::Uint8>(again.getPixelsPtr(), again.getPixelsPtr() + 160 * 40 * 4),
              std::vector<sf::Uint8>(frame.getPixelsPtr(), frame.getPixelsPtr() + 160 * 40 * 4));
}

TEST_F(Drawing, ScriptExceptionsInDrawAreReportedAndTheFrameGoesOn)
{
    data.write("images/broken.png", "not a picture at all");
    data.write("scripts/main.as", component("Faulty", R"(
    void Draw(Render@ r, Rect, float) {
        r.FillRect(Rect(0, 0, 10, 10), Color(255, 0, 0));
        Entity@ none = null;
        r.FillRect(Rect(0, 20, 10, 10), Color(255, 0, 0, none.ID));
    }
)") + component("Missing", R"(
    void Draw(Render@ r, Rect, float) { r.DrawImage("images/missing.png", 0, 0); }
)") + component("Broken", R"(
    void Draw(Render@ r, Rect, float) { r.DrawImage("images/broken.png", 0, 0); }
)") + component("Steady", R"(
    void Draw(Render@ r, Rect, float) { r.FillRect(Rect(20, 0, 10, 10), Color(0, 255, 0)); }
)") + mainMaking({"Faulty", "Missing", "Broken", "Steady"}));
    sf::Image frame;
    ASSERT_NO_FATAL_FAILURE(screenshot({"--size", "40x40", "--frames", "3"}, frame));
    for (const std::string line : {
             "scripts/main.as (9, 9) : ERR  : Exception 'Null pointer access' in 'void Faulty::Draw(Render@, Rect, float)'",
             "scripts/main.as (17, 41) : ERR  : Exception 'Unable to open image file images/missing.png' in "
             "'void Missing::Draw(Render@, Rect, float)'",
             "scripts/main.as (24, 41) : ERR  : Exception 'Unable to read image file images/broken.png: Image not of "
             "any known type, or corrupt' in 'void Broken::Draw(Render@, Rect, float)'"}) {
        EXPECT_THAT(out, HasSubstr("\n" + line)) << out;
    }
    // Each frame reports its own: the image is looked for again, in case it comes.
    std::size_t reports = 0;
    for (std::size_t at = out.find("images/missing.png' in"); at != std::string::npos;
         at = out.find("images/missing.png' in", at + 1))
        ++reports;
    EXPECT_EQ(reports, 3u);
    // What came before the exception stands, and the other components drew theirs.
    expectArea(frame, 0, 0, 10, 10, sf::Color(255, 0, 0), "the faulty component's first rectangle");
    expectArea(frame, 0, 20, 10, 30, Black, "where the faulty component failed");
    expectArea(frame, 20, 0, 30, 10, sf::Color(0, 255, 0), "the steady component's rectangle");
}

TEST_F(Drawing, ScreenshotThatCannotBeWrittenIsAnError)
{
    data.write("scripts/main.as", "void main() {}");
    std::unique_ptr<Process> p = start({"--data", data.path(), "--screenshot", data / "no/such/folder/x.png",
                                        "--frames", "1"});
    EXPECT_EQ(p->wait(), 1);
    EXPECT_THAT(p->err(), HasSubstr("orlo-run: cannot write the screenshot '" + data / "no/such/folder/x.png" + "'"));
}

TEST_F(Drawing, KeysReachScriptsWhileTheirWindowHasTheFocusAndEscapeEndsTheRun)
{
    data.write("scripts/main.as", component("Keys", R"(
    void Update(float) {
        print("Left " + IsKeyPressed("Left") + ", A " + IsKeyPressed("A") + ", Space " + IsKeyPressed("Space"));
    }
)") + mainMaking({"Keys"}));
    // The keys are down before the run starts, with no window focused.
    server->focus(0);
    server->key("Left", true);
    server->key("a", true);

    // Off-screen, no window of the run has the keyboard.
    sf::Image frame;
    ASSERT_NO_FATAL_FAILURE(screenshot({"--size", "8x8", "--frames", "10"}, frame));
    EXPECT_THAT(out, HasSubstr("\nLeft false, A false, Space false\n"));
    EXPECT_THAT(out, Not(HasSubstr("true")));

    std::unique_ptr<Process> p = start({"--data", data.path(), "--window", "--seconds", "60"});
    const unsigned long window = server->findWindow("orlo-run", WindowTimeout);
    ASSERT_NE(window, 0u) << "no window came";
    const auto waitFor = [&](const std::string& wanted) {
        std::string line;
        while (p->readLine(line))
            if (line == wanted)
                return true;
        return false;
    };
    server->focus(window);
    ASSERT_TRUE(waitFor("Left true, A true, Space false")) << p->out();
    // The keys stay down, but the window loses the focus.
    server->focus(0);
    ASSERT_TRUE(waitFor("Left false, A false, Space false")) << p->out();
    server->key("Left", false);
    server->key("a", false);
    server->focus(window);
    server->key("Escape", true);
    server->key("Escape", false);
    EXPECT_EQ(p->wait(), 0) << p->err();
    EXPECT_THAT(p->out(), HasSubstr("orlo-run: running for 60 s at 60 frames per second, in a window of 800x600"));
    EXPECT_THAT(p->out(), HasSubstr("orlo-run frame loop ("));
}

TEST_F(Drawing, ClosingTheWindowEndsTheRun)
{
    data.write("scripts/main.as", component("Ticker", "    void Update(float) { print(\"tick\"); }\n") + mainMaking({"Ticker"}));
    std::unique_ptr<Process> p = start({"--data", data.path(), "--window", "--size", "320x200"});
    const unsigned long window = server->findWindow("orlo-run", WindowTimeout);
    ASSERT_NE(window, 0u) << "no window came";
    std::string line;
    while (p->readLine(line) && line != "tick") {
    }
    server->requestClose(window);
    EXPECT_EQ(p->wait(), 0) << p->err();
    EXPECT_THAT(p->out(), HasSubstr("orlo-run: running until the window is closed at 60 frames per second, "
                                    "in a window of 320x200"));
    EXPECT_THAT(p->out(), HasSubstr(" frames in "));
}

TEST_F(Drawing, ScriptsChangedOnDiskAreLoadedAgainWhileTheWindowRuns)
{
    // The counter lives in an included file; main makes the entity only the first time.
    const std::string counter = data.write("scripts/parts/counter.as", R"(Counter@ gCounter;
class Counter : IComponent {
    Entity@ mEntity;
    int steps = 0;
    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ e) { @mEntity = e; @gCounter = this; }
    void Update(float) { if (++steps % 5 == 0) print("one " + steps); }
}
)");
    data.write("scripts/main.as", "#include \"parts/counter.as\"\n"
                                  "void main() { RegisterEntity(Counter(), array<string>());\n"
                                  "    if (gCounter is null) CreateEntity(\"Script.Counter\"); print(\"main ran\"); }\n");
    // Moves the file's time well away from now: the watcher sees whole seconds.
    const auto rewrite = [&](const std::string& text, long long seconds) {
        data.write("scripts/parts/counter.as", text);
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, counter.c_str(), times, 0), 0);
    };
    const std::string original = OrloTest::readFile(counter);

    std::unique_ptr<Process> p = start({"--data", data.path(), "--window", "--seconds", "60"});
    const auto waitFor = [&](const std::string& prefix) {
        std::string line;
        while (p->readLine(line))
            if (line.rfind(prefix, 0) == 0)
                return line;
        return std::string();
    };
    ASSERT_EQ(waitFor("one "), "one 5") << p->out();

    std::string second = original;
    second.replace(second.find("\"one \""), 6, "\"two \"");
    ASSERT_NO_FATAL_FAILURE(rewrite(second, 1000000000));
    ASSERT_NE(waitFor("orlo-run: loaded the script scripts/main.as again"), "") << p->out();
    // The component heard the new class and kept its count.
    const std::string two = waitFor("two ");
    ASSERT_NE(two, "") << p->out();
    EXPECT_GT(std::stoi(two.substr(4)), 5);

    ASSERT_NO_FATAL_FAILURE(rewrite(second + "int broken(\n", 1100000000));
    ASSERT_NE(waitFor("orlo-run: the script scripts/main.as does not compile; the running one stays"), "")
        << p->out();
    const std::string after = waitFor("two ");
    ASSERT_NE(after, "") << p->out();
    EXPECT_GT(std::stoi(after.substr(4)), std::stoi(two.substr(4)));

    p->terminate();
    p->wait();
    const std::string& log = p->out();
    EXPECT_THAT(log, HasSubstr("\nscripts/parts/counter.as (10, 1) : ERR  : "));
    // Main ran again for the text that compiled only, and made no second counter.
    std::size_t mains = 0;
    for (std::size_t at = log.find("\nmain ran\n"); at != std::string::npos; at = log.find("\nmain ran\n", at + 1))
        ++mains;
    EXPECT_EQ(mains, 2u) << log;
    EXPECT_THAT(log, Not(HasSubstr("\ntwo 5\n")));
}

TEST(OrloRunDisplay, DrawingWithoutADisplayIsAClearErrorWithStatus1)
{
    OrloTest::TempDir data;
    // A display number that no server has a socket for.
    int unused = 4711;
    struct stat socket;
    while (stat(("/tmp/.X11-unix/X" + std::to_string(unused)).c_str(), &socket) == 0)
        ++unused;
    const std::string closed = ":" + std::to_string(unused);
    struct Case
    {
        std::vector<std::string> args;
        const char* display; // null: DISPLAY unset
        std::string error;
    };
    const Case cases[] = {
        {{"--window"}, nullptr,
         "orlo-run: --window needs an X display, but DISPLAY is not set (on a machine without a display, run it "
         "under xvfb-run)\n"},
        {{"--screenshot", data / "x.png"}, "", "orlo-run: --screenshot needs an X display, but DISPLAY is not set"},
        {{"--screenshot", data / "x.png"}, closed.c_str(),
         "orlo-run: --screenshot needs an X display, but the display '" + closed + "' cannot be opened\n"},
        {{"--window", "--size", "10x10"}, closed.c_str(), "orlo-run: --window needs an X display, but the display '"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--data", data.path(), "--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Process p(args, "", OrloTest::environmentWith("DISPLAY", c.display));
        EXPECT_EQ(p.wait(), 1) << c.error;
        EXPECT_THAT(p.err(), HasSubstr(c.error));
        EXPECT_THAT(p.out(), Not(HasSubstr("running")));
    }
    // Without a window or a screenshot, no display is needed.
    Process headless({"--data", data.path(), "--frames", "1"}, "", OrloTest::environmentWith("DISPLAY", nullptr));
    EXPECT_EQ(headless.wait(), 0) << headless.err();
}
} // namespace
