// orlo-run loads this script when it is given no --script of its own: a small breakout game
// whose paddle, ball, bricks and rules are script components. Play it with
//     ./build.sh run --window
// (Left and Right, or A and D, move the paddle; Escape ends). Without a window it plays by
// itself, and prints what happens.

#include "breakout/game.as"

void main()
{
    // Every thing of the game is an entity made from a template: the class named first, then
    // the components it holds beside it.
    RegisterComponent(Body());
    RegisterEntity(Game(), array<string>());
    RegisterEntity(Paddle(), array<string> = {"Script.Body"});
    RegisterEntity(Ball(), array<string> = {"Script.Body"});
    RegisterEntity(Brick(), array<string> = {"Script.Body"});

    // Loaded again while it runs (orlo-run --window follows its files), the game's components
    // take up the new classes and the game goes on: it is made only the first time.
    if (gGame is null)
        CreateEntity("Script.Game");
}
